#include "SampleTiming.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Bin = IntervalBin;

constexpr std::size_t BINS = SampleTiming::Builder::BINS;
constexpr std::size_t FEW = SampleTiming::Builder::FEW;
// The sample of intervals that places the bracket, and the share of them on each side of their
// middle that it spans: the middle of a random sample of 4096 lies within 0.03 of the true one
// but about once in ten thousand (read in runs of neighbours, rather less often).
constexpr std::size_t SAMPLED = 4096;
constexpr std::size_t RUN = 4; // neighbours read together: one cache miss for several
constexpr double BRACKET_SHARE = 0.03;
// The most intervals of one bin that a walk picks out to select among.
constexpr std::size_t PICKED = std::size_t(1) << 20;
// The radix selection that serves when the median lies outside the bracket.
constexpr int DIGIT_BITS = 16;
constexpr std::size_t DIGITS = std::size_t(1) << DIGIT_BITS;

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

// A number in [0, 1) from an index, spread evenly (a SplitMix64 step).
double scatter(std::uint64_t i)
{
    std::uint64_t z = i * 0x9e3779b97f4a7c15ull + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return double(z >> 11) * 0x1.0p-53;
}

// The k-th smallest interval (from 0), by a radix selection over the order keys, 16 bits a walk.
// Each walk counts only the intervals whose higher digits are those found so far. It ends as soon
// as the intervals of the chosen digit lie within `tolerance(max)` of each other, or picks the
// few that remain out and selects among them.
template <typename Tolerance>
double interval_rank(const StridedValues &t, std::size_t k, Tolerance tolerance, std::size_t &walks)
{
    std::vector<Bin> bins(DIGITS);
    std::uint64_t prefix = 0; // the key digits above the current one
    for (int shift = 64 - DIGIT_BITS;; shift -= DIGIT_BITS) {
        ++walks;
        std::fill(bins.begin(), bins.end(), Bin{});
        for_each_interval(t, [&](double d) {
            const std::uint64_t key = SampleTiming::Builder::order_key(d);
            if (shift == 64 - DIGIT_BITS || (key >> (shift + DIGIT_BITS)) == prefix)
                bins[(key >> shift) & (DIGITS - 1)].add(d);
        });
        std::size_t digit = 0;
        while (digit + 1 < DIGITS && k >= bins[digit].count) {
            k -= bins[digit].count;
            ++digit;
        }
        const Bin bin = bins[digit];
        if (bin.max - bin.min <= tolerance(bin.max) || shift == 0)
            return bin.min;
        prefix = (prefix << DIGIT_BITS) | digit;
        if (bin.count <= FEW) {
            ++walks;
            std::vector<double> few;
            few.reserve(bin.count);
            for_each_interval(t, [&](double d) {
                if ((SampleTiming::Builder::order_key(d) >> shift) == prefix)
                    few.push_back(d);
            });
            std::nth_element(few.begin(), few.begin() + std::ptrdiff_t(k), few.end());
            return few[k];
        }
    }
}

} // namespace

// What one piece of the walk gathered, and the room it gathered it in.
struct SampleTiming::Builder::Piece
{
    std::unique_ptr<Bin[]> bins = std::make_unique<Bin[]>(BINS);
    std::unique_ptr<double[]> block = std::unique_ptr<double[]>(new double[BLOCK + 2]);
    std::unique_ptr<double[]> band = std::unique_ptr<double[]>(new double[FEW]);
    Walk walk;
};

