#include "SpanStatistics.h"

#include <algorithm>
#include <cmath>

namespace {

// The least-squares line through points given in two passes: first the sums (for the means), then
// the sums of the products of the deviations from the means. Where the x differ the solution is
// unique (so it is the minimum-norm one); where they all share one x0 it is the line of smallest
// (slope, intercept) through (x0, mean of y).
class CentredLine
{
public:
    void add(double x, double y)
    {
        ++m_n;
        m_sx += x;
        m_sy += y;
    }
    void centre()
    {
        m_mx = m_n > 0 ? m_sx / double(m_n) : 0.0;
        m_my = m_n > 0 ? m_sy / double(m_n) : 0.0;
    }
    void add_centred(double x, double y)
    {
        const double dx = x - m_mx;
        const double dy = y - m_my;
        m_sxx += dx * dx;
        m_sxy += dx * dy;
        m_syy += dy * dy;
    }

    LineFit fit() const
    {
        if (m_n == 0)
            return {};
        if (m_sxx > 0.0) {
            const double slope = m_sxy / m_sxx;
            return {slope, m_my - slope * m_mx};
        }
        // One x0 for all (or a not-a-number x, which makes the answer one): the smallest (m, c)
        // with m * x0 + c = mean of y.
        const double x0 = m_mx;
        const double scale = m_my / (x0 * x0 + 1.0);
        return {x0 * scale, scale};
    }

    // The sum of squared residuals from the centred sums; not to be trusted when the line fits
    // almost perfectly (it is then a small difference of large numbers).
    double residual_sum() const { return m_sxx > 0.0 ? m_syy - m_sxy * m_sxy / m_sxx : m_syy; }
    bool fits_almost_perfectly() const { return !(residual_sum() >= 1e-6 * m_syy); }
    double residual(double x, double y, const LineFit &fit) const
    {
        return (y - m_my) - fit.slope * (x - m_mx);
    }
    double sxx() const { return m_sxx; }
    std::size_t count() const { return m_n; }

private:
    std::size_t m_n = 0;
    double m_sx = 0.0;
    double m_sy = 0.0;
    double m_mx = 0.0;
    double m_my = 0.0;
    double m_sxx = 0.0;
    double m_sxy = 0.0;
    double m_syy = 0.0;
};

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
    CentredLine line;
    for (std::size_t i = 0; i < n; ++i)
        line.add(x[i], y[i]);
    line.centre();
    for (std::size_t i = 0; i < n; ++i)
        line.add_centred(x[i], y[i]);
    return line.fit();
}

std::optional<SpanStatistics> span_statistics(StridedValues x, StridedValues y, double xmin, double xmax)
{
    if (xmin > xmax)
        std::swap(xmin, xmax);
    const std::size_t n = std::min(x.size, y.size);
    x.size = n;
    y.size = n;

    // The samples taken: a range of indices where x ascends, else those whose x lies within.
    const bool sorted = ascending(x);
    std::size_t begin = 0;
    std::size_t end = n;
    if (sorted) {
        begin = partition_point(x, 0, [xmin](double v) { return v < xmin; });
        end = partition_point(x, begin, [xmax](double v) { return v <= xmax; });
    }
    auto for_each_taken = [&](auto visit) {
        if (sorted) {
            for (std::size_t i = begin; i < end; ++i)
                visit(i, x[i], y[i]);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const double xi = x[i];
                if (xi >= xmin && xi <= xmax)
                    visit(i, xi, y[i]);
            }
        }
    };

    SpanStatistics stats;
    CentredLine line;
    double sum = 0.0;
    double low = INFINITY;
    double high = -INFINITY;
    for_each_taken([&](std::size_t i, double xi, double yi) {
        if (stats.count == 0)
            stats.first = i;
        stats.last = i;
        ++stats.count;
        line.add(xi, yi);
        if (!std::isnan(yi)) {
            sum += yi;
            ++stats.numbers;
            low = std::min(low, yi);
            high = std::max(high, yi);
        }
    });
    if (stats.count < 2)
        return std::nullopt;

    stats.mean = stats.numbers > 0 ? sum / double(stats.numbers) : SpanStatistics::NaN;
    line.centre();
    double squares = 0.0;   // of the deviations from the mean
    double meanSquare = 0.0;
    for_each_taken([&](std::size_t, double xi, double yi) {
        line.add_centred(xi, yi);
        if (!std::isnan(yi)) {
            const double d = yi - stats.mean;
            squares += d * d;
            meanSquare += yi * yi;
        }
    });
    stats.fit = line.fit();
    stats.height = std::fmax(y[stats.first], y[stats.last]);

    if (stats.numbers > 0) {
        stats.min = low;
        stats.max = high;
        stats.rms = std::sqrt(meanSquare / double(stats.numbers));
    }
    if (stats.numbers > 1)
        stats.std_dev = std::sqrt(squares / double(stats.numbers - 1));
    if (stats.count > 2 && line.sxx() > 0.0) {
        double residuals = line.residual_sum();
        if (line.fits_almost_perfectly()) {
            residuals = 0.0;
            for_each_taken([&](std::size_t, double xi, double yi) {
                const double r = line.residual(xi, yi, stats.fit);
                residuals += r * r;
            });
        }
        stats.slope_error = std::sqrt(std::max(residuals, 0.0) / double(stats.count - 2) / line.sxx());
    }
    if (sorted) {
        stats.duration = x[stats.last] - x[stats.first];
        stats.timing = SampleTiming::of(StridedValues(x.data + begin * x.stride, end - begin, x.stride));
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
