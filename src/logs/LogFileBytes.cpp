/*
 * Opens a log file through open_log_file, which turns a folder or a failed open into a
 * LogOpenError. It then exposes the whole content as one string_view: a mapping of the file when
 * that works, otherwise a copy read into m_read. The view stays valid until the destructor, which
 * unmaps before closing.
 */
#include "LogFileBytes.h"

#include "logs/LocalPath.h"

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

namespace {
QString openErrorText(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot open the log file %1: %2").arg(path, reason);
}
} // namespace

LogOpenError::LogOpenError(const QString &path, const QString &reason)
    : std::runtime_error(openErrorText(path, reason).toStdString())
    , m_path(path)
    , m_text(openErrorText(path, reason))
{
}

void open_log_file(QFile &file, const QString &path, QIODevice::OpenMode extra)
{
    if (local_path_status(path).is_dir)
        throw LogOpenError(path, QStringLiteral("it is a folder"));
    QString error;
    if (!open_local_file(file, path, QIODevice::ReadOnly | extra, &error))
        throw LogOpenError(path, error);
}

LogFileBytes::LogFileBytes(const QString &path)
{
    open_log_file(m_file, path);
    const qint64 size = m_file.size();
    // Only a positive size is mapped; a pipe reporting size 0 takes the read path instead.
    if (size > 0)
        m_mapped = m_file.map(0, size);
    if (m_mapped) {
#ifdef Q_OS_UNIX
        // One front-to-back pass: let the system read ahead and drop pages behind.
        ::madvise(m_mapped, std::size_t(size), MADV_SEQUENTIAL);
#endif
        // This view points into the mapping, so it lives exactly as long as m_mapped.
        m_bytes = std::string_view(reinterpret_cast<const char *>(m_mapped), std::size_t(size));
        return;
    }
    // Files that cannot be mapped (empty ones, pipes, some special files) are read once.
    m_read = m_file.readAll();
    // readAll itself signals no failure; without this check a partial read would pass as a short
    // log.
    if (m_file.error() != QFileDevice::NoError)
        throw LogOpenError(path, m_file.errorString());
    m_bytes = std::string_view(m_read.constData(), std::size_t(m_read.size()));
}

LogFileBytes::~LogFileBytes()
{
    if (m_mapped)
        m_file.unmap(m_mapped);
    m_file.close();
}
