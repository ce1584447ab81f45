// Span statistics: which samples a span takes, their NaN-ignoring mean, the minimum-norm
// least-squares line and the label's text.
#include "analysis/SpanStatistics.h"

#include <Eigen/Dense>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace {

// A quiet NaN, used both as a sample value that must be left out and as the expected value of a
// figure that must come out as none.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The reference: the whole [x 1] matrix through a complete orthogonal decomposition.
LineFit reference_fit(const std::vector<double> &x, const std::vector<double> &y)
{
    // Each row i is [x_i, 1], so the solution's first entry is the slope and the second the
    // intercept; x and y must have the same length.
    Eigen::MatrixX2d a(Eigen::Index(x.size()), 2);
    Eigen::VectorXd b(Eigen::Index(y.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
        a(Eigen::Index(i), 0) = x[i];
        a(Eigen::Index(i), 1) = 1.0;
        b(Eigen::Index(i)) = y[i];
    }
    // The complete orthogonal decomposition gives the minimum-norm least-squares solution even
    // when the columns are dependent. For all x equal to 2 with mean y 2, that is (2, 1)·2/5 =
    // (0.8, 0.4).
    const Eigen::Vector2d z = a.completeOrthogonalDecomposition().solve(b);
    return {z(0), z(1)};
}

} // namespace

TEST(FitLine, MatchesTheFullMatrixSolutionAcrossManyBlocks)
{
    // Times of a long log (thousands of seconds after power-up) and a noisy ramp: more rows than
    // one block, so the reduction runs several times.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<double> x;
    std::vector<double> y;
    // x runs from 3600 to 3612.4975 in steps of 0.0025 s. The offset is large against the spread,
    // so the fit is badly conditioned about zero, which is why it is compared with the full-matrix
    // solution.
    for (int i = 0; i < 5000; ++i) {
        x.push_back(3600.0 + 0.0025 * i);
        // The true line is y = 0.75x − 2000 with noise of standard deviation 0.02, so the last
        // check holds apart from the reference.
        y.push_back(0.75 * x.back() - 2000.0 + noise(random));
    }
    const LineFit fit = fit_line(x, y);
    const LineFit reference = reference_fit(x, y);
    // The tolerance is relative to the reference: about 7.5e-10 for the slope and about 2e-6 for
    // an intercept near −2000.
    EXPECT_NEAR(fit.slope, reference.slope, 1e-9 * std::abs(reference.slope));
    EXPECT_NEAR(fit.intercept, reference.intercept, 1e-9 * std::abs(reference.intercept));
    EXPECT_NEAR(fit.slope, 0.75, 0.01);
}

TEST(FitLine, PointsThatDoNotFixALineGiveTheMinimumNormAnswer)
{
    // All at x0 = 2 with mean 2: the smallest (m, c) with 2m + c = 2 is (0.8, 0.4).
    const LineFit same = fit_line(std::vector<double>{2.0, 2.0}, std::vector<double>{1.0, 3.0});
    EXPECT_NEAR(same.slope, 0.8, 1e-12);
    EXPECT_NEAR(same.intercept, 0.4, 1e-12);
    const LineFit reference = reference_fit({2.0, 2.0}, {1.0, 3.0});
    EXPECT_NEAR(same.slope, reference.slope, 1e-12);

    // With no points there is nothing to fit, and the answer is zero, not NaN.
    const LineFit none = fit_line(std::vector<double>{}, std::vector<double>{});
    EXPECT_EQ(none.slope, 0.0);
    EXPECT_EQ(none.intercept, 0.0);

    // Two points: the line through them.
    const LineFit two = fit_line(std::vector<double>{1.0, 3.0}, std::vector<double>{5.0, 1.0});
    // The slope is (1 − 5)/(3 − 1) = −2 and the intercept is 5 − (−2)(1) = 7.
    EXPECT_NEAR(two.slope, -2.0, 1e-12);
    EXPECT_NEAR(two.intercept, 7.0, 1e-12);
}

