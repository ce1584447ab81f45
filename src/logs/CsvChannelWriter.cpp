/*
 * Writes one channel's CSV through a single buffer. waiting() formats the newest record line after
 * the committed bytes, and keep() moves the commit mark over it. flush() writes only committed
 * bytes to the LocalSaveFile, opened on the first flush, and moves the pending line to the
 * buffer's front. commit() drops the pending line and flushes the rest; an error cancels the file.
 */
#include "CsvChannelWriter.h"

#include "logs/FixedFormat.h"
#include "logs/LocalSaveFile.h"

#include <algorithm>
#include <cstring>

namespace {
// Room for the longest row: every value at its longest, a comma or the line break after each.
constexpr std::size_t ROW_BYTES = MAX_CHANNEL_COLUMNS * (FixedFormat::MAX_LENGTH + 2);
} // namespace

QByteArray CsvChannelWriter::header(ChannelTag tag)
{
    QByteArray line;
    for (const std::string_view name : channel_fields(tag)) {
        if (!line.isEmpty())
            line += ',';
        line.append(name.data(), qsizetype(name.size()));
    }
    line.append(CSV_LINE_END.data(), qsizetype(CSV_LINE_END.size()));
    return line;
}

CsvChannelWriter::CsvChannelWriter(ChannelTag tag, const QString &path, std::size_t flush_bytes)
    : RecordLineKeeper(tag)
    , m_path(path)
    , m_flushBytes(flush_bytes)
{
    const QByteArray head = header(tag);
    // The buffer holds the larger of flush_bytes and the header, plus one row. waiting() flushes
    // once m_committed reaches m_flushBytes, so a row of up to ROW_BYTES always fits after it.
    m_buffer = std::make_unique_for_overwrite<char[]>(std::max(m_flushBytes, std::size_t(head.size())) + ROW_BYTES);
    std::memcpy(m_buffer.get(), head.constData(), std::size_t(head.size()));
    m_committed = m_used = std::size_t(head.size());
}

CsvChannelWriter::~CsvChannelWriter()
{
    if (!m_done)
        discard();
}

void CsvChannelWriter::keep()
{
    m_committed = m_used;
    ++m_samples;
}

void CsvChannelWriter::failed()
{
    discard();
}

void CsvChannelWriter::waiting(std::size_t offset)
{
    Q_UNUSED(offset);
    const double *values = row();
    // Flushing before formatting keeps m_committed plus one row inside the buffer.
    if (m_committed >= m_flushBytes)
        flush();
    if (has_write_error())
        return;
    char *const start = m_buffer.get() + m_committed;
    char *out = start;
    const std::size_t columns = column_count();
    for (std::size_t k = 0; k < columns; ++k) {
        out = FixedFormat::write(values[k], out);
        *out++ = ',';
    }
    // Example: values 1 and 2 become "1.000000,2.000000," and the final comma is overwritten by
    // the line end.
    --out; // the last comma makes way for the line break
    std::memcpy(out, CSV_LINE_END.data(), CSV_LINE_END.size());
    out += CSV_LINE_END.size();
    m_used = m_committed + std::size_t(out - start);
}

void CsvChannelWriter::setWriteError(const QString &reason)
{
    if (m_writeError.isEmpty())
        m_writeError = QStringLiteral("Cannot write the CSV file %1: %2").arg(m_path, reason);
    if (m_file) {
        m_file->cancel();
        m_file.reset();
    }
}

void CsvChannelWriter::flush()
{
    const std::size_t pending = m_used - m_committed;
    if (!has_write_error()) {
        if (!m_file) {
            m_file = std::make_unique<LocalSaveFile>(m_path);
            if (!m_file->open())
                setWriteError(m_file->error_string());
        }
        if (m_file && m_committed > 0 && !m_file->write(m_buffer.get(), qint64(m_committed)))
            setWriteError(m_file->error_string());
    }
    // This runs even after an error, so the buffer indices stay valid while the walk goes on.
    std::memmove(m_buffer.get(), m_buffer.get() + m_committed, pending);
    m_committed = 0;
    m_used = pending;
}

bool CsvChannelWriter::commit()
{
    m_done = true;
    // Cutting back to m_committed drops the waiting line, the channel's last, which the reader
    // leaves out as well.
    m_used = m_committed; // the last record line is left out
    if (!has_write_error())
        flush();
    if (has_write_error())
        return false;
    if (!m_file->commit()) {
        setWriteError(m_file->error_string());
        return false;
    }
    m_file.reset();
    return true;
}

void CsvChannelWriter::discard()
{
    m_done = true;
    if (m_file) {
        m_file->cancel();
        m_file.reset();
    }
    m_committed = m_used = 0;
}
