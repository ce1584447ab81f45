/*
 * Maps dialog keys to folders remembered in the settings store under "file_dialogs/", handing them
 * back only while they are still directories.
 */
#include "DialogFolders.h"

#include "SettingsStore.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString settingsKey(const QString &key)
{
    return QStringLiteral("file_dialogs/") + key;
}
} // namespace

QString DialogFolders::remembered(const QString &key)
{
    return open_settings_store()->value(settingsKey(key)).toString();
}

QString DialogFolders::start(const QString &key, const QString &fallback)
{
    const QString folder = remembered(key);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return fallback;
}

QString DialogFolders::start_with_name(const QString &key, const QString &name, const QString &fallback)
{
    const QString folder = start(key, fallback);
    // An empty start folder leaves the bare name as it is.
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

QString DialogFolders::remember(const QString &key, const QString &chosen)
{
    if (chosen.isEmpty())
        return chosen;
    const QFileInfo info(chosen);
    // A path that does not exist, such as a new file named in a save dialog, is not a directory,
    // so its parent folder is kept.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    open_settings_store()->setValue(settingsKey(key), QDir::cleanPath(folder));
    return chosen;
}

QStringList DialogFolders::remember(const QString &key, const QStringList &chosen)
{
    if (!chosen.isEmpty())
        remember(key, chosen.constFirst());
    return chosen;
}
