// The spacing of sample times: the median interval against a plain sort, the nominal interval of
// clocks that stamp coarsely, gaps and times that do not increase.
#include "analysis/SampleTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// What SampleTiming says, worked out the plain way: sort the intervals, take the lower median, drop
// the gaps, average the rest.
SampleTiming brute_force(const std::vector<double> &t)
{
    SampleTiming timing;
    std::vector<double> d;
    for (std::size_t i = 1; i < t.size(); ++i)
        d.push_back(t[i] - t[i - 1]);
    timing.interval_count = d.size();
    std::vector<double> sorted = d;
    std::sort(sorted.begin(), sorted.end());
    timing.median_interval = sorted[(sorted.size() - 1) / 2];
    double sum = 0.0;
    std::size_t n = 0;
    double low = INFINITY;
    double high = -INFINITY;
    for (double v : d) {
        if (v > SampleTiming::GAP_FACTOR * timing.median_interval * (1.0 + 1e-6) && v > 0.0) {
            ++timing.gap_count;
            continue;
        }
        timing.non_increasing += v <= 0.0 ? 1 : 0;
        sum += v;
        ++n;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    timing.interval = sum / double(n);
    timing.spread = std::max(timing.interval - low, high - timing.interval) / timing.interval;
    return timing;
}

std::vector<double> stamps(std::size_t n, double rate, double resolution, double jitter, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> wobble(-jitter, jitter);
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double exact = 18.5 + (double(i) + wobble(random)) / rate;
        t[i] = resolution > 0.0 ? std::floor(exact / resolution) * resolution : exact;
    }
    return t;
}

void expect_brute_force(const SampleTiming &timing, const std::vector<double> &t)
{
    const SampleTiming expected = brute_force(t);
    EXPECT_EQ(timing.interval_count, expected.interval_count);
    EXPECT_NEAR(timing.median_interval, expected.median_interval, 1e-9 * expected.median_interval);
    EXPECT_EQ(timing.gap_count, expected.gap_count);
    EXPECT_EQ(timing.non_increasing, expected.non_increasing);
    EXPECT_NEAR(timing.interval, expected.interval, 1e-9 * expected.interval);
    EXPECT_NEAR(timing.spread, expected.spread, 1e-9);
}

std::vector<double> off_by_a_nanosecond(std::vector<double> t)
{
    for (std::size_t i = 1000; i < t.size(); i += 1000)
        t[i] -= 1e-9; // a 2 ms interval a nanosecond longer: the longest of them, the median
    return t;
}

// Intervals in random order: 34 % spread below 1 ms, 15 % of exactly 1 ms and 51 % spread above:
// the median lies just above the 1 ms ones, which the walk counts as one.
std::vector<double> cluster_below_the_median()
{
    std::mt19937 random(18);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> d;
    for (int i = 0; i < 40000; ++i) {
        const int share = i % 100;
        d.push_back(share < 34 ? 0.9e-3 + 0.09e-3 * unit(random)
                    : share < 49 ? 1e-3
                                 : 1.0001e-3 + 0.1e-3 * unit(random));
    }
    std::shuffle(d.begin(), d.end(), random);
    std::vector<double> t{18.5};
    for (double v : d)
        t.push_back(t.back() + v);
    return t;
}

// 1 kHz with every `every`-th of 30000 intervals within 0.01 % of twice the median, on either
// side of where gaps begin.
std::vector<double> near_twice(int every)
{
    std::vector<double> t{18.5};
    for (int i = 0; i < 30000; ++i) {
        const double twice = SampleTiming::gap_above(0.001) * (i % (2 * every) == 0 ? 1.0 - 1e-4 : 1.0 + 1e-4);
        t.push_back(t.back() + (i % every == 0 ? twice : 0.001));
    }
    return t;
}

} // namespace

