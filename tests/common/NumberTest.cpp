/*
 * Checks how numbers become text. shortest_text gives whole values a trailing ".0" and writes some
 * values in exponent form. shown_plain keeps a Number built from an integer as bare digits.
 * round_half_even sends exact halves to the even neighbour.
 */
#include "common/Number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(NumberText, ShortestTextMatchesTheShownPlainRules)
{
    struct Case
    {
        double value;
        const char *text;
    };
    // The switch points are 0.0001, which stays plain, against 0.00001, which takes an exponent,
    // and 9999999999999998, which stays plain, against 1e16, which does not. Exponents carry a
    // sign and at least two digits. The widened 0.1f is not the double 0.1, so it needs all 17
    // digits.
    const Case cases[] = {
        {5.0, "5.0"},
        {0.5, "0.5"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {double(0.1f), "0.10000000149011612"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {-2.5e-7, "-2.5e-07"},
        {1e16, "1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {123456.789, "123456.789"},
        {1e100, "1e+100"},
        {1.5e-300, "1.5e-300"},
        {0.008, "0.008"},
        {-0.003, "-0.003"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shortest_text(c.value).toStdString(), c.text) << c.text;
}

TEST(NumberText, ShownPlainKeepsWholeNumbersAsDigits)
{
    EXPECT_EQ(shown_plain(Number(qint64(42))), "42");
    EXPECT_EQ(shown_plain(Number(qint64(-7))), "-7");
    // A Number built from a double keeps its ".0" even when the value is whole.
    EXPECT_EQ(shown_plain(Number(42.0)), "42.0");
}

TEST(NumberText, RoundHalfEven)
{
    // 2.4999 lies below the half and goes down. Negative halves also go to the even neighbour:
    // -2.5 gives -2 and -3.5 gives -4.
    const std::pair<double, double> cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {0.5, 0}, {1.5, 2}, {12.5, 12}, {2.4999, 2}, {-3.5, -4}};
    for (auto [in, out] : cases)
        EXPECT_EQ(round_half_even(in), out) << in;
}
