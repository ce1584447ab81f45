#include "SampleTiming.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr int DIGIT_BITS = SampleTiming::Builder::DIGIT_BITS;
constexpr std::size_t BINS = std::size_t(1) << DIGIT_BITS;
constexpr std::size_t FEW = 4096;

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

using Bin = IntervalBin;

// The k-th smallest interval (from 0), by a radix selection over the order keys, 16 bits a walk:
// `bins` holds the counts of the top digit (the first walk). Each further walk counts only the
// intervals whose higher digits are those found so far. It ends as soon as the intervals of the
// chosen digit lie within 1e-9 of each other or within the rounding of the times (times stamped by
// a clock give few distinct intervals), or picks the few that remain out and selects among them.
double interval_rank(Bin *bins, const StridedValues &t, std::size_t k)
{
    // Intervals closer than this are one: the rounding of the times themselves (far from zero,
    // 2.5 ms intervals of times stamped to the millisecond differ in their ninth digit).
    const double rounding = 8.0 * std::numeric_limits<double>::epsilon()
                            * std::max(std::fabs(t[0]), std::fabs(t[t.size - 1]));
    std::uint64_t prefix = 0; // the key digits above the current one
    for (int shift = 64 - DIGIT_BITS;; shift -= DIGIT_BITS) {
        std::size_t digit = 0;
        while (digit + 1 < BINS && k >= bins[digit].count) {
            k -= bins[digit].count;
            ++digit;
        }
        const Bin bin = bins[digit];
        if (bin.max - bin.min <= std::max(1e-9 * std::fabs(bin.max), rounding) || shift == 0)
            return bin.min;
        prefix = (prefix << DIGIT_BITS) | digit;
        if (bin.count <= FEW) {
            std::vector<double> few;
            few.reserve(bin.count);
            for_each_interval(t, [&](double d) {
                if ((SampleTiming::Builder::order_key(d) >> shift) == prefix)
                    few.push_back(d);
            });
            std::nth_element(few.begin(), few.begin() + std::ptrdiff_t(k), few.end());
            return few[k];
        }
        const int next = shift - DIGIT_BITS;
        std::fill(bins, bins + BINS, Bin{});
        for_each_interval(t, [&](double d) {
            const std::uint64_t key = SampleTiming::Builder::order_key(d);
            if ((key >> shift) == prefix)
                bins[(key >> next) & (BINS - 1)].add(d);
        });
    }
}

} // namespace

SampleTiming::Builder::Builder()
    : m_bins(std::make_unique<Bin[]>(BINS))
{
}

SampleTiming::Builder::~Builder() = default;

void SampleTiming::Builder::end_first(StridedValues t)
{
    if (t.size < 2)
        return;
    m_intervals = t.size - 1;
    m_median = interval_rank(m_bins.get(), t, (m_intervals - 1) / 2);
}

SampleTiming::Builder::Second SampleTiming::Builder::second() const
{
    Second second;
    // Twice the median, with room for the rounding of times stamped by a coarse clock (2 ms against
    // a median of 1 ms is no gap).
    second.gap_above = GAP_FACTOR * m_median * (1.0 + 1e-6);
    return second;
}

SampleTiming SampleTiming::Builder::result() const
{
    SampleTiming timing;
    timing.interval_count = m_intervals;
    if (!m_second.number || std::isnan(m_median) || m_intervals == 0)
        return timing;
    timing.gap_count = m_second.gaps;
    timing.non_increasing = m_second.non_increasing;
    timing.median_interval = m_median;
    if (m_second.counted > 0 && m_second.sum > 0.0) {
        timing.interval = m_second.sum / double(m_second.counted);
        timing.spread = std::max(timing.interval - m_second.low, m_second.high - timing.interval) / timing.interval;
    }
    return timing;
}

SampleTiming SampleTiming::of(StridedValues t)
{
    Builder builder;
    if (t.size < 2)
        return builder.result();
    for_each_interval(t, [&builder](double d) { builder.add_first(d); });
    builder.end_first(t);
    Builder::Second second = builder.second();
    for_each_interval(t, [&second](double d) { second.add(d); });
    builder.end_second(second);
    return builder.result();
}
