#include "SampleClock.h"

#include "analysis/InPieces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <QStringList>

namespace {

constexpr double EPSILON = std::numeric_limits<double>::epsilon();
constexpr std::array<double, SampleClock::FINEST_DECIMAL + 1> POWERS_OF_TEN{1e0, 1e1, 1e2, 1e3, 1e4,
                                                                           1e5, 1e6, 1e7, 1e8, 1e9};
constexpr std::array<double, SampleClock::FINEST_DECIMAL + 1> DECIMALS{1e0,  1e-1, 1e-2, 1e-3, 1e-4,
                                                                       1e-5, 1e-6, 1e-7, 1e-8, 1e-9};
// Sums are gathered in blocks of this many terms, which keeps their rounding small.
constexpr std::size_t BLOCK = 1024;

// `scaled` (a time times a power of ten) is a whole number to the rounding that the time carries;
// nullopt when that rounding no longer tells whole numbers apart.
std::optional<bool> whole(double scaled)
{
    const double rounding = 8.0 * EPSILON * std::max(std::fabs(scaled), 1.0);
    if (!(rounding < 0.1))
        return std::nullopt;
    // The nearest whole number, by the addition that leaves no fraction in a double (quicker than a
    // call); beyond 2^51 every double is whole.
    constexpr double SHIFT = 0x1.8p52;
    if (std::fabs(scaled) >= 0x1p51)
        return true;
    const double nearest = (scaled + SHIFT) - SHIFT;
    return std::fabs(scaled - nearest) <= rounding;
}

QString seconds_text(double seconds)
{
    if (seconds < 1.0)
        return QString::number(seconds * 1e3, 'g', 3) + QStringLiteral(" ms");
    return QString::number(seconds, 'g', 4) + QStringLiteral(" s");
}

} // namespace

namespace {

// The smallest k from `k` on at which `time` is a whole number of 1e-k s; POWERS_OF_TEN.size() when
// there is none that the time can tell.
std::size_t decimals_of(double time, std::size_t k)
{
    for (; k < POWERS_OF_TEN.size(); ++k) {
        const std::optional<bool> isWhole = whole(time * POWERS_OF_TEN[k]);
        if (!isWhole)
            return POWERS_OF_TEN.size(); // finer than the time can tell
        if (*isWhole)
            return k;
    }
    return k;
}

double resolution_of(std::size_t decimals)
{
    return decimals < DECIMALS.size() ? DECIMALS[decimals] : 0.0;
}

// Spans this long are walked in pieces, each on a thread of its own.
constexpr std::size_t THREADED_FROM = 1'000'000;
constexpr std::size_t PIECES = 4;

// What a piece of the first walk gathers: the sums of the fit (about the first time) and the
// decimals its times carry.
struct FitSums
{
    double t = 0.0;
    double it = 0.0;
    std::size_t decimals = 0;
};

// What a piece of the second walk gathers: the stamps' distance from the line and the intervals.
struct Spread
{
    double deviation = 0.0;
    double longest = 0.0;
    std::size_t gaps = 0;
};

} // namespace

double SampleClock::stamp_resolution(StridedValues t)
{
    if (t.size == 0)
        return NaN;
    std::size_t k = 0;
    for (std::size_t i = 0; i < t.size && k < POWERS_OF_TEN.size(); ++i)
        k = decimals_of(t[i], k);
    return resolution_of(k);
}

SampleClock SampleClock::of(StridedValues t)
{
    return of(t, SampleTiming::of(t));
}