TEST(SpanStatistics, TakesExactlyTheSamplesWithinTheSpan)
{
    // x is sorted and equals its index, so every expected first and last below reads as both an
    // index and a value.
    const std::vector<double> x{0.0, 1.0, 2.0, 3.0, 4.0, 5.0};
    const std::vector<double> y{10.0, 11.0, 13.0, 12.0, 20.0, 14.0};
    struct Case
    {
        const char *what;
        double xmin;
        double xmax;
        // nullopt means span_statistics returns no value. The cases show this for spans that hold
        // no sample and for spans that hold exactly one sample, so at least two are needed.
        std::optional<std::pair<std::size_t, std::size_t>> taken; // first, last
    };
    // Both ends are inclusive ("ends on samples"), and the order of xmin and xmax does not matter
    // ("reversed ends").
    const Case cases[] = {
        {"inside", 0.5, 3.5, std::pair{1u, 3u}},
        {"ends on samples, both taken", 1.0, 3.0, std::pair{1u, 3u}},
        {"reversed ends", 3.5, 0.5, std::pair{1u, 3u}},
        {"running past the last sample", 3.5, 99.0, std::pair{4u, 5u}},
        {"running past both ends", -5.0, 99.0, std::pair{0u, 5u}},
        {"wholly left of the data", -9.0, -1.0, std::nullopt},
        {"wholly right of the data", 6.5, 9.0, std::nullopt},
        {"exactly one sample", 1.5, 2.5, std::nullopt},
        {"between two neighbours", 2.2, 2.8, std::nullopt},
        {"a single point on a sample", 2.0, 2.0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto stats = span_statistics(x, y, c.xmin, c.xmax);
        // A mismatch in presence ends the whole test, because ASSERT returns from the test body
        // and skips the remaining cases.
        ASSERT_EQ(stats.has_value(), c.taken.has_value());
        if (!stats)
            continue;
        const auto [first, last] = *c.taken;
        EXPECT_EQ(stats->first, first);
        EXPECT_EQ(stats->last, last);
        EXPECT_EQ(stats->count, last - first + 1);
        // These are inclusive slices first..last. The conversion to long is for iterator
        // arithmetic.
        const std::vector<double> xs(x.begin() + long(first), x.begin() + long(last) + 1);
        const std::vector<double> ys(y.begin() + long(first), y.begin() + long(last) + 1);
        double sum = 0.0;
        for (double v : ys)
            sum += v;
        // For "inside" this is (11 + 13 + 12)/3 = 12.
        EXPECT_DOUBLE_EQ(stats->mean, sum / double(ys.size())); // the last sample is included
        const LineFit reference = reference_fit(xs, ys);
        EXPECT_NEAR(stats->fit.slope, reference.slope, 1e-10);
        EXPECT_NEAR(stats->fit.intercept, reference.intercept, 1e-10);
        // height is the larger of the two end samples, not the span's maximum. For "running past
        // both ends" it is max(10, 14) = 14, although 20 lies inside the span.
        EXPECT_EQ(stats->height, std::max(y[first], y[last]));
    }
}

TEST(SpanStatistics, UnsortedXIsSelectedByValueNotByIndexRange)
{
    // A ground track: longitudes back and forth.
    const std::vector<double> lon{6.634, 6.633, 6.635, 6.632, 6.6336};
    const std::vector<double> lat{46.520, 46.521, 46.519, 46.522, 46.5205};
    const auto stats = span_statistics(lon, lat, 6.6325, 6.6337);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->count, 2u); // 6.633 and 6.6336; 6.634, 6.635 and 6.632 lie outside
    EXPECT_EQ(stats->first, 1u);
    EXPECT_EQ(stats->last, 4u);
    EXPECT_DOUBLE_EQ(stats->mean, (46.521 + 46.5205) / 2.0);
    // height is max(lat[1], lat[4]) = max(46.521, 46.5205).
    EXPECT_EQ(stats->height, 46.521);
    const LineFit reference = reference_fit({6.633, 6.6336}, {46.521, 46.5205});
    // The two x values lie only 0.0006 apart, so the slope, about −0.0005/0.0006, gets a relative
    // tolerance.
    EXPECT_NEAR(stats->fit.slope, reference.slope, 1e-6 * std::abs(reference.slope));
}

