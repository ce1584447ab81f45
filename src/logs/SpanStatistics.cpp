#include "SpanStatistics.h"

#include <algorithm>
#include <cmath>

namespace {

// The two walks over the samples taken, with their sums in plain locals so that they stay in
// registers. The first sums x and y (for the means of the fitted line), and the y that are numbers
// with their extremes; where the x ascend, it feeds the intervals to the timing.
struct FirstSums
{
    std::size_t count = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    double sx = 0.0;
    double sy = 0.0;
    std::size_t numbers = 0;
    double sum = 0.0; // of the y that are numbers
    double low = INFINITY;
    double high = -INFINITY;
};

// The second sums the products of the deviations from the means, and the squares of the y that
// are numbers (about their mean and about zero).
struct SecondSums
{
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    double squares = 0.0;
    double meanSquare = 0.0;
};

// `take(x)`: whether the sample with that x is in the span; samples [begin, end) are looked at.
template <typename Take>
FirstSums first_walk(const StridedValues &x, const StridedValues &y, std::size_t begin, std::size_t end, Take take,
                     SampleTiming::Builder *timing)
{
    std::size_t count = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t numbers = 0;
    double sx = 0.0;
    double sy = 0.0;
    double sum = 0.0;
    double low = INFINITY;
    double high = -INFINITY;
    double previous = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const double xi = x[i];
        if (!take(xi))
            continue;
        const double yi = y[i];
        if (count == 0)
            first = i;
        else if (timing)
            timing->add_first(xi - previous);
        previous = xi;
        last = i;
        ++count;
        sx += xi;
        sy += yi;
        if (yi == yi) {
            sum += yi;
            ++numbers;
            low = std::min(low, yi);
            high = std::max(high, yi);
        }
    }
    return {count, first, last, sx, sy, numbers, sum, low, high};
}

template <typename Take>
SecondSums second_walk(const StridedValues &x, const StridedValues &y, std::size_t begin, std::size_t end, Take take,
                       double mx, double my, double mean, SampleTiming::Builder *timing)
{
    SampleTiming::Builder::Second spacing = timing ? timing->second() : SampleTiming::Builder::Second{};
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    double squares = 0.0;
    double meanSquare = 0.0;
    double previous = 0.0;
    bool started = false;
    for (std::size_t i = begin; i < end; ++i) {
        const double xi = x[i];
        if (!take(xi))
            continue;
        const double yi = y[i];
        if (timing && started)
            spacing.add(xi - previous);
        previous = xi;
        started = true;
        const double dx = xi - mx;
        const double dy = yi - my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
        if (yi == yi) {
            const double d = yi - mean;
            squares += d * d;
            meanSquare += yi * yi;
        }
    }
    if (timing)
        timing->end_second(spacing);
    return {sxx, sxy, syy, squares, meanSquare};
}

// The least-squares line from the sums. Where the x differ the solution is unique (so it is the
// minimum-norm one); where they all share one x0 it is the line of smallest (slope, intercept)
// through (x0, mean of y).
LineFit solve_line(std::size_t n, double mx, double my, const SecondSums &s)
{
    if (n == 0)
        return {};
    if (s.sxx > 0.0) {
        const double slope = s.sxy / s.sxx;
        return {slope, my - slope * mx};
    }
    // One x0 for all (or a not-a-number x, which makes the answer one): the smallest (m, c) with
    // m * x0 + c = mean of y.
    const double scale = my / (mx * mx + 1.0);
    return {mx * scale, scale};
}

constexpr auto EVERY = [](double) { return true; };