SampleTiming::Builder::Builder(StridedValues t, std::size_t pieces)
    : Builder(t, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), pieces)
{
    if (t.size < 2)
        return;
    const std::size_t intervals = t.size - 1;
    std::vector<double> sample;
    sample.reserve(std::min(intervals, SAMPLED));
    // Intervals that are not finite numbers place no bracket (the result finds them).
    const auto take = [&](std::size_t i) {
        const double d = t[i + 1] - t[i];
        if (std::isfinite(d))
            sample.push_back(d);
    };
    if (intervals <= SAMPLED) {
        for (std::size_t i = 0; i < intervals; ++i)
            take(i);
    } else {
        // A run of neighbours at a random place in each of SAMPLED / RUN equal stretches: no
        // pattern of the clock lines up with it.
        const std::size_t stretches = SAMPLED / RUN;
        for (std::size_t j = 0; j < stretches; ++j) {
            const auto at = std::size_t((double(j) + scatter(j)) * double(intervals - RUN) / double(stretches));
            const std::size_t from = std::min(at, intervals - RUN);
            for (std::size_t i = from; i < from + RUN; ++i)
                take(i);
        }
    }
    if (sample.empty())
        return;
    std::sort(sample.begin(), sample.end());
    const double last = double(sample.size() - 1);
    const double low = sample[std::size_t(std::floor(last * (0.5 - BRACKET_SHARE)))];
    const double high = sample[std::size_t(std::ceil(last * (0.5 + BRACKET_SHARE)))];
    // Widened by what makes intervals one, so that a clock's few distinct intervals lie wholly
    // within it.
    const double room = std::max(1e-9 * std::max(std::fabs(low), std::fabs(high)), m_rounding);
    m_low = low - room;
    m_high = high + room;

    // A clock's few distinct intervals: runs of the sample no wider than twice the reach, each an
    // eighth of it or more, their middles within the bracket and apart (the two largest such).
    // Twice the reach is less than the tolerance of any interval within the bracket, so that a
    // median among a cluster's intervals may be any of them.
    m_reach = 0.4999 * std::max(1e-9 * std::min(std::fabs(low), std::fabs(high)), m_rounding);
    std::size_t sizes[2] = {0, 0};
    // Each run takes at least its first interval, so that the runs move on whatever the reach.
    for (std::size_t from = 0, to = 1; from < sample.size(); from = to, to = from + 1) {
        while (to < sample.size() && sample[to] - sample[from] <= 2.0 * m_reach)
            ++to;
        const std::size_t size = to - from;
        const double middle = sample[from + size / 2];
        if (size < sample.size() / 8 || !(middle >= m_low && middle <= m_high))
            continue;
        const std::size_t smaller = sizes[0] <= sizes[1] ? 0 : 1;
        const double other = m_clusters[1 - smaller];
        if (size > sizes[smaller] && !(std::fabs(middle - other) <= 2.0 * m_reach)) {
            sizes[smaller] = size;
            m_clusters[smaller] = middle;
        }
    }
}

SampleTiming::Builder::Builder(StridedValues t, double low, double high, std::size_t pieces)
    : m_times(t)
    , m_low(std::min(low, high))
    , m_high(std::max(low, high))
    , m_pieces(std::max<std::size_t>(pieces, 1))
{
    // Times far from zero make equal intervals differ (2.5 ms intervals of times stamped to the
    // millisecond differ in their ninth digit).
    if (t.size >= 2)
        m_rounding = 8.0 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(t[0]), std::fabs(t[t.size - 1]));
}

SampleTiming::Builder::~Builder() = default;

SampleTiming::Builder::Walk SampleTiming::Builder::walk(std::size_t piece)
{
    Piece &p = m_pieces[piece];
    Walk w;
    // A bracket that is not a number takes no interval: every one is then kept aside as if
    // between the gap thresholds, and result() walks again.
    w.m_centre = 0.5 * (m_low + m_high);
    w.m_half = 0.5 * (m_high - m_low);
    const double scale = double(BINS) / (m_high - m_low);
    w.m_scale = std::isfinite(scale) ? scale : 0.0;
    w.m_gapLow = gap_above(m_low);
    w.m_gapHigh = gap_above(m_high);
    w.m_clustered = !std::isnan(m_clusters[0]) || !std::isnan(m_clusters[1]);
    w.m_clusterA = m_clusters[0];
    w.m_clusterB = m_clusters[1];
    w.m_reach = m_reach;
    w.m_bins = p.bins.get();
    w.m_block = p.block.get();
    w.m_band = p.band.get();
    return w;
}

void SampleTiming::Builder::bin_block(IntervalBin *bins, const double *values, std::size_t count, double centre,
                                      double half, double scale)
{
    // A clock's few distinct intervals (2, 3, 2, 3 ms) land in the same one or two bins over and
    // over: those two are kept in registers rather than added up in memory one after another.
    std::size_t at[2] = {BINS, BINS};
    Bin kept[2];
    std::size_t older = 0;
    const auto flush = [&](std::size_t k) {
        if (at[k] == BINS)
            return;
        Bin &bin = bins[at[k]];
        bin.count += kept[k].count;
        bin.min = std::min(bin.min, kept[k].min);
        bin.max = std::max(bin.max, kept[k].max);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const double d = values[i];
        const std::size_t bin = bin_index(d, centre, half, scale);
        if (bin == at[0]) {
            kept[0].add(d);
            older = 1;
        } else if (bin == at[1]) {
            kept[1].add(d);
            older = 0;
        } else {
            flush(older);
            at[older] = bin;
            kept[older] = Bin{};
            kept[older].add(d);
            older = 1 - older;
        }
    }
    flush(0);
    flush(1);
}

