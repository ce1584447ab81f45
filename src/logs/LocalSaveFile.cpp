#include "LocalSaveFile.h"

#include "logs/LocalPath.h"

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef Q_OS_WIN
namespace {

// A name for a temporary file beside `path`: "{path}.{8 hex digits}".
QByteArray temporaryName(const QByteArray &path)
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", unsigned(QRandomGenerator::global()->generate()));
    return path + suffix;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The file that `path` leads to when it is a link (through every link), else `path`.
QByteArray followLinks(const QByteArray &path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) ? QByteArray(resolved) : path;
}

#ifdef O_TMPFILE
// An unnamed file is given its name through its entry in /proc.
bool canNameUnnamedFiles()
{
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}
#endif

} // namespace
#endif

LocalSaveFile::LocalSaveFile(const QString &path)
    : m_path(path)
{
}

LocalSaveFile::~LocalSaveFile()
{
    cancel();
}

#ifdef Q_OS_WIN

bool LocalSaveFile::open()
{
    cancel();
    m_save = std::make_unique<QSaveFile>(m_path);
    if (m_save->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    m_error = m_save->errorString();
    m_save.reset();
    return false;
}

bool LocalSaveFile::write(const char *data, qint64 size)
{
    // A short write is tried again for the rest: the second attempt fails with the reason.
    while (size > 0) {
        const qint64 written = m_save ? m_save->write(data, size) : -1;
        if (written <= 0) {
            m_error = m_save ? m_save->errorString() : QStringLiteral("the file is not open");
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool LocalSaveFile::commit()
{
    if (!m_save) {
        m_error = QStringLiteral("the file is not open");
        return false;
    }
    const bool committed = m_save->commit();
    if (!committed)
        m_error = m_save->errorString();
    m_save.reset();
    return committed;
}

void LocalSaveFile::cancel()
{
    if (m_save) {
        m_save->cancelWriting();
        m_save.reset();
    }
}

#else

bool LocalSaveFile::open()
{
    cancel();
    m_error.clear();
    m_target = followLinks(local_path_bytes(m_path));
    struct stat existing;
    const bool exists = ::stat(m_target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return fail(EISDIR);
#ifdef O_TMPFILE
    if (canNameUnnamedFiles()) {
        m_fd = ::open(folderOf(m_target).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // A file system (or an old system) without unnamed files: a named one below.
        if (m_fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return fail(errno);
    }
#endif
    for (int attempt = 0; m_fd < 0 && attempt < 100; ++attempt) {
        const QByteArray name = temporaryName(m_target);
        m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            m_named = name;
        else if (errno != EEXIST)
            return fail(errno);
    }
    if (m_fd < 0)
        return fail(EEXIST);
    if (exists)
        ::fchmod(m_fd, existing.st_mode & 07777); // where the file system keeps no modes, the default
    return true;
}

bool LocalSaveFile::write(const char *data, qint64 size)
{
    if (m_fd < 0)
        return fail(EBADF);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, std::size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fail(errno);
        if (written == 0)
            return fail(EIO);
        data += written;
        size -= written;
    }
    return true;
}

bool LocalSaveFile::commit()
{
    if (m_fd < 0)
        return fail(EBADF);
    if (::fsync(m_fd) != 0)
        return fail(errno);
    if (!linkInPlace())
        return false;
    ::close(std::exchange(m_fd, -1));
    m_named.clear();
    return true;
}

bool LocalSaveFile::linkInPlace()
{
    if (m_named.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, m_target.constData(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            return fail(errno);
        // An earlier file of that name: the new one gets a name beside it, then takes its place in
        // one step, so that the name always holds one whole file.
        for (int attempt = 0; m_named.isEmpty(); ++attempt) {
            const QByteArray name = temporaryName(m_target);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
                m_named = name;
            else if (errno != EEXIST || attempt == 99)
                return fail(errno);
        }
    }
    if (::rename(m_named.constData(), m_target.constData()) != 0)
        return fail(errno);
    m_named.clear();
    return true;
}

bool LocalSaveFile::fail(int error)
{
    m_error = local_error_text(error);
    cancel();
    return false;
}

void LocalSaveFile::cancel()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_named.isEmpty()) {
        ::unlink(m_named.constData());
        m_named.clear();
    }
}

#endif