TEST(SpanStatistics, StridedValuesReadInterleavedPoints)
{
    // (x, y) pairs side by side, unsorted and sorted: the same answers as separate arrays.
    for (const std::vector<double> &x : {std::vector<double>{0.0, 1.0, 2.0, 3.0}, std::vector<double>{2.0, 0.0, 3.0, 1.0}}) {
        const std::vector<double> y{5.0, 7.0, 6.0, 9.0};
        std::vector<double> pairs;
        for (std::size_t i = 0; i < x.size(); ++i)
            pairs.insert(pairs.end(), {x[i], y[i]});
        const auto strided = span_statistics(StridedValues(pairs.data(), 4, 2), StridedValues(pairs.data() + 1, 4, 2),
                                             0.5, 2.5);
        const auto separate = span_statistics(x, y, 0.5, 2.5);
        ASSERT_TRUE(strided && separate);
        EXPECT_EQ(strided->first, separate->first);
        EXPECT_EQ(strided->last, separate->last);
        // These checks use exact equality, so the strided and separate paths must give identical
        // doubles.
        EXPECT_EQ(strided->mean, separate->mean);
        EXPECT_EQ(strided->fit.slope, separate->fit.slope);
    }
}

TEST(SpanStatistics, MeanLeavesOutNotANumberValues)
{
    const std::vector<double> x{0.0, 1.0, 2.0, 3.0};
    // The mean is that of 1 and 3, which is 2.
    const auto some = span_statistics(x, std::vector<double>{1.0, NaN, 3.0, NaN}, 0.0, 3.0);
    ASSERT_TRUE(some);
    EXPECT_DOUBLE_EQ(some->mean, 2.0);
    EXPECT_EQ(some->height, 1.0); // the larger of y[first] and a NaN y[last]
    // A NaN y anywhere in the span makes the fit none, while the mean still skips the NaNs.
    EXPECT_TRUE(std::isnan(some->fit.slope));

    const auto none = span_statistics(x, std::vector<double>{NaN, NaN, NaN, NaN}, 0.0, 3.0);
    ASSERT_TRUE(none);
    // With every y NaN a result still comes back, since the span holds four samples, but its mean
    // is none.
    EXPECT_TRUE(std::isnan(none->mean));
}

TEST(SpanStatistics, LabelText)
{
    // The mean is written with 3 decimals and the unit joined directly, then a newline, then the
    // slope with 2 decimals, a space and the unit per second.
    EXPECT_EQ(span_statistics_text(1.23456, -0.5, QStringLiteral("g")),
              QStringLiteral("x\u0304=1.235g\nm=-0.50 g/s"));
    EXPECT_EQ(span_statistics_text(101325.0, 12.345, QStringLiteral("Pa")),
              QStringLiteral("x\u0304=101325.000Pa\nm=12.35 Pa/s"));
    // A NaN mean is written as "nan" with no unit. An empty unit leaves " /s".
    EXPECT_EQ(span_statistics_text(NaN, 0.0, QString()), QStringLiteral("x\u0304=nan\nm=0.00 /s"));
}

TEST(SpanStatistics, LabelNumbersShowAtLeastTwoSignificantDigits)
{
    struct Case
    {
        double value;
        // decimals is the least count of decimals written. More are added until two significant
        // digits show: 0.0043 at 2 decimals would read "0.00", so it becomes "0.0043".
        int decimals; // 3 for the mean, 2 for the slope
        const char *text;
    };
    // When rounding carries into a new digit, fewer decimals are needed: 0.00996 reads "0.010",
    // not "0.0100".
    const Case cases[] = {
        {1.23456, 3, "1.235"},   {-0.5, 2, "-0.50"},     {12.345, 2, "12.35"},   // the format as it was
        {0.04, 3, "0.040"},      {0.0125, 3, "0.013"},   {0.10, 2, "0.10"},      // two digits already
        {0.0043, 2, "0.0043"},   {-0.0043, 2, "-0.0043"}, {0.004, 3, "0.0040"},  // more decimals
        {0.00996, 2, "0.010"},   {0.0001234, 3, "0.00012"}, {-0.001, 2, "-0.0010"}, // rounding carries
        {3.2e-9, 2, "0.0000000032"},
        {0.0, 2, "0.00"},        {NaN, 3, "nan"},        {INFINITY, 2, "inf"},   // nothing to add
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(fixed_with_two_significant(c.value, c.decimals), QString::fromLatin1(c.text));
    }
    // Both numbers in the label go through the same rule: 0.0125 at 3 decimals and 0.0043 at 2.
    EXPECT_EQ(span_statistics_text(0.0125, 0.0043, QStringLiteral("g")), QStringLiteral("x\u0304=0.013g\nm=0.0043 g/s"));
}