void SampleTiming::Builder::end_walk(std::size_t piece, Walk walk)
{
    Piece &p = m_pieces[piece];
    bin_block(walk.m_bins, walk.m_block, walk.m_kept, walk.m_centre, walk.m_half, walk.m_scale);
    walk.m_kept = 0;
    p.walk = walk;
}

void SampleTiming::Builder::resolve_median()
{
    const std::size_t intervals = m_times.size - 1;
    std::size_t k = (intervals - 1) / 2;
    const auto tolerance = [this](double max) { return std::max(1e-9 * std::fabs(max), m_rounding); };
    m_inBracket = false;
    std::size_t below = 0;
    for (const Piece &p : m_pieces)
        below += p.walk.m_below;
    // The clusters counted in the walk, each with the bin it lies in: their intervals lie within
    // m_reach of it and no other bin's come between.
    const Walk &any = m_pieces[0].walk;
    std::size_t clusterBins[2] = {BINS, BINS};
    std::size_t clusterCounts[2] = {0, 0};
    for (std::size_t q = 0; q < 2; ++q) {
        if (!std::isnan(m_clusters[q]))
            clusterBins[q] = bin_index(m_clusters[q], any.m_centre, any.m_half, any.m_scale);
        for (const Piece &p : m_pieces)
            clusterCounts[q] += q == 0 ? p.walk.m_inA : p.walk.m_inB;
    }
    if (k >= below) {
        k -= below;
        for (std::size_t j = 0; j < BINS; ++j) {
            Bin bin;
            for (const Piece &p : m_pieces) {
                bin.count += p.bins[j].count;
                bin.min = std::min(bin.min, p.bins[j].min);
                bin.max = std::max(bin.max, p.bins[j].max);
            }
            double lowest = bin.min; // an interval itself
            for (std::size_t q = 0; q < 2; ++q) {
                if (clusterBins[q] != j || clusterCounts[q] == 0)
                    continue;
                bin.count += clusterCounts[q];
                bin.min = std::min(bin.min, m_clusters[q] - m_reach);
                bin.max = std::max(bin.max, m_clusters[q] + m_reach);
                lowest = std::min(lowest, m_clusters[q]);
            }
            if (k >= bin.count) {
                k -= bin.count;
                continue;
            }
            if (bin.max - bin.min <= tolerance(bin.max)) {
                m_median = lowest;
                m_inBracket = true;
            } else if (bin.count <= PICKED) {
                // The bin's own intervals, picked out by a walk (bins hold ascending ranges). Only
                // those the walk took within the bracket: a cluster's reach may run past its ends,
                // where the intervals were counted below it or not at all.
                ++m_extraWalks;
                std::vector<double> few;
                few.reserve(bin.count);
                for_each_interval(m_times, [&](double d) {
                    if (d >= bin.min && d <= bin.max && std::fabs(d - any.m_centre) <= any.m_half)
                        few.push_back(d);
                });
                // Should the pick disagree with the bins' count, the radix selection below decides.
                if (k < few.size()) {
                    std::nth_element(few.begin(), few.begin() + std::ptrdiff_t(k), few.end());
                    m_median = few[k];
                    m_inBracket = true;
                }
            }
            break;
        }
    }
    if (!m_inBracket)
        m_median = interval_rank(m_times, (intervals - 1) / 2, tolerance, m_extraWalks);
}

namespace {

// The intervals that are not gaps: their sum and extremes, and the gaps counted.
struct Spacing
{
    std::size_t gaps = 0;
    std::size_t nonIncreasing = 0;
    double sum = 0.0;
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();

    // An interval of zero or below is never a gap, however the median lies.
    void add(double d, double gapAbove)
    {
        if (d > gapAbove && d > 0.0) {
            ++gaps;
            return;
        }
        nonIncreasing += d <= 0.0 ? 1 : 0;
        sum += d;
        low = d < low ? d : low;
        high = d > high ? d : high;
    }

