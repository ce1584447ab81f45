// The 16-G accelerometer's full scale and clipped values, and the dual-range acceleration that
// takes the 200-G accelerometer's values where the 16-G one clipped.
#include "analysis/DualRangeAcceleration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// A half-sine of `amplitude` g and `duration` s on z from t = 0.1 s, sampled at `rate` from 0 to
// 0.3 s, 1 g of gravity on z, clipped at `clip` (0: not clipped).
struct Pulse
{
    std::vector<double> t, x, y, z;
};
Pulse pulse(double rate, double amplitude, double duration, double clip)
{
    Pulse p;
    for (int i = 0; double(i) / rate <= 0.3; ++i) {
        const double t = double(i) / rate;
        const double u = (t - 0.1) / duration;
        double z = 1.0 + (u >= 0.0 && u <= 1.0 ? amplitude * std::sin(std::numbers::pi * u) : 0.0);
        if (clip > 0.0)
            z = std::clamp(z, -clip, clip);
        p.t.push_back(t);
        p.x.push_back(0.01);
        p.y.push_back(-0.02);
        p.z.push_back(z);
    }
    return p;
}

AccelerationSamples samples(const Pulse &p)
{
    return {p.t, p.x, p.y, p.z};
}

} // namespace

TEST(DualRangeAcceleration, TheFullScaleIsTheSmallestRangeAtOrAboveTheLargestValue)
{
    const std::pair<double, double> cases[] = {
        {0.0, 2.0}, {1.5, 2.0}, {2.0, 2.0}, {2.001, 2.0}, {2.01, 4.0}, {7.99, 8.0}, {8.5, 16.0}, {16.0, 16.0}, {40.0, 16.0},
    };
    for (const auto &[largest, full] : cases)
        EXPECT_EQ(low_g_full_scale(largest), full) << largest;
    const std::vector<double> x{0.5, -3.9, NAN};
    const std::vector<double> y{1.0};
    const std::vector<double> z{-2.0};
    EXPECT_EQ(largest_magnitude(x, y, z), 3.9);
    // 99.5 % of the full scale is clipped.
    EXPECT_TRUE(is_clipped(-15.92, 16.0));
    EXPECT_FALSE(is_clipped(15.91, 16.0));
}

TEST(DualRangeAcceleration, ClippedStretchesRunFromTheirFirstToTheirLastClippedSample)
{
    const std::vector<double> t{0.0, 0.001, 0.002, 0.003, 0.004, 0.005, 0.006};
    // 99.5 % of 4 g is 3.98 g: 3.99 is clipped, 3.97 is not.
    const std::vector<double> v{1.0, 4.0, -3.99, 3.97, 4.0, 0.0, 4.0};
    const std::vector<ClippedStretch> stretches = clipped_stretches(t, v, 4.0, 'y');
    ASSERT_EQ(stretches.size(), 3u);
    EXPECT_EQ(stretches[0].start, 0.001);
    EXPECT_EQ(stretches[0].end, 0.002);
    EXPECT_EQ(stretches[0].samples, 2u);
    EXPECT_EQ(stretches[1].start, 0.004);
    EXPECT_EQ(stretches[1].samples, 1u);
    EXPECT_EQ(stretches[2].start, 0.006);
    EXPECT_EQ(stretches[2].axis, 'y');
}

TEST(DualRangeAcceleration, AClippedPulseTakesTheTwoHundredGValuesInterpolatedAtItsTimes)
{
    const Pulse low = pulse(1000.0, 50.0, 0.011, 16.0);
    const Pulse high = pulse(400.0, 50.0, 0.011, 0.0);
    const DualRangeAcceleration dual = DualRangeAcceleration::of(samples(low), samples(high), 16.0);
    ASSERT_TRUE(dual.problem.isEmpty());
    std::size_t clipped = 0;
    for (std::size_t i = 0; i < low.t.size(); ++i) {
        if (!is_clipped(low.z[i], 16.0)) {
            EXPECT_EQ(dual.z[i], low.z[i]);
            EXPECT_EQ(dual.replaced[i], 0);
            continue;
        }
        ++clipped;
        // The 200-G samples on either side, joined by a straight line.
        const auto j = std::size_t(std::upper_bound(high.t.begin(), high.t.end(), low.t[i]) - high.t.begin()) - 1;
        const double w = (low.t[i] - high.t[j]) / (high.t[j + 1] - high.t[j]);
        EXPECT_DOUBLE_EQ(dual.z[i], high.z[j] + w * (high.z[j + 1] - high.z[j]));
        EXPECT_EQ(dual.replaced[i], DualRangeAcceleration::Z);
        EXPECT_EQ(dual.x[i], low.x[i]); // only the clipped axis
    }
    EXPECT_GT(clipped, 5u);
    EXPECT_EQ(dual.replaced_samples, clipped);
    EXPECT_EQ(dual.replaced_values, clipped);
    EXPECT_EQ(dual.replaced_between(0, low.t.size() - 1), clipped);
    EXPECT_EQ(dual.replaced_between(0, 50), 0u);
    // The norm after the replacement: well above the full scale at the peak.
    const std::vector<double> norm = dual.norm();
    EXPECT_GT(*std::max_element(norm.begin(), norm.end()), 40.0);
}

TEST(DualRangeAcceleration, WhatTheTwoHundredGChannelCannotGiveStaysAndIsCounted)
{
    const Pulse low = pulse(1000.0, 50.0, 0.011, 16.0);
    Pulse late = pulse(400.0, 50.0, 0.011, 0.0);
    // The 200-G channel begins after the pulse began: the pulse's first clipped samples stay.
    const auto from = std::size_t(std::lower_bound(late.t.begin(), late.t.end(), 0.104) - late.t.begin());
    for (std::vector<double> *c : {&late.t, &late.x, &late.y, &late.z})
        c->erase(c->begin(), c->begin() + std::ptrdiff_t(from));
    const DualRangeAcceleration partial = DualRangeAcceleration::of(samples(low), samples(late), 16.0);
    EXPECT_GT(partial.clipped_kept, 0u);
    EXPECT_GT(partial.replaced_samples, 0u);

    Pulse back = pulse(400.0, 50.0, 0.011, 0.0);
    std::swap(back.t[10], back.t[11]);
    const DualRangeAcceleration refused = DualRangeAcceleration::of(samples(low), samples(back), 16.0);
    EXPECT_EQ(refused.problem, QStringLiteral("The 200-G accelerometer's times do not increase."));
    EXPECT_EQ(refused.replaced_samples, 0u);
    EXPECT_EQ(refused.z, low.z);
}
