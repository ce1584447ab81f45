#pragma once

#include "StridedValues.h"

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

// The statistics of the samples whose x lies within [xmin, xmax] (ends included).
struct SpanStatistics
{
    std::size_t count = 0; // samples within the span
    std::size_t first = 0; // index of the first of them
    std::size_t last = 0;  // index of the last of them
    // Mean of their y, not-a-number values left out; not a number when none remains.
    double mean = std::numeric_limits<double>::quiet_NaN();
    LineFit fit;           // over all of them (fit_line)
    double height = std::numeric_limits<double>::quiet_NaN(); // the larger y of the first and last
};

// The samples are taken in array order; x need not be sorted (a ground track's longitudes go back
// and forth): they are chosen by value. The shorter of x and y counts. nullopt when fewer than two
// samples lie within the span; xmin and xmax may come in either order.
std::optional<SpanStatistics> span_statistics(StridedValues x, StridedValues y, double xmin, double xmax);
inline std::optional<SpanStatistics> span_statistics(std::span<const double> x, std::span<const double> y,
                                                     double xmin, double xmax)
{
    return span_statistics(StridedValues(x), StridedValues(y), xmin, xmax);
}

// The two lines of the statistics label: "x̄=" (x with a combining macron), the mean with three
// decimals and the unit right after it; then "m=", the slope with two decimals, a blank, the unit
// and "/s". A mean of 1.23456, slope -0.5 and unit "g" read "x̄=1.235g" and "m=-0.50 g/s".
QString span_statistics_text(double mean, double slope, const QString &unit);
