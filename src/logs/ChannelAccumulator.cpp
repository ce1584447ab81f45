#include "ChannelAccumulator.h"

#include "common/LargePages.h"

#include <algorithm>
#include <utility>

namespace {
constexpr std::size_t INITIAL_ROWS = 4096;
constexpr std::size_t SMALL_COLUMN_BYTES = 1 << 20;
} // namespace

ChannelAccumulator::ChannelAccumulator(ChannelTag tag, std::size_t text_size, ColumnMask keep)
    : RecordLineKeeper(tag, keep)
    , m_textSize(text_size)
    // line break, tag, comma, then one character per value and a comma between values
    , m_minLineBytes(1 + channel_tag_text(tag).size() + 1 + 2 * channel_fields(tag).size() - 1)
    , m_keep(keep)
    , m_columns(channel_fields(tag).size())
{
    for (std::size_t k = 0; k < m_columns.size(); ++k) {
        if ((m_keep >> k) & 1)
            m_kept.push_back(k);
    }
}

void ChannelAccumulator::waiting(std::size_t offset)
{
    m_rowOffset = offset;
}

void ChannelAccumulator::keep()
{
    if (m_rows == m_capacity)
        growColumns(m_rowOffset);
    const double *values = row();
    for (std::size_t k : m_kept)
        m_columns[k].push_back(values[k]);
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
    for (std::size_t k : m_kept) {
        m_columns[k].reserve(m_capacity);
        advise_large_pages(m_columns[k].data(), m_columns[k].capacity() * sizeof(double));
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
    return ChannelRecord::make(tag(), std::exchange(m_columns, std::vector<std::vector<double>>(m_columns.size())),
                               m_keep);
}
