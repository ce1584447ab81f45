#pragma once

#include <QByteArray>
#include <QString>

// How saving a whole file went.
struct FileSaveResult
{
    QString error;                  // empty when the file was saved
    bool permission_denied = false; // the file or its folder may not be written

    bool ok() const { return error.isEmpty(); }
};

// Writes `bytes` as the file `path`, all or nothing: into a temporary file beside it, which takes
// the name only once every byte is written and flushed. Every step is checked, so a full disk, a
// file size limit or a folder without write permission leaves no file behind, neither empty nor
// cut short, and an earlier file of that name keeps its content.
FileSaveResult save_whole_file(const QString &path, const QByteArray &bytes);
