#pragma once

#include <QString>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The device's two accelerometers sample on one clock: the 16-G one finely, the 200-G one coarsely.
// Where the 16-G one clips, the 200-G one still reads the acceleration.
//
// Clipping. The 16-G accelerometer's full scale is the smallest of its ranges (2, 4, 8, 16 g) at or
// above 99.9 % of the largest |value| it read in the log, unless the caller knows it (the device's
// low_g_accel_range, or the user's choice). A value is clipped when |value| reaches 99.5 % of the
// full scale.
//
// Dual range. The 16-G samples at their own times, each clipped value replaced by the 200-G
// channel's value of that axis linearly interpolated at that time. A clipped value outside the
// 200-G channel's times stays as it is (and is counted). The norm is taken after the replacement.

inline constexpr std::array<double, 4> LOW_G_FULL_SCALES{2.0, 4.0, 8.0, 16.0};
inline constexpr double FULL_SCALE_SHARE = 0.999; // of the largest |value|, for the full scale
inline constexpr double CLIPPED_SHARE = 0.995;    // of the full scale, for a clipped value

// The largest |value| of the three axes, values that are not numbers left out; 0 without any.
double largest_magnitude(std::span<const double> x, std::span<const double> y, std::span<const double> z);

// The smallest range at or above FULL_SCALE_SHARE of `largest` (16 when even that is below it).
double low_g_full_scale(double largest);

inline bool is_clipped(double value, double full_scale)
{
    return std::fabs(value) >= CLIPPED_SHARE * full_scale;
}

// A run of clipped values of one axis, from the first to the last sample of the run.
struct ClippedStretch
{
    double start = 0.0; // seconds (time of the first clipped sample)
    double end = 0.0;   // seconds (time of the last)
    std::size_t samples = 0;
    char axis = 'x';    // 'x', 'y' or 'z'
};

// The runs of clipped values of `values` (one axis) at the times `t`, in sample order.
std::vector<ClippedStretch> clipped_stretches(std::span<const double> t, std::span<const double> values,
                                              double full_scale, char axis);

// One accelerometer's samples: times (seconds) and the three axes (g), all of one length.
struct AccelerationSamples
{
    std::span<const double> t;
    std::span<const double> x;
    std::span<const double> y;
    std::span<const double> z;
};

// The dual-range acceleration at the 16-G times.
struct DualRangeAcceleration
{
    static constexpr std::uint8_t X = 1, Y = 2, Z = 4; // bits of `replaced`

    double full_scale = 16.0;
    std::vector<double> x, y, z;
    std::vector<std::uint8_t> replaced; // per sample, the axes taken from the 200-G channel
    std::size_t replaced_samples = 0;   // samples with at least one axis taken from it
    std::size_t replaced_values = 0;
    std::size_t clipped_kept = 0;       // clipped values outside the 200-G channel's times
    QString problem;                    // why nothing was replaced (e.g. 200-G times that go back)

    // The Euclidean norm of (x, y, z), sample by sample.
    std::vector<double> norm() const;
    // Of the samples [first, last], how many hold a value from the 200-G channel.
    std::size_t replaced_between(std::size_t first, std::size_t last) const;

    static DualRangeAcceleration of(const AccelerationSamples &low, const AccelerationSamples &high,
                                    double full_scale);
};
