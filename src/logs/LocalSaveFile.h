#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QSaveFile;

// Writes a file all or nothing: into a temporary file in the target's folder, which takes the
// target's name only in commit(), for every path (raw ones too, LocalPath.h). A file that is
// cancelled, or destroyed without a commit, leaves no file behind and the target as it was; so does
// a process that is killed while it writes, wherever the system has unnamed files (Linux, on the
// usual file systems): there the temporary file has no name until commit() links it in. Elsewhere
// it is named "{target}.{8 hex digits}", as QSaveFile names its own. A link as the target is written
// through, and the file it leads to keeps its permissions, as with QSaveFile.
//
// Every failure is told in the system's own words for the call that failed ("No space left on
// device", "File too large"; for the latter the program must ignore SIGXFSZ, or the system ends it).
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
    // Puts what was written on the disk and the file in place; false with error_string() set (and
    // no file left behind) when that fails.
    bool commit();
    void cancel();

    const QString &error_string() const { return m_error; }

private:
    QString m_path;
    QString m_error;
#ifdef Q_OS_WIN
    std::unique_ptr<QSaveFile> m_save;
#else
    bool fail(int error);
    bool linkInPlace();

    int m_fd = -1;
    QByteArray m_target; // the system's spelling of the file to replace (links followed)
    QByteArray m_named;  // the temporary file's name; empty while it has none
#endif
};
