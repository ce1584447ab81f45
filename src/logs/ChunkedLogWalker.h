#pragma once

#include "logs/LogLineWalker.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

// Walks a log file read in chunks instead of whole: every record line goes to the sink of its
// channel exactly as LogLineWalker::walk would hand it over for the whole text (same lines, numbers,
// offsets, the same verdict on decodability), while the memory taken stays at one chunk (or, for
// small chunks, the longest record line a channel can have), whatever the file holds. Lines that
// straddle two chunks are carried over; a line that is not a record line, or a record line longer
// than its channel can be, is never kept whole, however long it is: the latter is counted as it
// goes by and handed over as overlong_record_line.
//
// The views handed to the sinks are valid only during the call.
class ChunkedLogWalker
{
public:
    static constexpr std::size_t DEFAULT_CHUNK_BYTES = std::size_t(4) << 20;

    // Called after every chunk with the bytes read so far; false stops the walk.
    using Progress = std::function<bool(std::uint64_t bytes_read)>;

    struct Result
    {
        LogWalkResult walk;          // as LogLineWalker::walk reports it (up to a stop)
        bool cancelled = false;      // the progress callback stopped the walk
        std::uint64_t bytes_read = 0;
    };

    // Throws LogOpenError when the file cannot be opened or a read fails.
    static Result walk_file(const QString &path, const RecordLineSinks &sinks,
                            std::size_t chunk_bytes = DEFAULT_CHUNK_BYTES, const Progress &progress = {});
};
