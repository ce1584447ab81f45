#pragma once

#include "logs/DataHandler.h"
#include "logs/RecordLineKeeper.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <string_view>

class LocalSaveFile;

// The line break of the CSV files: the platform's own.
#ifdef Q_OS_WIN
inline constexpr std::string_view CSV_LINE_END = "\r\n";
#else
inline constexpr std::string_view CSV_LINE_END = "\n";
#endif

// Streams the record lines of one channel into its CSV file as the walk hands them over: a header
// of the column names, then one line per sample with every value printed as C's "%f" would print
// it. A record line is written only once the next record line of the channel has arrived, so the
// last one is left out, as the reader leaves it out; until then its text waits at the end of the
// buffer. The first unreadable line that is not the last stops the writing (the reader's failure).
//
// The text goes to a temporary file beside the target (LocalSaveFile), which takes the target's name
// only in commit(); a writer that is discarded, or destroyed without a commit, leaves no file
// behind and the target untouched. Memory stays at one buffer of `flush_bytes` and one row.
class CsvChannelWriter final : public RecordLineKeeper
{
public:
    static constexpr std::size_t DEFAULT_FLUSH_BYTES = std::size_t(1) << 20;

    CsvChannelWriter(ChannelTag tag, const QString &path, std::size_t flush_bytes = DEFAULT_FLUSH_BYTES);
    ~CsvChannelWriter() override;
    CsvChannelWriter(const CsvChannelWriter &) = delete;
    CsvChannelWriter &operator=(const CsvChannelWriter &) = delete;

    const QString &path() const { return m_path; }
    // The samples kept so far (every record line but the last).
    std::size_t sample_count() const { return m_samples; }
    // Why the file could not be written ("Cannot write the CSV file {path}: {reason}").
    bool has_write_error() const { return !m_writeError.isEmpty(); }
    const QString &write_error() const { return m_writeError; }

    // After the walk: writes what is left and puts the file in place under its name (an existing file
    // of that name is replaced). False, with write_error() set and no file left, when that fails.
    bool commit();
    // Leaves the target as it was and removes the temporary file.
    void discard();

    // The header line of `tag` with its line break: the column names joined by commas.
    static QByteArray header(ChannelTag tag);

private:
    void waiting(std::size_t offset) override;
    void keep() override;
    void failed() override;
    void flush();
    void setWriteError(const QString &reason);

    QString m_path;
    std::size_t m_flushBytes;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_committed = 0; // buffer bytes that belong to kept lines
    std::size_t m_used = 0;      // ... followed by the text of the line that may be the last
    std::size_t m_samples = 0;
    QString m_writeError;
    std::unique_ptr<LocalSaveFile> m_file;
    bool m_done = false;
};
