/*
 * Turns the 16-G accelerometer's samples into dual-range acceleration. low_g_full_scale picks the
 * full scale from largest_magnitude. of() copies the 16-G axes and swaps each clipped value for
 * the 200-G value of that axis, linearly interpolated at the 16-G time. Its per-sample bit mask
 * feeds replaced_between, and norm() runs over the axes after replacement.
 */
#include "DualRangeAcceleration.h"

#include "analysis/StridedValues.h"

#include <algorithm>
#include <bit>

double largest_magnitude(std::span<const double> x, std::span<const double> y, std::span<const double> z)
{
    // Starting at 0 makes empty spans give 0, and a NaN fails the comparison, so it never becomes
    // the largest.
    double largest = 0.0;
    for (std::span<const double> axis : {x, y, z}) {
        for (double v : axis)
            largest = std::fabs(v) > largest ? std::fabs(v) : largest; // not a number: left out
    }
    return largest;
}

double low_g_full_scale(double largest)
{
    for (double range : LOW_G_FULL_SCALES) {
        // Example: a largest of 7.995 needs 7.987, so the range is 8; a largest of 8.01 needs
        // 8.002, so it is 16. A NaN largest matches no range and falls through to 16.
        if (range >= FULL_SCALE_SHARE * largest)
            return range;
    }
    return LOW_G_FULL_SCALES.back();
}

std::vector<ClippedStretch> clipped_stretches(std::span<const double> t, std::span<const double> values,
                                              double full_scale, char axis)
{
    std::vector<ClippedStretch> stretches;
    const std::size_t n = std::min(t.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_clipped(values[i], full_scale))
            continue;
        std::size_t last = i;
        while (last + 1 < n && is_clipped(values[last + 1], full_scale))
            ++last;
        stretches.push_back({t[i], t[last], last - i + 1, axis});
        // Jumping to the run's end lets the loop's increment start after it, so each run is
        // reported once.
        i = last;
    }
    return stretches;
}

std::vector<double> DualRangeAcceleration::norm() const
{
    std::vector<double> n(x.size());
    for (std::size_t i = 0; i < n.size(); ++i)
        n[i] = std::sqrt(x[i] * x[i] + y[i] * y[i] + z[i] * z[i]);
    return n;
}

std::size_t DualRangeAcceleration::replaced_between(std::size_t first, std::size_t last) const
{
    std::size_t count = 0;
    // Both ends are inclusive; first > last, or indices past the end, count nothing.
    for (std::size_t i = first; i <= last && i < replaced.size(); ++i)
        count += replaced[i] != 0 ? 1 : 0;
    return count;
}

DualRangeAcceleration DualRangeAcceleration::of(const AccelerationSamples &low, const AccelerationSamples &high,
                                                double full_scale)
{
    DualRangeAcceleration dual;
    dual.full_scale = full_scale;
    // Only the common length of the 16-G arrays is used, and every output vector gets this length
    // n.
    const std::size_t n = std::min({low.t.size(), low.x.size(), low.y.size(), low.z.size()});
    dual.x.assign(low.x.begin(), low.x.begin() + std::ptrdiff_t(n));
    dual.y.assign(low.y.begin(), low.y.begin() + std::ptrdiff_t(n));
    dual.z.assign(low.z.begin(), low.z.begin() + std::ptrdiff_t(n));
    dual.replaced.assign(n, 0);

    const std::size_t m = std::min({high.t.size(), high.x.size(), high.y.size(), high.z.size()});
    const std::span<const double> ht = high.t.first(m);
    const bool usable = m >= 2 && ascending(StridedValues(ht));
    if (!usable)
        dual.problem = m < 2 ? QStringLiteral("The 200-G accelerometer has fewer than two samples.")
                             : QStringLiteral("The 200-G accelerometer's times do not increase.");

    std::vector<double> *axes[3] = {&dual.x, &dual.y, &dual.z};
    const std::span<const double> highAxes[3] = {high.x, high.y, high.z};
    constexpr std::uint8_t bits[3] = {X, Y, Z};
    std::size_t j = 0; // ht[j] <= tau < ht[j + 1] for the last tau looked up
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t clipped = 0;
        for (int a = 0; a < 3; ++a)
            clipped |= is_clipped((*axes[a])[i], full_scale) ? bits[a] : 0;
        if (clipped == 0)
            continue;
        const double tau = low.t[i];
        // Testing usable first keeps ht.front() from being read on an empty channel. A time
        // outside the 200-G times cannot be interpolated, so each clipped axis there is counted in
        // clipped_kept.
        if (!usable || !(tau >= ht.front() && tau <= ht.back())) {
            dual.clipped_kept += std::size_t(std::popcount(unsigned(clipped)));
            continue;
        }
        // The 16-G times mostly increase: walk on from the last place, or search from the start.
        if (!(ht[j] <= tau))
            j = 0;
        // upper_bound gives the first time above tau, so one less is the last time at or below it;
        // a tau equal to ht.back() gives m - 1.
        if (j + 1 < m && !(tau < ht[j + 1]))
            j = std::size_t(std::upper_bound(ht.begin() + std::ptrdiff_t(j), ht.end(), tau) - ht.begin()) - 1;
        // At the last 200-G sample k equals j and w is 0, which takes that sample as is. Example:
        // with ht {0, 0.01, 0.02} and tau 0.015, j is 1, k is 2 and w is 0.5, the mean of the two
        // values.
        const std::size_t k = std::min(j + 1, m - 1);
        const double span = ht[k] - ht[j];
        const double w = span > 0.0 ? (tau - ht[j]) / span : 0.0;
        for (int a = 0; a < 3; ++a) {
            if ((clipped & bits[a]) == 0)
                continue;
            (*axes[a])[i] = highAxes[a][j] + w * (highAxes[a][k] - highAxes[a][j]);
            ++dual.replaced_values;
        }
        dual.replaced[i] = clipped;
        ++dual.replaced_samples;
    }
    return dual;
}
