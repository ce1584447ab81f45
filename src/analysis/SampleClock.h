#pragma once

#include "analysis/SampleTiming.h"
#include "analysis/StridedValues.h"

#include <QString>

#include <cstddef>
#include <limits>

// How a channel is sampled over a span: the one decision every analysis takes its sample rate
// from (span statistics, the spectrum, the shock response spectrum, vibration over time) and that
// says whether its samples may be taken as evenly spaced or must be resampled onto an even grid.
//
// The device stamps `time` in whole milliseconds, so a 400 Hz channel reads 0, 2, 5, 7, 10 ms: its
// intervals differ, yet the samples were taken evenly. The rule:
//  - the stamps' resolution is the finest decimal they carry (0.001 s for whole milliseconds; 0
//    for stamps that carry no finite decimal, such as exact seconds of an odd rate);
//  - a straight line is fitted by least squares to (sample index, time);
//  - the samples are evenly spaced at the fitted interval when the times increase, no interval is
//    a gap (longer than 1.5 fitted intervals plus the resolution) and every stamp lies within half
//    the resolution plus 1 % of the fitted interval of the line. Nothing then needs resampling.
//  - Otherwise (gaps, times that repeat or go back, or jitter beyond that bound) they are uneven:
//    the interval is then the nominal one of SampleTiming (the mean of the intervals that are no
//    gaps), the grid an analysis resamples onto.
struct SampleClock
{
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    static constexpr double GAP_INTERVALS = 1.5;  // a gap: longer than this many fitted intervals (+ resolution)
    static constexpr double JITTER_SHARE = 0.01;  // of the fitted interval, on top of half the resolution
    static constexpr int FINEST_DECIMAL = 9;      // stamps finer than 1 ns count as carrying no decimal

    std::size_t samples = 0;
    double resolution = NaN;    // seconds; 0 when the stamps carry no finite decimal
    double fitted_interval = NaN; // the slope of the fitted line, seconds per sample
    double fitted_start = NaN;    // the line's time at sample 0
    double max_deviation = NaN; // the largest distance of a stamp from the line, seconds
    double bound = NaN;         // how far a stamp of an even clock may lie from it
    std::size_t gaps = 0;       // intervals longer than gap_threshold()
    double longest_interval = NaN;
    SampleTiming timing;        // the intervals' own figures (median, nominal, repeats and steps back)
    bool even = false;

    // Seconds per sample: the fitted interval when even, the nominal one of the timing otherwise;
    // not a number when the times give no rate.
    double interval() const;
    double rate() const;        // Hz
    bool usable() const;        // the times give a rate (finite, increasing on the whole)
    // The interval beyond which an interval is a gap.
    double gap_threshold() const { return GAP_INTERVALS * fitted_interval + (resolution > 0.0 ? resolution : 0.0); }

    // Why the samples are not evenly spaced, in words for a window ("2 gaps, the longest 1.5 s";
    // "time stamps up to 0.8 ms off an even clock, beyond the 0.51 ms that their resolution and
    // rate allow"; "3 time stamps repeat or go back"), joined by "; ". Empty when even or unusable.
    QString unevenness() const;

    // The clock of the times `t` (seconds): two walks over the times (on several threads for long
    // spans) beside the one SampleTiming takes, which a caller that has the timing already passes
    // in. Times that are not finite make it unusable.
    static SampleClock of(StridedValues t);
    static SampleClock of(StridedValues t, const SampleTiming &timing);

    // The finest decimal the times carry, in seconds: 1e-k for the smallest k (0 to FINEST_DECIMAL)
    // at which every time is a whole number of 1e-k s (to the rounding of the times), or 0.
    static double stamp_resolution(StridedValues t);
};
