#pragma once

#include "link/MessageCatalogue.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstdio>
#include <string>
#include <string_view>

class MessageRecord;

// The kinds of device message that `zephlin-cli monitor` prints, by the names --messages takes and
// the "type" of each line.
struct MessageKind
{
    std::string_view name;
    MessageId id;
};
inline constexpr MessageKind MESSAGE_KINDS[] = {
    {"ack", ACK_CONFIG},
    {"status", STATUS},
    {"stream", SENSOR_STREAM},
    {"uncalibrated", SENSOR_UNCALIBRATED},
};

enum class LineFormat { Jsonl, Csv };
struct LineFormatName
{
    std::string_view name;
    LineFormat format;
};
inline constexpr LineFormatName LINE_FORMATS[] = {
    {"jsonl", LineFormat::Jsonl},
    {"csv", LineFormat::Csv},
};

// Writes decoded device messages one line each, flushed at once.
// - jsonl: one JSON object per message: "type" (a name of MESSAGE_KINDS), "class", "id",
//   "host_time" (when the message arrived, UTC, ISO 8601 with milliseconds), then the record's
//   entries under the message catalogue's names, in layout order (status flags as true/false).
// - csv: a header line (type,host_time,class,id,<entries>) before the first message of each kind,
//   and again when a kind's entries change (the status message's two forms); then a row per message.
// Whole numbers print as digits; 32-bit float fields by the shortest text that reads back as the
// same float; a value that is not finite as null (jsonl) or nan/inf/-inf (csv).
class MessageLineWriter
{
public:
    MessageLineWriter(LineFormat format, std::FILE *output);

    // The kind of a record that holds its layout's fields, or nullptr (another class or id, or a
    // frame whose payload did not fit its layout).
    static const MessageKind *kind_of(const MessageRecord &record);

    void write(const MessageKind &kind, const MessageRecord &record, const QDateTime &received);

private:
    LineFormat m_format;
    std::FILE *m_output;
    // The field count of the last header written, by message id: a kind's fields follow from its
    // count (a status message comes in two lengths), so a header is made only when it changes.
    QHash<int, qsizetype> m_headerSizes;
    std::string m_line;
};

// The name's format, or false.
bool line_format_named(std::string_view name, LineFormat *format);