// The first index in [first, x.size) whose value does not satisfy `before` (values ascending).
template <typename Before>
std::size_t partition_point(const StridedValues &x, std::size_t first, Before before)
{
    std::size_t count = x.size - first;
    while (count > 0) {
        const std::size_t half = count / 2;
        if (before(x[first + half])) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

// Significant digits in a fixed-point text: from the first digit that is not zero to the end.
int significant_digits(const QString &text)
{
    int digits = 0;
    bool started = false;
    for (QChar c : text) {
        if (!c.isDigit())
            continue;
        started = started || c != QLatin1Char('0');
        digits += started ? 1 : 0;
    }
    return digits;
}

} // namespace

LineFit fit_line(std::span<const double> x, std::span<const double> y)
{
    const std::size_t n = std::min(x.size(), y.size());
    const StridedValues xs(x.data(), n);
    const StridedValues ys(y.data(), n);
    const FirstSums first = first_walk(xs, ys, 0, n, EVERY, nullptr);
    const double mx = n > 0 ? first.sx / double(n) : 0.0;
    const double my = n > 0 ? first.sy / double(n) : 0.0;
    return solve_line(n, mx, my, second_walk(xs, ys, 0, n, EVERY, mx, my, 0.0, nullptr));
}

std::optional<SpanStatistics> span_statistics(StridedValues x, StridedValues y, double xmin, double xmax, XOrder order)
{
    if (xmin > xmax)
        std::swap(xmin, xmax);
    const std::size_t n = std::min(x.size, y.size);
    x.size = n;
    y.size = n;

    // The samples taken: a range of indices where x ascends, else those whose x lies within.
    const bool sorted = order == XOrder::Ascending || (order == XOrder::Check && ascending(x));
    std::size_t begin = 0;
    std::size_t end = n;
    if (sorted) {
        begin = partition_point(x, 0, [xmin](double v) { return v < xmin; });
        end = partition_point(x, begin, [xmax](double v) { return v <= xmax; });
    }
    const auto within = [xmin, xmax](double v) { return v >= xmin && v <= xmax; };
    // The sample timing only where x is a time axis: its builder holds a sizeable table.
    std::optional<SampleTiming::Builder> builder;
    if (sorted)
        builder.emplace();
    SampleTiming::Builder *timing = builder ? &*builder : nullptr;

    const FirstSums first = sorted ? first_walk(x, y, begin, end, EVERY, timing)
                                   : first_walk(x, y, begin, end, within, nullptr);
    if (first.count < 2)
        return std::nullopt;
    if (sorted)
        builder->end_first(StridedValues(x.data + begin * x.stride, end - begin, x.stride));

    SpanStatistics stats;
    stats.count = first.count;
    stats.first = first.first;
    stats.last = first.last;
    stats.numbers = first.numbers;
    stats.mean = first.numbers > 0 ? first.sum / double(first.numbers) : SpanStatistics::NaN;
    const double mx = first.sx / double(first.count);
    const double my = first.sy / double(first.count);
    const SecondSums second = sorted ? second_walk(x, y, begin, end, EVERY, mx, my, stats.mean, timing)
                                     : second_walk(x, y, begin, end, within, mx, my, stats.mean, nullptr);
    stats.fit = solve_line(first.count, mx, my, second);
    stats.height = std::fmax(y[stats.first], y[stats.last]);

    if (first.numbers > 0) {
        stats.min = first.low;
        stats.max = first.high;
        stats.rms = std::sqrt(second.meanSquare / double(first.numbers));
    }
    if (first.numbers > 1)
        stats.std_dev = std::sqrt(second.squares / double(first.numbers - 1));
    if (first.count > 2 && second.sxx > 0.0) {
        // The residuals from the sums, unless the line fits almost perfectly: their sum is then a
        // small difference of large numbers, and a third walk sums them one by one.
        double residuals = second.syy - second.sxy * second.sxy / second.sxx;
        if (!(residuals >= 1e-6 * second.syy)) {
            residuals = 0.0;
            for (std::size_t i = begin; i < end; ++i) {
                const double xi = x[i];
                if (sorted || within(xi)) {
                    const double r = (y[i] - my) - stats.fit.slope * (xi - mx);
                    residuals += r * r;
                }
            }
        }
        stats.slope_error = std::sqrt(std::max(residuals, 0.0) / double(first.count - 2) / second.sxx);
    }
    if (sorted) {
        stats.duration = x[stats.last] - x[stats.first];
        stats.timing = builder->result();
    }
    return stats;
}

QString fixed_with_two_significant(double value, int decimals)
{
    QString text = QString::asprintf("%.*f", decimals, value);
    if (!std::isfinite(value) || value == 0.0)
        return text;
    // Two significant digits need about -floor(log10 |value|) + 1 decimals; rounding may carry into
    // one digit more (0.00996 gives 0.010), so try from one fewer.
    int d = std::max(decimals, -int(std::floor(std::log10(std::fabs(value)))));
    while (significant_digits(text) < 2 && d <= 400) {
        text = QString::asprintf("%.*f", d, value);
        ++d;
    }
    return text;
}

QString span_statistics_text(double mean, double slope, const QString &unit)
{
    return QStringLiteral("x") + QChar(0x0304) + QLatin1Char('=') + fixed_with_two_significant(mean, 3) + unit
           + QLatin1Char('\n') + QStringLiteral("m=") + fixed_with_two_significant(slope, 2) + QLatin1Char(' ')
           + unit + QStringLiteral("/s");
}
