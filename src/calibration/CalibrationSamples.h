#pragma once

#include <Eigen/Dense>

#include <array>
#include <limits>

// Sample containers of the calibration. Every row is one sample (x, y, z); NaN marks a sample
// that was not taken.

inline constexpr int ORIENTATION_COUNT = 6;

// One n × 3 block per static orientation, in the order of sampling (ORIENTATION_NAMES).
using OrientationSamples = std::array<Eigen::MatrixX3d, ORIENTATION_COUNT>;
// The samples taken while the device is rotated freely, in the order taken.
using RotationSamples = Eigen::MatrixX3d;

// The orientations in the order of sampling, and the direction each axis should read in them:
// the ideal matrix of the six-side fit and the reference lines of the report.
inline constexpr std::array<const char *, ORIENTATION_COUNT> ORIENTATION_NAMES = {
    "X up", "Y up", "X down", "Y down", "Z down", "Z up"};
inline constexpr std::array<std::array<double, 3>, ORIENTATION_COUNT> IDEAL_ORIENTATIONS = {{
    {1, 0, 0},
    {0, 1, 0},
    {-1, 0, 0},
    {0, -1, 0},
    {0, 0, -1},
    {0, 0, 1},
}};
// Row indices of the orientations in the tables above.
enum Orientation { XUp = 0, YUp = 1, XDown = 2, YDown = 3, ZDown = 4, ZUp = 5 };

inline constexpr char AXIS_NAMES[3] = {'x', 'y', 'z'};

// Sample arrays with no sample taken yet.
inline OrientationSamples empty_orientation_samples(int samples_per_orientation)
{
    OrientationSamples samples;
    for (auto &block : samples)
        block.setConstant(samples_per_orientation, 3, std::numeric_limits<double>::quiet_NaN());
    return samples;
}

inline RotationSamples empty_rotation_samples(int sample_count)
{
    return RotationSamples::Constant(sample_count, 3, std::numeric_limits<double>::quiet_NaN());
}
