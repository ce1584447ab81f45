#include "Number.h"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstdio>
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

namespace {

// The exponent of a number printed with "%e" ("1.2e-10" gives -10).
int printed_exponent(const QString &text)
{
    return text.mid(text.indexOf(QLatin1Char('e')) + 1).toInt();
}

// The power of ten of the leading digit of `value` (not zero), as printing finds it.
int leading_exponent(double value)
{
    return printed_exponent(QString::asprintf("%.16e", value));
}

// Without a minus sign when every digit is zero ("-0.000" reads "0.000", "-0.0e-10" "0.0e-10").
QString unsigned_zero(QString text)
{
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    const QStringView mantissa = QStringView(text).left(e < 0 ? text.size() : e);
    const bool zero = std::none_of(mantissa.begin(), mantissa.end(),
                                   [](QChar c) { return c.isDigit() && c != QLatin1Char('0'); });
    if (zero && text.startsWith(QLatin1Char('-')))
        text.remove(0, 1);
    return text;
}

} // namespace

QString value_with_error_text(double value, double error)
{
    if (!std::isfinite(value) || !std::isfinite(error) || error < 0.0)
        return QString::number(value, 'g', 6);
    if (error == 0.0)
        return QString::number(value, 'g', 6) + QStringLiteral(" ± 0");

    // The error to two significant digits (rounding may carry it into the next power of ten), and
    // the decimal place of its last digit.
    const QString errorText = QString::asprintf("%.1e", error);
    const qsizetype e = errorText.indexOf(QLatin1Char('e'));
    const int errorExponent = printed_exponent(errorText);
    const int place = errorExponent - 1;
    const double rounded = errorText.left(e).toDouble() * std::pow(10.0, errorExponent);

    const int largest = leading_exponent(std::max(std::fabs(value), rounded));
    if (largest >= -4 && largest < 6) {
        if (place >= 0) {
            const double unit = std::pow(10.0, place);
            return unsigned_zero(QString::asprintf("%.0f", std::nearbyint(value / unit) * unit)) + QStringLiteral(" ± ")
                   + QString::asprintf("%.0f", rounded);
        }
        return unsigned_zero(QString::asprintf("%.*f", -place, value)) + QStringLiteral(" ± ")
               + QString::asprintf("%.*f", -place, error);
    }

    // Scientific: the value's digits down to the error's place; a value below the error's leading
    // digit is written with the error's exponent.
    const int valueExponent = value == 0.0 ? place : leading_exponent(value);
    QString valueText;
    if (valueExponent < errorExponent) {
        valueText = QString::asprintf("%.1f", value / std::pow(10.0, errorExponent)) + errorText.mid(e);
    } else {
        valueText = QString::asprintf("%.*e", valueExponent - place, value);
        // Rounded up into the next power of ten (9.99996e-09 to 1.0000e-08): its mantissa is one
        // with zeros, and one zero more keeps the last digit at the error's place.
        if (printed_exponent(valueText) != valueExponent)
            valueText.insert(valueText.indexOf(QLatin1Char('e')), QLatin1Char('0'));
    }
    return unsigned_zero(valueText) + QStringLiteral(" ± ") + errorText;
}
