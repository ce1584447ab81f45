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
    // A record line whose values text is longer than any line of its channel can be
    // (RecordLineParser::max_values_length): handed over without its text, which the walkers do not
    // keep, as the number of its values (its commas and one) and the length of its values text.
    virtual void overlong_record_line(std::size_t value_count, std::size_t length, std::size_t line_number,
                                      std::size_t offset) = 0;
    // Offered first, for a record line that starts at `values` (after "TAG,") in a text that goes on
    // at least up to `end`: a sink that can take the line without its end being found first reads it
    // and returns where its LF is; the line is then done with, as if record_line had been called.
    // nullptr (always, by default): the walker finds the line's end and calls record_line (or
    // overlong_record_line), and the sink must behave as if this call had not been made.
    virtual const char *plain_record_line(const char *values, const char *end, std::size_t line_number,
                                          std::size_t offset)
    {
        (void)values;
        (void)end;
        (void)line_number;
        (void)offset;
        return nullptr;
    }
};

// One sink per channel, indexed by ChannelTag; channels without a sink are skipped.
using RecordLineSinks = std::array<RecordLineSink *, CHANNEL_COUNT>;

struct LogWalkResult
{
    bool decodable = true;         // false: the walk stopped at a byte the platform cannot decode
    std::size_t bad_offset = 0;    // that byte's offset
    std::size_t bad_line = 0;      // and its line
    unsigned char bad_byte = 0;    // and its value
    std::size_t line_count = 0;    // lines walked
};

// An overlong record line whose start a chunked walk has let go: what it knows of the line so far.
struct CutRecordLine
{
    ChannelTag tag = ChannelTag::GYRO;
    std::size_t line_number = 0;
    std::size_t offset = 0;       // of the line's start
    std::size_t value_count = 1;  // the commas of its values text let go so far, and one
    std::size_t length = 0;       // the bytes of its values text let go so far
};

// Where a walk over a text handed over in consecutive pieces stands between two pieces.
struct LogWalkState
{
    std::size_t line_number = 1;  // the line in which the next piece starts
    std::size_t offset = 0;       // the text offset of the next piece's first byte
    bool in_skipped_line = true;  // the next piece starts inside a line known not to be a record
                                  // line (the first line of the text is never one)
    std::optional<CutRecordLine> cut; // the next piece starts inside this overlong record line, whose
                                      // sink hears of it where it ends
};

// What walking one piece did.
struct LogPieceWalk
{
    std::size_t consumed = 0;  // bytes of the piece that are done with; the rest is the start of an
                               // unfinished line, to be handed over again at the front of the next piece
    std::size_t scanned = 0;   // bytes checked for decodability (at least `consumed`)
    bool decodable = true;     // false: the piece holds an undecodable byte (then as in LogWalkResult)
    std::size_t bad_offset = 0;
    std::size_t bad_line = 0;
    unsigned char bad_byte = 0;
};

// Walks a log file's text once, line by line, and hands every record line to the sink of its
// channel. A line ends at LF, CR LF or a lone CR (or the end of the text). The first line is never a
// record line. A record line starts with a channel tag spelled exactly (upper case, nothing before
// it) followed at once by a comma; GPS and GPSEXT are told apart by that comma. A record line longer
// than its channel can be goes to its sink as overlong_record_line. On a UTF-8 platform
// the bytes are validated in the same pass; elsewhere the whole text is checked with the system
// decoder first. An undecodable text ends the walk (the sinks may have seen lines before it).
class LogLineWalker
{
public:
    static LogWalkResult walk(std::string_view text, const RecordLineSinks &sinks);

    // Walks the text one piece at a time, for texts that are read in chunks: the complete lines of
    // `piece` go to the sinks (with their line numbers and offsets in the whole text) and `state`
    // moves on past them. Unless `final` (the piece ends the text), a line that is not finished by
    // the piece's end (a CR as the last byte included, as an LF may follow it) is left unconsumed,
    // as is a UTF-8 sequence cut by the piece's end. Decodability is checked here only on a UTF-8
    // platform; elsewhere the caller checks the bytes with the system decoder. When `state.cut` is
    // set, the piece's first line is the rest of that line: where it ends, its sink hears of it.
    static LogPieceWalk walk_piece(std::string_view piece, bool final, LogWalkState &state,
                                   const RecordLineSinks &sinks);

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
