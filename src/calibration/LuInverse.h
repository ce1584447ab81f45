#pragma once

#include <Eigen/Dense>

// The inverse of a square matrix, from its LU factorisation with partial pivoting: in each column
// the row of largest magnitude (the first of equals) becomes the pivot row. A pivot that is exactly
// zero means the matrix is singular and throws CalibrationError(SINGULAR_MATRIX_TEXT). There is no
// tolerance: a nearly singular matrix is inverted without complaint, however large the result.
// Non-finite entries are not checked; they make the result non-finite.
Eigen::MatrixXd lu_inverse(const Eigen::MatrixXd &matrix);
