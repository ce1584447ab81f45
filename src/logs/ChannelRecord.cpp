/*
 * Holds and checks one channel's columns. The constructor rejects a column count that differs from
 * the channel's field table. It also rejects any present column whose length differs from
 * sample_count(), and any absent column that is not empty. Lookups by name go through
 * channel_column_index and has_column, and the QStringView forms convert to UTF-8 first. make()
 * turns a tag known only at run time into the matching ChannelRecordOf type.
 */
#include "ChannelRecord.h"

#include <stdexcept>
#include <string>

ChannelRecord::ChannelRecord(ChannelTag tag, std::vector<std::vector<double>> columns, std::uint64_t present)
    : m_tag(tag)
    , m_columns(std::move(columns))
    , m_present(present)
{
    const std::string tagText(tag_text());
    if (m_columns.size() != channel_fields(tag).size())
        throw std::invalid_argument(tagText + " record built from " + std::to_string(m_columns.size())
                                    + " columns instead of " + std::to_string(channel_fields(tag).size()));
    const std::size_t samples = sample_count();
    for (std::size_t k = 0; k < m_columns.size(); ++k) {
        // Example: `present` 0b101 on three columns with 7 samples needs sizes 7, 0, 7.
        if (m_columns[k].size() != (has_column(k) ? samples : 0))
            throw std::invalid_argument(tagText + " record built from columns of different lengths");
    }
}

std::size_t ChannelRecord::sample_count() const
{
    // The first present column decides; with no bit of `present` set, the count is 0.
    for (std::size_t k = 0; k < m_columns.size(); ++k) {
        if (has_column(k))
            return m_columns[k].size();
    }
    return 0;
}

const std::vector<double> *ChannelRecord::find_column(std::string_view name) const
{
    const auto index = channel_column_index(m_tag, name);
    // A name the channel lacks and a column that was not read both give nullptr.
    return index && has_column(*index) ? &m_columns[*index] : nullptr;
}

const std::vector<double> *ChannelRecord::find_column(QStringView name) const
{
    // The QByteArray must live while the view into it is used, so it is held in a local.
    const QByteArray utf8 = name.toUtf8();
    return find_column(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

const std::vector<double> &ChannelRecord::column(std::string_view name) const
{
    if (const auto *values = find_column(name))
        return *values;
    throw std::out_of_range("channel " + std::string(tag_text()) + " has no column \"" + std::string(name) + "\"");
}

const std::vector<double> &ChannelRecord::column(QStringView name) const
{
    const QByteArray utf8 = name.toUtf8();
    return column(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

std::vector<ChannelRecord::NamedColumn> ChannelRecord::named_columns() const
{
    std::vector<NamedColumn> walk;
    walk.reserve(m_columns.size());
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (has_column(i))
            walk.push_back({column_name(i), m_columns[i]});
    }
    return walk;
}

std::unique_ptr<ChannelRecord> ChannelRecord::make(ChannelTag tag, std::vector<std::vector<double>> columns,
                                                   std::uint64_t present)
{
    switch (tag) {
    case ChannelTag::GYRO:
        return std::make_unique<GYRO>(std::move(columns), present);
    case ChannelTag::ACCHG:
        return std::make_unique<ACCHG>(std::move(columns), present);
    case ChannelTag::ACCLG:
        return std::make_unique<ACCLG>(std::move(columns), present);
    case ChannelTag::BATTV:
        return std::make_unique<BATTV>(std::move(columns), present);
    case ChannelTag::BARO:
        return std::make_unique<BARO>(std::move(columns), present);
    case ChannelTag::GPS:
        return std::make_unique<GPS>(std::move(columns), present);
    case ChannelTag::GPSEXT:
        return std::make_unique<GPSEXT>(std::move(columns), present);
    case ChannelTag::MAG:
        return std::make_unique<MAG>(std::move(columns), present);
    }
    // Reached only for a value outside the eight named tags, such as one cast from an integer.
    throw std::invalid_argument("not a channel tag");
}
