#pragma once

#include "logs/DataHandler.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// The samples of one log channel: one column of scaled 64-bit reals per field of the channel, named
// and ordered as in SENSOR_LOG_FIELDS, all of the same length. A record is complete when the reader
// hands it over and is not changed afterwards. A record read for some of its columns only (the
// reader's column mask) holds those: the others are absent, as if the channel lacked them.
class ChannelRecord
{
public:
    virtual ~ChannelRecord() = default;

    ChannelTag tag() const { return m_tag; }
    std::string_view tag_text() const { return channel_tag_text(m_tag); }

    std::size_t column_count() const { return m_columns.size(); }
    // The number of samples, taken from the first column (time), or the first present one.
    std::size_t sample_count() const;
    // Whether column `index` was read (always, unless the record was read for some columns only).
    bool has_column(std::size_t index) const { return index < m_columns.size() && ((m_present >> index) & 1); }

    std::string_view column_name(std::size_t index) const { return channel_fields(m_tag)[index]; }
    const std::vector<double> &column(std::size_t index) const { return m_columns.at(index); }

    // The column called `name`; nullptr when the channel has no such column (or it was not read).
    const std::vector<double> *find_column(std::string_view name) const;
    const std::vector<double> *find_column(QStringView name) const;
    // The column called `name`; throws std::out_of_range naming the channel and the column.
    const std::vector<double> &column(std::string_view name) const;
    const std::vector<double> &column(QStringView name) const;

    // Walks all columns (that were read) in order together with their names:
    //   for (const auto &[name, values] : record.named_columns()) ...
    struct NamedColumn
    {
        std::string_view name;
        const std::vector<double> &values;
    };
    std::vector<NamedColumn> named_columns() const;

    // Builds the record type of `tag` (GYRO, ACCHG, ...) from its columns, which must match the
    // channel's column count and be of equal length (std::invalid_argument otherwise). Bit k of
    // `present` clear: column k was not read (it must then be empty).
    static std::unique_ptr<ChannelRecord> make(ChannelTag tag, std::vector<std::vector<double>> columns,
                                               std::uint64_t present = ~std::uint64_t(0));

protected:
    ChannelRecord(ChannelTag tag, std::vector<std::vector<double>> columns, std::uint64_t present);

private:
    ChannelTag m_tag;
    std::vector<std::vector<double>> m_columns;
    std::uint64_t m_present;
};

// The record type of one channel tag.
template<ChannelTag Tag>
class ChannelRecordOf final : public ChannelRecord
{
public:
    static constexpr ChannelTag channel = Tag;

    explicit ChannelRecordOf(std::vector<std::vector<double>> columns, std::uint64_t present = ~std::uint64_t(0))
        : ChannelRecord(Tag, std::move(columns), present)
    {}
};

using GYRO = ChannelRecordOf<ChannelTag::GYRO>;
using ACCHG = ChannelRecordOf<ChannelTag::ACCHG>;
using ACCLG = ChannelRecordOf<ChannelTag::ACCLG>;
using BATTV = ChannelRecordOf<ChannelTag::BATTV>;
using BARO = ChannelRecordOf<ChannelTag::BARO>;
using GPS = ChannelRecordOf<ChannelTag::GPS>;
using GPSEXT = ChannelRecordOf<ChannelTag::GPSEXT>;
using MAG = ChannelRecordOf<ChannelTag::MAG>;
