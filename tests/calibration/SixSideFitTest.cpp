/*
 * Tests the six-side accelerometer fit, the gyroscope bias and the six-entry symmetric form. Each
 * fit case makes orientation samples from a known distortion and offset with accelerometerSamples.
 * It then runs six_side_calibration on them and compares the fitted bias and correction with
 * values worked out by hand. Failure cases compare the error text returned through fitErrorText.
 * The gyroscope bias is checked as a plain mean over every row of every orientation. The last test
 * round-trips a matrix through the six stored entries.
 */
#include "calibration/CalibrationError.h"
#include "calibration/CalibrationMath.h"
#include "calibration/SixSideFit.h"

#include "calibration/CalibrationSampleMaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace calibration_test;

namespace {

// Turns orientation index o into its ideal reading; o must lie in [0, ORIENTATION_COUNT) because
// it indexes IDEAL_ORIENTATIONS directly.
Eigen::Vector3d idealOf(int o)
{
    return {IDEAL_ORIENTATIONS[size_t(o)][0], IDEAL_ORIENTATIONS[size_t(o)][1], IDEAL_ORIENTATIONS[size_t(o)][2]};
}

} // namespace

TEST(SixSideFit, RecoversBiasAndCorrection)
{
    struct Case
    {
        const char *what;
        Eigen::Matrix3d distortion; // reading = distortion · ideal + offset
        Eigen::Vector3d offset;
        Eigen::Vector3d bias;
        Eigen::Matrix3d correction;
    };
    // The expected bias is always the offset. For a diagonal distortion the correction is the
    // reciprocal of each gain, e.g. gains (0.5, 2, 4) give (2, 0.5, 0.25).
    const Case cases[] = {
        {"perfect sensor", Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero(),
         Eigen::Matrix3d::Identity()},
        {"per-axis gains and offsets", Eigen::Vector3d(1.02, 0.97, 1.1).asDiagonal(), Eigen::Vector3d(0.05, -0.03, 0.2),
         Eigen::Vector3d(0.05, -0.03, 0.2), Eigen::Vector3d(1 / 1.02, 1 / 0.97, 1 / 1.1).asDiagonal()},
        {"200-G sensor, coarse gains", Eigen::Vector3d(0.5, 2.0, 4.0).asDiagonal(), Eigen::Vector3d(-1.5, 3, 0),
         Eigen::Vector3d(-1.5, 3, 0), Eigen::Vector3d(2.0, 0.5, 0.25).asDiagonal()},
        // X = distortionᵀ, so the correction is (distortionᵀ)⁻¹, here the inverse of a symmetric matrix.
        {"symmetric misalignment", mat({1.0, 0.02, -0.01, 0.02, 0.99, 0.03, -0.01, 0.03, 1.01}),
         Eigen::Vector3d(0.01, 0.02, -0.04), Eigen::Vector3d(0.01, 0.02, -0.04),
         mat({1.0, 0.02, -0.01, 0.02, 0.99, 0.03, -0.01, 0.03, 1.01}).inverse()},
        {"non-symmetric misalignment", mat({1.0, 0.05, 0.0, -0.02, 1.0, 0.04, 0.03, 0.0, 0.98}),
         Eigen::Vector3d(0, 0, 0.1), Eigen::Vector3d(0, 0, 0.1),
         mat({1.0, 0.05, 0.0, -0.02, 1.0, 0.04, 0.03, 0.0, 0.98}).transpose().inverse()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const OrientationSamples samples = accelerometerSamples(c.distortion, c.offset);
        const SixSideFit fit = six_side_calibration(samples);
        // The tolerance of 1e-12 leaves room only for rounding, so the fit must recover these
        // values exactly for these inputs.
        EXPECT_LT((fit.bias - c.bias).norm(), 1e-12) << fit.bias.transpose();
        EXPECT_TRUE(fit.correction.isApprox(c.correction, 1e-12)) << fit.correction;
    }
}

TEST(SixSideFit, SymmetricCorrectionMapsEveryOrientationToItsIdealReading)
{
    const Eigen::Matrix3d distortion = mat({1.03, -0.02, 0.01, -0.02, 0.96, 0.015, 0.01, 0.015, 1.05});
    const Eigen::Vector3d offset(0.04, -0.06, 0.02);
    const SixSideFit fit = six_side_calibration(accelerometerSamples(distortion, offset, 50, 0));
    // The device rebuilds the matrix from its six entries, as a symmetric matrix.
    const Eigen::Matrix3d device = matrix_from_six_entries(six_entry_form(fit.correction));
    // Each raw reading is rebuilt from the distortion and corrected with the device's form of the
    // matrix. This passes only if the fitted correction is symmetric, since the six-entry form
    // keeps just the upper triangle.
    for (int o = 0; o < ORIENTATION_COUNT; ++o) {
        const Eigen::Vector3d raw = distortion * idealOf(o) + offset;
        EXPECT_LT((device * (raw - fit.bias) - idealOf(o)).norm(), 1e-12) << ORIENTATION_NAMES[size_t(o)];
    }
}

TEST(SixSideFit, FailsWithTheNumericalReason)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char *what;
        OrientationSamples samples;
        const char *error;
    };
    OrientationSamples withNaN = accelerometerSamples(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero());
    withNaN[YDown](17, 2) = nan;
    OrientationSamples withInf = accelerometerSamples(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero());
    withInf[ZUp](0, 0) = inf;
    OrientationSamples notTaken = empty_orientation_samples(50);
    OrientationSamples noRows = accelerometerSamples(Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero());
    noRows[XUp].resize(0, 3);
    OrientationSamples flatZ = accelerometerSamples(Eigen::Vector3d(1, 1, 0).asDiagonal(), Eigen::Vector3d(0, 0, 1));
    // The first three cases have readings that never span all three axes. In flatZ the z gain is 0
    // and the offset is 1, so z reads 1 in every orientation. The last four put a value that is
    // not finite into some orientation's mean. This includes an orientation with zero rows, whose
    // mean the test expects to count as not finite.
    const Case cases[] = {
        {"the same vector in every orientation", constantSamples(Eigen::Vector3d(0.1, -0.2, 1.0)), "Singular matrix"},
        {"all zero", constantSamples(Eigen::Vector3d::Zero()), "Singular matrix"},
        {"an axis that never changes", flatZ, "Singular matrix"},
        {"one NaN sample", withNaN, "Linear least squares failed: a sample mean is not finite"},
        {"one infinite sample", withInf, "Linear least squares failed: a sample mean is not finite"},
        {"no sample taken", notTaken, "Linear least squares failed: a sample mean is not finite"},
        {"an orientation without rows", noRows, "Linear least squares failed: a sample mean is not finite"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fitErrorText(six_side_calibration, c.samples), c.error) << c.what;
}

