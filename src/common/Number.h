#pragma once

#include <QString>

#include <variant>

// A value that is either a whole number or a real, as the device reports it and as the
// parameter conversions return it. Whole numbers print as digits, reals always with a point.
using Number = std::variant<qint64, double>;

double to_double(const Number &n);

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double round_half_even(double value);
bool is_whole(const Number &n);

// The shortest decimal text that reads back to the same double, with ".0" on whole values,
// exponent form below 1e-4 and from 1e16 up ("1e-05", "1e+16", "-2.5e-07"), "nan", "inf",
// "-inf". Used wherever a value is "shown plain" or printed in its shortest form.
QString shortest_text(double value);

// A double that holds a whole number (below 1e15 in size) as plain digits ("3", not "3.0"),
// any other value as shortest_text.
QString whole_or_shortest_text(double value);

// Whole numbers as plain digits, reals as shortest_text.
QString shown_plain(const Number &n);
QString shown_plain(qint64 n);
QString shown_plain(double n);

// A value with its uncertainty, "value ± error": the error to two significant digits and the value
// to the same decimal place, in fixed-point notation ("0.0123 ± 0.0045", "12350 ± 780"), or in
// scientific notation, each number with its own exponent, where fixed-point would show four or
// more zeros after the point before the first digit, or seven or more digits before it
// ("-4.83e-09 ± 1.2e-10"). A value that rounds to zero there is written without its sign. An error
// that is zero gives the value with six significant digits and " ± 0"; one that is not a finite
// number, the value alone.
QString value_with_error_text(double value, double error);
