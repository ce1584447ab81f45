#pragma once

#include <QMenu>
#include <QStringList>

// File > Open Recent: the files opened last, most recent first, at most MAX_FILES, kept between
// runs in the settings store under one key. Each entry reads "&N path" (N from 1); choosing one
// emits file_chosen(path) once the menu's own handling has ended. After the entries, "&Clear" empties the list. With no file the menu's
// entry in its parent menu is disabled.
// - add() puts a file first, taking it off further down and dropping what falls past MAX_FILES.
// - Paths are kept absolute and clean; two spellings of one path are one entry (on Windows
//   regardless of case).
class RecentFilesMenu : public QMenu
{
    Q_OBJECT

public:
    static constexpr int MAX_FILES = 8;

    // The list is kept under `settings_key` in the settings store.
    RecentFilesMenu(const QString &title, const QString &settings_key, QWidget *parent = nullptr);

    QStringList files() const;
    void add(const QString &path);
    void remove(const QString &path);
    void clear_files();

Q_SIGNALS:
    void file_chosen(const QString &path);

private:
    void store(const QStringList &files);
    void rebuild();

    QString m_key;
};
