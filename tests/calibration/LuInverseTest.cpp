/*
 * Tests lu_inverse on regular, exactly singular, nearly singular and non-finite matrices. Regular
 * matrices from 2 × 2 to 9 × 9 must come back as their inverse. Exactly singular ones must raise a
 * CalibrationError reading "Singular matrix". Nearly singular or NaN input must be returned
 * without an error. Each table case runs in a loop under SCOPED_TRACE, so a failure names its
 * case.
 */
#include "calibration/CalibrationError.h"
#include "calibration/LuInverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Fills an n × n matrix row by row, so matrix(2, {4, 7, 2, 6}) has rows (4, 7) and (2, 6); the
// list must hold at least n² values.
Eigen::MatrixXd matrix(int n, std::initializer_list<double> values)
{
    Eigen::MatrixXd m(n, n);
    auto it = values.begin();
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            m(r, c) = *it++;
    return m;
}

} // namespace

TEST(LuInverse, InvertsRegularMatrices)
{
    struct Case
    {
        const char *what;
        Eigen::MatrixXd m;
        Eigen::MatrixXd inverse; // empty: check m · inverse = I only
    };
    // Worked example for "known 2x2": det = 4·6 − 7·2 = 10, so the inverse is (6, −7; −2, 4) / 10
    // = (0.6, −0.7; −0.2, 0.4). The 9 × 9 case mixes 1e13 on the diagonal with ones elsewhere, so
    // only the product check applies to it.
    const Case cases[] = {
        {"identity", Eigen::MatrixXd::Identity(3, 3), Eigen::MatrixXd::Identity(3, 3)},
        {"known 2x2", matrix(2, {4, 7, 2, 6}), matrix(2, {0.6, -0.7, -0.2, 0.4})},
        {"zero in the leading corner needs a row swap", matrix(2, {0, 2, 4, 0}), matrix(2, {0, 0.25, 0.5, 0})},
        {"permutation", matrix(3, {0, 0, 1, 1, 0, 0, 0, 1, 0}), matrix(3, {0, 1, 0, 0, 0, 1, 1, 0, 0})},
        {"general 3x3", matrix(3, {2, -1, 0.5, 3, 4, -2, 0.1, 7, 9}), {}},
        {"scaled 9x9", Eigen::MatrixXd::Identity(9, 9) * 1e13 + Eigen::MatrixXd::Ones(9, 9), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Eigen::MatrixXd inverse = lu_inverse(c.m);
        // An empty expected inverse skips the entry-by-entry comparison; the product check below
        // still runs for every case.
        if (c.inverse.size() != 0) {
            EXPECT_TRUE(inverse.isApprox(c.inverse, 1e-14)) << inverse;
        }
        EXPECT_TRUE((c.m * inverse).isApprox(Eigen::MatrixXd::Identity(c.m.rows(), c.m.cols()), 1e-12));
    }
}

TEST(LuInverse, FailsOnlyOnAnExactlyZeroPivot)
{
    struct Case
    {
        const char *what;
        Eigen::MatrixXd m;
    };
    // Elimination reaches an exact zero pivot in each: for (1, 2; 2, 4) the second pivot is 4 −
    // 2·2 = 0, and the 9 × 9 matrix has an all-zero first column.
    const Case singular[] = {
        {"zero matrix", Eigen::MatrixXd::Zero(3, 3)},
        {"proportional rows", matrix(2, {1, 2, 2, 4})},
        {"zero column", matrix(3, {1, 0, 2, 3, 0, 4, 5, 0, 6})},
        {"9x9 with one non-zero entry", [] {
             Eigen::MatrixXd m = Eigen::MatrixXd::Zero(9, 9);
             m(8, 8) = 300;
             return m;
         }()},
    };
    for (const Case &c : singular) {
        SCOPED_TRACE(c.what);
        try {
            lu_inverse(c.m);
            // Reached only if lu_inverse returns, which counts as a failure of the case.
            ADD_FAILURE() << "no error";
        } catch (const CalibrationError &error) {
            EXPECT_EQ(error.text(), "Singular matrix");
        }
    }

    // A pivot of 1.1e-16 is not zero: the nearly singular matrix is inverted, however large.
    const Eigen::MatrixXd nearly = matrix(2, {1, 1, 1, 1 + std::numeric_limits<double>::epsilon()});
    // det = ε ≈ 2.2e-16, so the entries are near 1/ε ≈ 4.5e15, above the 1e15 bound; the product
    // check is looser (1e-9) because so large an inverse loses precision.
    const Eigen::MatrixXd inverse = lu_inverse(nearly);
    EXPECT_TRUE(inverse.allFinite());
    EXPECT_GT(inverse.cwiseAbs().maxCoeff(), 1e15);
    EXPECT_TRUE((nearly * inverse).isApprox(Eigen::MatrixXd::Identity(2, 2), 1e-9));
}

TEST(LuInverse, NonFiniteEntriesGiveANonFiniteResultNotAnError)
{
    const Eigen::MatrixXd m = matrix(2, {std::numeric_limits<double>::quiet_NaN(), 1, 1, 1});
    // An exception here would fail the test, so this also requires that no CalibrationError is
    // raised.
    EXPECT_FALSE(lu_inverse(m).allFinite());
}
