#pragma once

// Synthetic sensor readings for the calibration tests.

#include "calibration/CalibrationError.h"
#include "calibration/CalibrationSamples.h"

#include <QString>

#include <Eigen/Dense>

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace calibration_test {

// A 3 x 3 matrix from its nine entries, row by row.
inline Eigen::Matrix3d mat(std::initializer_list<double> v)
{
    Eigen::Matrix3d m;
    auto it = v.begin();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m(r, c) = *it++;
    return m;
}

// An accelerometer whose reading in orientation o is distortion · ideal_o + offset, with a small
// alternating disturbance (±jitter) that the per-orientation means cancel.
inline OrientationSamples accelerometerSamples(const Eigen::Matrix3d &distortion, const Eigen::Vector3d &offset,
                                               int perOrientation = 50, double jitter = 0.01)
{
    OrientationSamples samples;
    for (int o = 0; o < ORIENTATION_COUNT; ++o) {
        const Eigen::Vector3d ideal(IDEAL_ORIENTATIONS[size_t(o)][0], IDEAL_ORIENTATIONS[size_t(o)][1],
                                    IDEAL_ORIENTATIONS[size_t(o)][2]);
        const Eigen::Vector3d reading = distortion * ideal + offset;
        samples[size_t(o)].resize(perOrientation, 3);
        for (int j = 0; j < perOrientation; ++j) {
            const double d = (j % 2 == 0 ? jitter : -jitter);
            samples[size_t(o)].row(j) = (reading + Eigen::Vector3d(d, -d, d)).transpose();
        }
    }
    return samples;
}

// Every sample of every orientation reads `value`.
inline OrientationSamples constantSamples(const Eigen::Vector3d &value, int perOrientation = 50)
{
    OrientationSamples samples;
    for (auto &block : samples)
        block = value.transpose().replicate(perOrientation, 1);
    return samples;
}

// n directions spread over the unit sphere (a Fibonacci lattice), one per row.
inline Eigen::MatrixX3d unitDirections(int n = 300)
{
    Eigen::MatrixX3d directions(n, 3);
    const double golden = std::numbers::pi * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < n; ++i) {
        const double z = 1.0 - 2.0 * (i + 0.5) / n;
        const double radius = std::sqrt(1.0 - z * z);
        const double phi = golden * i;
        directions.row(i) << radius * std::cos(phi), radius * std::sin(phi), z;
    }
    return directions;
}

// Points p with shape · (p − centre) on the unit sphere: p = centre + shape⁻¹ · u.
inline RotationSamples distortedSphere(const Eigen::Matrix3d &shape, const Eigen::Vector3d &centre, int n = 300)
{
    const Eigen::MatrixX3d u = unitDirections(n);
    const Eigen::Matrix3d inverse = shape.inverse();
    RotationSamples points(n, 3);
    for (int i = 0; i < n; ++i)
        points.row(i) = (centre + inverse * u.row(i).transpose()).transpose();
    return points;
}

inline RotationSamples sphere(double radius, const Eigen::Vector3d &centre, int n = 300)
{
    return distortedSphere(Eigen::Matrix3d::Identity() / radius, centre, n);
}

// The text of the error a fit raises for `samples`, "<no error>" when it raises none.
template <typename Fit, typename Samples>
QString fitErrorText(Fit fit, const Samples &samples)
{
    try {
        fit(samples);
    } catch (const CalibrationError &error) {
        return error.text();
    }
    return QStringLiteral("<no error>");
}

} // namespace calibration_test
