/*
 * Fits an ellipsoid to magnetometer samples by linear least squares and derives the hard-iron
 * centre and soft-iron matrix from the fitted quadric. Every inversion goes through lu_inverse, so
 * a singular system surfaces as CalibrationError rather than a silent result.
 */
#include "EllipsoidFit.h"

#include "CalibrationError.h"
#include "LuInverse.h"
#include "common/Number.h"

#include <cmath>

EllipsoidFit ellipsoidal_calibration(const RotationSamples &samples)
{
    // 1. Rows without NaN.
    Eigen::Index n = 0;
    for (Eigen::Index i = 0; i < samples.rows(); ++i)
        n += samples.row(i).hasNaN() ? 0 : 1;
    // The sizes are known from the first pass, so each vector is filled once with exactly n usable
    // rows.
    Eigen::VectorXd x(n), y(n), z(n);
    for (Eigen::Index i = 0, r = 0; i < samples.rows(); ++i) {
        if (samples.row(i).hasNaN())
            continue;
        x(r) = samples(i, 0);
        y(r) = samples(i, 1);
        z(r) = samples(i, 2);
        ++r;
    }

    // 2. Design matrix and target.
    const Eigen::ArrayXd xx = x.array().square(), yy = y.array().square(), zz = z.array().square();
    Eigen::MatrixXd design(n, 9);
    design.col(0) = (xx + yy - 2 * zz).matrix();
    design.col(1) = (xx + zz - 2 * yy).matrix();
    design.col(2) = (2 * x.array() * y.array()).matrix();
    design.col(3) = (2 * x.array() * z.array()).matrix();
    design.col(4) = (2 * y.array() * z.array()).matrix();
    design.col(5) = 2 * x;
    design.col(6) = 2 * y;
    design.col(7) = 2 * z;
    design.col(8).setOnes();
    const Eigen::VectorXd target = (xx + yy + zz).matrix();

    // 3. Normal equations through the explicit inverse.
    const Eigen::MatrixXd normal = design.transpose() * design;
    // DᵀD is 9 × 9, so fewer than nine usable rows leaves it singular, and lu_inverse throws.
    const Eigen::VectorXd u = lu_inverse(normal) * (design.transpose() * target);

    // 4. Quadric: pᵀ A p + 2 wᵀ p + constant = 0.
    const double q0 = u(0) + u(1) - 1;
    const double q1 = u(0) - 2 * u(1) - 1;
    const double q2 = u(1) - 2 * u(0) - 1;
    Eigen::Matrix3d a;
    a << q0, u(2), u(3),
         u(2), q1, u(4),
         u(3), u(4), q2;
    const Eigen::Vector3d w(u(5), u(6), u(7));

    EllipsoidFit fit;
    // 5. Centre.
    fit.centre = lu_inverse(-a) * w;

    // 6. Shape: −A, positive definite for an ellipsoid, with the signs of its cross terms.
    const Eigen::Matrix3d shape = -a;
    // Infinite samples lead to non-finite entries here; they are reported as non-convergence
    // before the solver sees them.
    if (!shape.allFinite())
        throw CalibrationError(QString::fromLatin1(EIGEN_NOT_CONVERGED_TEXT));
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen(shape, Eigen::ComputeEigenvectors);
    if (eigen.info() != Eigen::Success)
        throw CalibrationError(QString::fromLatin1(EIGEN_NOT_CONVERGED_TEXT));
    const Eigen::Vector3d lambda = eigen.eigenvalues();
    for (int i = 0; i < 3; ++i) {
        // Written as !(λ > 0) so that a NaN eigenvalue is also rejected.
        if (!(lambda(i) > 0))
            throw CalibrationError(QString::fromLatin1(NOT_POSITIVE_EIGENVALUE_TEXT).arg(shortest_text(lambda(i))));
    }
    const Eigen::Matrix3d v = eigen.eigenvectors();
    // The square of V diag(√λ) V⁻¹ is V diag(λ) V⁻¹ = −A, so soft_iron is a square root of the
    // shape matrix.
    fit.soft_iron = v * lambda.cwiseSqrt().asDiagonal() * Eigen::Matrix3d(lu_inverse(v));
    return fit;
}
