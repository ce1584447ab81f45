#pragma once

#include <QString>
#include <QStringList>

// The folder that each file dialog of the program last took a file or a folder from, kept between
// runs in the settings store, one key per dialog ("file_dialogs/<key>"). A call site asks where to
// start and hands back what the user chose:
//
//     const QString path = DialogFolders::remember(KEY,
//         QFileDialog::getOpenFileName(this, caption, DialogFolders::start(KEY), filter));
//
// - A chosen file remembers the folder that holds it, a chosen folder itself; a cancelled dialog
//   (an empty answer) changes nothing.
// - A remembered folder that is no longer there is passed over: the dialog starts at `fallback`.
class DialogFolders
{
public:
    // Where dialog `key` starts: its remembered folder while it exists, else `fallback`.
    static QString start(const QString &key, const QString &fallback = QString());
    // The file `name` proposed by a save dialog, inside the folder where dialog `key` starts;
    // `name` as it is when there is no such folder.
    static QString start_with_name(const QString &key, const QString &name, const QString &fallback = QString());
    // Remembers where `chosen` lies for dialog `key` and returns `chosen` unchanged.
    static QString remember(const QString &key, const QString &chosen);
    // The same for a dialog that returns several files: the folder of the first.
    static QStringList remember(const QString &key, const QStringList &chosen);

    // The folder remembered for `key`, empty when none (whether or not it still exists).
    static QString remembered(const QString &key);
};
