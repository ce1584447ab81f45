#pragma once

#include "logs/StridedValues.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

// The intervals that share the top bits of their order key (see SampleTiming::Builder): how many,
// and the smallest and largest of them.
struct IntervalBin
{
    std::size_t count = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    void add(double d)
    {
        ++count;
        min = d < min ? d : min;
        max = d > max ? d : max;
    }
};

// How the sample times of a series are spaced, from the times themselves (never assumed):
//  - the median interval (the lower median of the n - 1 intervals between neighbours);
//  - gaps: intervals longer than twice the median;
//  - the nominal interval: the mean of the intervals that are not gaps, so that times stamped with
//    a coarse clock (400 Hz in whole milliseconds: 2, 3, 2, 3 ms) give their true rate;
//  - the spread: the largest departure of an interval that is not a gap from the nominal one,
//    relative to it. A series is evenly sampled when it has no gap, a spread of at most 5 % and
//    increasing times.
struct SampleTiming
{
    static constexpr double EVEN_SPREAD = 0.05;
    static constexpr double GAP_FACTOR = 2.0;

    std::size_t interval_count = 0;
    double median_interval = std::numeric_limits<double>::quiet_NaN();
    double interval = std::numeric_limits<double>::quiet_NaN(); // nominal, in the unit of the times
    double spread = std::numeric_limits<double>::quiet_NaN();
    std::size_t gap_count = 0;
    std::size_t non_increasing = 0; // intervals of zero or below (repeated or backward times)

    // Samples per unit of time (Hz for times in seconds); not a number without a usable interval.
    double rate() const { return interval > 0.0 ? 1.0 / interval : std::numeric_limits<double>::quiet_NaN(); }
    bool usable() const { return interval > 0.0; }
    bool even() const { return usable() && gap_count == 0 && non_increasing == 0 && spread <= EVEN_SPREAD; }

    // The timing of the times `t` (any not-a-number time makes it unusable). Takes two walks over
    // the times (rarely a few more) and no copy of them, so that it stays quick for tens of millions
    // of samples; the median is exact to 1e-9 of its value or to the rounding of the times (times
    // far from zero make equal intervals differ by about that much).
    static SampleTiming of(StridedValues t);

    class Builder;
};

// SampleTiming::of in the walks that a caller makes over the times anyway: every interval
// t[i + 1] - t[i] in order to add_first, then end_first; then every interval again to the value that
// second() gives (kept by the caller, so that its sums stay in registers) and that to end_second.
class SampleTiming::Builder
{
public:
    static constexpr int DIGIT_BITS = 16;

    Builder();
    ~Builder();
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;

    void add_first(double interval) { m_bins[order_key(interval) >> (64 - DIGIT_BITS)].add(interval); }
    // `t`: the times themselves (their intervals are those added), walked again only when the
    // intervals around the median are too many and too close for the first walk to tell apart.
    void end_first(StridedValues t);

    // The second walk: gaps are left out, the other intervals summed.
    struct Second
    {
        double gap_above = std::numeric_limits<double>::quiet_NaN();
        std::size_t gaps = 0;
        std::size_t non_increasing = 0;
        std::size_t counted = 0;
        double sum = 0.0;
        double low = std::numeric_limits<double>::infinity();
        double high = -std::numeric_limits<double>::infinity();
        bool number = true;

        void add(double interval)
        {
            if (interval > gap_above) {
                ++gaps;
                return;
            }
            number = number && interval == interval;
            non_increasing += interval <= 0.0 ? 1 : 0;
            sum += interval;
            low = interval < low ? interval : low;
            high = interval > high ? interval : high;
            ++counted;
        }
    };
    Second second() const;
    void end_second(const Second &second) { m_second = second; }

    SampleTiming result() const;

    // Doubles mapped to unsigned keys in the same order (not-a-number values aside).
    static std::uint64_t order_key(double value)
    {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t(1) << 63);
    }

private:
    std::unique_ptr<IntervalBin[]> m_bins;
    std::size_t m_intervals = 0;
    double m_median = std::numeric_limits<double>::quiet_NaN();
    Second m_second;
};
