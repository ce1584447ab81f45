#include "LogFileBytes.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

LogOpenError::LogOpenError(const QString &path, const QString &reason)
    : std::runtime_error(QStringLiteral("Cannot open the log file %1: %2").arg(path, reason).toStdString())
    , m_path(path)
{
}

void open_log_file(QFile &file, QIODevice::OpenMode extra)
{
    if (QFileInfo(file.fileName()).isDir())
        throw LogOpenError(file.fileName(), QStringLiteral("it is a folder"));
    if (!file.open(QIODevice::ReadOnly | extra))
        throw LogOpenError(file.fileName(), file.errorString());
}

LogFileBytes::LogFileBytes(const QString &path)
    : m_file(path)
{
    open_log_file(m_file);
    const qint64 size = m_file.size();
    if (size > 0)
        m_mapped = m_file.map(0, size);
    if (m_mapped) {
#ifdef Q_OS_UNIX
        // One front-to-back pass: let the system read ahead and drop pages behind.
        ::madvise(m_mapped, std::size_t(size), MADV_SEQUENTIAL);
#endif
        m_bytes = std::string_view(reinterpret_cast<const char *>(m_mapped), std::size_t(size));
        return;
    }
    // Files that cannot be mapped (empty ones, pipes, some special files) are read once.
    m_read = m_file.readAll();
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
