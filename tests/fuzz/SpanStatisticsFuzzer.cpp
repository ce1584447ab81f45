// Span statistics (the figures of a dragged span) against a brute-force computation.
//
// Input: x (the times of FuzzSeries.h), one byte for how y is made (raw doubles, small whole
// numbers, a line with a little noise, a constant), the y, then the span's two ends as picks among
// the x (or raw doubles) and one byte for the order the caller states.
//
// Checks: the call returns; it gives figures exactly when two samples or more lie within the span;
// the count, first and last index, count of numbers, smallest and largest y and the height are
// exact; with moderate values (0, or between 1e-100 and 1e100 in size, where squares neither
// overflow nor underflow) the mean, standard deviation and RMS are those of the brute force (to
// 1e-9 of the values' size), the fitted line fits as well as the least-squares line does, the
// slope's error is finite, and the duration of an increasing x (not stated unordered) is exact.

#include "FuzzSeries.h"

#include "analysis/SpanStatistics.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

std::vector<double> make_y(FuzzInput &input, const std::vector<double> &x)
{
    std::vector<double> y(x.size());
    const std::uint8_t mode = input.byte() % 4;
    const double slope = double(std::int16_t(input.u16())) / 64.0;
    const double offset = double(std::int32_t(input.u32())) / 1024.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        switch (mode) {
        case 0:
            y[i] = input.bits();
            break;
        case 1:
            y[i] = double(std::int8_t(input.byte()));
            break;
        case 2:
            y[i] = slope * x[i] + offset + double(std::int8_t(input.byte())) * 1e-9;
            break;
        default:
            y[i] = offset;
            break;
        }
    }
    return y;
}

bool is_moderate(double v)
{
    return v == 0.0 || (std::fabs(v) < 1e100 && std::fabs(v) > 1e-100);
}

