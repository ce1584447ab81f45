// Sample timing (SampleTiming::of) against a brute-force computation.
//
// Input: the times (FuzzSeries.h), then one byte for a stride (the times read as every k-th value
// of a larger array).
//
// Checks: the call returns (the replay's watchdog and libFuzzer's -timeout catch an endless walk);
// the count of intervals and of repeated or backward times is exact; a NaN time makes the timing
// unusable; with finite times and intervals the median is finite and a usable timing has a finite
// interval, rate and spread; with increasing times the median, gaps, nominal interval and spread
// are those of the brute force (the lower median of the sorted intervals, gaps beyond
// gap_above(median), the mean and largest relative departure of the others), within the rounding
// the header allows.

#include "FuzzSeries.h"

#include "analysis/SampleTiming.h"

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::vector<double> times = fuzz_times(input);
    const std::size_t stride = 1 + input.below(3);
    std::vector<double> spread_out(times.size() * stride, -7.0);
    for (std::size_t i = 0; i < times.size(); ++i)
        spread_out[i * stride] = times[i];
    const std::size_t n = times.size();

    const SampleTiming timing = SampleTiming::of(StridedValues(spread_out.data(), n, stride));

    std::vector<double> d;
    bool finite = true;
    bool has_nan = false;
    for (std::size_t i = 0; i < n; ++i) {
        has_nan = has_nan || std::isnan(times[i]);
        finite = finite && std::isfinite(times[i]);
    }
    for (std::size_t i = 1; i < n; ++i) {
        d.push_back(times[i] - times[i - 1]);
        finite = finite && std::isfinite(d.back());
    }
    const std::string where = std::to_string(n) + " times from " + (n ? describe(times.front()) : std::string("-"));
    FUZZ_CHECK(timing.interval_count == d.size()) << where << ": " << timing.interval_count << " intervals";
    if (has_nan) {
        FUZZ_CHECK(!timing.usable()) << where << ": a NaN time, yet a usable timing";
        return 0;
    }
    const std::size_t backward = std::size_t(std::count_if(d.begin(), d.end(), [](double x) { return !(x > 0.0); }));
    if (finite) {
        FUZZ_CHECK(timing.non_increasing == backward)
            << where << ": " << timing.non_increasing << " repeated or backward times, " << backward << " counted";
    }
    if (!finite || d.empty())
        return 0;

    FUZZ_CHECK(std::isfinite(timing.median_interval)) << where << ": median " << describe(timing.median_interval);
    if (timing.usable()) {
        FUZZ_CHECK(std::isfinite(timing.interval) && std::isfinite(timing.rate()) && std::isfinite(timing.spread))
            << where << ": interval " << describe(timing.interval) << ", spread " << describe(timing.spread);
    }
    if (backward > 0)
        return 0;

    std::vector<double> sorted = d;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[(sorted.size() - 1) / 2];
    double largest = 0.0;
    for (double x : times)
        largest = std::max(largest, std::fabs(x));
    // "exact to 1e-9 of its value or to the rounding of the times"
    const double rounding = 4.0 * (std::nextafter(largest, INFINITY) - largest);
    const double tolerance = 1e-9 * median + rounding;
    FUZZ_CHECK(std::fabs(timing.median_interval - median) <= tolerance)
        << where << ": median " << describe(timing.median_interval) << ", brute force " << describe(median);

    // Gaps: only where no interval lies near the threshold, so that the median's rounding does not decide.
    const double low = SampleTiming::gap_above(median - tolerance) - rounding;
    const double high = SampleTiming::gap_above(median + tolerance) + rounding;
    if (std::any_of(d.begin(), d.end(), [&](double x) { return x >= low && x <= high; }))
        return 0;
    const double threshold = SampleTiming::gap_above(median);
    std::size_t gaps = 0;
    long double sum = 0;
    std::size_t kept = 0;
    for (double x : d) {
        if (x > threshold) {
            ++gaps;
        } else {
            sum += x;
            ++kept;
        }
    }
    FUZZ_CHECK(timing.gap_count == gaps) << where << ": " << timing.gap_count << " gaps, brute force " << gaps;
    const double interval = double(sum / kept);
    double spread = 0.0;
    for (double x : d) {
        if (x <= threshold)
            spread = std::max(spread, std::fabs(x - interval) / interval);
    }
    // The nominal interval is the duration less the gaps over the intervals kept; the rounding of
    // each interval (here) and of the duration and each gap (there) is shared among those.
    const double intervalTolerance = 1e-9 * interval + rounding * double(gaps + 2 + n) / double(kept);
    FUZZ_CHECK(std::fabs(timing.interval - interval) <= intervalTolerance)
        << where << ": interval " << describe(timing.interval) << ", brute force " << describe(interval);
    FUZZ_CHECK(std::fabs(timing.spread - spread) <= 1e-6 + (intervalTolerance + rounding) / interval * 2.0)
        << where << ": spread " << describe(timing.spread) << ", brute force " << describe(spread);
    return 0;
}