TEST(GyroBias, IsTheMeanOfAllStaticSamples)
{
    OrientationSamples samples;
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    for (int o = 0; o < ORIENTATION_COUNT; ++o) {
        samples[size_t(o)].resize(50, 3);
        for (int j = 0; j < 50; ++j) {
            // Differs by orientation and sample; the orientation does not matter to the bias.
            const Eigen::Vector3d row(0.5 + o * 0.1 + j * 0.001, -1.25 + (j % 3), 3.0 * o - j * 0.02);
            samples[size_t(o)].row(j) = row.transpose();
            sum += row;
        }
    }
    // The divisor 300 is the six orientations times 50 rows each.
    EXPECT_LT((gyro_bias(samples) - sum / 300).norm(), 1e-12);

    // Reordering the orientations changes nothing.
    std::swap(samples[XUp], samples[ZUp]);
    EXPECT_LT((gyro_bias(samples) - sum / 300).norm(), 1e-12);

    // A NaN sample makes that axis's bias NaN; the other axes keep their means.
    samples[YDown](3, 1) = std::numeric_limits<double>::quiet_NaN();
    const Eigen::Vector3d bias = gyro_bias(samples);
    EXPECT_NEAR(bias.x(), sum.x() / 300, 1e-12);
    EXPECT_TRUE(std::isnan(bias.y()));
    EXPECT_NEAR(bias.z(), sum.z() / 300, 1e-12);
}

TEST(GyroBias, OfNoSamplesIsAnError)
{
    OrientationSamples none;
    for (Eigen::MatrixX3d &block : none)
        block.resize(0, 3);
    EXPECT_EQ(fitErrorText(gyro_bias, none), QStringLiteral("No samples"));
    // One orientation without samples is no failure: the mean is over all samples taken.
    OrientationSamples some = none;
    // Only ZUp has rows, two of them at 0.5, so the mean over all samples taken is 0.5.
    some[ZUp] = Eigen::MatrixX3d::Constant(2, 3, 0.5);
    EXPECT_EQ(gyro_bias(some), Eigen::Vector3d::Constant(0.5));
}

TEST(SixEntryForm, IsTheUpperTriangleRowByRow)
{
    const Eigen::Matrix3d m = mat({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The upper triangle read row by row is (0,0), (0,1), (0,2), (1,1), (1,2), (2,2). Rebuilding
    // mirrors it across the diagonal, so the 4, 7 and 8 below the diagonal come back as 2, 3 and
    // 6.
    const std::array<double, 6> expected = {1, 2, 3, 5, 6, 9};
    EXPECT_EQ(six_entry_form(m), expected);
    EXPECT_EQ(matrix_from_six_entries(expected), mat({1, 2, 3, 2, 5, 6, 3, 6, 9}));
}
