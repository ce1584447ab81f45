/*
 * Checks that FixedFormat::write and FixedFormat::write_exact give exactly the text snprintf "%f"
 * gives for the same double. printf_f builds the expected string, while fixed and exact run the
 * two writers into buffers of MAX_LENGTH + 8 characters and take the range up to the returned end
 * pointer. expectLikePrintf compares both results against printf and reports the raw bit pattern
 * on a mismatch. The tests feed it hand-picked edge values, ties at the sixth decimal and their
 * neighbours, and random doubles.
 */
#include "logs/FixedFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string printf_f(double value)
{
    // "%f" of the largest double has 309 integer digits, plus a sign, a point and six decimals,
    // about 317 characters, so 512 holds any value.
    char text[512];
    const int length = std::snprintf(text, sizeof text, "%f", value);
    return std::string(text, std::size_t(length));
}

std::string fixed(double value)
{
    char text[FixedFormat::MAX_LENGTH + 8];
    // The writers return a pointer just past the last character, so the string is taken from that
    // range rather than from a terminator.
    char *end = FixedFormat::write(value, text);
    return std::string(text, end);
}

std::string exact(double value)
{
    char text[FixedFormat::MAX_LENGTH + 8];
    char *end = FixedFormat::write_exact(value, text);
    return std::string(text, end);
}

void expectLikePrintf(double value)
{
    const std::string expected = printf_f(value);
    // The hex bit pattern pins down the failing double exactly, which the six printed decimals
    // cannot do.
    ASSERT_EQ(fixed(value), expected) << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(value);
    ASSERT_EQ(exact(value), expected) << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(value);
}

} // namespace

TEST(ExportFixedFormat, EdgeValuesPrintAsPrintfPrintsThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> values{
        0.0, -0.0, 1.0, -1.0, 1.5, 3.7, 0.001 * 1500, 0.0078125, -0.0078125, 0.0234375, 2.5e-7, 5e-7, -5e-7,
        4.9999999999999998e-7, 1.5e-6, 0.0000005, 0.9999995, 0.99999949999999, 1e-300, -1e-300,
        std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::min(), std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::epsilon(), 3999999999.9999995, 4.0e9, -4.0e9, 4.0e9 - 1e-6, 4503599627.370496,
        9007199254.740992, 1e15, 1e16, 123456789012345678.0, 1e22, 1e23, 2.0e300, inf, -inf, nan, -nan,
        0.06097561, 0.04901961 * -3, 1e-07 * 465196523, 0.001 * 18500, 1e-05 * 3480960, 0.01 * 145,
        0.004 * 246, 1e-06 * 3911515, 96265.76, 21.51, -407.2, 4294967295.0, 2147483648.5,
    };
    for (const double value : values) {
        // Labels any failure inside the helper with the printf text of the value.
        SCOPED_TRACE(printf_f(value));
        expectLikePrintf(value);
    }
}

TEST(ExportFixedFormat, HalvesAtTheSixthDecimalRoundToEven)
{
    // k + 1/2 millionths that doubles hold exactly (odd multiples of 2^-7 = 7812.5 millionths) and
    // their neighbours one ulp away on either side.
    for (int k = -3000; k <= 3000; ++k) {
        // Each tie is an odd multiple of 2^-7, so it sits exactly halfway between two millionths:
        // k = 0 gives 0.0078125, between 0.007812 and 0.007813. The nextafter calls step one ulp
        // toward zero and one ulp away from it, because tie * 2 lies farther from zero for either
        // sign.
        const double tie = double(2 * k + 1) / 128.0;
        for (const double value : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, tie * 2)})
            expectLikePrintf(value);
    }
    // Decimal halves that doubles cannot hold exactly: the stored value decides.
    for (int k = 0; k < 20000; ++k) {
        // For example, k = 0 gives 5e-7, which is stored slightly off the true half, so the stored
        // bits decide the sixth digit. Adding 1234.0 repeats the check where fewer fraction bits
        // remain.
        const double value = (double(k) + 0.5) / 1e6;
        expectLikePrintf(value);
        expectLikePrintf(-value);
        expectLikePrintf(value + 1234.0);
    }
}

TEST(ExportFixedFormat, RandomDoublesPrintAsPrintfPrintsThem)
{
    // A fixed seed makes every run draw the same values.
    std::mt19937_64 random(20240615);
    // Raw device values times the channel factors, the bulk of every export.
    const double factors[] = {0.001, 1.0, 0.06097561, 0.04901961, 1e-06, 0.004, 1e-07, 1e-05, 0.01};
    std::uniform_int_distribution<std::int64_t> raw(-5'000'000'000LL, 5'000'000'000LL);
    for (int i = 0; i < 400000; ++i) {
        // Shifting right by 0 to 32 bits spreads magnitudes from the full ±5e9 range down to about
        // ±1 (5e9 >> 32 is 1).
        const std::int64_t value = raw(random) >> (random() % 33);
        expectLikePrintf(double(value) * factors[random() % std::size(factors)]);
    }
    // Uniform over magnitudes: random exponents from tiny to huge.
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-40, 60);
    for (int i = 0; i < 200000; ++i) {
        // A mantissa in [1, 2) scaled by 2^-40 to 2^60 gives magnitudes from about 9e-13 to below
        // 2^61, with a random sign.
        const double value = std::ldexp(mantissa(random), exponent(random)) * (random() % 2 ? 1 : -1);
        expectLikePrintf(value);
    }
    // Any bit pattern at all (NaNs with payloads, subnormals, huge values).
    for (int i = 0; i < 20000; ++i)
        expectLikePrintf(std::bit_cast<double>(std::uint64_t(random())));
}