double pick_end(FuzzInput &input, const std::vector<double> &x)
{
    const std::uint8_t how = input.byte();
    if (how % 4 == 3 || x.empty())
        return input.bits();
    return x[input.below(x.size())] + (how % 4 == 2 ? 1e-9 : 0.0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    std::vector<double> x = fuzz_times(input);
    const std::vector<double> y = make_y(input, x);
    const double xmin = pick_end(input, x);
    const double xmax = pick_end(input, x);
    const std::uint8_t orderPick = input.byte() % 3;
    const bool ascendingX = ascending(StridedValues(x));
    const XOrder order = orderPick == 0 ? XOrder::Check : orderPick == 1 && ascendingX ? XOrder::Ascending : XOrder::Unordered;

    const std::optional<SpanStatistics> stats = span_statistics(StridedValues(x), StridedValues(y), xmin, xmax, order);

    const double lo = std::min(xmin, xmax);
    const double hi = std::max(xmin, xmax);
    std::vector<std::size_t> taken;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] >= lo && x[i] <= hi)
            taken.push_back(i);
    }
    const std::string where = std::to_string(x.size()) + " samples, span " + describe(xmin) + " to " + describe(xmax);
    if (std::isnan(xmin) || std::isnan(xmax))
        return 0; // which samples a NaN end takes is the caller's to avoid
    FUZZ_CHECK(stats.has_value() == (taken.size() >= 2)) << where << ": " << taken.size() << " samples within";
    if (!stats)
        return 0;
    FUZZ_CHECK(stats->count == taken.size() && stats->first == taken.front() && stats->last == taken.back())
        << where << ": count " << stats->count << " from " << stats->first << " to " << stats->last << ", brute force "
        << taken.size() << " from " << taken.front() << " to " << taken.back();

    std::size_t numbers = 0;
    double low = INFINITY;
    double high = -INFINITY;
    bool moderate = true;
    double size_y = 0.0;
    for (std::size_t i : taken) {
        // Where squares neither overflow nor underflow.
        moderate = moderate && is_moderate(x[i]) && is_moderate(y[i]);
        if (std::isnan(y[i]))
            continue;
        ++numbers;
        low = std::min(low, y[i]);
        high = std::max(high, y[i]);
        size_y = std::max(size_y, std::fabs(y[i]));
    }
    FUZZ_CHECK(stats->numbers == numbers) << where << ": " << stats->numbers << " numbers, brute force " << numbers;
    if (numbers > 0) {
        FUZZ_CHECK(same_double(stats->min, low) && same_double(stats->max, high))
            << where << ": " << describe(stats->min) << " to " << describe(stats->max) << ", brute force "
            << describe(low) << " to " << describe(high);
    }
    const double yFirst = y[taken.front()];
    const double yLast = y[taken.back()];
    if (!std::isnan(yFirst) && !std::isnan(yLast))
        FUZZ_CHECK(same_double(stats->height, std::max(yFirst, yLast))) << where << ": height " << describe(stats->height);

    if (!moderate || numbers != taken.size())
        return 0;
    // Finite, moderate values, all numbers.
    long double sumY = 0;
    long double sumX = 0;
    for (std::size_t i : taken) {
        sumY += y[i];
        sumX += x[i];
    }
    const long double n = taken.size();
    const long double meanY = sumY / n;
    const long double meanX = sumX / n;
    long double syy = 0, sxx = 0, sxy = 0, squares = 0;
    double size_x = 0.0;
    for (std::size_t i : taken) {
        const long double dx = x[i] - meanX;
        const long double dy = y[i] - meanY;
        syy += dy * dy;
        sxx += dx * dx;
        sxy += dx * dy;
        squares += (long double)y[i] * y[i];
        size_x = std::max(size_x, std::fabs(x[i]));
    }
    const double tolerance = 1e-9 * size_y + 1e-300;
    FUZZ_CHECK(std::fabs(stats->mean - double(meanY)) <= tolerance)
        << where << ": mean " << describe(stats->mean) << ", brute force " << describe(double(meanY));
    const double sd = double(std::sqrt(syy / (n - 1)));
    FUZZ_CHECK(std::fabs(stats->std_dev - sd) <= 1e-6 * sd + tolerance)
        << where << ": standard deviation " << describe(stats->std_dev) << ", brute force " << describe(sd);
    const double rms = double(std::sqrt(squares / n));
    FUZZ_CHECK(std::fabs(stats->rms - rms) <= 1e-9 * rms + 1e-300)
        << where << ": RMS " << describe(stats->rms) << ", brute force " << describe(rms);

    FUZZ_CHECK(std::isfinite(stats->fit.slope) && std::isfinite(stats->fit.intercept))
        << where << ": the line " << describe(stats->fit.slope) << ", " << describe(stats->fit.intercept);
    // As good a fit as the least-squares line (or, for one x, as the line through the mean).
    const long double bestSlope = sxx > 0 ? sxy / sxx : 0;
    long double best = 0, got = 0;
    for (std::size_t i : taken) {
        const long double r = y[i] - (meanY + bestSlope * (x[i] - meanX));
        const long double s = y[i] - ((long double)stats->fit.slope * x[i] + stats->fit.intercept);
        best += r * r;
        got += s * s;
    }
    // Room for the rounding of the line's two doubles at the x of the span.
    const long double unit = std::ldexp(1.0L, -48)
                             * (std::fabs((long double)stats->fit.intercept) + std::fabs((long double)stats->fit.slope) * size_x + size_y);
    const long double slack = 1e-9L * syy + n * unit * unit;
    FUZZ_CHECK(got <= best * (1 + 1e-6L) + slack)
        << where << ": the fitted line leaves " << double(got) << " squared, the least-squares line " << double(best);
    if (taken.size() > 2 && sxx > 0 && size_x * size_x < 1e300)
        FUZZ_CHECK(std::isfinite(stats->slope_error)) << where << ": slope error " << describe(stats->slope_error);
    if (ascendingX && order != XOrder::Unordered) {
        FUZZ_CHECK(same_double(stats->duration, x[taken.back()] - x[taken.front()]))
            << where << ": duration " << describe(stats->duration);
    }
    return 0;
}
