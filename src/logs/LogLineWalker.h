#pragma once

#include "logs/DataHandler.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// Receives the record lines of one channel, in file order.
class RecordLineSink
{
public:
    virtual ~RecordLineSink() = default;
    // `values` is the line's text after "TAG," up to the line end (without the line break);
    // `line_number` counts the file's lines from 1; `offset` is the byte offset of the line start.
    virtual void record_line(std::string_view values, std::size_t line_number, std::size_t offset) = 0;
};

// One sink per channel, indexed by ChannelTag; channels without a sink are skipped.
using RecordLineSinks = std::array<RecordLineSink *, CHANNEL_COUNT>;

struct LogWalkResult
{
    bool decodable = true;         // false: the walk stopped at a byte the platform cannot decode
    std::size_t bad_offset = 0;    // that byte's offset
    std::size_t bad_line = 0;      // and its line
    std::size_t line_count = 0;    // lines walked
};

// Walks a log file's text once, line by line, and hands every record line to the sink of its
// channel. A line ends at LF, CR LF or a lone CR (or the end of the text). The first line is never a
// record line. A record line starts with a channel tag spelled exactly (upper case, nothing before
// it) followed at once by a comma; GPS and GPSEXT are told apart by that comma. On a UTF-8 platform
// the bytes are validated in the same pass; elsewhere the whole text is checked with the system
// decoder first. An undecodable text ends the walk (the sinks may have seen lines before it).
class LogLineWalker
{
public:
    static LogWalkResult walk(std::string_view text, const RecordLineSinks &sinks);

    // The channel whose record line `line` (without its line break) is, if any; `values_offset` is
    // set to where the values start.
    static std::optional<ChannelTag> match_tag(std::string_view line, std::size_t *values_offset);
};

// The scanning step of the walk, exposed for tests and benchmarks: the first byte in [p, end) that
// is CR, LF or 0x80 and above, or end.
namespace log_line_scan {
const char *find_line_event(const char *p, const char *end);
const char *find_line_event_words(const char *p, const char *end); // portable, eight bytes a step
const char *find_line_event_bytes(const char *p, const char *end); // one byte a step
} // namespace log_line_scan
