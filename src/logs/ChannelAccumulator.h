#pragma once

#include "logs/ChannelRecord.h"
#include "logs/DataHandler.h"
#include "logs/RecordLineKeeper.h"
#include "logs/RowEstimate.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Which columns of a channel a read keeps: bit k stands for column k (every value is still read and
// checked, so that a read of some columns accepts and refuses the same lines as a read of all).
using ColumnMask = std::uint64_t;
inline constexpr ColumnMask ALL_COLUMNS = ~ColumnMask(0);
static_assert(MAX_CHANNEL_COLUMNS <= 64);

// Collects the record lines of one channel into scaled columns: every record line but the last
// (RecordLineKeeper), only the columns of `keep`.
//
// Columns grow by the walk's RowEstimate.
class ChannelAccumulator final : public RecordLineKeeper
{
public:
    // `text_size` is the size of the walked text (for the estimate).
    ChannelAccumulator(ChannelTag tag, std::size_t text_size, ColumnMask keep = ALL_COLUMNS);

    // The record of all lines but the last. Call once, after the walk.
    std::unique_ptr<ChannelRecord> take_record();

    // How often the columns were given more room so far (each time the rows kept are moved).
    std::size_t growth_count() const { return m_growths; }

private:
    void waiting(std::size_t offset) override;
    void keep() override;
    void growColumns(std::size_t offset);

    RowEstimate m_estimate;
    ColumnMask m_keep;
    std::vector<std::size_t> m_kept; // indices of the kept columns
    std::size_t m_rowOffset = 0;     // where the waiting line starts

    std::vector<std::vector<double>> m_columns;
    std::size_t m_rows = 0;
    std::size_t m_capacity = 0;
    std::size_t m_growths = 0;
};
