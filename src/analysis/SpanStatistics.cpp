#include "SpanStatistics.h"

#include "analysis/InPieces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Where the sums about one of the samples are trusted to give the sums about the means: while the
// means lie within sqrt(LIMIT) spreads of that sample, the subtraction costs at most about three
// of the sixteen digits.
constexpr double LIMIT = 1e3;

// The point that the sums of one walk are taken about: the first sample taken whose y is a number.
struct Shift
{
    double x = 0.0;
    double y = 0.0;
};

// What one walk gathers over the samples taken, as sums of x - shift.x and y - shift.y: x over
// all of them, y (and x times y) over the y that are numbers, and the extremes of those y.
struct ShiftedSums
{
    std::size_t count = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t numbers = 0;
    double sx = 0.0;
    double sxx = 0.0;
    double sy = 0.0;
    double syy = 0.0;
    double sxy = 0.0;
    double low = INF;
    double high = -INF;

    void merge(const ShiftedSums &o)
    {
        if (o.count == 0)
            return;
        first = count == 0 ? o.first : first;
        last = o.last;
        count += o.count;
        numbers += o.numbers;
        sx += o.sx;
        sxx += o.sxx;
        sy += o.sy;
        syy += o.syy;
        sxy += o.sxy;
        low = std::min(low, o.low);
        high = std::max(high, o.high);
    }
};

// The sums about the means: sxx over the samples taken, sxy and syy over those whose y is a
// number, with the mean of those y and the sum of their squares about zero.
struct CentredSums
{
    double mx = 0.0;
    double my = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    double squares = 0.0;

    CentredSums &operator+=(const CentredSums &o)
    {
        sxx += o.sxx;
        sxy += o.sxy;
        syy += o.syy;
        squares += o.squares;
        return *this;
    }
};

// The samples [begin, end) are walked in pieces on a thread each from this many on.
std::size_t pieces_for(std::size_t begin, std::size_t end)
{
    return end - begin >= SPAN_THREADED_FROM ? 2 : 1;
}

// Samples read from separate x and y, or from (x, y) side by side as the plot keeps them: one as
// (x, y), or two as (x, x') and (y, y').
struct SeparateSamples
{
    const StridedValues &x;
    const StridedValues &y;
    DoublePair one(std::size_t i) const { return {x[i], y[i]}; }
    void two(std::size_t i, DoublePair &xs, DoublePair &ys) const
    {
        xs = DoublePair(x[i], x[i + 1]);
        ys = DoublePair(y[i], y[i + 1]);
    }
};
struct SideBySideSamples
{
    const double *xy;
    std::size_t stride;
    DoublePair one(std::size_t i) const { return DoublePair::load(xy + i * stride); }
    void two(std::size_t i, DoublePair &xs, DoublePair &ys) const
    {
        const DoublePair a = one(i);
        const DoublePair b = one(i + 1);
        xs = DoublePair::firsts(a, b);
        ys = DoublePair::seconds(a, b);
    }
};

// fn(samples) with the quicker reader that fits x and y.
template <typename Fn>
decltype(auto) with_samples(const StridedValues &x, const StridedValues &y, Fn fn)
{
    // (Pointers compared only where there are samples: an empty series may have none.)
    if (x.size > 0 && y.size > 0 && x.data && y.data == x.data + 1 && x.stride == y.stride && x.stride >= 2)
        return fn(SideBySideSamples{x.data, x.stride});
    return fn(SeparateSamples{x, y});
}

// Sums of the deviations from the shift, two lanes at a time (each lane its own partial sums).
//  - Numbers: y may be not a number, and such y are left out of the y sums; without it, one such
//    y makes the sums not a number (and the caller walks again with it).
template <bool Numbers>
class LaneSums
{
public:
    explicit LaneSums(Shift shift)
        : m_x0(DoublePair::both(shift.x))
        , m_y0(DoublePair::both(shift.y))
        , m_padY(Numbers ? SpanStatistics::NaN : shift.y)
    {}

    void add(DoublePair xs, DoublePair ys)
    {
        const DoublePair dx = xs - m_x0;
        DoublePair dy = ys - m_y0;
        if constexpr (Numbers) {
            m_numbers += std::size_t(DoublePair::count(ys.numbers()));
            dy = dy.where_number(ys);
        }
        m_sx = m_sx + dx;
        m_sy = m_sy + dy;
        m_sxx = m_sxx + dx * dx;
        m_syy = m_syy + dy * dy;
        m_sxy = m_sxy + dx * dy;
        m_low = ys.min(m_low);
        m_high = ys.max(m_high);
    }
    // One sample, beside one that adds nothing (the shift itself, or a y that is not a number).
    void add_one(DoublePair xy) { add(DoublePair(xy.first(), m_x0.first()), DoublePair(xy.second(), m_padY)); }

