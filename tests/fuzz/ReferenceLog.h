#pragma once

// A log file read the plain way, as the targets check the readers against: the whole text split into
// lines (LF, CR LF or a lone CR), the first line never a record line, a record line "TAG," and its
// values, the last record line of each channel left out, every other one read value by value
// (ReferenceNumber.h). Slow and simple on purpose.

#include "ReferenceNumber.h"

#include "logs/DataHandler.h"
#include "logs/RecordLineParser.h"

#include <QByteArray>
#include <QStringDecoder>

#include <array>
#include <string_view>
#include <vector>

struct ReferenceChannel
{
    ZephlinParserEnum code = ZephlinParserEnum::FAIL_NO_DATA;
    std::vector<std::vector<double>> columns; // when PARSED
    std::size_t bad_line = 0;                 // when FAIL_OTHER: the line number of the unreadable line
};

inline bool reference_decodes(std::string_view text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder(QByteArrayView(text.data(), qsizetype(text.size()))));
    return !decoder.hasError();
}

inline std::array<ReferenceChannel, CHANNEL_COUNT> reference_read_log(std::string_view text)
{
    std::array<ReferenceChannel, CHANNEL_COUNT> channels;
    if (!reference_decodes(text)) {
        for (ReferenceChannel &channel : channels)
            channel.code = ZephlinParserEnum::FAIL_UNICODE;
        return channels;
    }
    struct Line
    {
        std::string_view values;
        std::size_t number;
    };
    std::array<std::vector<Line>, CHANNEL_COUNT> lines;
    std::size_t start = 0;
    std::size_t number = 1;
    while (true) {
        const std::size_t stop = text.find_first_of("\r\n", start);
        const std::string_view line = text.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
        if (number > 1) {
            for (std::size_t c = 0; c < CHANNEL_COUNT; ++c) {
                const std::string_view tag = SENSOR_LOG_FIELDS[c].tag;
                if (line.size() > tag.size() && line.substr(0, tag.size()) == tag && line[tag.size()] == ',')
                    lines[c].push_back({line.substr(tag.size() + 1), number});
            }
        }
        if (stop == std::string_view::npos)
            break;
        start = stop + 1;
        if (text[stop] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
        ++number;
    }

    for (std::size_t c = 0; c < CHANNEL_COUNT; ++c) {
        const auto tag = static_cast<ChannelTag>(c);
        ReferenceChannel &channel = channels[c];
        const std::span<const double> scale = channel_scale(tag);
        if (lines[c].size() <= 1)
            continue; // FAIL_NO_DATA
        channel.code = ZephlinParserEnum::PARSED;
        channel.columns.assign(scale.size(), {});
        for (std::size_t i = 0; i + 1 < lines[c].size(); ++i) {
            const Line &line = lines[c][i];
            std::vector<double> row;
            bool readable = line.values.size() <= RecordLineParser::max_values_length(tag);
            std::size_t from = 0;
            while (readable) {
                const std::size_t comma = line.values.find(',', from);
                const std::string_view value =
                    line.values.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
                double v = 0.0;
                readable = reference_number::parse(value, &v) && row.size() < scale.size();
                if (readable)
                    row.push_back(v * scale[row.size()]);
                if (comma == std::string_view::npos)
                    break;
                from = comma + 1;
            }
            if (!readable || row.size() != scale.size()) {
                channel.code = ZephlinParserEnum::FAIL_OTHER;
                channel.columns.clear();
                channel.bad_line = line.number;
                break;
            }
            for (std::size_t k = 0; k < row.size(); ++k)
                channel.columns[k].push_back(row[k]);
        }
    }
    return channels;
}
