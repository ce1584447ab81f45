#include "ChannelAccumulator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {
constexpr std::size_t INITIAL_ROWS = 4096;
constexpr std::size_t SMALL_COLUMN_BYTES = 1 << 20;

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
    , m_parser(tag)
    , m_textSize(text_size)
    // line break, tag, comma, then one character per value and a comma between values
    , m_minLineBytes(1 + channel_tag_text(tag).size() + 1 + 2 * channel_fields(tag).size() - 1)
    , m_columns(channel_fields(tag).size())
{
}

void ChannelAccumulator::record_line(std::string_view values, std::size_t line_number, std::size_t offset)
{
    if (m_lineCount > 0 && m_failure.isEmpty())
        parsePending();
    m_pending = values;
    m_pendingOverlong.reset();
    m_pendingLine = line_number;
    m_pendingOffset = offset;
    ++m_lineCount;
}

void ChannelAccumulator::overlong_record_line(std::size_t value_count, std::size_t length, std::size_t line_number,
                                              std::size_t offset)
{
    record_line(std::string_view(), line_number, offset);
    m_pendingOverlong = Overlong{value_count, length};
}

void ChannelAccumulator::parsePending()
{
    if (m_pendingOverlong) {
        m_failure = m_parser.overlong_failure(m_pendingOverlong->value_count, m_pendingOverlong->length, m_pendingLine);
        return;
    }
    double row[MAX_CHANNEL_COLUMNS];
    if (!m_parser.parse(m_pending, m_pendingLine, row, &m_failure))
        return;
    if (m_rows == m_capacity)
        growColumns(m_pendingOffset);
    for (std::size_t k = 0; k < m_columns.size(); ++k)
        m_columns[k].push_back(row[k]);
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
    return ChannelRecord::make(m_tag, std::exchange(m_columns, std::vector<std::vector<double>>(m_columns.size())));
}