TEST(SpanStatistics, PanelFiguresMatchABruteForceComputation)
{
    // A noisy ramp of 20000 samples stamped in whole milliseconds at 400 Hz, with a few values that
    // are not numbers for the NaN-ignoring figures, and a span over its middle.
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> x;
    std::vector<double> y;
    for (int i = 0; i < 20000; ++i) {
        // Times are in whole milliseconds, so the intervals alternate between 2 and 3 ms: 18.500,
        // 18.502, 18.505, 18.507 s. They average 2.5 ms, which is 400 Hz.
        x.push_back(std::floor(18500.0 + 2.5 * i) * 0.001);
        y.push_back(1.0 + 0.0043 * x.back() + noise(random));
    }
    // x runs from 18.5 to about 68.5 s, so this span lies wholly inside.
    const double xmin = 25.0;
    const double xmax = 60.0;
    const auto stats = span_statistics(x, y, xmin, xmax);
    ASSERT_TRUE(stats);

    std::vector<double> xs;
    std::vector<double> ys;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // This is an inclusive selection at both ends, as span_statistics makes it.
        if (x[i] >= xmin && x[i] <= xmax) {
            xs.push_back(x[i]);
            ys.push_back(y[i]);
        }
    }
    const double n = double(ys.size());
    double sum = 0.0;
    double squares = 0.0;
    for (double v : ys) {
        sum += v;
        squares += v * v;
    }
    // These are the two-pass figures: the mean first, then the squared deviations about it, which
    // give the n − 1 standard deviation.
    const double mean = sum / n;
    double deviations = 0.0;
    for (double v : ys)
        deviations += (v - mean) * (v - mean);
    const LineFit fit = reference_fit(xs, ys);
    double residuals = 0.0;
    double xbar = 0.0;
    for (double v : xs)
        xbar += v / n;
    double sxx = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double r = ys[i] - (fit.slope * xs[i] + fit.intercept);
        residuals += r * r;
        sxx += (xs[i] - xbar) * (xs[i] - xbar);
    }
    auto near = [](double actual, double expected) { EXPECT_NEAR(actual, expected, 1e-9 * std::abs(expected)); };
    EXPECT_EQ(stats->count, ys.size());
    // numbers counts the samples whose y is a number, so it equals count until NaNs are put in.
    EXPECT_EQ(stats->numbers, ys.size());
    near(stats->mean, mean);
    near(stats->std_dev, std::sqrt(deviations / (n - 1.0)));
    near(stats->rms, std::sqrt(squares / n));
    EXPECT_EQ(stats->min, *std::min_element(ys.begin(), ys.end()));
    EXPECT_EQ(stats->max, *std::max_element(ys.begin(), ys.end()));
    near(stats->fit.slope, fit.slope);
    // The slope's standard error is sqrt(residual sum of squares / (n − 2) / Sxx).
    near(stats->slope_error, std::sqrt(residuals / (n - 2.0) / sxx));
    near(stats->duration, xs.back() - xs.front());
    // The rate here is (n − 1) intervals over the span's duration.
    near(stats->timing.rate(), (n - 1.0) / (xs.back() - xs.front()));

    // NaN values: left out of the mean, spread and extremes, counted in N.
    y[8000] = NaN;
    y[9000] = NaN;
    const auto withGaps = span_statistics(x, y, xmin, xmax);
    ASSERT_TRUE(withGaps);
    EXPECT_EQ(withGaps->count, ys.size());
    EXPECT_EQ(withGaps->numbers, ys.size() - 2);
    // The spread and RMS stay finite, so the NaNs are skipped rather than spread into the figures.
    EXPECT_TRUE(std::isfinite(withGaps->std_dev) && std::isfinite(withGaps->rms));

    // On a ground track (x back and forth) there is no duration or rate.
    const auto track = span_statistics(std::vector<double>{6.634, 6.633, 6.635, 6.632},
                                       std::vector<double>{1.0, 2.0, 3.0, 4.0}, 6.6325, 6.6345);
    ASSERT_TRUE(track);
    EXPECT_TRUE(std::isnan(track->duration));
    EXPECT_FALSE(track->timing.usable());
}

