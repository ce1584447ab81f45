/*
 * Keeps the recent-file list only in the settings store. files() reads it, add, remove and
 * clear_files write it through store, and every store rebuilds the menu's actions from what was
 * saved.
 */
#include "RecentFilesMenu.h"

#include "SettingsStore.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

namespace {
QString cleanPath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool samePath(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

void removePath(QStringList &files, const QString &path)
{
    files.removeIf([&](const QString &file) { return samePath(file, path); });
}
} // namespace

RecentFilesMenu::RecentFilesMenu(const QString &title, const QString &settings_key, QWidget *parent)
    : QMenu(title, parent)
    , m_key(settings_key)
{
    rebuild();
}

QStringList RecentFilesMenu::files() const
{
    QStringList files = open_settings_store()->value(m_key).toStringList();
    // Empty entries, and any beyond MAX_FILES, are dropped on reading, whatever the store holds.
    files.removeAll(QString());
    if (files.size() > MAX_FILES)
        files.resize(MAX_FILES);
    return files;
}

void RecentFilesMenu::add(const QString &path)
{
    const QString file = cleanPath(path);
    QStringList list = files();
    removePath(list, file);
    list.prepend(file);
    store(list);
}

void RecentFilesMenu::remove(const QString &path)
{
    QStringList list = files();
    removePath(list, cleanPath(path));
    store(list);
}

void RecentFilesMenu::clear_files()
{
    store({});
}

void RecentFilesMenu::store(const QStringList &files)
{
    // Truncating here drops the oldest entry: with eight files, add() prepends a ninth and mid
    // keeps the first eight.
    open_settings_store()->setValue(m_key, files.mid(0, MAX_FILES));
    rebuild();
}

void RecentFilesMenu::rebuild()
{
    // clear() removes every earlier action, including the previous Clear entry and separator.
    clear();
    const QStringList list = files();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString file = list.at(i);
        QString shown = QDir::toNativeSeparators(file);
        // A literal '&' is doubled so that it is shown rather than taken as a shortcut marker; the
        // leading "&N" makes the digit the shortcut.
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *entry = addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        // Queued: what the choice leads to may rebuild the menu, which deletes this entry.
        connect(entry, &QAction::triggered, this, [this, file] { Q_EMIT file_chosen(file); }, Qt::QueuedConnection);
    }
    addSeparator();
    connect(addAction(QStringLiteral("&Clear")), &QAction::triggered, this, &RecentFilesMenu::clear_files,
            Qt::QueuedConnection);
    menuAction()->setEnabled(!list.isEmpty());
}
