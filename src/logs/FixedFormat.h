#pragma once

#include <cstddef>

// Prints a double exactly as C's printf("%f") does (fixed-point, six decimals, the exact binary value
// rounded half to even, a minus sign for every negative value including -0.0 and values that round
// to zero, "inf"/"-inf", "nan"/"-nan" after the sign bit as glibc prints them), only faster: values
// below 4e9 in magnitude that are not exact halves at the sixth decimal are printed from their
// scaled integer, everything else through std::to_chars, which rounds exactly.
class FixedFormat
{
public:
    // The longest text write() produces: a sign, 309 digits, the point and six decimals.
    static constexpr std::size_t MAX_LENGTH = 1 + 309 + 1 + 6;

    // Writes the text of `value` at `out` (at least MAX_LENGTH bytes free) and returns its end.
    // No terminating zero is written.
    static char *write(double value, char *out);

    // The slow path on its own, for tests.
    static char *write_exact(double value, char *out);
};