TEST(SpanStatistics, APerfectLineHasNoSlopeErrorAndTwoSamplesNone)
{
    const std::vector<double> x{1.0, 2.0, 3.0, 4.0, 5.0};
    // The line is y = 2x + 1, and the span takes all five samples, so every residual is zero.
    const auto perfect = span_statistics(x, std::vector<double>{3.0, 5.0, 7.0, 9.0, 11.0}, 0.0, 9.0);
    ASSERT_TRUE(perfect);
    EXPECT_NEAR(perfect->slope_error, 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(perfect->fit.slope, 2.0);
    // The span takes only x = 1 and 2. With n − 2 = 0 there is no slope error, and the
    // peak-to-peak is 5 − 3 = 2.
    const auto two = span_statistics(x, std::vector<double>{3.0, 5.0, 7.0, 9.0, 11.0}, 0.5, 2.5);
    ASSERT_TRUE(two);
    EXPECT_TRUE(std::isnan(two->slope_error));
    EXPECT_EQ(two->peak_to_peak(), 2.0);
}

namespace {

// The panel's figures worked out the plain way, in long double and about the means, over the
// samples first..last.
void expect_brute_force(const SpanStatistics &stats, const std::vector<double> &x, const std::vector<double> &y,
                        std::size_t first, std::size_t last)
{
    using real = long double;
    // n counts every sample in the span and k only those whose y is a number.
    real n = 0;
    real k = 0;
    real sx = 0;
    real sy = 0;
    real squares = 0;
    // low and high are doubles so that they compare exactly with the panel's min and max. They
    // start at ±infinity.
    double low = INFINITY;
    double high = -INFINITY;
    bool everyNumber = true;
    for (std::size_t i = first; i <= last; ++i) {
        n += 1;
        sx += x[i];
        if (std::isnan(y[i])) {
            everyNumber = false;
            // A NaN y still counts towards n and the x sum, but it adds nothing to k, the y sums
            // or the extremes.
            continue;
        }
        k += 1;
        sy += y[i];
        squares += real(y[i]) * y[i];
        low = std::min(low, y[i]);
        high = std::max(high, y[i]);
    }
    // The x mean is taken over all n samples and the y mean over the k numbers.
    const real mx = sx / n;
    const real my = sy / k;
    real sxx = 0;
    real sxy = 0;
    real syy = 0;
    for (std::size_t i = first; i <= last; ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        if (!std::isnan(y[i])) {
            sxy += (x[i] - mx) * (y[i] - my);
            syy += (y[i] - my) * (y[i] - my);
        }
    }
    auto near = [](double actual, real expected) {
        EXPECT_NEAR(actual, double(expected), 1e-9 * std::fabs(double(expected)));
    };
    EXPECT_EQ(stats.first, first);
    EXPECT_EQ(stats.last, last);
    EXPECT_EQ(stats.count, std::size_t(n));
    EXPECT_EQ(stats.numbers, std::size_t(k));
    near(stats.mean, my);
    // The sample standard deviation divides by k − 1.
    near(stats.std_dev, std::sqrt(syy / (k - 1)));
    near(stats.rms, std::sqrt(squares / k));
    EXPECT_EQ(stats.min, low);
    EXPECT_EQ(stats.max, high);
    // Any NaN y makes the fit, intercept and slope error none, so nothing further is checked.
    if (!everyNumber) {
        EXPECT_TRUE(std::isnan(stats.fit.slope) && std::isnan(stats.fit.intercept) && std::isnan(stats.slope_error));
        return;
    }
    const real slope = sxy / sxx;
    near(stats.fit.slope, slope);
    near(stats.fit.intercept, my - slope * mx);
    real residuals = 0;
    for (std::size_t i = first; i <= last; ++i) {
        const real r = (y[i] - my) - slope * (x[i] - mx);
        residuals += r * r;
    }
    // This point is reached only when every y is a number, so n equals k here.
    near(stats.slope_error, std::sqrt(residuals / (n - 2) / sxx));
}

} // namespace

TEST(SpanStatistics, SpansThatTheOneWalkCannotSettleAreWalkedAgain)
{
    // 400 Hz in whole milliseconds, a noisy signal about an offset.
    std::mt19937 random(21);
    std::normal_distribution<double> noise(0.0, 1e-3);
    const std::size_t n = 20000;
    std::vector<double> x(n);
    std::vector<double> steady(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The timing is the same as in the earlier test: 400 Hz on average in whole milliseconds,
        // strictly increasing.
        x[i] = std::floor(18500.0 + 2.5 * double(i)) * 0.001;
        // The offset of 101325 is huge against noise of 1e-3, so any sums taken without care lose
        // digits.
        steady[i] = 101325.0 + 0.01 * x[i] + noise(random);
    }
    // A step far from the first sample against the spread after it: the sums about that sample
    // lose too many digits.
    std::vector<double> step = steady;
    step[0] = 0.0;
    std::vector<double> gaps = steady; // values that are not numbers
    // A NaN goes in every 997 samples from index 100, which is 20 values, and a 21st at index 0.
    for (std::size_t i = 100; i < n; i += 997)
        gaps[i] = NaN;
    gaps[0] = NaN; // nor the first

    struct Case
    {
        const char *what;
        // This refers to one of the three series above, all of which outlive the cases.
        const std::vector<double> &y;
        std::size_t first;
        std::size_t last;
        // walks is the number of passes over the span that the result reports.
        std::size_t walks;
    };
    const Case cases[] = {
        {"a steady signal", steady, 0, n - 1, 1},
        {"a step from the first sample", step, 0, n - 1, 2},
        {"values that are not numbers", gaps, 0, n - 1, 2},
        {"a span within the series", steady, 1234, 17001, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // x strictly increases, so inclusive bounds at x[first] and x[last] select exactly
        // first..last.
        const auto stats = span_statistics(x, c.y, x[c.first], x[c.last]);
        ASSERT_TRUE(stats);
        expect_brute_force(*stats, x, c.y, c.first, c.last);
        EXPECT_EQ(stats->walks, c.walks);
    }
}

TEST(SpanStatistics, ALongSpanIsWalkedInTwoPiecesAsInOne)
{
    // An odd count of samples from the middle of a series kept as the plot keeps it, (x, y) side
    // by side, stamped to the microsecond at 400 Hz, with a pause of two seconds just where the
    // second piece begins: the interval across the split is a gap.
    const std::size_t begin = 1001;
    // The span holds one sample more than SPAN_THREADED_FROM.
    const std::size_t count = SPAN_THREADED_FROM + 1;
    // 1001 samples before the span and 999 after it keep the span inside the series.
    const std::size_t n = begin + count + 999;
    // The split falls at the middle of the span.
    const std::size_t split = begin + count / 2;
    std::mt19937 random(22);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> x(n);
    std::vector<double> y(n);
    std::vector<double> pairs;
    pairs.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        // Every time from the split on is shifted by 2.0 s, so the interval across the split is
        // 2.0025 s. Rounding to the microsecond keeps the times as the plot stores them.
        x[i] = std::round((18.5 + 0.0025 * double(i) + (i >= split ? 2.0 : 0.0)) * 1e6) * 1e-6;
        y[i] = 9.81 + 0.002 * x[i] + noise(random);
        pairs.insert(pairs.end(), {x[i], y[i]});
    }
    const std::size_t last = begin + count - 1;
    const auto sideBySide = span_statistics(StridedValues(pairs.data(), n, 2), StridedValues(pairs.data() + 1, n, 2),
                                            x[begin], x[last]);
    const auto separate = span_statistics(x, y, x[begin], x[last]);
    // The strided pairs and the separate arrays must both match the brute force and report a
    // single walk.
    for (const auto &stats : {sideBySide, separate}) {
        ASSERT_TRUE(stats);
        expect_brute_force(*stats, x, y, begin, last);
        EXPECT_EQ(stats->walks, 1u);
        // The timing as one walk over the span's times gives it.
        const SampleTiming one = SampleTiming::of(StridedValues(x.data() + begin, count));
        EXPECT_EQ(stats->timing.interval_count, count - 1);
        // The interval across the split is the only gap.
        EXPECT_EQ(stats->timing.gap_count, 1u);
        EXPECT_EQ(stats->timing.median_interval, one.median_interval);
        EXPECT_NEAR(stats->timing.median_interval, 0.0025, 1e-9);
        EXPECT_NEAR(stats->timing.interval, one.interval, 1e-12);
        // The rate stays at 400 Hz, so the 2 s gap does not lower it, unlike a count of intervals
        // divided by the duration.
        EXPECT_NEAR(stats->timing.rate(), 400.0, 1e-6);
        EXPECT_NEAR(stats->timing.spread, one.spread, 1e-9);
        // The duration does include the gap.
        EXPECT_NEAR(stats->duration, x[last] - x[begin], 1e-12);
    }
}

// Times and values that are not finite or near the largest double: every walk ends, and each
// figure is either right or not a number (shown as none), never a wrong one.
TEST(SpanStatistics, TimesAndValuesBeyondADoubleEndWithRightFiguresOrNone)
{
    constexpr double INF = std::numeric_limits<double>::infinity();
    constexpr double MAX = std::numeric_limits<double>::max();
    struct Case
    {
        const char *what;
        std::vector<double> x;
        std::vector<double> y;
        std::size_t count;
        double mean;  // NaN: none
        double slope; // NaN: none
        bool timed;   // a usable sample timing
    };
    // The span is −infinity to infinity, so a NaN time is the only one left out ("a time that is
    // not a number": count 2). There, (0, 1) and (2, 3) give mean 2 and slope 1.
    const Case cases[] = {
        {"an infinite time", {0.0, INF}, {1.0, 2.0}, 2, 1.5, NaN, false},
        {"an infinite time after two", {0.0, 1.0, INF}, {1.0, 2.0, 3.0}, 3, 2.0, NaN, false},
        {"a time that is not a number", {0.0, NaN, 2.0}, {1.0, 2.0, 3.0}, 2, 2.0, 1.0, false},
        {"times from the lowest to the largest double", {-MAX, 0.0, MAX}, {1.0, 2.0, 3.0}, 3, 2.0, NaN, false},
        {"times whose squares are beyond a double", {0.0, 1e300, 2e300}, {1.0, 2.0, 3.0}, 3, 2.0, NaN, true},
        {"values from the lowest to the largest double", {0.0, 1.0, 2.0}, {MAX, -MAX, MAX}, 3, NaN, NaN, true},
        {"values whose squares are beyond a double", {0.0, 1.0, 2.0, 3.0}, {1e300, 2e300, 3e300, 4e300}, 4, 2.5e300,
         1e300, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto stats = span_statistics(c.x, c.y, -INF, INF);
        ASSERT_TRUE(stats);
        EXPECT_EQ(stats->count, c.count);
        // A NaN expectation demands none, and anything else must be right to 1e-12 relative.
        const auto same = [](double actual, double expected) {
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(actual)) << actual;
            } else {
                EXPECT_NEAR(actual, expected, 1e-12 * std::fabs(expected));
            }
        };
        same(stats->mean, c.mean);
        same(stats->fit.slope, c.slope);
        // The slope and intercept are none together.
        EXPECT_EQ(std::isnan(stats->fit.slope), std::isnan(stats->fit.intercept));
        // The spread, RMS and slope error may be none, but never infinite.
        for (double figure : {stats->std_dev, stats->rms, stats->slope_error})
            EXPECT_TRUE(std::isnan(figure) || std::isfinite(figure)) << figure;
        EXPECT_EQ(stats->timing.usable(), c.timed);
        // The rate is finite exactly when the timing is usable.
        EXPECT_EQ(std::isfinite(stats->timing.rate()), c.timed);
    }
}