    ShiftedSums sums(std::size_t count, std::size_t first, std::size_t last) const
    {
        const auto sum = [](DoublePair p) { return p.first() + p.second(); };
        return {count,
                first,
                last,
                Numbers ? m_numbers : count,
                sum(m_sx),
                sum(m_sxx),
                sum(m_sy),
                sum(m_syy),
                sum(m_sxy),
                std::min(m_low.first(), m_low.second()),
                std::max(m_high.first(), m_high.second())};
    }

private:
    DoublePair m_x0;
    DoublePair m_y0;
    double m_padY;
    std::size_t m_numbers = 0;
    DoublePair m_sx = DoublePair::both(0.0);
    DoublePair m_sy = DoublePair::both(0.0);
    DoublePair m_sxx = DoublePair::both(0.0);
    DoublePair m_syy = DoublePair::both(0.0);
    DoublePair m_sxy = DoublePair::both(0.0);
    DoublePair m_low = DoublePair::both(INF);
    DoublePair m_high = DoublePair::both(-INF);
};

// Every sample in [begin, end) (x ascends), two at a time. Timed: the intervals go to the timing's
// walk number `piece`: the first piece starts at the span's first sample, a later one with the
// interval before it.
template <bool Timed, bool Numbers, typename Samples>
ShiftedSums walk_all(Samples samples, std::size_t begin, std::size_t end, Shift shift, SampleTiming::Builder *timing,
                     std::size_t piece)
{
    LaneSums<Numbers> sums(shift);
    std::size_t i = begin;
    if constexpr (Timed) {
        SampleTiming::Builder::Walk intervals = timing->walk(piece);
        DoublePair previous = DoublePair::both(0.0); // its second: the x before sample i
        if (piece == 0 && i < end) {
            const DoublePair xy = samples.one(i);
            previous = DoublePair::both(xy.first());
            sums.add_one(xy);
            ++i;
        } else if (i < end) {
            previous = DoublePair::both(samples.one(i - 1).first());
        }
        DoublePair xs = previous;
        DoublePair ys = previous;
        for (; i + 1 < end; i += 2) {
            samples.two(i, xs, ys);
            intervals.add(xs - DoublePair::straddle(previous, xs));
            previous = xs;
            sums.add(xs, ys);
        }
        if (i < end) {
            const DoublePair xy = samples.one(i);
            intervals.add(xy.first() - previous.second());
            sums.add_one(xy);
        }
        timing->end_walk(piece, intervals);
    } else {
        DoublePair xs = DoublePair::both(0.0);
        DoublePair ys = xs;
        for (; i + 1 < end; i += 2) {
            samples.two(i, xs, ys);
            sums.add(xs, ys);
        }
        if (i < end)
            sums.add_one(samples.one(i));
    }
    return sums.sums(end - begin, begin, end > begin ? end - 1 : begin);
}

// The samples in [begin, end) whose x `take` takes, one at a time.
template <bool Numbers, typename Samples, typename Take>
ShiftedSums walk_taken(Samples samples, std::size_t begin, std::size_t end, Take take, Shift shift)
{
    LaneSums<Numbers> sums(shift);
    std::size_t count = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const DoublePair xy = samples.one(i);
        if (!take(xy.first()))
            continue;
        first = count == 0 ? i : first;
        last = i;
        ++count;
        sums.add_one(xy);
    }
    return sums.sums(count, first, last);
}

template <bool All, bool Timed, bool Numbers, typename Samples, typename Take>
ShiftedSums shifted_walk(Samples samples, std::size_t begin, std::size_t end, Take take, Shift shift,
                         SampleTiming::Builder *timing, std::size_t piece)
{
    if constexpr (All)
        return walk_all<Timed, Numbers>(samples, begin, end, shift, timing, piece);
    else
        return walk_taken<Numbers>(samples, begin, end, take, shift);
}

// The sums about the means by a walk of their own, where the sums about the shift lost too much.
template <typename Take>
CentredSums centred_walk(const StridedValues &x, const StridedValues &y, std::size_t begin, std::size_t end, Take take,
                         double mx, double my)
{
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    double squares = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const double xi = x[i];
        if (!take(xi))
            continue;
        const double yi = y[i];
        const double dx = xi - mx;
        sxx += dx * dx;
        if (yi == yi) {
            const double dy = yi - my;
            sxy += dx * dy;
            syy += dy * dy;
            squares += yi * yi;
        }
    }
    return {mx, my, sxx, sxy, syy, squares};
}

