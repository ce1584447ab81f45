#pragma once

#include "analysis/StridedValues.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The intervals that fall in one bin of a histogram: how many, and the smallest and largest of them.
struct IntervalBin
{
    std::size_t count = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    void add(double d)
    {
        ++count;
        min = d < min ? d : min;
        max = d > max ? d : max;
    }
};

// How the sample times of a series are spaced, from the times themselves (never assumed):
//  - the median interval (the lower median of the n - 1 intervals between neighbours);
//  - gaps: intervals longer than twice the median;
//  - the nominal interval: the mean of the intervals that are not gaps, so that times stamped with
//    a coarse clock (400 Hz in whole milliseconds: 2, 3, 2, 3 ms) give their true rate;
//  - the spread: the largest departure of an interval that is not a gap from the nominal one,
//    relative to it. A series is evenly sampled when it has no gap, a spread of at most 5 % and
//    increasing times.
struct SampleTiming
{
    static constexpr double EVEN_SPREAD = 0.05;
    static constexpr double GAP_FACTOR = 2.0;

    std::size_t interval_count = 0;
    double median_interval = std::numeric_limits<double>::quiet_NaN();
    double interval = std::numeric_limits<double>::quiet_NaN(); // nominal, in the unit of the times
    double spread = std::numeric_limits<double>::quiet_NaN();
    std::size_t gap_count = 0;
    std::size_t non_increasing = 0; // intervals of zero or below (repeated or backward times)

    // Samples per unit of time (Hz for times in seconds); not a number without a usable interval.
    double rate() const { return usable() ? 1.0 / interval : std::numeric_limits<double>::quiet_NaN(); }
    // An interval so short that its rate is beyond a double (a subnormal one) is no more usable than
    // an infinite one.
    bool usable() const
    {
        constexpr double INF = std::numeric_limits<double>::infinity();
        return interval > 0.0 && interval < INF && 1.0 / interval < INF;
    }
    bool even() const { return usable() && gap_count == 0 && non_increasing == 0 && spread <= EVEN_SPREAD; }

    // The timing of the times `t`. Any time that is not a finite number, and any interval or
    // duration too large for a double, makes it unusable (it ends all the same). Takes one walk over
    // the times (rarely a few more) and no copy of them, so that it stays quick for tens of millions
    // of samples; the median is exact to 1e-9 of its value or to the rounding of the times (times
    // far from zero make equal intervals differ by about that much).
    static SampleTiming of(StridedValues t);

    // Twice the median, with room for the rounding of times stamped by a coarse clock (2 ms against
    // a median of 1 ms is no gap). Rises with the median.
    static double gap_above(double median) { return GAP_FACTOR * median * (1.0 + 1e-6); }

    class Builder;
};

// SampleTiming::of in the walk that a caller makes over the times anyway, possibly in pieces on
// several threads: piece p gets a Walk from walk(p) (kept by the caller, so that its sums stay in
// registers), is given every interval t[i + 1] - t[i] of its piece in order (one or two at a
// time), and hands it back to end_walk(p, ...); then result().
//
// The walk gathers the median from a bracket [low, high] chosen beforehand from a sample of a few
// thousand intervals around their middle: it counts the intervals below it and bins those within
// it finely (count, smallest, largest); where the sample shows a clock's one or two distinct
// intervals there, those are counted apart rather than binned. Gaps come from the thresholds of
// the bracket's ends, with the few intervals between those thresholds kept aside; the intervals
// that are no gaps add up to the duration less the gaps. result() walks the times again only
// where that does not settle it (right, only slower): once to pick out the intervals of a bin
// that is not narrow enough, or, where the median lies outside the bracket, for a radix
// selection (16 bits a walk); once more for the gaps where too many intervals lay between the
// thresholds or where times repeat or go back.
class SampleTiming::Builder
{
public:
    static constexpr std::size_t BINS = 16384; // the histogram over the bracket
    static constexpr std::size_t FEW = 4096;   // intervals kept aside between the gap thresholds
    static constexpr std::size_t BLOCK = 4096; // intervals within the bracket binned at a time

    // The bracket from a sample of the intervals of `t`.
    explicit Builder(StridedValues t, std::size_t pieces = 1);
    // A bracket known beforehand (its ends in either order), e.g. around a nominal interval.
    Builder(StridedValues t, double low, double high, std::size_t pieces = 1);
    ~Builder();
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;

