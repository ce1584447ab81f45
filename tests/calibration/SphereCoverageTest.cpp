#include "calibration/CoverageTracker.h"
#include "calibration/SphereCoverage.h"

#include "calibration/CalibrationSampleMaker.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

using namespace calibration_test;

TEST(SphereCoverage, CellsOfDirections)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        Eigen::Vector3d direction;
        int cell;
    };
    const Case cases[] = {
        {{0, 0, 1}, 90},            // top band, first sector
        {{0, 0, -5}, 0},            // bottom band; the length does not matter
        {{1, 0, 0}, 50},            // just above the equator, at +x
        {{-1, 0, 0.01}, 55},        // the opposite sector
        {{0, 1, 0}, 52},            // 90° is in the third sector (72° to 108°)
        {{1, -1e-9, -0.01}, 49},    // just below +x going round: the last sector of the band below
        {{0, 0, 0}, -1},
        {{nan, 0, 1}, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SphereCoverage::cell_of(c.direction), c.cell) << c.direction.transpose();
}

TEST(SphereCoverage, CellsHaveEqualAreas)
{
    // Uniformly random directions fall into every cell alike.
    std::mt19937 random(3);
    std::normal_distribution<double> normal;
    std::array<int, SphereCoverage::CELL_COUNT> counts{};
    const int n = 200000;
    for (int i = 0; i < n; ++i)
        ++counts[size_t(SphereCoverage::cell_of({normal(random), normal(random), normal(random)}))];
    const double expected = double(n) / SphereCoverage::CELL_COUNT;
    for (int cell = 0; cell < SphereCoverage::CELL_COUNT; ++cell)
        EXPECT_NEAR(counts[size_t(cell)], expected, 5 * std::sqrt(expected)) << "cell " << cell;
}

TEST(SphereCoverage, SamplesSeenFromTheirCentre)
{
    const Eigen::Vector3d centre(120, -80, 35);
    EXPECT_EQ(SphereCoverage::of(sphere(450, centre, 3000), centre).covered(), 100);
    // Seen from far away, the whole sphere is a few cells.
    EXPECT_LE(SphereCoverage::of(sphere(450, centre, 3000), Eigen::Vector3d(5000, 0, 0)).covered(), 4);

    // A circle about z through the centre: the directions keep to the band just above the equator.
    RotationSamples circle(360, 3);
    for (int i = 0; i < 360; ++i)
        circle.row(i) = (centre + 450 * Eigen::Vector3d(std::cos(i * 0.0175), std::sin(i * 0.0175), 0)).transpose();
    const SphereCoverage ring = SphereCoverage::of(circle, centre);
    EXPECT_EQ(ring.covered(), 10);
    EXPECT_TRUE(ring.covers(50) && ring.covers(59));
    EXPECT_FALSE(ring.covers(49));
}

TEST(CoverageTracker, CountsAsItGoesAndEndsWithTheFittedCentre)
{
    const Eigen::Vector3d centre(18, -12, 9);
    const RotationSamples samples = sphere(450, centre, 1000);
    CoverageTracker tracker;
    int previous = 0;
    for (Eigen::Index n = 1; n <= samples.rows(); ++n) {
        tracker.sample_added(samples, n);
        if (n % CoverageTracker::REFIT_INTERVAL == 0) {
            // At every refit the count is the one seen from the centre of the samples so far.
            const RotationSamples taken = samples.topRows(n);
            ASSERT_EQ(tracker.covered(), SphereCoverage::of(taken, coverage_centre(taken)).covered()) << n;
        }
        previous = tracker.covered();
    }
    tracker.finish(samples, samples.rows());
    EXPECT_EQ(tracker.covered(), SphereCoverage::of(samples, centre).covered());
    EXPECT_EQ(previous, tracker.covered());

    tracker.clear();
    EXPECT_EQ(tracker.covered(), 0);
}

TEST(CoverageTracker, CentreIsTheFittedOneOrTheMeanWhenNoEllipsoidFits)
{
    const Eigen::Vector3d centre(18, -12, 9);
    EXPECT_LT((coverage_centre(sphere(450, centre)) - centre).norm(), 1e-6);
    RotationSamples few(3, 3);
    few << 1, 2, 3, 3, 2, 1, 2, 2, 2;
    EXPECT_EQ(coverage_centre(few), Eigen::Vector3d(2, 2, 2));
    EXPECT_EQ(coverage_centre(empty_rotation_samples(5)), Eigen::Vector3d::Zero());
}
