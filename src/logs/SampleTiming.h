#pragma once

#include "plot/StridedValues.h"

#include <cstddef>
#include <limits>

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

    // The timing of the times `t` (any not-a-number time makes it unusable). Takes a few passes over
    // the times and no copy of them, so that it stays quick for tens of millions of samples; the
    // median is exact to 1e-12 of its value.
    static SampleTiming of(StridedValues t);
};
