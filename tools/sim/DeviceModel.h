#pragma once

#include "SensorErrors.h"
#include "link/MessageRecord.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>

class ParameterStore;

// The physics of a Zephlin resting on a table (or held in one of the calibration orientations, or
// turned by hand): what its sensors read at a moment of device time. Raw readings carry each
// sensor's own errors (gain, misalignment, offset, hard and soft iron; SensorErrors) and noise; the
// calibrated readings are the raw ones corrected with the calibration parameters the device stores,
// as the device does.
class DeviceModel
{
public:
    struct Reading
    {
        Eigen::Vector3d lowG;  // G
        Eigen::Vector3d highG; // G
        Eigen::Vector3d mag;   // mG
        Eigen::Vector3d gyro;  // deg/s
        double pressure = 0;   // Pa
        double temperature = 0; // C
    };

    explicit DeviceModel(std::uint32_t seed, const SensorErrors &errors = SensorErrors());

    // Orientations of the calibration, 1 X up, 2 Y up, 3 X down, 4 Y down, 5 Z down, 6 Z up
    // (the start); false for another number. Stops a rotation and levels the device.
    bool setPose(int pose);
    // Rests the device in its pose tilted by `degrees` about the world's x axis, as on a wedge.
    // Stops a rotation.
    void setTilt(double degrees);
    // While resting, the device rocks (±10° at 1.2 Hz) and is shaken up and down (±0.15 G at
    // 2.3 Hz): handled while it should lie still.
    void setMoving(bool moving);
    // Turns the device continuously about a wandering axis, so it passes through many
    // orientations (the magnetometer step of the calibration). `speed` runs the same path that
    // many times faster (1: up to about 200 deg/s).
    void setRotating(bool rotating, double speed = 1.0);
    // Turns the device about one of its own axes only (0 x, 1 y, 2 z) at 90 deg/s times `speed`:
    // the samples stay in one plane.
    void setRotatingInPlane(int axis, double speed = 1.0);
    bool rotating() const { return m_rotating; }
    // A magnet near the device adds MAGNET_FIELD_MG (fixed in the world) to the earth field, at
    // once or from device time `fromSeconds` on (after the next sample when that time has passed).
    static const Eigen::Vector3d MAGNET_FIELD_MG;
    void setMagnet(bool on) { m_magnetOn = on; m_magnetFrom = -1; }
    void setMagnetFrom(double fromSeconds) { m_magnetFrom = fromSeconds; }
    // Device time in seconds of the latest sample (0 before any).
    double lastSampleSeconds() const { return std::max(m_lastSeconds, 0.0); }

    const SensorErrors &errors() const { return m_errors; }
    // The matrices of SensorErrors: an accelerometer's gain with its misalignment, and the
    // magnetometer's soft iron.
    static Eigen::Matrix3d accelMatrix(const AccelErrors &errors);
    static Eigen::Matrix3d softIronMatrix(const SensorErrors &errors);

    // The raw sensor readings at device time `ms` (advances the orientation while rotating).
    Reading sample(std::uint32_t ms);
    // The calibration parameters of a store, as the device applies them: calibrated = S · (raw − b)
    // for the accelerometers and the magnetometer, raw − b for the gyroscope.
    struct Calibration
    {
        Eigen::Matrix3d lowG, highG, mag;
        Eigen::Vector3d lowGBias, highGBias, gyroBias, magBias;
    };
    static Calibration calibrationOf(const ParameterStore &store);
    // `raw` corrected with `calibration`.
    static Reading calibrated(const Reading &raw, const Calibration &calibration);

    // Message contents (layout field names), `counter` taken mod 256.
    MessageRecord streamRecord(const Reading &calibrated, std::uint32_t ms, int counter);
    static MessageRecord uncalibratedRecord(const Reading &raw, std::uint32_t ms, int counter);

private:
    Eigen::Vector3d noise(double sigma);
    Eigen::Vector3d angularVelocity(double seconds) const; // deg/s, device frame

    SensorErrors m_errors;
    Eigen::Matrix3d m_lowGMatrix;
    Eigen::Matrix3d m_highGMatrix;
    Eigen::Matrix3d m_softIron;
    std::mt19937 m_random;
    std::normal_distribution<double> m_normal{0.0, 1.0};
    Eigen::Matrix3d m_worldToDevice = Eigen::Matrix3d::Identity();
    int m_pose = 6;
    Eigen::Matrix3d m_restingPose = Eigen::Matrix3d::Identity(); // the pose with its tilt
    bool m_moving = false;
    bool m_rotating = false;
    int m_planeAxis = -1; // the one axis of a rotation in one plane, or −1
    bool m_magnetOn = false;
    double m_magnetFrom = -1;
    double m_lastSeconds = -1;
    std::optional<Eigen::Vector3d> m_stuckMag; // MagFault::Stuck: the first reading
    double m_rotationStart = 0;
    double m_rotationSpeed = 1.0;
};