    void fill(SampleTiming &timing) const
    {
        timing.gap_count = gaps;
        timing.non_increasing = nonIncreasing;
        const std::size_t counted = timing.interval_count - gaps;
        if (counted > 0 && sum > 0.0 && std::isfinite(sum)) {
            timing.interval = sum / double(counted);
            timing.spread = std::max(timing.interval - low, high - timing.interval) / timing.interval;
        }
    }
};

} // namespace

// The gaps and the other intervals from the walk: exact when the median lies within the bracket
// (then every interval below the lower threshold is no gap, every one above the upper is) and the
// few between the thresholds were all kept.
bool SampleTiming::Builder::resolve_gaps(SampleTiming &timing) const
{
    // A bracket that reaches zero or below lets the walk take a time that goes back for a gap.
    if (!m_inBracket || !(m_median >= m_low && m_median <= m_high) || !(m_low > 0.0))
        return false;
    for (const Piece &p : m_pieces) {
        if (p.walk.m_between > FEW)
            return false;
    }
    const double gapAbove = gap_above(m_median);
    Spacing spacing;
    double gapSum = 0.0;
    for (const Piece &p : m_pieces) {
        spacing.gaps += p.walk.m_gaps;
        gapSum += p.walk.m_gapSum;
        spacing.low = std::min({spacing.low, p.walk.m_low.first(), p.walk.m_low.second()});
        spacing.high = std::max({spacing.high, p.walk.m_high.first(), p.walk.m_high.second()});
    }
    for (const Piece &p : m_pieces) {
        for (std::size_t i = 0; i < p.walk.m_between; ++i) {
            const double d = p.band[i];
            spacing.add(d, gapAbove);
            gapSum += d > gapAbove ? d : 0.0;
        }
    }
    // Times that repeat or go back are counted by a walk of their own (the walk kept only the
    // smallest interval).
    if (!(spacing.low > 0.0))
        return false;
    spacing.sum = (m_times[m_times.size - 1] - m_times[0]) - gapSum;
    spacing.fill(timing);
    return true;
}

SampleTiming SampleTiming::Builder::result()
{
    SampleTiming timing;
    if (m_times.size < 2)
        return timing;
    timing.interval_count = m_times.size - 1;
    // An interval that is not a finite number (a time that is not one, or two too far apart for a
    // double) makes the timing unusable. Such an interval lands between the gap thresholds, among
    // the gaps (whose sum it makes infinite) or among the smallest (-inf); when too many landed
    // between the thresholds to keep, a walk looks for them.
    constexpr double INF = std::numeric_limits<double>::infinity();
    bool finite = true;
    bool kept = true;
    for (const Piece &p : m_pieces) {
        const Walk &w = p.walk;
        kept = kept && w.m_between <= FEW;
        finite = finite && std::isfinite(w.m_gapSum) && std::min(w.m_low.first(), w.m_low.second()) > -INF
                 && std::max(w.m_high.first(), w.m_high.second()) < INF;
        for (std::size_t i = 0; i < std::min(w.m_between, FEW); ++i)
            finite = finite && std::isfinite(p.band[i]);
    }
    if (finite && !kept) {
        ++m_extraWalks;
        for_each_interval(m_times, [&finite](double d) { finite = finite && std::isfinite(d); });
    }
    if (!finite)
        return timing;
    resolve_median();
    timing.median_interval = m_median;
    if (resolve_gaps(timing))
        return timing;

    // The gaps from a walk of their own: the median lay outside the bracket, or too many intervals
    // lay near twice it.
    ++m_extraWalks;
    const double gapAbove = gap_above(m_median);
    Spacing spacing;
    for_each_interval(m_times, [&](double d) { spacing.add(d, gapAbove); });
    spacing.fill(timing);
    return timing;
}

void SampleTiming::Builder::walk_times()
{
    Walk w = walk(0);
    const StridedValues &t = m_times;
    std::size_t i = 1;
    for (; i + 1 < t.size; i += 2)
        w.add(DoublePair(t[i], t[i + 1]) - DoublePair(t[i - 1], t[i]));
    if (i < t.size)
        w.add(t[i] - t[i - 1]);
    end_walk(0, w);
}

SampleTiming SampleTiming::of(StridedValues t)
{
    Builder builder(t);
    if (t.size >= 2)
        builder.walk_times();
    return builder.result();
}
