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
