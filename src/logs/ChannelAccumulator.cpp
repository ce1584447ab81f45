/*
 * Builds one ChannelRecord from a walk. RecordLineKeeper calls waiting() with the offset of each
 * pending record line and keep() for each line it keeps, and keep() copies that row's kept
 * columns. Columns grow in steps that RowEstimate picks from the rows so far and the offset.
 * take_record() hands the columns over.
 */
#include "ChannelAccumulator.h"

#include "common/LargePages.h"

#include <algorithm>
#include <utility>

namespace {
// 1 MiB: columns of at most this many bytes are shrunk in take_record().
constexpr std::size_t SMALL_COLUMN_BYTES = 1 << 20;
} // namespace

ChannelAccumulator::ChannelAccumulator(ChannelTag tag, std::size_t text_size, ColumnMask keep)
    : RecordLineKeeper(tag, keep)
    , m_estimate(tag, text_size)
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
    // The waiting line's offset tells the estimate how far into the text the rows so far reach.
    if (m_rows == m_capacity)
        growColumns(m_rowOffset);
    const double *values = row();
    for (std::size_t k : m_kept)
        m_columns[k].push_back(values[k]);
    ++m_rows;
}

void ChannelAccumulator::growColumns(std::size_t offset)
{
    m_capacity = m_estimate.next_capacity(m_rows, offset);
    ++m_growths;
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
    // Unkept columns stay empty, as ChannelRecord requires of a column whose bit is clear in
    // `present`.
    return ChannelRecord::make(tag(), std::exchange(m_columns, std::vector<std::vector<double>>(m_columns.size())),
                               m_keep);
}
