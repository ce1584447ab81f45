/*
 * resource_dir returns the test override when one is set. Otherwise it returns a directory picked
 * once per process: "resources" beside the executable, then "../share/zephlin/resources", and
 * failing both the beside-executable path even though it is missing. resource_path resolves
 * relative names against that directory.
 */
#include "ResourcePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
QString &overrideDir()
{
    static QString dir;
    return dir;
}

QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists (the registry loads first): ask the system.
#ifdef Q_OS_WIN
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    // A length equal to the buffer size means the path was cut short, so it is treated as unknown.
    if (length == 0 || length >= DWORD(std::size(path)))
        return QString();
    return QFileInfo(QString::fromWCharArray(path, int(length))).absolutePath();
#else
    // canonicalPath follows the symlink to the real executable, and gives an empty text where
    // /proc is absent.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
#endif
}
} // namespace

QString resource_dir()
{
    if (!overrideDir().isEmpty())
        return overrideDir();
    // The static is computed on the first call only; the override above is checked on every call,
    // so tests can switch it at any time.
    static const QString dir = [] {
        const QDir exe(executableDir());
        const QString besideExe = exe.absoluteFilePath(QStringLiteral("resources"));
        if (QFileInfo(besideExe).isDir())
            return QDir::cleanPath(besideExe);
        const QString installed = exe.absoluteFilePath(QStringLiteral("../share/zephlin/resources"));
        if (QFileInfo(installed).isDir())
            return QDir::cleanPath(installed);
        return QDir::cleanPath(besideExe);
    }();
    return dir;
}

QString resource_path(const QString &relative_path)
{
    return QDir(resource_dir()).absoluteFilePath(relative_path);
}

void set_resource_dir_override(const QString &dir)
{
    overrideDir() = dir;
}
