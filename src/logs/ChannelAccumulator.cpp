#include "ChannelAccumulator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {
constexpr std::size_t INITIAL_ROWS = 4096;
constexpr std::size_t SMALL_COLUMN_BYTES = 1 << 20;

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString shownValue(std::string_view text)
{
    constexpr std::size_t shown = 40;
    QString value = QString::fromUtf8(text.data(), qsizetype(std::min(text.size(), shown)));
    if (text.size() > shown)
        value += QStringLiteral("...");
    return value;
}
// Large columns are written front to back once: large pages spare the system most of the page faults.
void adviseLargePages(void *data, std::size_t bytes)
{
#ifdef Q_OS_LINUX
    constexpr std::uintptr_t page = 2 << 20;
    if (bytes < 4 * page)
        return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}
} // namespace

ChannelAccumulator::ChannelAccumulator(ChannelTag tag, std::size_t text_size)
    : m_tag(tag)
    , m_scale(channel_scale(tag))
    , m_textSize(text_size)
    // line break, tag, comma, then one character per value and a comma between values
    , m_minLineBytes(1 + channel_tag_text(tag).size() + 1 + 2 * channel_fields(tag).size() - 1)
    , m_columns(channel_fields(tag).size())
{
}

bool ChannelAccumulator::parse_value(std::string_view text, double *value)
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

void ChannelAccumulator::record_line(std::string_view values, std::size_t line_number, std::size_t offset)
{
    if (m_lineCount > 0 && m_failure.isEmpty())
        parsePending();
    m_pending = values;
    m_pendingLine = line_number;
    m_pendingOffset = offset;
    ++m_lineCount;
}

void ChannelAccumulator::parsePending()
{
    const std::size_t columns = m_scale.size();
    double row[MAX_CHANNEL_COLUMNS];
    std::size_t count = 0;
    std::size_t badIndex = 0;
    std::string_view badText;
    bool bad = false;

    const char *p = m_pending.data();
    const char *const end = p + m_pending.size();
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
                row[count] = value;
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
        m_failure = QStringLiteral("line %1: %2 values where channel %3 has %4")
                        .arg(m_pendingLine)
                        .arg(count)
                        .arg(qText(channel_tag_text(m_tag)))
                        .arg(columns);
        if (!m_pending.empty() && m_pending.back() == ',')
            m_failure += QStringLiteral(" (the line ends with a comma)");
        return;
    }
    if (bad) {
        m_failure = QStringLiteral("line %1: value %2 (%3) is not a number: \"%4\"")
                        .arg(m_pendingLine)
                        .arg(badIndex + 1)
                        .arg(qText(channel_fields(m_tag)[badIndex]))
                        .arg(shownValue(badText));
        return;
    }

    if (m_rows == m_capacity)
        growColumns(m_pendingOffset);
    for (std::size_t k = 0; k < columns; ++k)
        m_columns[k].push_back(row[k] * m_scale[k]);
    ++m_rows;
}

void ChannelAccumulator::growColumns(std::size_t offset)
{
    // Estimate the final count from the share of the text walked so far (record lines of a channel
    // are spread evenly through a log), with a margin; never beyond what the rest of the text can
    // hold, and at least half as many again, so that growth stays amortised.
    const std::size_t rows = m_rows;
    std::size_t wanted = std::max(INITIAL_ROWS, rows + rows / 2);
    if (rows >= INITIAL_ROWS && offset > 0) {
        const double estimate = double(rows) * double(m_textSize) / double(offset);
        wanted = std::max(wanted, std::size_t(estimate * 1.05) + 1024);
    }
    const std::size_t remaining = m_textSize > offset ? m_textSize - offset : 0;
    const std::size_t possible = rows + remaining / m_minLineBytes + 1;
    m_capacity = std::max(rows + 1, std::min(wanted, possible));
    for (auto &column : m_columns) {
        column.reserve(m_capacity);
        adviseLargePages(column.data(), column.capacity() * sizeof(double));
    }
}

std::unique_ptr<ChannelRecord> ChannelAccumulator::take_record()
{
    for (auto &column : m_columns) {
        // Small columns give back their spare room; large ones keep it as untouched address space.
        if (column.capacity() * sizeof(double) <= SMALL_COLUMN_BYTES)
            column.shrink_to_fit();
    }
    m_rows = 0;
    m_capacity = 0;
    return ChannelRecord::make(m_tag, std::exchange(m_columns, std::vector<std::vector<double>>(m_scale.size())));
}