    class Walk
    {
    public:
        // Two intervals in order.
        void add(DoublePair d)
        {
            // The bracket's intervals are kept in a small block without a branch (whether one lies
            // within is a coin toss for the branch predictor), and binned block by block, so that
            // the bins stay in the cache while the samples stream past.
            const DoublePair u = d - DoublePair::both(m_centre);
            m_below += DoublePair::count(u.less(DoublePair::both(-m_half)));
            int within = u.abs().at_most(DoublePair::both(m_half));
            if (m_clustered) {
                const DoublePair reach = DoublePair::both(m_reach);
                const int first = within & (d - DoublePair::both(m_clusterA)).abs().at_most(reach);
                const int second = within & (d - DoublePair::both(m_clusterB)).abs().at_most(reach);
                m_inA += DoublePair::count(first);
                m_inB += DoublePair::count(second);
                within &= ~(first | second);
            }
            d.store_first(m_block + m_kept);
            m_kept += within & 1;
            d.store_second(m_block + m_kept);
            m_kept += within >> 1;
            if (m_kept >= BLOCK) {
                bin_block(m_bins, m_block, m_kept, m_centre, m_half, m_scale);
                m_kept = 0;
            }
            if (d.at_most(DoublePair::both(m_gapLow)) == 3) {
                m_low = d.min(m_low);
                m_high = d.max(m_high);
            } else {
                classify(d.first());
                classify(d.second());
            }
        }
        void add(double d)
        {
            const double u = d - m_centre;
            m_below += u < -m_half ? 1 : 0;
            bool within = std::fabs(u) <= m_half;
            if (m_clustered) {
                const bool first = within && std::fabs(d - m_clusterA) <= m_reach;
                const bool second = within && std::fabs(d - m_clusterB) <= m_reach;
                m_inA += first ? 1 : 0;
                m_inB += second ? 1 : 0;
                within = within && !first && !second;
            }
            m_block[m_kept] = d;
            m_kept += within ? 1 : 0;
            if (m_kept >= BLOCK) {
                bin_block(m_bins, m_block, m_kept, m_centre, m_half, m_scale);
                m_kept = 0;
            }
            classify(d);
        }

    private:
        friend class Builder;

        // The intervals that are no gaps add up to the whole duration less the gaps, so that only
        // their extremes are kept.
        void classify(double d)
        {
            if (d <= m_gapLow) {
                m_low = DoublePair::both(d).min(m_low);
                m_high = DoublePair::both(d).max(m_high);
            } else if (d > m_gapHigh) {
                ++m_gaps;
                m_gapSum += d;
            } else {
                if (m_between < FEW)
                    m_band[m_between] = d; // between the thresholds, or not a number
                ++m_between;
            }
        }

        double m_centre = 0.0;
        double m_half = 0.0;
        double m_scale = 0.0;
        double m_gapLow = 0.0;
        double m_gapHigh = 0.0;
        // A clock's one or two distinct intervals near the median, counted rather than binned.
        bool m_clustered = false;
        double m_clusterA = 0.0;
        double m_clusterB = 0.0;
        double m_reach = 0.0;
        std::size_t m_inA = 0;
        std::size_t m_inB = 0;
        IntervalBin *m_bins = nullptr;
        double *m_block = nullptr;
        std::size_t m_kept = 0;
        double *m_band = nullptr;
        std::size_t m_between = 0;
        std::size_t m_below = 0;
        std::size_t m_gaps = 0;
        double m_gapSum = 0.0;
        DoublePair m_low = DoublePair::both(std::numeric_limits<double>::infinity());
        DoublePair m_high = DoublePair::both(-std::numeric_limits<double>::infinity());
    };

    Walk walk(std::size_t piece);
    void end_walk(std::size_t piece, Walk walk); // by value, so that the caller's stays in registers

    // The whole walk, for a caller that walks nothing else (one piece).
    void walk_times();

    SampleTiming result();

    // Walks over the times that result() took beyond the caller's.
    std::size_t extra_walks() const { return m_extraWalks; }

    // Doubles mapped to unsigned keys in the same order (not-a-number values aside).
    static std::uint64_t order_key(double value)
    {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t(1) << 63);
    }

private:
    struct Piece;
    // The bin of an interval within the bracket (the same arithmetic for every interval, so that
    // bins hold ascending ranges).
    static std::size_t bin_index(double d, double centre, double half, double scale)
    {
        // From 0 to BINS, and no further than rounding takes it. Held within the bins before it
        // becomes a whole number, so that what a bracket or interval that is not finite gives
        // (infinite, or not a number: bin 0) converts well.
        const double at = (d - centre + half) * scale;
        const double low = at > 0.0 ? at : 0.0;
        return std::size_t(std::int64_t(low < double(BINS - 1) ? low : double(BINS - 1)));
    }
    // Adds `count` intervals within the bracket to their bins.
    static void bin_block(IntervalBin *bins, const double *values, std::size_t count, double centre, double half,
                          double scale);
    void resolve_median();
    bool resolve_gaps(SampleTiming &timing) const;

    StridedValues m_times;
    double m_low = std::numeric_limits<double>::quiet_NaN();
    double m_high = std::numeric_limits<double>::quiet_NaN();
    double m_rounding = 0.0; // intervals closer than this are one
    // Where the sample found most intervals of the bracket within m_reach of one or two values
    // (a clock's), those values: counted in the walk, not binned.
    double m_clusters[2] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    double m_reach = 0.0;
    std::vector<Piece> m_pieces;
    double m_median = std::numeric_limits<double>::quiet_NaN();
    bool m_inBracket = false;
    std::size_t m_extraWalks = 0;
};
