#pragma once

// Whole synthetic calibration sessions: what the six static pages and the rotation step of the
// wizard would collect from a device with known errors, well handled or in one of the ways a
// session goes wrong.

#include "calibration/CalibrationSamples.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <cmath>
#include <numbers>
#include <random>

namespace calibration_test {

// The device's errors and its surroundings: the simulator's defaults.
struct SessionDevice
{
    Eigen::Matrix3d lowG = (Eigen::Matrix3d() << 1.004, 0.002, -0.001, 0.002, 0.997, 0.003, -0.001, 0.003, 1.006).finished();
    Eigen::Vector3d lowGOffset{0.012, -0.008, 0.015};
    double lowGNoise = 0.002;
    Eigen::Matrix3d highG = (Eigen::Matrix3d() << 1.015, 0.004, 0.0, 0.004, 0.988, -0.003, 0.0, -0.003, 1.010).finished();
    Eigen::Vector3d highGOffset{0.12, -0.09, 0.15};
    double highGNoise = 0.04;
    Eigen::Vector3d gyroOffset{0.35, -0.22, 0.12};
    double gyroNoise = 0.03;
    Eigen::Matrix3d softIron = (Eigen::Matrix3d() << 1.04, 0.02, 0.0, 0.02, 0.97, 0.01, 0.0, 0.01, 1.00).finished();
    Eigen::Vector3d hardIron{18.0, -12.0, 9.0};
    Eigen::Vector3d earthField{200.0, -50.0, 400.0}; // mG, world frame
    double magNoise = 1.5;
};

enum class SessionFault {
    None,
    WrongPose,     // the first page is sampled lying Z up instead of X up
    Moved,         // the device rocks and shakes while the third page samples
    NoRotation,    // the device lies still on the rotation step
    OnePlane,      // the rotation step turns the device about its z axis only (3,000 samples)
    Disturbance,   // a magnet comes near halfway through the rotation step
};

struct Session
{
    OrientationSamples high, low, gyro;
    RotationSamples mag;
};

class SessionMaker
{
public:
    explicit SessionMaker(SessionDevice device = {}, unsigned seed = 7)
        : m_device(std::move(device))
        , m_random(seed)
    {}

    Session make(SessionFault fault, int perOrientation = 50)
    {
        Session s;
        for (int o = 0; o < ORIENTATION_COUNT; ++o) {
            Eigen::Vector3d up(IDEAL_ORIENTATIONS[size_t(o)][0], IDEAL_ORIENTATIONS[size_t(o)][1],
                               IDEAL_ORIENTATIONS[size_t(o)][2]);
            if (fault == SessionFault::WrongPose && o == XUp)
                up = Eigen::Vector3d(0, 0, 1);
            const bool moving = fault == SessionFault::Moved && o == XDown;
            for (Eigen::MatrixX3d *block : {&s.high[size_t(o)], &s.low[size_t(o)], &s.gyro[size_t(o)]})
                block->resize(perOrientation, 3);
            for (int j = 0; j < perOrientation; ++j) {
                Eigen::Vector3d specificForce = up;
                Eigen::Vector3d rate = Eigen::Vector3d::Zero();
                if (moving) {
                    // Rocking ±10° about an axis across `up` at 1.2 Hz, shaking ±0.15 G along it at 2.3 Hz.
                    const double t = j / 50.0;
                    const Eigen::Vector3d across = up.unitOrthogonal();
                    const double angle = 10.0 * std::sin(2 * std::numbers::pi * 1.2 * t);
                    specificForce = Eigen::AngleAxisd(angle * std::numbers::pi / 180, across) * up
                                    * (1.0 + 0.15 * std::sin(2 * std::numbers::pi * 2.3 * t));
                    rate = across * 10.0 * 2 * std::numbers::pi * 1.2 * std::cos(2 * std::numbers::pi * 1.2 * t);
                }
                s.low[size_t(o)].row(j) = (m_device.lowG * specificForce + m_device.lowGOffset + noise(m_device.lowGNoise)).transpose();
                s.high[size_t(o)].row(j) = (m_device.highG * specificForce + m_device.highGOffset + noise(m_device.highGNoise)).transpose();
                s.gyro[size_t(o)].row(j) = (rate + m_device.gyroOffset + noise(m_device.gyroNoise)).transpose();
            }
        }

        const int count = fault == SessionFault::OnePlane ? 3000 : 300;
        s.mag.resize(count, 3);
        const Eigen::Vector3d magnet(250.0, 100.0, 200.0); // as zephlin-sim's magnet
        for (int i = 0; i < count; ++i) {
            Eigen::Matrix3d worldToDevice = Eigen::Matrix3d::Identity();
            if (fault == SessionFault::OnePlane)
                worldToDevice = Eigen::AngleAxisd(-0.01 * i, Eigen::Vector3d::UnitZ()).toRotationMatrix();
            else if (fault != SessionFault::NoRotation)
                worldToDevice = randomRotation();
            Eigen::Vector3d world = m_device.earthField;
            if (fault == SessionFault::Disturbance && i >= count / 2)
                world += magnet;
            s.mag.row(i) = (m_device.softIron * (worldToDevice * world) + m_device.hardIron + noise(m_device.magNoise)).transpose();
        }
        return s;
    }

    Eigen::Matrix3d randomRotation()
    {
        Eigen::Quaterniond q(m_normal(m_random), m_normal(m_random), m_normal(m_random), m_normal(m_random));
        return q.normalized().toRotationMatrix();
    }

private:
    Eigen::Vector3d noise(double sigma)
    {
        return Eigen::Vector3d(m_normal(m_random), m_normal(m_random), m_normal(m_random)) * sigma;
    }

    SessionDevice m_device;
    std::mt19937 m_random;
    std::normal_distribution<double> m_normal{0.0, 1.0};
};

} // namespace calibration_test
