#pragma once

#include "analysis/StridedValues.h"
#include "analysis/SampleTiming.h"

#include <QString>

#include <cstddef>
#include <limits>
#include <optional>
#include <span>

// A straight line y = slope * x + intercept.
struct LineFit
{
    double slope = 0.0;
    double intercept = 0.0;
};

// The least-squares line through the points (x[i], y[i]): the minimum-norm solution of
// [x 1] * (slope, intercept) = y, as an SVD-based solver gives it. Points that do not fix a line
// still give one answer: no point gives 0 and 0; points that all share one x0 give the line of
// smallest (slope, intercept) through (x0, mean of y). A not-a-number value makes the answer one.
LineFit fit_line(std::span<const double> x, std::span<const double> y);

// The statistics of the samples whose x lies within [xmin, xmax] (ends included): what the span
// label shows (mean and fitted line) and what the statistics panel shows beside the plot.
struct SpanStatistics
{
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

    std::size_t count = 0; // samples within the span
    std::size_t first = 0; // index of the first of them
    std::size_t last = 0;  // index of the last of them
    // Mean of their y, not-a-number values left out; not a number when none remains.
    double mean = NaN;
    LineFit fit;           // over all of them (fit_line)
    double height = NaN;   // the larger y of the first and last

    // Over the y that are numbers (`numbers` of the `count`): the sample standard deviation (n - 1),
    // the root mean square, the smallest and largest.
    std::size_t numbers = 0;
    double std_dev = NaN;
    double rms = NaN;
    double min = NaN;
    double max = NaN;
    double peak_to_peak() const { return max - min; }
    // The standard error of fit.slope: sqrt(sum of squared residuals / (count - 2) / sum of squared
    // x deviations); not a number for two samples.
    double slope_error = NaN;
    // Only where x increases (a time axis; not on a ground track): x[last] - x[first] and the
    // spacing of the x within the span.
    double duration = NaN;
    SampleTiming timing;

    // How many walks over the samples taken the figures took: one, and more only where the sums
    // of that walk could not be trusted or the timing needed its own.
    std::size_t walks = 0;
};

// Spans of this many samples or more are walked in two pieces, each on a thread of its own.
inline constexpr std::size_t SPAN_THREADED_FROM = 1'000'000;

// How the x of a series are ordered, when the caller knows it (the plot knows its keys ascend).
enum class XOrder { Check, Ascending, Unordered };

// The samples are taken in array order; x need not be sorted (a ground track's longitudes go back
// and forth): they are chosen by value. The shorter of x and y counts. nullopt when fewer than two
// samples lie within the span; xmin and xmax may come in either order. One walk over the samples
// taken (in two pieces on two threads for a long span) gathers every figure: sums about the first
// sample, checked afterwards and walked again about the means where they lost too many digits;
// the residuals are walked one by one for a line that fits almost perfectly.
std::optional<SpanStatistics> span_statistics(StridedValues x, StridedValues y, double xmin, double xmax,
                                              XOrder order = XOrder::Check);
inline std::optional<SpanStatistics> span_statistics(std::span<const double> x, std::span<const double> y,
                                                     double xmin, double xmax)
{
    return span_statistics(StridedValues(x), StridedValues(y), xmin, xmax);
}

// The two lines of the statistics label: "x̄=" (x with a combining macron), the mean with three
// decimals and the unit right after it; then "m=", the slope with two decimals, a blank, the unit
// and "/s". A mean of 1.23456, slope -0.5 and unit "g" read "x̄=1.235g" and "m=-0.50 g/s". A
// number that would show fewer than two significant digits so gets as many decimals as two need
// (a slope of 0.0043 reads "m=0.0043 g/s", not "m=0.00 g/s").
QString span_statistics_text(double mean, double slope, const QString &unit);

// `value` in fixed-point notation with `decimals` decimals, or with as many more as it takes to show
// two significant digits (zero and values that are not finite keep `decimals`).
QString fixed_with_two_significant(double value, int decimals);
