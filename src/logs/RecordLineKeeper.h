#pragma once

#include "logs/DataHandler.h"
#include "logs/LogLineWalker.h"
#include "logs/RecordLineParser.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

// The rule every reader of a channel follows: every record line of the channel but the last is kept.
// A line is parsed as soon as it arrives (so its text need not outlive the call) and waits; it is
// kept once the next record line of the channel has arrived, so the last one never is. The first
// unreadable line that is not the last stops the parsing and is remembered; the lines keep being
// counted.
class RecordLineKeeper : public RecordLineSink
{
public:
    // Of every line all values are checked; only those whose bit is set in `needed` are read into
    // row() (the others are left unset there).
    explicit RecordLineKeeper(ChannelTag tag, std::uint64_t needed = ~std::uint64_t(0));
    RecordLineKeeper(const RecordLineKeeper &) = delete;
    RecordLineKeeper &operator=(const RecordLineKeeper &) = delete;

    void record_line(std::string_view values, std::size_t line_number, std::size_t offset) final;
    // An overlong line is an unreadable one (RecordLineParser::overlong_failure).
    void overlong_record_line(std::size_t value_count, std::size_t length, std::size_t line_number,
                              std::size_t offset) final;
    // A line of plain whole numbers (RecordLineParser::parse_plain_line), read where it lies.
    const char *plain_record_line(const char *values, const char *end, std::size_t line_number,
                                  std::size_t offset) final;

    ChannelTag tag() const { return m_parser.tag(); }
    // All record lines seen, the last one included.
    std::size_t record_line_count() const { return m_lineCount; }
    // What was wrong with the first unreadable kept line ("line 12: ...").
    bool has_failure() const { return !m_failure.isEmpty(); }
    const QString &failure() const { return m_failure; }

protected:
    std::size_t column_count() const { return m_parser.column_count(); }
    // The scaled values of the line that waits.
    const double *row() const { return m_row; }

    // A readable line has arrived and waits: row() holds its values, `offset` is where it starts.
    virtual void waiting(std::size_t offset) = 0;
    // The line that waited is not the last: keep it (row() still holds its values).
    virtual void keep() = 0;
    // The line that waited was unreadable and is not the last: failure() now says why.
    virtual void failed() {}

private:
    // A record line has arrived, so the one waiting is not the last. False once nothing more is parsed.
    bool next_line();

    RecordLineParser m_parser;
    std::uint64_t m_needed;
    // The waiting line's values, and room for the next line's while the waiting one is still kept.
    double m_rows[2][MAX_CHANNEL_COLUMNS];
    double *m_row = m_rows[0];
    double *m_nextRow = m_rows[1];
    bool m_pendingBad = false;
    QString m_pendingFailure;
    std::size_t m_lineCount = 0;
    QString m_failure;
};
