#pragma once

#include "logs/ChannelAccumulator.h"
#include "logs/ChannelRecord.h"
#include "logs/ChunkedLogWalker.h"
#include "logs/DataHandler.h"
#include "logs/LogFileBytes.h"
#include "logs/LogLineWalker.h"
#include "logs/RecordLineKeeper.h"

#include <QString>

#include <memory>
#include <span>
#include <vector>

// What reading one channel of a log file gave: the code, the record when PARSED, and otherwise the
// message and title that the user is to see (both empty in the one silent case: no external-GPS data
// while IGNORE_ERROR_NO_EXT_GPS is set, and when the read was cancelled).
struct ChannelReadResult
{
    ZephlinParserEnum code = ZephlinParserEnum::FAIL_OTHER;
    std::unique_ptr<ChannelRecord> record;
    QString message;
    QString title;
    bool cancelled = false; // the progress callback stopped the read (code FAIL_OTHER, no message)
};

// How to read: which columns to keep (every value is read and checked all the same) and a callback
// that hears of the bytes read so far after every chunk and stops the read when it returns false.
struct ChannelReadOptions
{
    ColumnMask columns = ALL_COLUMNS;
    ChunkedLogWalker::Progress progress;
};

// Reads channel `arg` (a channel tag) of the log file `file`: one pass over the file's bytes, read
// in chunks and decoded in the platform's encoding, every record line of the channel but the last
// parsed and scaled. Nothing is shown: the failure texts come back in the result. A file that
// cannot be opened throws LogOpenError (the caller decides what to tell). A tag outside the eight
// gives FAIL_OTHER.
ChannelReadResult read_log_channel(const QString &file, const QString &arg, const ChannelReadOptions &options = {});

// Reads several distinct channels of `file` in one pass; the results are those that read_log_channel
// gives for each tag, in the order of `tags`. Throws LogOpenError like it.
std::vector<ChannelReadResult> read_log_channels(const QString &file, std::span<const ChannelTag> tags,
                                                 const ChannelReadOptions &options = {});

// Reads the channel of `keeper` (any reader of record lines: the columns of a record, the points of
// a plot) from `file` in one pass as read_log_channel does, with the same verdict, texts and
// cancelling; the result carries no record (what was read is the keeper's). options.columns is not
// used: the keeper knows what it keeps. Throws LogOpenError like it.
ChannelReadResult read_log_channel_into(const QString &file, RecordLineKeeper &keeper,
                                        const ChannelReadOptions &options = {});

// What reading gives for one channel once the walk over the file is done, the checks in this order:
// undecodable text (FAIL_UNICODE), at most one record line, as the last is dropped (FAIL_NO_DATA,
// without a message for the external GPS while IGNORE_ERROR_NO_EXT_GPS is set), an unreadable
// record line (FAIL_OTHER, `failure` non-empty), else PARSED with an empty message. The exporter
// decides the same way.
struct ChannelVerdict
{
    ZephlinParserEnum code = ZephlinParserEnum::PARSED;
    QString message;
};
ChannelVerdict channel_verdict(const QString &file, ChannelTag tag, const LogWalkResult &walk,
                               std::size_t record_line_count, const QString &failure);

// A channel tag as the messages name it ("GYRO").
QString channel_tag_qtext(ChannelTag tag);

// The reader's failure texts, for every reader of log files (the exporter says the same words).
// `arg` is the channel tag as passed in, `file` the path as passed in.
QString no_data_message(const QString &file, const QString &arg);
QString unicode_error_message(const QString &arg, const LogWalkResult &walk);
QString parsing_failed_message(const QString &arg, const QString &failure);
QString unknown_error_message(const QString &arg, const QString &what);
