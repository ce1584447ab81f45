/*
 * Formats decoded device messages as JSON Lines or CSV into one reused string, then writes it with
 * a single fwrite and flushes. Values go through std::visit on the record's variant: booleans as
 * true/false or 1/0, integers with to_chars, reals as their shortest text. CSV writes a header
 * again for a message id whenever its record's entry count differs from the last header.
 */
#include "MessageLineWriter.h"

#include "link/MessageRecord.h"

#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>
#include <variant>

namespace {

void appendInteger(std::string &line, qint64 value)
{
    // 24 characters hold any 64-bit value in decimal; the longest, with its sign, is 20.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    line.append(buffer, result.ptr);
}

// The shortest text of a real; a value that a 32-bit float holds exactly (every f32 field) by the
// float's shortest text.
void appendReal(std::string &line, double value, LineFormat format)
{
    if (!std::isfinite(value)) {
        if (format == LineFormat::Jsonl)
            line += "null";
        else
            line += std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
        return;
    }
    char buffer[32];
    // Example: 0.1f widened to double round-trips through float, so it prints "0.1" and not the
    // double's "0.10000000149011612".
    const float narrow = float(value);
    const auto result = double(narrow) == value ? std::to_chars(buffer, buffer + sizeof buffer, narrow)
                                                : std::to_chars(buffer, buffer + sizeof buffer, value);
    line.append(buffer, result.ptr);
}

void appendValue(std::string &line, const MessageRecord::Value &value, LineFormat format)
{
    std::visit(
        [&](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                if (format == LineFormat::Jsonl)
                    line += v ? "true" : "false";
                else
                    line += v ? "1" : "0";
            } else if constexpr (std::is_same_v<T, qint64>) {
                appendInteger(line, v);
            } else {
                appendReal(line, v, format);
            }
        },
        value);
}

bool isClassOrId(const std::string &name)
{
    // These entries are skipped in the entry loops because class and id are written in fixed
    // columns from msgClass and msgId.
    return name == "_class" || name == "_id";
}

} // namespace

bool line_format_named(std::string_view name, LineFormat *format)
{
    // On no match *format is left unchanged, so a caller can preset a default.
    for (const LineFormatName &f : LINE_FORMATS) {
        if (f.name == name) {
            *format = f.format;
            return true;
        }
    }
    return false;
}

MessageLineWriter::MessageLineWriter(LineFormat format, std::FILE *output)
    : m_format(format)
    , m_output(output)
{
}

const MessageKind *MessageLineWriter::kind_of(const MessageRecord &record)
{
    // A record of at most two entries is treated as a frame whose payload did not fit its layout.
    if (record.msgClass() != CLASS_MESSAGE || record.size() <= 2)
        return nullptr;
    for (const MessageKind &kind : MESSAGE_KINDS) {
        if (kind.id == record.msgId())
            return &kind;
    }
    return nullptr;
}

void MessageLineWriter::write(const MessageKind &kind, const MessageRecord &record, const QDateTime &received)
{
    // Formatted once per message; Latin-1 is enough because ISO date text is ASCII.
    const QByteArray time = received.toUTC().toString(Qt::ISODateWithMs).toLatin1();
    std::string &line = m_line;
    line.clear();
    if (m_format == LineFormat::Jsonl) {
        line += "{\"type\":\"";
        line += kind.name;
        line += "\",\"class\":";
        appendInteger(line, record.msgClass());
        line += ",\"id\":";
        appendInteger(line, record.msgId());
        line += ",\"host_time\":\"";
        line.append(time.constData(), std::size_t(time.size()));
        line += '"';
        for (const auto &[name, value] : record.entries()) {
            if (isClassOrId(name))
                continue;
            line += ",\"";
            line += name;
            line += "\":";
            appendValue(line, value, m_format);
        }
        line += "}\n";
    } else {
        // operator[] inserts 0 for an id not yet seen, and kind_of passes only records with more
        // than two entries, so the first message of each kind always writes a header.
        qsizetype &headerSize = m_headerSizes[kind.id];
        if (headerSize != record.size()) {
            headerSize = record.size();
            line += "type,host_time,class,id";
            for (const auto &[name, value] : record.entries()) {
                if (!isClassOrId(name)) {
                    line += ',';
                    line += name;
                }
            }
            line += '\n';
        }
        line += kind.name;
        line += ',';
        line.append(time.constData(), std::size_t(time.size()));
        line += ',';
        appendInteger(line, record.msgClass());
        line += ',';
        appendInteger(line, record.msgId());
        for (const auto &[name, value] : record.entries()) {
            if (isClassOrId(name))
                continue;
            line += ',';
            appendValue(line, value, m_format);
        }
        line += '\n';
    }
    // Flushing each line lets a reader at the other end of a pipe see messages as they arrive.
    std::fwrite(line.data(), 1, line.size(), m_output);
    std::fflush(m_output);
}
