#include "RecordLineParser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

namespace {
inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

constexpr std::array<double, 16> POWERS_OF_TEN = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

QString shownValue(std::string_view text)
{
    constexpr std::size_t shown = 40;
    QString value = QString::fromUtf8(text.data(), qsizetype(std::min(text.size(), shown)));
    if (text.size() > shown)
        value += QStringLiteral("...");
    return value;
}
} // namespace

RecordLineParser::RecordLineParser(ChannelTag tag)
    : m_tag(tag)
    , m_scale(channel_scale(tag))
{
}

bool RecordLineParser::parse_value(std::string_view text, double *value)
{
    const char *b = text.data();
    const char *e = b + text.size();
    while (b < e && isBlank(*b))
        ++b;
    while (e > b && isBlank(e[-1]))
        --e;
    if (b == e)
        return false;
    bool negative = false;
    if (*b == '-' || *b == '+') {
        negative = *b == '-';
        ++b;
        if (b == e || *b == '-' || *b == '+')
            return false;
    }
    // Whole numbers of up to 15 digits are exact in a double: read them directly.
    if (e - b <= 15) {
        std::uint64_t whole = 0;
        const char *d = b;
        for (; d < e; ++d) {
            const unsigned digit = unsigned(*d) - '0';
            if (digit > 9)
                break;
            whole = whole * 10 + digit;
        }
        if (d == e) {
            const double magnitude = double(whole);
            *value = negative ? -magnitude : magnitude;
            return true;
        }
    }
    // Short decimals ("207.1", "-0.0042"): at most 15 digits form a whole number that a double holds
    // exactly, and so does the power of ten; their quotient, rounded once, is the correctly rounded
    // value, as from_chars gives it.
    if (e - b <= 16) {
        std::uint64_t whole = 0;
        int digits = 0;
        int decimals = -1; // -1: no point yet
        const char *d = b;
        for (; d < e; ++d) {
            const unsigned digit = unsigned(*d) - '0';
            if (digit <= 9) {
                whole = whole * 10 + digit;
                ++digits;
                decimals += decimals >= 0 ? 1 : 0;
            } else if (*d == '.' && decimals < 0) {
                decimals = 0;
            } else {
                break;
            }
        }
        if (d == e && digits > 0 && digits <= 15) {
            const double magnitude = decimals > 0 ? double(whole) / POWERS_OF_TEN[std::size_t(decimals)] : double(whole);
            *value = negative ? -magnitude : magnitude;
            return true;
        }
    }
    double magnitude = 0.0;
    const auto [end, error] = std::from_chars(b, e, magnitude, std::chars_format::general);
    if (end != e)
        return false;
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, as the exponent's sign says.
        const char *exponent = std::find_if(b, e, [](char c) { return c == 'e' || c == 'E'; });
        const bool tiny = exponent != e && exponent + 1 < e && exponent[1] == '-';
        magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc()) {
        return false;
    }
    *value = negative ? -magnitude : magnitude;
    return true;
}

QString RecordLineParser::countFailure(std::size_t value_count, std::size_t line_number) const
{
    return QStringLiteral("line %1: %2 values where channel %3 has %4")
        .arg(line_number)
        .arg(value_count)
        .arg(qText(channel_tag_text(m_tag)))
        .arg(column_count());
}

QString RecordLineParser::overlong_failure(std::size_t value_count, std::size_t length, std::size_t line_number) const
{
    if (value_count != column_count())
        return countFailure(value_count, line_number);
    return QStringLiteral("line %1: %2 characters of values, more than the %3 that the %4 values of channel %5 can take")
        .arg(line_number)
        .arg(length)
        .arg(max_values_length(m_tag))
        .arg(column_count())
        .arg(qText(channel_tag_text(m_tag)));
}

bool RecordLineParser::parse(std::string_view values, std::size_t line_number, double *row, QString *failure) const
{
    const std::size_t columns = m_scale.size();
    std::size_t count = 0;
    std::size_t badIndex = 0;
    std::string_view badText;
    bool bad = false;

    const char *p = values.data();
    const char *const end = p + values.size();
    while (true) {
        // Plain whole numbers (most raw values) are read in the same step that finds their end;
        // anything else goes through parse_value.
        const char *const pieceStart = p;
        bool negative = false;
        if (p < end && *p == '-') {
            negative = true;
            ++p;
        }
        const char *const digits = p;
        std::uint64_t whole = 0;
        while (p < end && unsigned(*p) - '0' <= 9) {
            whole = whole * 10 + (unsigned(*p) - '0');
            ++p;
        }
        double value = 0.0;
        bool ok = true;
        if (p > digits && p - digits <= 15 && (p == end || *p == ',')) {
            value = negative ? -double(whole) : double(whole);
        } else {
            while (p < end && *p != ',')
                ++p;
            ok = parse_value(std::string_view(pieceStart, std::size_t(p - pieceStart)), &value);
        }
        if (count < columns && !bad) {
            if (ok) {
                row[count] = value * m_scale[count];
            } else {
                bad = true;
                badIndex = count;
                badText = std::string_view(pieceStart, std::size_t(p - pieceStart));
            }
        }
        ++count;
        if (p == end)
            break;
        ++p; // the comma
    }

    if (count != columns) {
        *failure = countFailure(count, line_number);
        if (!values.empty() && values.back() == ',')
            *failure += QStringLiteral(" (the line ends with a comma)");
        return false;
    }
    if (bad) {
        *failure = QStringLiteral("line %1: value %2 (%3) is not a number: \"%4\"")
                       .arg(line_number)
                       .arg(badIndex + 1)
                       .arg(qText(channel_fields(m_tag)[badIndex]))
                       .arg(shownValue(badText));
        return false;
    }
    return true;
}