// Whether `sum` and `squares` (of n values less a shift) give the sum of squared deviations
// from their mean without losing more than LIMIT allows.
bool well_centred(double sum, double squares, double n, double centred)
{
    return squares == 0.0 || sum * sum / n <= LIMIT * centred;
}

// What a span's figures are made of: the walk's sums and the sums about the means.
struct Moments
{
    ShiftedSums sums;
    CentredSums centred;
    std::size_t walks = 0;
};

// The sums over the samples in [begin, end) that `take` takes: one walk (in pieces for many
// samples); another where a y is not a number, or where the sums about the first sample taken
// lose too many digits.
template <bool All, bool Timed, typename Take>
Moments moments(const StridedValues &x, const StridedValues &y, std::size_t begin, std::size_t end, Take take,
                SampleTiming::Builder *timing)
{
    Moments m;
    Shift shift;
    for (std::size_t i = begin; i < end; ++i) {
        if (take(x[i]) && y[i] == y[i]) {
            shift = {x[i], y[i]};
            break;
        }
    }
    const std::size_t pieces = pieces_for(begin, end);
    std::array<ShiftedSums, 2> parts;
    with_samples(x, y, [&](auto samples) {
        in_pieces(begin, end, pieces, [&](std::size_t piece, std::size_t b, std::size_t e) {
            parts[piece] = shifted_walk<All, Timed, false>(samples, b, e, take, shift, timing, piece);
        });
    });
    m.walks = 1;
    const auto merged = [&] {
        ShiftedSums sums;
        for (std::size_t p = 0; p < pieces; ++p)
            sums.merge(parts[p]);
        return sums;
    };
    m.sums = merged();
    if (std::isnan(m.sums.sy) || std::isnan(m.sums.syy) || std::isnan(m.sums.sxy)) {
        with_samples(x, y, [&](auto samples) {
            in_pieces(begin, end, pieces, [&](std::size_t piece, std::size_t b, std::size_t e) {
                parts[piece] = shifted_walk<All, false, true>(samples, b, e, take, shift, nullptr, piece);
            });
        });
        ++m.walks;
        m.sums = merged();
    }
    const ShiftedSums &s = m.sums;
    if (s.count == 0)
        return m;
    const double n = double(s.count);
    const double k = double(s.numbers);
    CentredSums &c = m.centred;
    c.mx = shift.x + s.sx / n;
    c.my = s.numbers > 0 ? shift.y + s.sy / k : SpanStatistics::NaN;
    c.sxx = s.sxx - s.sx * s.sx / n;
    bool trusted = well_centred(s.sx, s.sxx, n, c.sxx);
    if (s.numbers > 0) {
        c.syy = s.syy - s.sy * s.sy / k;
        c.sxy = s.sxy - s.sx * s.sy / n; // used only where every y is a number
        // The squares about zero: (y0 + dy)^2 summed, its terms no larger than LIMIT times it.
        const double y0 = shift.y;
        c.squares = k * y0 * y0 + 2.0 * y0 * s.sy + s.syy;
        trusted = trusted && well_centred(s.sy, s.syy, k, c.syy)
                  && (s.sx * s.sy == 0.0 || std::fabs(s.sx * s.sy / n) <= LIMIT * std::fabs(c.sxy))
                  && k * y0 * y0 + std::fabs(2.0 * y0 * s.sy) + s.syy <= LIMIT * c.squares;
    }
    if (trusted)
        return m;
    std::array<CentredSums, 2> again;
    in_pieces(begin, end, pieces, [&](std::size_t piece, std::size_t b, std::size_t e) {
        again[piece] = centred_walk(x, y, b, e, take, c.mx, c.my);
    });
    ++m.walks;
    c = again[0];
    for (std::size_t p = 1; p < pieces; ++p)
        c += again[p];
    return m;
}

