/*
 * Fits the six-side accelerometer calibration. It averages each orientation's samples and takes
 * the bias as the midpoint of each axis's two opposite means. It then solves the correction
 * against the ideal directions by least squares, using the closed form that the ideal matrix's
 * orthogonal columns allow, and inverts it.
 */
#include "SixSideFit.h"

#include "CalibrationError.h"
#include "LuInverse.h"

namespace {

// Copies IDEAL_ORIENTATIONS into a 6 × 3 matrix, one row per orientation, so it can be transposed
// and multiplied with the residual means.
Eigen::Matrix<double, ORIENTATION_COUNT, 3> idealMatrix()
{
    Eigen::Matrix<double, ORIENTATION_COUNT, 3> ideal;
    for (int o = 0; o < ORIENTATION_COUNT; ++o)
        for (int a = 0; a < 3; ++a)
            ideal(o, a) = IDEAL_ORIENTATIONS[size_t(o)][size_t(a)];
    return ideal;
}

} // namespace

SixSideFit six_side_calibration(const OrientationSamples &samples)
{
    Eigen::Matrix<double, ORIENTATION_COUNT, 3> means;
    for (int o = 0; o < ORIENTATION_COUNT; ++o) {
        const Eigen::MatrixX3d &block = samples[size_t(o)];
        // An orientation without samples divides a zero sum by zero rows, giving a NaN mean that
        // the finiteness test below turns into a CalibrationError.
        means.row(o) = block.colwise().sum() / double(block.rows());
    }

    SixSideFit fit;
    // For example, X up reading 1.02 on x and X down reading −0.98 give a bias x of 0.02.
    fit.bias = Eigen::Vector3d((means(XUp, 0) + means(XDown, 0)) / 2,
                               (means(YUp, 1) + means(YDown, 1)) / 2,
                               (means(ZDown, 2) + means(ZUp, 2)) / 2);

    const Eigen::Matrix<double, ORIENTATION_COUNT, 3> residual = means.rowwise() - fit.bias.transpose();
    if (!residual.allFinite())
        throw CalibrationError(QString::fromLatin1(LEAST_SQUARES_FAILED_TEXT));

    // The ideal matrix has orthogonal columns of squared length 2: its least-squares solution.
    const Eigen::Matrix3d x = 0.5 * (idealMatrix().transpose() * residual);
    fit.correction = lu_inverse(x);
    return fit;
}
