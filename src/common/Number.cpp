#include "Number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

double to_double(const Number &n)
{
    return std::visit([](auto v) { return double(v); }, n);
}

double round_half_even(double value)
{
    // The default floating-point rounding mode rounds halves to even.
    return std::nearbyint(value);
}

bool is_whole(const Number &n)
{
    return std::holds_alternative<qint64>(n);
}

QString shortest_text(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // Shortest round-trip digits in scientific form: "d.ddde+XX".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);

    std::string out;
    std::size_t pos = 0;
    if (sci[0] == '-') {
        out.push_back('-');
        pos = 1;
    }
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (std::size_t i = pos; i < ePos; ++i)
        if (sci[i] != '.')
            digits.push_back(sci[i]);
    const int exponent = std::atoi(sci.c_str() + ePos + 1);
    const int decpt = exponent + 1; // value = 0.d1d2...dn * 10^decpt
    const int n = int(digits.size());

    if (decpt <= -4 || decpt > 16) {
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        const int absExp = std::abs(exponent);
        if (absExp < 10)
            out.push_back('0');
        out.append(std::to_string(absExp));
    } else if (decpt <= 0) {
        out.append("0.");
        out.append(std::size_t(-decpt), '0');
        out.append(digits);
    } else if (decpt < n) {
        out.append(digits, 0, std::size_t(decpt));
        out.push_back('.');
        out.append(digits, std::size_t(decpt), std::string::npos);
    } else {
        out.append(digits);
        out.append(std::size_t(decpt - n), '0');
        out.append(".0");
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString shown_plain(qint64 n)
{
    return QString::number(n);
}

QString whole_or_shortest_text(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return shortest_text(value);
}

QString shown_plain(double n)
{
    return shortest_text(n);
}

QString shown_plain(const Number &n)
{
    return std::visit([](auto v) { return shown_plain(v); }, n);
}
