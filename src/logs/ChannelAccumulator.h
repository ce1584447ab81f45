#pragma once

#include "logs/ChannelRecord.h"
#include "logs/DataHandler.h"
#include "logs/LogLineWalker.h"
#include "logs/RecordLineParser.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// Collects the record lines of one channel into scaled columns. Every record line but the last is
// kept: a line is parsed only once the next record line of the channel has arrived, so the last one
// is never looked at. The first line that cannot be read stops the parsing and is remembered; the
// lines keep being counted.
//
// The line texts must stay valid until the next record line arrives (the walker hands out views
// into the whole file's text). Columns grow by an estimate of the final count taken from the walk's
// progress, so that they are allocated about once and never much larger than needed.
class ChannelAccumulator final : public RecordLineSink
{
public:
    // `text_size` is the size of the walked text (for the estimate).
    ChannelAccumulator(ChannelTag tag, std::size_t text_size);

    void record_line(std::string_view values, std::size_t line_number, std::size_t offset) override;
    void overlong_record_line(std::size_t value_count, std::size_t length, std::size_t line_number,
                              std::size_t offset) override;

    ChannelTag tag() const { return m_tag; }
    // All record lines seen, the last one included.
    std::size_t record_line_count() const { return m_lineCount; }
    bool has_failure() const { return !m_failure.isEmpty(); }
    // What was wrong with the first unreadable line ("line 12: ...").
    const QString &failure() const { return m_failure; }

    // The record of all lines but the last. Call once, after the walk.
    std::unique_ptr<ChannelRecord> take_record();

private:
    void parsePending();
    void growColumns(std::size_t offset);

    ChannelTag m_tag;
    RecordLineParser m_parser;
    std::size_t m_textSize;
    std::size_t m_minLineBytes;

    struct Overlong
    {
        std::size_t value_count;
        std::size_t length;
    };
    std::string_view m_pending;
    std::optional<Overlong> m_pendingOverlong; // the waiting line is overlong (then m_pending is empty)
    std::size_t m_pendingLine = 0;
    std::size_t m_pendingOffset = 0;
    std::size_t m_lineCount = 0;

    std::vector<std::vector<double>> m_columns;
    std::size_t m_rows = 0;
    std::size_t m_capacity = 0;
    QString m_failure;
};
