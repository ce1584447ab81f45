/*
 * Inverts a square matrix by Doolittle LU factorisation with partial pivoting. L and U share one
 * working copy, and rowOf records the row swaps. Each column of the identity is then permuted,
 * solved forward through L and backward through U, and written as one column of the inverse.
 */
#include "LuInverse.h"

#include "CalibrationError.h"

#include <cmath>
#include <numeric>
#include <vector>

Eigen::MatrixXd lu_inverse(const Eigen::MatrixXd &matrix)
{
    // This is the only text not taken from CalibrationError.h.
    if (matrix.rows() != matrix.cols())
        throw CalibrationError(QStringLiteral("Matrix is not square"));

    const Eigen::Index n = matrix.rows();
    Eigen::MatrixXd lu = matrix;
    std::vector<Eigen::Index> rowOf(static_cast<size_t>(n)); // rowOf[k]: original row now at position k
    std::iota(rowOf.begin(), rowOf.end(), Eigen::Index(0));

    // Doolittle elimination: L (unit diagonal) below, U on and above the diagonal.
    for (Eigen::Index k = 0; k < n; ++k) {
        Eigen::Index pivotRow = k;
        // The comparison is strict, so among equal magnitudes the first row stays the pivot.
        double largest = std::abs(lu(k, k));
        for (Eigen::Index i = k + 1; i < n; ++i) {
            const double magnitude = std::abs(lu(i, k));
            if (magnitude > largest) {
                largest = magnitude;
                pivotRow = i;
            }
        }
        // The pivot is the largest magnitude in the column, so a zero here means every remaining
        // entry of column k is zero.
        if (lu(pivotRow, k) == 0.0)
            throw CalibrationError(QString::fromLatin1(SINGULAR_MATRIX_TEXT));
        if (pivotRow != k) {
            lu.row(k).swap(lu.row(pivotRow));
            std::swap(rowOf[size_t(k)], rowOf[size_t(pivotRow)]);
        }
        const double pivot = lu(k, k);
        for (Eigen::Index i = k + 1; i < n; ++i) {
            const double factor = lu(i, k) / pivot;
            // The multiplier replaces the eliminated entry, so the strict lower triangle ends up
            // holding L.
            lu(i, k) = factor;
            for (Eigen::Index j = k + 1; j < n; ++j)
                lu(i, j) -= factor * lu(k, j);
        }
    }

    // Solve L U x = P e_c for every column c of the identity.
    Eigen::MatrixXd inverse(n, n);
    Eigen::VectorXd y(n);
    for (Eigen::Index c = 0; c < n; ++c) {
        for (Eigen::Index i = 0; i < n; ++i) {
            // The permuted identity column: position i gets 1 when its original row is c. If rows
            // 0 and 1 were swapped, rowOf starts [1, 0], and for c = 0 the 1 sits at position 1.
            double sum = rowOf[size_t(i)] == c ? 1.0 : 0.0;
            for (Eigen::Index j = 0; j < i; ++j)
                sum -= lu(i, j) * y(j);
            y(i) = sum;
        }
        // Back substitution writes straight into column c; lu(i, i) is never zero because of the
        // pivot check.
        for (Eigen::Index i = n - 1; i >= 0; --i) {
            double sum = y(i);
            for (Eigen::Index j = i + 1; j < n; ++j)
                sum -= lu(i, j) * inverse(j, c);
            inverse(i, c) = sum / lu(i, i);
        }
    }
    return inverse;
}
