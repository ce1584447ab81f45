#pragma once

#include "CalibrationSamples.h"

#include <Eigen/Dense>

// The magnetometer calibration: the hard-iron bias (the centre of the ellipsoid fitted to the
// samples) and the soft-iron matrix (its shape), so that soft_iron · (raw − centre) lies on a sphere.
struct EllipsoidFit
{
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    Eigen::Matrix3d soft_iron = Eigen::Matrix3d::Identity();
};

// Fits an ellipsoid to the samples (n × 3):
// 1. rows holding NaN in any value are dropped; infinite values are kept;
// 2. D (n × 9) = [x²+y²−2z², x²+z²−2y², 2xy, 2xz, 2yz, 2x, 2y, 2z, 1], d = x²+y²+z²;
// 3. u = (DᵀD)⁻¹ (Dᵀd), the inverse explicit (lu_inverse);
// 4. q0 = u0+u1−1, q1 = u0−2u1−1, q2 = u1−2u0−1, q3..q8 = u2..u7;
//    A = [[q0,q3,q4],[q3,q1,q5],[q4,q5,q2]], w = (q6,q7,q8);
// 5. centre = (−A)⁻¹ w;
// 6. eigen decomposition of −A (its cross terms keep their signs): eigenvalues λ, eigenvectors
//    the columns of V; soft_iron = V diag(√λ) V⁻¹, the positive square root of −A. Since the
//    trace of −A is 3, the squares of the soft-iron eigenvalues add up to 3.
// Throws CalibrationError: SINGULAR_MATRIX_TEXT when DᵀD, −A or V is singular (all-zero samples,
// fewer than nine usable rows, samples on a plane ...), EIGEN_NOT_CONVERGED_TEXT when the eigen
// decomposition does not converge (also when −A holds a non-finite entry, as infinite samples
// give), NOT_POSITIVE_EIGENVALUE_TEXT naming the first eigenvalue that is not positive (the
// samples do not lie on an ellipsoid).
EllipsoidFit ellipsoidal_calibration(const RotationSamples &samples);