TEST(SampleTiming, AgreesWithAPlainSortOnEveryKindOfClock)
{
    struct Case
    {
        const char *what;
        std::vector<double> t;
        bool even;
    };
    std::vector<double> gapped = stamps(50000, 400.0, 0.0, 0.0, 1);
    for (std::size_t i = 30000; i < gapped.size(); ++i)
        gapped[i] += 2.0; // the logger paused for two seconds
    std::vector<double> backwards = stamps(1000, 100.0, 0.0, 0.0, 2);
    std::swap(backwards[500], backwards[501]);
    const Case cases[] = {
        {"microsecond stamps at 760 Hz", stamps(100000, 760.0, 1e-6, 0.0, 3), true},
        {"0.05 % jitter at 1 kHz (many distinct intervals)", stamps(200000, 1000.0, 0.0, 0.0005, 4), true},
        {"whole milliseconds at 400 Hz: 2 and 3 ms", stamps(100000, 400.0, 1e-3, 0.0, 5), false},
        {"whole milliseconds at 800 Hz: 1 and 2 ms", stamps(100000, 800.0, 1e-3, 0.0, 6), false},
        {"a pause of two seconds", gapped, false},
        {"two samples swapped", backwards, false},
        {"three samples", {1.0, 1.5, 2.5}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const SampleTiming timing = SampleTiming::of(StridedValues(c.t));
        expect_brute_force(timing, c.t);
        EXPECT_EQ(timing.even(), c.even);
    }
}

TEST(SampleTiming, CoarseStampsGiveTheTrueRateAndGapsAreLeftOut)
{
    // 400 Hz stamped in whole milliseconds: the median interval is 2 or 3 ms, the rate is 400 Hz.
    const SampleTiming quantised = SampleTiming::of(StridedValues(stamps(40001, 400.0, 1e-3, 0.0, 7)));
    EXPECT_NEAR(quantised.rate(), 400.0, 0.01);
    EXPECT_EQ(quantised.gap_count, 0u);

    std::vector<double> t = stamps(10000, 100.0, 0.0, 0.0, 8);
    for (std::size_t i = 5000; i < t.size(); ++i)
        t[i] += 60.0;
    const SampleTiming paused = SampleTiming::of(StridedValues(t));
    EXPECT_EQ(paused.gap_count, 1u);
    EXPECT_NEAR(paused.rate(), 100.0, 1e-6);

    // Interleaved with other values, as the plot keeps its points.
    std::vector<double> pairs;
    for (double v : stamps(1000, 50.0, 0.0, 0.0, 9))
        pairs.insert(pairs.end(), {v, -1.0});
    EXPECT_NEAR(SampleTiming::of(StridedValues(pairs.data(), 1000, 2)).rate(), 50.0, 1e-9);

    EXPECT_FALSE(SampleTiming::of(StridedValues(std::vector<double>{1.0})).usable());
    EXPECT_FALSE(SampleTiming::of(StridedValues(std::vector<double>{1.0, NAN, 3.0})).usable());
}

TEST(SampleTiming, EveryBracketGivesTheSameTimingOnlyWithMoreWalks)
{
    // The walk's bracket for the median, given rather than sampled: where the median lies outside
    // it, where its bins are too coarse to tell the intervals apart, or where many intervals lie
    // near twice the median, the builder walks the times again and comes to the same answer.
    const std::vector<double> manyNearTwice = near_twice(3); // 10000, more than are kept aside
    const std::vector<double> fewNearTwice = near_twice(100);
    std::vector<double> repeated = stamps(20000, 500.0, 1e-3, 0.0, 11);
    repeated[700] = repeated[699]; // a time logged twice
    const std::vector<double> jittered = stamps(50001, 1000.0, 0.0, 0.0005, 12);
    const double ms = 1e-3;
    struct Case
    {
        const char *what;
        const std::vector<double> &t;
        double low;
        double high;
        bool again; // more walks than the caller's
    };
    const Case cases[] = {
        {"a tight bracket around the median", jittered, 0.99 * ms, 1.01 * ms, true}, // bins too coarse: picked out
        {"a bracket wholly below the median", jittered, 0.5 * ms, 0.9 * ms, true},
        {"a bracket wholly above the median", jittered, 1.1 * ms, 1.5 * ms, true},
        {"a bracket of one point", jittered, 2.0 * ms, 2.0 * ms, true},
        {"a bracket that is not a number", jittered, NAN, NAN, true},
        {"many intervals near twice the median", manyNearTwice, 0.9 * ms, 1.1 * ms, true},
        {"a few intervals near twice the median", fewNearTwice, 0.9 * ms, 1.1 * ms, false},
        {"times that repeat", repeated, 1.9 * ms, 2.1 * ms, true},
        {"a clock's few intervals", repeated, 1.9 * ms, 2.1 * ms + 1e-12, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SampleTiming::Builder builder(StridedValues(c.t), c.low, c.high);
        builder.walk_times();
        expect_brute_force(builder.result(), c.t);
        EXPECT_EQ(builder.extra_walks() > 0, c.again);
    }
}

TEST(SampleTiming, ASampledBracketSettlesEveryKindOfClockInOneWalk)
{
    std::vector<double> gapped = stamps(50000, 400.0, 0.0, 0.0, 13);
    for (std::size_t i = 30000; i < gapped.size(); ++i)
        gapped[i] += 2.0;
    struct Case
    {
        const char *what;
        std::vector<double> t;
        std::size_t walks; // more than the caller's
    };
    const Case cases[] = {
        {"microsecond stamps", stamps(100000, 760.0, 1e-6, 0.0, 15), 0},
        {"whole milliseconds: 2 and 3 ms", stamps(100000, 400.0, 1e-3, 0.0, 16), 0},
        // A clock's intervals and a few a nanosecond off them, too close for the bins to tell
        // apart and too far to be one: picked out by a walk.
        {"a clock and a few intervals just off it", off_by_a_nanosecond(stamps(100000, 400.0, 1e-3, 0.0, 16)), 1},
        {"a pause", gapped, 0},
        {"a few intervals each side of twice the median", near_twice(100), 0},
        {"a clock's intervals among others, the median just above them", cluster_below_the_median(), 1},
        // Intervals all distinct, and closer than the bins tell apart: picked out by a walk.
        {"jitter, an odd count", stamps(100001, 400.0, 0.0, 0.004, 17), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SampleTiming::Builder builder{StridedValues(c.t)};
        builder.walk_times();
        expect_brute_force(builder.result(), c.t);
        EXPECT_EQ(builder.extra_walks(), c.walks);
    }
}

// Times that are no finite numbers, or too far apart for a double, give no timing: every walk ends,
// and the timing says it has no rate. Huge but finite times among good ones are gaps and steps back.
TEST(SampleTiming, FewIntervalsFarFromZeroOrGoingBackAreCountedRight)
{
    // The lower median of 1, 2, 1e6, 1, 4.97e6 and 1e6 s intervals is 2 ms. One of the 1 ms
    // intervals, rounded at a million seconds, falls just below the bracket that the others place:
    // it counts below the median, not twice.
    const std::vector<double> farFromZero{-13685.503000000001, -13685.502, -13685.5, 986314.5, 986314.50100000005,
                                          5281281.7960000001, 6281281.7960000001};
    SampleTiming timing = SampleTiming::of(StridedValues(farFromZero));
    EXPECT_EQ(timing.median_interval, brute_force(farFromZero).median_interval);
    EXPECT_EQ(timing.gap_count, 3u);

    // A step back is counted as one, whatever the median: an interval of zero or below is no gap.
    const std::vector<double> stepBack{0.0, -1.0, 1.0};
    timing = SampleTiming::of(StridedValues(stepBack));
    EXPECT_EQ(timing.median_interval, -1.0);
    EXPECT_EQ(timing.non_increasing, 1u);
    EXPECT_FALSE(timing.usable());
}

TEST(SampleTiming, TimesThatAreNotFiniteOrTooFarApartEndInNoTiming)
{
    constexpr double INF = std::numeric_limits<double>::infinity();
    constexpr double MAX = std::numeric_limits<double>::max();
    std::vector<double> oneInfinite = stamps(2000, 1000.0, 0.0, 0.0, 19);
    oneInfinite[1000] = INF;
    std::vector<double> oneNaN = oneInfinite;
    oneNaN[1000] = NAN;
    struct Case
    {
        const char *what;
        std::vector<double> t;
    };
    const Case cases[] = {
        {"an infinite interval", {0.0, INF}},
        {"an interval of minus infinity", {0.0, -INF}},
        {"infinity less infinity", {INF, INF}},
        {"from minus to plus infinity", {-INF, 0.0, INF}},
        {"a time that is not a number", {0.0, NAN, 2.0}},
        {"no time a number", {NAN, NAN}},
        {"an interval beyond the largest double", {-MAX, MAX}},
        {"a step back beyond the largest double", {0.0, 1e308, -1e308}},
        {"a duration beyond the largest double", {-0.9 * MAX, 0.0, 0.9 * MAX}},
        {"one infinite time among 2000 at 1 kHz", oneInfinite},
        {"one time not a number among 2000 at 1 kHz", oneNaN},
        {"an interval whose rate is beyond a double", {0.0, 5e-312}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const SampleTiming timing = SampleTiming::of(StridedValues(c.t));
        EXPECT_EQ(timing.interval_count, c.t.size() - 1);
        EXPECT_FALSE(timing.usable());
        EXPECT_FALSE(timing.even());
        EXPECT_TRUE(std::isnan(timing.rate()));
    }

    // A stamp of 4294967295 ms among 2000 at 1 kHz: a gap there and a step back after it, which
    // swallows the duration that the intervals that are no gaps add up to.
    std::vector<double> badStamp = stamps(2000, 1000.0, 0.0, 0.0, 20);
    badStamp[1000] = 4294967.295;
    const SampleTiming timing = SampleTiming::of(StridedValues(badStamp));
    EXPECT_NEAR(timing.median_interval, 0.001, 1e-9);
    EXPECT_EQ(timing.gap_count, 1u);
    EXPECT_EQ(timing.non_increasing, 1u);
    EXPECT_FALSE(timing.usable());

    // A bracket given with infinite or not-a-number ends walks again to the same answer.
    const std::vector<double> jittered = stamps(20001, 1000.0, 0.0, 0.0005, 21);
    const std::pair<double, double> brackets[] = {{0.0, INF}, {-INF, INF}, {INF, INF}, {NAN, 1e-3}, {-INF, -INF}};
    for (const auto &[low, high] : brackets) {
        SCOPED_TRACE(testing::Message() << "bracket " << low << " to " << high);
        SampleTiming::Builder builder(StridedValues(jittered), low, high);
        builder.walk_times();
        expect_brute_force(builder.result(), jittered);
    }
}
