#include "ResourcePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}
} // namespace

QString resource_dir()
{
    if (!overrideDir().isEmpty())
        return overrideDir();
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
