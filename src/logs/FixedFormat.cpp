#include "FixedFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
// Below this magnitude, value * 1e6 stays below 2^52, where every double is a multiple of its ulp
// and the sum with 2^52 rounds to a whole number.
constexpr double FAST_LIMIT = 4.0e9;
constexpr double TWO_52 = 4503599627370496.0;

constexpr char DIGIT_PAIRS[] = "00010203040506070809"
                               "10111213141516171819"
                               "20212223242526272829"
                               "30313233343536373839"
                               "40414243444546474849"
                               "50515253545556575859"
                               "60616263646566676869"
                               "70717273747576777879"
                               "80818283848586878889"
                               "90919293949596979899";

inline void writePair(char *out, std::uint32_t twoDigits)
{
    std::memcpy(out, DIGIT_PAIRS + 2 * twoDigits, 2);
}

// Whole numbers below 10^10, without leading zeros ("0" for zero).
inline char *writeWhole(std::uint64_t value, char *out)
{
    char digits[10];
    char *p = digits + 10;
    while (value >= 100) {
        p -= 2;
        writePair(p, std::uint32_t(value % 100));
        value /= 100;
    }
    if (value >= 10) {
        p -= 2;
        writePair(p, std::uint32_t(value));
    } else {
        *--p = char('0' + value);
    }
    const std::size_t length = std::size_t(digits + 10 - p);
    std::memcpy(out, p, length);
    return out + length;
}
} // namespace

char *FixedFormat::write_exact(double value, char *out)
{
    if (std::isnan(value) || std::isinf(value)) {
        if (std::signbit(value))
            *out++ = '-';
        std::memcpy(out, std::isnan(value) ? "nan" : "inf", 3);
        return out + 3;
    }
    // to_chars rounds the exact binary value half to even, as printf does in the default rounding
    // mode, and prints the minus sign of -0.0.
    const auto [end, error] = std::to_chars(out, out + MAX_LENGTH, value, std::chars_format::fixed, 6);
    (void)error; // MAX_LENGTH holds every double
    return end;
}

char *FixedFormat::write(double value, char *out)
{
    const double magnitude = std::fabs(value);
    if (!(magnitude < FAST_LIMIT)) // NaN goes this way too
        return write_exact(value, out);
    // scaled is value * 10^6 rounded once; the whole number nearest to it is the nearest to the exact
    // product too, unless scaled sits exactly halfway between two whole numbers, where the rounding
    // error of the product decides: those few take the exact path.
    const double scaled = magnitude * 1e6;
    const double nearest = (scaled + TWO_52) - TWO_52;
    const double off = scaled - nearest;
    if (off == 0.5 || off == -0.5)
        return write_exact(value, out);
    const auto units = std::uint64_t(nearest);
    if (std::signbit(value))
        *out++ = '-';
    out = writeWhole(units / 1000000, out);
    *out++ = '.';
    const auto fraction = std::uint32_t(units % 1000000);
    writePair(out, fraction / 10000);
    writePair(out + 2, (fraction / 100) % 100);
    writePair(out + 4, fraction % 100);
    return out + 6;
}
