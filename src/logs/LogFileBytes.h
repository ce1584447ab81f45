#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <stdexcept>
#include <string_view>

// A log file that cannot be opened (missing, locked, no permission). The log reader does not catch
// it: it goes to the reader's caller. text() reads "Cannot open the log file {path}: {reason}".
class LogOpenError : public std::runtime_error
{
public:
    LogOpenError(const QString &path, const QString &reason);
    const QString &path() const { return m_path; }
    const QString &text() const { return m_text; }

private:
    QString m_path;
    QString m_text; // what() loses the bytes of a raw path (LocalPath.h); this keeps them
};

// Opens `file` on `path` for reading (with `extra` flags, such as Unbuffered), raw paths too
// (LocalPath.h); throws LogOpenError for a folder or a file that cannot be opened.
void open_log_file(QFile &file, const QString &path, QIODevice::OpenMode extra = {});

// The whole content of a file, memory-mapped where the system allows it (read once otherwise), for
// as long as the object lives. Throws LogOpenError when the file cannot be opened.
class LogFileBytes
{
public:
    explicit LogFileBytes(const QString &path);
    ~LogFileBytes();
    LogFileBytes(const LogFileBytes &) = delete;
    LogFileBytes &operator=(const LogFileBytes &) = delete;

    std::string_view bytes() const { return m_bytes; }
    bool is_mapped() const { return m_mapped != nullptr; }

private:
    QFile m_file;
    uchar *m_mapped = nullptr;
    QByteArray m_read;
    std::string_view m_bytes;
};
