// How a channel is sampled: stamps in whole milliseconds at awkward rates are an even clock at the
// fitted rate; gaps, steps back and jitter beyond the stamps' resolution are not.
#include "analysis/SampleClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// n stamps at `rate` from `start` seconds with jitter of up to `jitter` intervals, as the device
// writes them: a whole number of `resolution` units, read back as that number times the unit (0:
// exact times).
std::vector<double> stamps(std::size_t n, double rate, double resolution, double start = 18.5, double jitter = 0.0)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> wobble(-jitter, jitter);
    std::vector<double> t(n);
    const double first = resolution > 0.0 ? std::round(start / resolution) : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double at = (double(i) + wobble(random)) / rate;
        t[i] = resolution > 0.0 ? (first + std::floor(at / resolution + 1e-9)) * resolution : start + at;
    }
    return t;
}

} // namespace

TEST(SampleClock, WholeMillisecondStampsAtAwkwardRatesAreAnEvenClockAtTheFittedRate)
{
    struct Case
    {
        double rate;
        double resolution;
        double start;
    };
    const Case cases[] = {
        {400.0, 1e-3, 18.5},  {760.0, 1e-3, 18.5}, {800.0, 1e-3, 0.0},   {333.0, 1e-3, 2.0},
        {1000.0, 1e-3, 18.5}, {68.0, 1e-3, 18.5},  {25.0, 1e-3, 18.503},   {760.0, 1e-6, 18.5},
        {760.0, 0.0, 18.5},   {400.0, 1e-3, 4.0e6}, // far from zero: the stamps' rounding is larger
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, resolution " << c.resolution << ", from " << c.start);
        const std::vector<double> t = stamps(20000, c.rate, c.resolution, c.start);
        const SampleClock clock = SampleClock::of(StridedValues(t));
        EXPECT_TRUE(clock.usable());
        EXPECT_TRUE(clock.even) << clock.unevenness().toStdString();
        EXPECT_EQ(clock.resolution, c.resolution);
        EXPECT_NEAR(clock.rate(), c.rate, 1e-4 * c.rate);
        EXPECT_EQ(clock.gaps, 0u);
        EXPECT_LE(clock.max_deviation, clock.bound);
        EXPECT_TRUE(clock.unevenness().isEmpty());
    }
}

TEST(SampleClock, GapsStepsBackAndJitterAreUnevenAndSaidSo)
{
    struct Case
    {
        const char *what;
        std::vector<double> t;
        const char *says; // a part of unevenness()
        std::size_t gaps;
    };
    std::vector<double> gap = stamps(5000, 1000.0, 1e-3);
    for (std::size_t i = 3000; i < gap.size(); ++i)
        gap[i] += 0.010; // ten samples missing: one interval of 11 ms
    std::vector<double> twoGaps = gap;
    for (std::size_t i = 4000; i < twoGaps.size(); ++i)
        twoGaps[i] += 1.5;
    std::vector<double> back = stamps(5000, 1000.0, 1e-3);
    back[2500] = back[2498];
    const Case cases[] = {
        {"ten samples missing", gap, "1 gap of 11 ms", 1},
        {"a pause of 1.5 s too", twoGaps, "2 gaps, the longest 1.501 s", 2},
        // The stamp after it lies 3 ms on: a gap.
        {"a stamp that repeats an earlier one", back, "time stamp repeats or goes back", 1},
        {"jitter of 20 % of the interval in microsecond stamps", stamps(5000, 1000.0, 1e-6, 18.5, 0.2),
         "off an even clock", 0},
        // Whole milliseconds at 400 Hz, one stamp a millisecond late: 0.75 ms off the line.
        {"one late stamp among whole milliseconds", [] {
             std::vector<double> t = stamps(5000, 400.0, 1e-3);
             t[2001] += 0.001;
             return t;
         }(),
         "off an even clock", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const SampleClock clock = SampleClock::of(StridedValues(c.t));
        EXPECT_TRUE(clock.usable());
        EXPECT_FALSE(clock.even);
        EXPECT_EQ(clock.gaps, c.gaps);
        EXPECT_TRUE(clock.unevenness().contains(QString::fromLatin1(c.says))) << clock.unevenness().toStdString();
        // The rate of an uneven clock is the nominal one: the intervals that are no gaps.
        EXPECT_EQ(clock.interval(), clock.timing.interval);
    }
}

TEST(SampleClock, TimesThatGiveNoRateAreUnusable)
{
    constexpr double INF = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> cases{{}, {1.0}, {0.0, INF}, {0.0, NAN, 2.0}, {1.0, 1.0, 1.0}, {3.0, 2.0, 1.0}};
    for (const std::vector<double> &t : cases) {
        SCOPED_TRACE(testing::PrintToString(t));
        const SampleClock clock = SampleClock::of(StridedValues(t));
        EXPECT_FALSE(clock.usable());
        EXPECT_FALSE(clock.even);
        EXPECT_TRUE(std::isnan(clock.rate()));
        EXPECT_TRUE(clock.unevenness().isEmpty());
    }
}

TEST(SampleClock, TheResolutionIsTheFinestDecimalTheStampsCarry)
{
    struct Case
    {
        std::vector<double> t;
        double resolution;
    };
    const Case cases[] = {
        {{3.0, 7.0, -2.0}, 1.0},
        {{1.5, 2.25, 3.0}, 0.01},
        {{18.501, 18.503, 18.506}, 0.001},
        {{0.123456789}, 1e-9},
        {{0.1234567891}, 0.0}, // finer than a nanosecond: no finite decimal
        {{1.0 / 3.0}, 0.0},
        {{4.0e6 + 0.001, 4.0e6 + 0.002}, 0.001},
        {{4.0e6 + 1e-7}, 1e-7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.t));
        EXPECT_EQ(SampleClock::stamp_resolution(StridedValues(c.t)), c.resolution);
    }
}

// A long span is walked in pieces on several threads: what lies on a piece's first sample (a gap,
// a finer stamp) counts as anywhere else.
TEST(SampleClock, ALongSpanCountsWhatLiesOnThePiecesEdges)
{
    std::vector<double> t = stamps(1'200'000, 1000.0, 1e-3);
    EXPECT_TRUE(SampleClock::of(StridedValues(t)).even);
    for (std::size_t i = 300'000; i < t.size(); ++i)
        t[i] += 0.005; // the interval into the second of four pieces
    for (std::size_t i = 900'000; i < t.size(); ++i)
        t[i] += 0.005;
    t[1'199'990] += 0.0004; // one stamp a decimal finer, late in the last piece
    const SampleClock clock = SampleClock::of(StridedValues(t));
    EXPECT_EQ(clock.gaps, 2u);
    EXPECT_EQ(clock.resolution, 1e-4);
    EXPECT_NEAR(clock.longest_interval, 0.006, 1e-9);
    EXPECT_FALSE(clock.even);
}
