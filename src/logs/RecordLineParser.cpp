#include "RecordLineParser.h"

#include "common/Sse2.h"
#include "logs/TextWord.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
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

// The power of ten of the first significant digit of a number that from_chars has read whole
// (digits, an optional point, an optional exponent), the exponent's value included, in a count that
// stops growing far beyond any double; negative for one without a significant digit.
std::int64_t leading_digit_place(std::string_view number)
{
    constexpr std::int64_t FAR = std::int64_t(1) << 40;
    const std::size_t e = number.find_first_of("eE");
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = number.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        for (const char c : digits)
            exponent = std::min(exponent * 10 + (c - '0'), FAR);
        exponent = negative ? -exponent : exponent;
    }
    const std::string_view mantissa = number.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos)
        return -FAR;
    // The digit just before the point stands for 10^0, the one just after it for 10^-1.
    const auto place = first < point ? std::int64_t(point - first) - 1 : -std::int64_t(first - point);
    return place + exponent;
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
        // Too large or too small for a double: infinity or zero. Which one, the place of the first
        // significant digit says, not the exponent's sign ("0.000...001" without an exponent is
        // tiny, "1000...000e-5" with a negative one huge).
        magnitude = leading_digit_place(std::string_view(b, std::size_t(e - b))) > 0
                        ? std::numeric_limits<double>::infinity()
                        : 0.0;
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

namespace {
// Every byte of a word of digits minus this is the digit's value.
constexpr std::uint64_t ZEROS = 0x3030303030303030ULL;

// The whole number of the first `count` (1 to 8) digit values of `digits` (the first byte the
// most significant digit), by three multiplications instead of a step per digit.
inline std::uint64_t digits_value(std::uint64_t digits, unsigned count)
{
    std::uint64_t v = count == 0 ? 0 : digits << (8 * (8 - count)); // the digits to the top, zeros below
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFULL;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFULL;
    v = (v * 10000 + (v >> 32)) & 0x00000000FFFFFFFFULL;
    return v;
}

constexpr std::array<std::uint64_t, 9> DECIMAL_SHIFTS = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// What the 64 bytes from `p` are: bit i of each mask stands for byte i.
struct ByteClasses
{
    std::uint64_t digits = 0;
    std::uint64_t commas = 0;
    std::uint64_t minus = 0;
    std::uint64_t lfs = 0;
};

inline ByteClasses classify_bytes(const char *p)
{
    ByteClasses classes;
#ifdef ZEPHLIN_SSE2
    const __m128i belowZero = _mm_set1_epi8('0' - 1);
    const __m128i aboveNine = _mm_set1_epi8('9' + 1);
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i minus = _mm_set1_epi8('-');
    const __m128i lf = _mm_set1_epi8('\n');
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        // Signed comparisons: bytes of 0x80 and above are negative, so never digits.
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, belowZero), _mm_cmplt_epi8(bytes, aboveNine));
        const int shift = 16 * i;
        classes.digits |= std::uint64_t(unsigned(_mm_movemask_epi8(digit))) << shift;
        classes.commas |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, comma)))) << shift;
        classes.minus |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, minus)))) << shift;
        classes.lfs |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))) << shift;
    }
#else
    for (unsigned i = 0; i < 64; ++i) {
        const char c = p[i];
        classes.digits |= std::uint64_t(c >= '0' && c <= '9') << i;
        classes.commas |= std::uint64_t(c == ',') << i;
        classes.minus |= std::uint64_t(c == '-') << i;
        classes.lfs |= std::uint64_t(c == '\n') << i;
    }
#endif
    return classes;
}

} // namespace

const char *RecordLineParser::parse_plain_line(const char *values, const char *end, double *row,
                                               std::uint64_t needed) const
{
    // The whole line is classified at once, so that it is checked without a step per byte or per
    // value, and every needed value is read from where its separators say it lies: no value waits
    // for the end of the one before, and lengths and signs that vary from line to line are data,
    // not mispredicted branches. Words are read up to 16 bytes past a value's start: with 64 + 16
    // bytes to go, never past `end`.
    constexpr std::ptrdiff_t READ_BYTES = 64 + 16;
    if (end - values < READ_BYTES)
        return nullptr;
    const ByteClasses classes = classify_bytes(values);
    if (classes.lfs == 0)
        return nullptr; // a longer line: parse decides
    const auto lineLength = unsigned(std::countr_zero(classes.lfs));
    const std::uint64_t line = (std::uint64_t(1) << lineLength) - 1;
    const std::uint64_t digits = classes.digits & line;
    const std::uint64_t commas = classes.commas & line;
    const std::uint64_t minus = classes.minus & line;
    // Only digits, commas and minus signs; a sign only where a value starts; every value (after its
    // sign) starts with a digit, so none is empty; no more than 15 digits in a row.
    const std::uint64_t starts = (commas << 1) | 1;
    std::uint64_t run = digits & (digits >> 1);
    run &= run >> 2;
    run &= run >> 4;
    run &= run >> 8;
    if ((digits | commas | minus) != line || (minus & ~starts) != 0
        || (((starts & ~minus) | (minus << 1)) & ~digits) != 0 || run != 0)
        return nullptr;

    // Exactly the channel's values: its columns' separators, the LF last.
    std::uint64_t separators = commas | (std::uint64_t(1) << lineLength);
    unsigned start = 0;
    for (std::size_t k = 0; k < m_scale.size(); ++k) {
        if (separators == 0)
            return nullptr; // fewer values than columns
        const auto stop = unsigned(std::countr_zero(separators));
        separators &= separators - 1;
        if ((needed >> k) & 1) {
            const unsigned negative = unsigned(minus >> start) & 1;
            const unsigned first = start + negative;
            const unsigned length = stop - first; // 1 to 15, as checked (when stop is a separator)
            std::uint64_t whole = 0;
            if (length <= 8) {
                whole = digits_value(text_word(values + first) - ZEROS, length);
            } else {
                const unsigned rest = std::min(length - 8, 8u);
                whole = digits_value(text_word(values + first) - ZEROS, 8) * DECIMAL_SHIFTS[rest]
                        + digits_value(text_word(values + first + 8) - ZEROS, rest);
            }
            const std::uint64_t sign = std::uint64_t(negative) << 63;
            row[k] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(double(whole)) ^ sign) * m_scale[k];
        }
        start = stop + 1;
    }
    // The last value ended at the LF (the last separator), not before.
    return start == lineLength + 1 ? values + lineLength : nullptr;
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
