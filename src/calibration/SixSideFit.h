#pragma once

#include "CalibrationSamples.h"

#include <Eigen/Dense>

// The six-side accelerometer calibration: the bias and the 3 × 3 correction matrix C, so that
// C · (raw − bias) reads the ideal direction of each orientation.
struct SixSideFit
{
    Eigen::Vector3d bias = Eigen::Vector3d::Zero();
    Eigen::Matrix3d correction = Eigen::Matrix3d::Identity();
};

// Fits the samples of the six static orientations (ORIENTATION_NAMES order).
// 1. M[o][a]: mean of the samples of orientation o on axis a.
// 2. bias: the middle of the two opposite means of each axis (X up/X down on x, Y up/Y down on y,
//    Z down/Z up on z).
// 3. R = M − bias; X solves ideal · X = R in the least-squares sense, X = ½ idealᵀ R.
// 4. correction = X⁻¹ (lu_inverse).
// Throws CalibrationError: LEAST_SQUARES_FAILED_TEXT when a mean (so R) is not finite — a NaN or
// infinite sample anywhere, or an orientation without samples, does that — and
// SINGULAR_MATRIX_TEXT when X is singular (for example every orientation reads the same vector).
SixSideFit six_side_calibration(const OrientationSamples &samples);