// The least-squares line from the sums. Where the x differ the solution is unique (so it is the
// minimum-norm one); where they all share one x0 it is the line of smallest (slope, intercept)
// through (x0, mean of y). Any y not a number makes the answer one.
LineFit solve_line(const Moments &m)
{
    if (m.sums.count == 0)
        return {};
    if (m.sums.numbers < m.sums.count)
        return {SpanStatistics::NaN, SpanStatistics::NaN};
    const CentredSums &c = m.centred;
    // x too far apart for their squares to add up in a double (or not finite) fix no line.
    if (!(c.sxx < INF))
        return {SpanStatistics::NaN, SpanStatistics::NaN};
    if (c.sxx > 0.0) {
        const double slope = c.sxy / c.sxx;
        return {slope, c.my - slope * c.mx};
    }
    // One x0 for all: the smallest (m, c) with m * x0 + c = mean of y.
    const double scale = c.my / (c.mx * c.mx + 1.0);
    return {c.mx * scale, scale};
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

// The statistics of the samples in [begin, end) that `take` takes.
template <bool All, bool Timed, typename Take>
std::optional<SpanStatistics> statistics(const StridedValues &x, const StridedValues &y, std::size_t begin,
                                         std::size_t end, Take take)
{
    // The sample timing only where x is a time axis: its builder holds sizeable tables.
    std::optional<SampleTiming::Builder> builder;
    if constexpr (Timed) {
        if (end - begin < 2)
            return std::nullopt;
        builder.emplace(StridedValues(x.data + begin * x.stride, end - begin, x.stride), pieces_for(begin, end));
    }
    const Moments m = moments<All, Timed>(x, y, begin, end, take, builder ? &*builder : nullptr);
    const ShiftedSums &s = m.sums;
    const CentredSums &c = m.centred;
    if (s.count < 2)
        return std::nullopt;

    SpanStatistics stats;
    stats.walks = m.walks;
    stats.count = s.count;
    stats.first = s.first;
    stats.last = s.last;
    stats.numbers = s.numbers;
    stats.mean = c.my;
    stats.fit = solve_line(m);
    stats.height = std::fmax(y[stats.first], y[stats.last]);
    if (s.numbers > 0) {
        stats.min = s.low;
        stats.max = s.high;
        stats.rms = std::sqrt(std::max(c.squares, 0.0) / double(s.numbers));
    }
    if (s.numbers > 1)
        stats.std_dev = std::sqrt(std::max(c.syy, 0.0) / double(s.numbers - 1));
    if (s.count > 2 && c.sxx > 0.0 && s.numbers == s.count) {
        // The residuals from the sums, unless the line fits almost perfectly: their sum is then a
        // small difference of large numbers, and a walk sums them one by one.
        double residuals = c.syy - c.sxy * c.sxy / c.sxx;
        if (!(residuals >= 1e-6 * c.syy)) {
            const std::size_t pieces = pieces_for(begin, end);
            std::array<double, 2> parts{};
            in_pieces(begin, end, pieces, [&](std::size_t piece, std::size_t b, std::size_t e) {
                double sum = 0.0;
                for (std::size_t i = b; i < e; ++i) {
                    const double xi = x[i];
                    if (take(xi)) {
                        const double r = (y[i] - c.my) - stats.fit.slope * (xi - c.mx);
                        sum += r * r;
                    }
                }
                parts[piece] = sum;
            });
            ++stats.walks;
            residuals = parts[0] + parts[1];
        }
        stats.slope_error = std::sqrt(std::max(residuals, 0.0) / double(s.count - 2) / c.sxx);
    }
    // Finite values whose sums grow beyond the largest double give no figure rather than a wrong
    // one (an infinite RMS of finite values, or a mean of minus infinity).
    if (std::isfinite(stats.min) && std::isfinite(stats.max)) {
        for (double *figure : {&stats.mean, &stats.std_dev, &stats.rms, &stats.slope_error}) {
            if (!std::isfinite(*figure))
                *figure = SpanStatistics::NaN;
        }
        if (!std::isfinite(stats.fit.slope) || !std::isfinite(stats.fit.intercept))
            stats.fit = {SpanStatistics::NaN, SpanStatistics::NaN};
    }
    if constexpr (Timed) {
        stats.duration = x[stats.last] - x[stats.first];
        stats.timing = builder->result();
        stats.walks += builder->extra_walks();
    }
    return stats;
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
    return solve_line(moments<true, false>(xs, ys, 0, n, EVERY, nullptr));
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
    if (!sorted)
        return statistics<false, false>(x, y, 0, n, [xmin, xmax](double v) { return v >= xmin && v <= xmax; });
    const std::size_t begin = partition_point(x, 0, [xmin](double v) { return v < xmin; });
    const std::size_t end = partition_point(x, begin, [xmax](double v) { return v <= xmax; });
    return statistics<true, true>(x, y, begin, end, EVERY);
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
