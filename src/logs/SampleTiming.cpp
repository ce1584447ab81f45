#include "SampleTiming.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Doubles mapped to unsigned keys in the same order (not-a-number values aside).
inline std::uint64_t order_key(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t(1) << 63);
}

template <typename Visit>
void for_each_interval(const StridedValues &t, Visit visit)
{
    double previous = t[0];
    for (std::size_t i = 1; i < t.size; ++i) {
        const double current = t[i];
        visit(current - previous);
        previous = current;
    }
}

// The k-th smallest interval (from 0): a radix selection over the order keys, 16 bits a pass, each
// pass counting only the intervals whose higher key bits are those found so far. It ends early when
// the intervals of the chosen digit lie within 1e-12 of each other (times stamped by a clock give
// few distinct intervals), or picks the few that remain out and selects among them.
double interval_rank(const StridedValues &t, std::size_t k)
{
    constexpr int DIGIT_BITS = 16;
    constexpr std::size_t BINS = std::size_t(1) << DIGIT_BITS;
    constexpr std::size_t FEW = 4096;
    struct Bin
    {
        std::size_t count;
        double min;
        double max;
    };
    const Bin empty{0, INFINITY, -INFINITY};
    std::vector<Bin> bins(BINS);
    std::uint64_t prefix = 0; // the key bits above the current digit
    for (int shift = 64 - DIGIT_BITS; shift >= 0; shift -= DIGIT_BITS) {
        const int above = shift + DIGIT_BITS;
        std::fill(bins.begin(), bins.end(), empty);
        for_each_interval(t, [&](double d) {
            const std::uint64_t key = order_key(d);
            if (above < 64 && (key >> above) != prefix)
                return;
            Bin &bin = bins[(key >> shift) & (BINS - 1)];
            ++bin.count;
            bin.min = std::min(bin.min, d);
            bin.max = std::max(bin.max, d);
        });
        std::size_t digit = 0;
        while (digit + 1 < BINS && k >= bins[digit].count) {
            k -= bins[digit].count;
            ++digit;
        }
        const Bin bin = bins[digit];
        if (bin.max - bin.min <= 1e-12 * std::fabs(bin.max) || shift == 0)
            return bin.min;
        prefix = (prefix << DIGIT_BITS) | digit;
        if (bin.count <= FEW) {
            std::vector<double> few;
            few.reserve(bin.count);
            for_each_interval(t, [&](double d) {
                if ((order_key(d) >> shift) == prefix)
                    few.push_back(d);
            });
            std::nth_element(few.begin(), few.begin() + std::ptrdiff_t(k), few.end());
            return few[k];
        }
    }
    return std::numeric_limits<double>::quiet_NaN(); // not reached
}

} // namespace

SampleTiming SampleTiming::of(StridedValues t)
{
    SampleTiming timing;
    if (t.size < 2)
        return timing;
    timing.interval_count = t.size - 1;
    const double median = interval_rank(t, (timing.interval_count - 1) / 2);

    // Twice the median, with room for the rounding of times stamped by a coarse clock (2 ms against
    // a median of 1 ms is no gap).
    const double gapAbove = GAP_FACTOR * median * (1.0 + 1e-6);
    double sum = 0.0;
    double low = INFINITY;
    double high = -INFINITY;
    std::size_t counted = 0;
    bool number = true;
    for_each_interval(t, [&](double d) {
        if (d > gapAbove) {
            ++timing.gap_count;
            return;
        }
        number = number && !std::isnan(d);
        if (d <= 0.0)
            ++timing.non_increasing;
        sum += d;
        low = std::min(low, d);
        high = std::max(high, d);
        ++counted;
    });
    if (!number || std::isnan(median))
        return SampleTiming{timing.interval_count};
    timing.median_interval = median;
    if (counted > 0 && sum > 0.0) {
        timing.interval = sum / double(counted);
        timing.spread = std::max(timing.interval - low, high - timing.interval) / timing.interval;
    }
    return timing;
}
