/*
 * Converts paths between bytes and QString so that, outside Windows, bytes that are not valid
 * UTF-8 survive the round trip. Each such byte is kept as a code unit in U+DC80 to U+DCFF. Paths
 * without such units go through Qt; paths with them are turned back into their exact bytes and
 * passed to POSIX calls.
 */
#include "LocalPath.h"

#include "logs/Utf8Validator.h"

#include <QDir>
#include <QFileInfo>

#include <system_error>

#ifndef Q_OS_WIN
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// A byte b from 0x80 to 0xFF maps to 0xDC80 + (b - 0x80), so 0xE9 becomes U+DCE9.
constexpr char16_t RAW_FIRST = 0xDC80; // the byte 0x80
constexpr char16_t RAW_LAST = 0xDCFF;  // the byte 0xFF

bool isRawByte(QChar c)
{
    return c.unicode() >= RAW_FIRST && c.unicode() <= RAW_LAST;
}

} // namespace

QString path_from_local_bytes(QByteArrayView bytes)
{
#ifdef Q_OS_WIN
    return QString::fromLocal8Bit(bytes);
#else
    QString text;
    text.reserve(bytes.size());
    const auto *const begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = begin + bytes.size();
    const unsigned char *run = begin; // start of the valid text not yet appended
    for (const unsigned char *p = begin; p < end;) {
        // ASCII bytes stay in the pending run and are appended together later.
        if (*p < 0x80) {
            ++p;
            continue;
        }
        // A non-zero length means a whole valid sequence starts at p, and it joins the pending
        // run.
        if (const std::size_t length = utf8_sequence_length(p, end)) {
            p += length;
            continue;
        }
        // For "a\xFFb", "a" is flushed, then U+DCFF is added, and the run restarts at "b".
        text += QString::fromUtf8(reinterpret_cast<const char *>(run), p - run);
        text += QChar(char16_t(RAW_FIRST + (*p - 0x80)));
        run = ++p;
    }
    text += QString::fromUtf8(reinterpret_cast<const char *>(run), end - run);
    return text;
#endif
}

bool is_raw_path(const QString &path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false;
#else
    for (const QChar c : path) {
        if (isRawByte(c))
            return true;
    }
    return false;
#endif
}

QByteArray local_path_bytes(const QString &path)
{
    // Only marked paths need the byte-by-byte rebuild; others use Qt's usual encoding.
    if (!is_raw_path(path))
        return QFile::encodeName(path);
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isRawByte(path.at(i)))
            continue;
        bytes += QStringView(path).mid(run, i - run).toUtf8();
        // This reverses the mapping in path_from_local_bytes, so U+DCE9 gives back 0xE9.
        bytes += char(path.at(i).unicode() - RAW_FIRST + 0x80);
        run = i + 1;
    }
    bytes += QStringView(path).mid(run).toUtf8();
    return bytes;
}

QString local_error_text(int code)
{
    return QString::fromStdString(std::generic_category().message(code));
}

LocalPathStatus local_path_status(const QString &path)
{
    LocalPathStatus status;
    if (!is_raw_path(path)) {
        const QFileInfo info(path);
        status.is_symlink = info.isSymLink();
        status.exists = info.exists();
        status.is_dir = info.isDir();
        status.writable = info.isWritable();
        status.size = info.exists() ? info.size() : 0;
        return status;
    }
#ifndef Q_OS_WIN
    const QByteArray bytes = local_path_bytes(path);
    struct stat linkInfo;
    // If lstat fails, every field stays false and the size stays 0.
    if (::lstat(bytes.constData(), &linkInfo) != 0)
        return status;
    // The link flag comes from lstat and the rest from stat, which follows the link, so a link to
    // nothing has is_symlink set while exists is clear.
    status.is_symlink = S_ISLNK(linkInfo.st_mode);
    struct stat info;
    if (::stat(bytes.constData(), &info) == 0) {
        status.exists = true;
        status.is_dir = S_ISDIR(info.st_mode);
        status.size = info.st_size;
        status.writable = ::access(bytes.constData(), W_OK) == 0;
    }
#endif
    return status;
}

bool make_local_folder(const QString &path)
{
    if (!is_raw_path(path))
        return QDir().mkdir(path);
#ifdef Q_OS_WIN
    return false;
#else
    // The mode 0777 is reduced by the process umask; only the last level is made.
    return ::mkdir(local_path_bytes(path).constData(), 0777) == 0;
#endif
}

QString local_canonical_path(const QString &path)
{
    if (!is_raw_path(path))
        return QFileInfo(path).canonicalFilePath();
#ifdef Q_OS_WIN
    return QString();
#else
    // realpath writes into a PATH_MAX buffer, and its bytes are mapped back with any invalid bytes
    // marked again.
    char resolved[PATH_MAX];
    if (!::realpath(local_path_bytes(path).constData(), resolved))
        return QString();
    return path_from_local_bytes(QByteArrayView(resolved));
#endif
}

// error must point to a string; it is written only when the open fails.
bool open_local_file(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *error)
{
    if (!is_raw_path(path)) {
        file.setFileName(path);
        if (file.open(mode))
            return true;
        *error = file.errorString();
        return false;
    }
#ifdef Q_OS_WIN
    *error = QStringLiteral("the name cannot be spelled on this system");
    return false;
#else
    int flags = O_CLOEXEC;
    // ReadWrite and WriteOnly both create the file if it is missing. A write is truncated unless
    // Append or ExistingOnly is set.
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags |= O_RDWR | O_CREAT;
    else if (mode & QIODevice::WriteOnly)
        flags |= O_WRONLY | O_CREAT;
    else
        flags |= O_RDONLY;
    if ((mode & QIODevice::WriteOnly) && !(mode & (QIODevice::Append | QIODevice::ExistingOnly)))
        flags |= O_TRUNC;
    const int fd = ::open(local_path_bytes(path).constData(), flags, 0666);
    if (fd < 0) {
        *error = local_error_text(errno);
        return false;
    }
    // QFile takes the descriptor and closes it with itself; if it refuses it, the descriptor is
    // closed here so it is not leaked.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        *error = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
#endif
}