SampleClock SampleClock::of(StridedValues t, const SampleTiming &timing)
{
    SampleClock clock;
    clock.samples = t.size;
    clock.timing = timing;
    if (t.size < 2 || !clock.timing.usable())
        return clock;

    // The least-squares line through (i, t[i]): slope sum((i - mean i)(t - t0)) / sum((i - mean i)^2),
    // the times taken about the first one; and the decimals the times carry.
    const double n = double(t.size);
    const double t0 = t[0];
    const double middle = (n - 1.0) / 2.0;
    const std::size_t pieces = t.size >= THREADED_FROM ? PIECES : 1;
    std::array<FitSums, PIECES> fits;
    in_pieces(0, t.size, pieces, [&](std::size_t piece, std::size_t begin, std::size_t end) {
        FitSums sums;
        for (std::size_t from = begin; from < end; from += BLOCK) {
            const std::size_t to = std::min(end, from + BLOCK);
            double blockT = 0.0;
            double blockIT = 0.0;
            for (std::size_t i = from; i < to; ++i) {
                const double ti = t[i];
                const double u = ti - t0;
                blockT += u;
                blockIT += (double(i) - middle) * u;
                if (sums.decimals < POWERS_OF_TEN.size()) {
                    const std::optional<bool> isWhole = whole(ti * POWERS_OF_TEN[sums.decimals]);
                    if (!isWhole || !*isWhole)
                        sums.decimals = decimals_of(ti, sums.decimals);
                }
            }
            sums.t += blockT;
            sums.it += blockIT;
        }
        fits[piece] = sums;
    });
    FitSums fit;
    for (std::size_t p = 0; p < pieces; ++p) {
        fit.t += fits[p].t;
        fit.it += fits[p].it;
        fit.decimals = std::max(fit.decimals, fits[p].decimals);
    }
    clock.resolution = resolution_of(fit.decimals);
    const double sumII = n * (n * n - 1.0) / 12.0;
    const double slope = fit.it / sumII;
    const double offset = fit.t / n - slope * middle; // the line's time at sample 0, less t0
    clock.fitted_interval = slope;
    clock.fitted_start = t0 + offset;
    if (!(slope > 0.0) || !std::isfinite(slope))
        return clock;

    // How far the stamps lie from the line, and the intervals that are gaps.
    const double threshold = clock.gap_threshold();
    std::array<Spread, PIECES> spreads;
    in_pieces(0, t.size, pieces, [&](std::size_t piece, std::size_t begin, std::size_t end) {
        Spread spread;
        double previous = begin > 0 ? t[begin - 1] : t0;
        for (std::size_t i = begin; i < end; ++i) {
            const double ti = t[i];
            spread.deviation = std::max(spread.deviation, std::fabs((ti - t0) - (offset + slope * double(i))));
            const double d = ti - previous;
            spread.longest = std::max(spread.longest, d);
            spread.gaps += d > threshold ? 1 : 0;
            previous = ti;
        }
        spreads[piece] = spread;
    });
    Spread spread;
    for (std::size_t p = 0; p < pieces; ++p) {
        spread.deviation = std::max(spread.deviation, spreads[p].deviation);
        spread.longest = std::max(spread.longest, spreads[p].longest);
        spread.gaps += spreads[p].gaps;
    }
    clock.max_deviation = spread.deviation;
    clock.longest_interval = spread.longest;
    clock.gaps = spread.gaps;
    // Half the resolution and a share of the interval, and what the times' own rounding adds.
    const double rounding = 8.0 * EPSILON * std::max(std::fabs(t0), std::fabs(t[t.size - 1]));
    clock.bound = 0.5 * clock.resolution + JITTER_SHARE * slope;
    clock.even = clock.timing.non_increasing == 0 && clock.gaps == 0 && clock.max_deviation <= clock.bound + rounding;
    return clock;
}

double SampleClock::interval() const
{
    if (even)
        return fitted_interval;
    return timing.usable() ? timing.interval : NaN;
}

double SampleClock::rate() const
{
    const double i = interval();
    return i > 0.0 && std::isfinite(1.0 / i) ? 1.0 / i : NaN;
}

bool SampleClock::usable() const
{
    return samples >= 2 && std::isfinite(rate());
}

QString SampleClock::unevenness() const
{
    if (even || !usable())
        return {};
    QStringList parts;
    if (timing.non_increasing == 1)
        parts << QStringLiteral("1 time stamp repeats or goes back");
    else if (timing.non_increasing > 1)
        parts << QStringLiteral("%1 time stamps repeat or go back").arg(timing.non_increasing);
    if (gaps == 1)
        parts << QStringLiteral("1 gap of %1").arg(seconds_text(longest_interval));
    else if (gaps > 1)
        parts << QStringLiteral("%1 gaps, the longest %2").arg(gaps).arg(seconds_text(longest_interval));
    if (parts.isEmpty() && max_deviation > bound)
        parts << QStringLiteral("time stamps up to %1 off an even clock, beyond the %2 that their resolution and rate "
                                "allow")
                     .arg(seconds_text(max_deviation), seconds_text(bound));
    return parts.join(QStringLiteral("; "));
}
