#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

class QSaveFile;

// Writes a file under a temporary name beside it, which takes the file's name only in commit(), as
// QSaveFile does (and QSaveFile writes every path that Qt can name); raw paths (LocalPath.h) are
// written the same way by their bytes. A file that is cancelled, or destroyed without a commit,
// leaves no file behind and the target as it was.
class LocalSaveFile
{
public:
    explicit LocalSaveFile(const QString &path);
    ~LocalSaveFile();
    LocalSaveFile(const LocalSaveFile &) = delete;
    LocalSaveFile &operator=(const LocalSaveFile &) = delete;

    // False with error_string() set when the temporary file cannot be made.
    bool open();
    // False with error_string() set when not all of it was written.
    bool write(const char *data, qint64 size);
    // Writes out what is buffered and puts the file in place; false with error_string() set (and no
    // file left behind) when that fails.
    bool commit();
    void cancel();

    const QString &error_string() const { return m_error; }

private:
    QString m_path;
    std::unique_ptr<QSaveFile> m_save; // a path Qt can name
    QFile m_raw;                       // a raw path: the temporary file, by its bytes
    QByteArray m_rawTemporary;
    QString m_error;
};
