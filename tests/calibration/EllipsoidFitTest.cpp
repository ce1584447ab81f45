#include "calibration/CalibrationError.h"
#include "calibration/EllipsoidFit.h"

#include "calibration/CalibrationSampleMaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

using namespace calibration_test;

namespace {

// The positive square root of a symmetric positive definite matrix, by Eigen's own solver.
Eigen::Matrix3d sqrtm(const Eigen::Matrix3d &m)
{
    return Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(m).operatorSqrt();
}

} // namespace

TEST(EllipsoidFit, SphereGivesItsCentreAndTheIdentity)
{
    struct Case
    {
        double radius;
        Eigen::Vector3d centre;
    };
    const Case cases[] = {
        {1.0, Eigen::Vector3d::Zero()},
        {0.35, Eigen::Vector3d(0.1, -0.2, 0.05)},
        {450.0, Eigen::Vector3d(120.0, -80.0, 35.0)},
        {5000.0, Eigen::Vector3d(-900.0, 40.0, 2500.0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius);
        const EllipsoidFit fit = ellipsoidal_calibration(sphere(c.radius, c.centre));
        EXPECT_LT((fit.centre - c.centre).norm(), 1e-8 * c.radius) << fit.centre.transpose();
        EXPECT_LT((fit.soft_iron - Eigen::Matrix3d::Identity()).norm(), 1e-8) << fit.soft_iron;
    }
}

TEST(EllipsoidFit, AxisAlignedEllipsoidGivesADiagonalMatrixWithSquaresAddingToThree)
{
    struct Case
    {
        Eigen::Vector3d semiAxes;
        Eigen::Vector3d centre;
    };
    const Case cases[] = {
        {Eigen::Vector3d(1.0, 2.0, 3.0), Eigen::Vector3d::Zero()},
        {Eigen::Vector3d(480.0, 520.0, 410.0), Eigen::Vector3d(-35.0, 60.0, 12.5)},
        {Eigen::Vector3d(0.4, 0.4, 0.6), Eigen::Vector3d(0.02, 0.0, -0.03)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "semi-axes " << c.semiAxes.transpose());
        const Eigen::Matrix3d shape = c.semiAxes.cwiseInverse().asDiagonal();
        const EllipsoidFit fit = ellipsoidal_calibration(distortedSphere(shape, c.centre));
        EXPECT_LT((fit.centre - c.centre).norm(), 1e-8 * c.semiAxes.maxCoeff()) << fit.centre.transpose();

        const Eigen::Matrix3d s = fit.soft_iron;
        EXPECT_LT((s - Eigen::Matrix3d(s.diagonal().asDiagonal())).norm(), 1e-8) << s;
        EXPECT_NEAR(s.diagonal().squaredNorm(), 3.0, 1e-8);
        // Proportional to 1/r: s_i · r_i is the same on every axis.
        const Eigen::Vector3d products = s.diagonal().cwiseProduct(c.semiAxes);
        EXPECT_NEAR(products.x(), products.y(), 1e-8 * products.x());
        EXPECT_NEAR(products.x(), products.z(), 1e-8 * products.x());
    }
}

TEST(EllipsoidFit, TiltedEllipsoidGivesTheRootOfItsShapeWithTheSignsOfItsCrossTerms)
{
    // Samples p with (p − c)ᵀ Q (p − c) = 1. The fitted A is −Q scaled to the trace −3, so the fit
    // must give S = sqrt((3 / trace Q) · Q), computed here by Eigen's own solver, whatever the signs
    // of the cross terms; S then maps every sample onto the sphere of radius sqrt(3 / trace Q).
    struct Case
    {
        const char *what;
        Eigen::Matrix3d q;
        Eigen::Vector3d centre;
    };
    // A rotation about a skewed axis, for a realistic soft-iron shape.
    const Eigen::Matrix3d rotation = Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 0.5).normalized()).toRotationMatrix();
    const Eigen::Matrix3d rotatedShape = rotation * Eigen::Vector3d(1 / 300.0, 1 / 450.0, 1 / 380.0).asDiagonal()
                                         * rotation.transpose();
    // A soft iron M that reads M · (earth field) + hard iron, |earth field| = 450 mG: Q = (M⁻¹)ᵀ M⁻¹ / 450².
    const Eigen::Matrix3d softIron = mat({1.04, 0.02, 0.0, 0.02, 0.97, 0.01, 0.0, 0.01, 1.00});
    const Eigen::Matrix3d softInverse = softIron.inverse() / 450.0;
    const Case cases[] = {
        {"positive cross terms", mat({1.0, 0.2, 0.1, 0.2, 1.5, 0.05, 0.1, 0.05, 0.8}), Eigen::Vector3d(0.3, -0.1, 0.2)},
        {"negative cross terms", mat({1.0, -0.2, -0.1, -0.2, 1.5, -0.05, -0.1, -0.05, 0.8}),
         Eigen::Vector3d(-0.4, 0.0, 0.25)},
        {"mixed signs", mat({1.0, -0.2, 0.1, -0.2, 1.5, -0.05, 0.1, -0.05, 0.8}), Eigen::Vector3d(-0.4, 0.0, 0.25)},
        {"rotated magnetometer-sized ellipsoid", rotatedShape * rotatedShape, Eigen::Vector3d(150.0, -220.0, 40.0)},
        {"soft iron with positive couplings", softInverse.transpose() * softInverse, Eigen::Vector3d(18.0, -12.0, 9.0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const double scale = 3.0 / c.q.trace();
        const Eigen::Matrix3d expected = sqrtm(scale * c.q);
        const RotationSamples points = distortedSphere(sqrtm(c.q), c.centre);

        const EllipsoidFit fit = ellipsoidal_calibration(points);
        const double size = 1.0 / std::sqrt(c.q.diagonal().minCoeff());
        EXPECT_LT((fit.centre - c.centre).norm(), 1e-7 * size) << fit.centre.transpose();
        EXPECT_TRUE(fit.soft_iron.isApprox(expected, 1e-7)) << fit.soft_iron << "\nexpected\n" << expected;
        EXPECT_TRUE(fit.soft_iron.isApprox(fit.soft_iron.transpose(), 1e-12));
        // Each cross term has the sign of the shape's own.
        for (const auto &[r, k] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
            if (std::abs(expected(r, k)) > 1e-6) {
                EXPECT_EQ(std::signbit(fit.soft_iron(r, k)), std::signbit(expected(r, k))) << r << k;
            }
        }
        for (Eigen::Index i = 0; i < points.rows(); ++i) {
            const Eigen::Vector3d p = points.row(i).transpose();
            EXPECT_NEAR((fit.soft_iron * (p - fit.centre)).norm(), std::sqrt(scale), 1e-7);
        }
    }
    // The soft iron's correction: its inverse, with negative cross terms where its own are positive.
    const Eigen::Matrix3d correction =
        ellipsoidal_calibration(distortedSphere(softInverse, Eigen::Vector3d(18.0, -12.0, 9.0))).soft_iron;
    EXPECT_LT(correction(0, 1), -0.015);
    EXPECT_LT(correction(1, 2), -0.005);
}

TEST(EllipsoidFit, DropsRowsHoldingNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RotationSamples clean = sphere(500.0, Eigen::Vector3d(10.0, 20.0, -30.0), 290);
    RotationSamples withGaps(300, 3);
    withGaps.topRows(290) = clean;
    withGaps.bottomRows(10).setConstant(nan);
    withGaps.row(295) << 1e9, 1e9, nan; // one NaN is enough to drop a row
    withGaps.row(296) << nan, 0.0, 0.0;

    const EllipsoidFit a = ellipsoidal_calibration(clean);
    const EllipsoidFit b = ellipsoidal_calibration(withGaps);
    EXPECT_EQ(a.centre, b.centre);
    EXPECT_EQ(a.soft_iron, b.soft_iron);
}

TEST(EllipsoidFit, FailsWithTheNumericalReason)
{
    const double inf = std::numeric_limits<double>::infinity();
    RotationSamples onPlane = sphere(1.0, Eigen::Vector3d::Zero());
    onPlane.col(2).setZero();
    RotationSamples withInfinity = sphere(400.0, Eigen::Vector3d(5, 5, 5));
    withInfinity(7, 1) = inf;
    struct Case
    {
        const char *what;
        RotationSamples samples;
        const char *error;
    };
    const Case cases[] = {
        {"all zero", RotationSamples::Zero(300, 3), "Singular matrix"},
        {"nothing sampled", empty_rotation_samples(300), "Singular matrix"},
        {"no rows", RotationSamples(0, 3), "Singular matrix"},
        {"samples in one plane", onPlane, "Singular matrix"},
        {"an infinite reading", withInfinity, "Eigenvalues did not converge"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fitErrorText(ellipsoidal_calibration, c.samples), c.error) << c.what;
}

TEST(EllipsoidFit, EigenvalueThatIsNotPositiveIsNamed)
{
    // A hyperboloid (x, y) coupled so strongly that −A has the eigenvalue −2.
    const Eigen::Matrix3d q = mat({1, 3, 0, 3, 1, 0, 0, 0, 1});
    const Eigen::MatrixX3d u = unitDirections(600);
    RotationSamples points(0, 3);
    for (Eigen::Index i = 0; i < u.rows(); ++i) {
        const Eigen::Vector3d d = u.row(i).transpose();
        const double form = d.dot(q * d);
        if (form > 0.05) {
            points.conservativeResize(points.rows() + 1, 3);
            points.row(points.rows() - 1) = (d / std::sqrt(form)).transpose();
        }
    }
    ASSERT_GT(points.rows(), 100);

    const QString text = fitErrorText(ellipsoidal_calibration, points);
    const QString prefix = QStringLiteral("Eigenvalue not positive: ");
    ASSERT_TRUE(text.startsWith(prefix)) << text.toStdString();
    bool ok = false;
    const double value = text.mid(prefix.size()).toDouble(&ok);
    EXPECT_TRUE(ok) << text.toStdString();
    EXPECT_NEAR(value, -2.0, 1e-6);
}
