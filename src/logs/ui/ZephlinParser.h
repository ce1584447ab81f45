#pragma once

#include "logs/ChannelRecord.h"
#include "logs/DataHandler.h"
#include "logs/LogReader.h"
#include "widgets/MessageBox.h"

#include <QString>

#include <memory>
#include <utility>

// Reads channel `arg` of the log file `file` (read_log_channel) and, before returning a failure code,
// shows why in a message box (title "Error", critical icon) through `show_box`, except in the silent
// case of missing external-GPS data. Returns (PARSED, record) or (a failure code, nullptr); the caller owns
// the record. A file that cannot be opened throws LogOpenError to the caller.
std::pair<ZephlinParserEnum, std::unique_ptr<ChannelRecord>> zephlin_parser(const QString &file, const QString &arg,
                                                                             const MessageBoxHandler &show_box = {});

// What zephlin_parser does with a read made elsewhere (on a worker thread): shows why it failed, if
// it did, through `show_box`, and returns its code and record.
std::pair<ZephlinParserEnum, std::unique_ptr<ChannelRecord>> tell_read_result(ChannelReadResult result,
                                                                               const MessageBoxHandler &show_box = {});
