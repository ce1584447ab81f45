#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

// File names as the system spells them. On Windows a file name is UTF-16 text, which a QString holds
// as it is. Elsewhere a file name is bytes, mostly UTF-8 but not always (a log copied from an old
// card may be named "lat\xe9n.txt"), and Qt decodes such a name lossily: its own file functions then
// miss the file. A name that arrives as bytes (a command-line argument) is therefore carried in a
// QString in which every byte that does not decode as UTF-8 is the lone surrogate U+DC80 + (byte -
// 0x80), so that it comes back byte for byte; valid UTF-8 never decodes to a lone surrogate. A path
// holding such a byte is "raw": the functions below reach it by its bytes, every other path through
// Qt's own file functions.

// The text of `bytes`, a file name or argument as the system gave it (see above).
QString path_from_local_bytes(QByteArrayView bytes);

// The system's spelling of `path`: raw bytes back as they came, the rest in the local encoding. For
// text that quotes paths too (a message), so that a file name is written as the system spells it.
QByteArray local_path_bytes(const QString &path);

// `path` holds a byte that Qt's file functions cannot name (never so on Windows).
bool is_raw_path(const QString &path);

// What the system says of a path (following links); all false and 0 when nothing is there.
struct LocalPathStatus
{
    bool exists = false;      // a file or folder is there (a dangling link leads to nothing)
    bool is_dir = false;      // a folder, or a link to one
    bool is_symlink = false;  // a symbolic link, dangling or not
    bool writable = false;    // the program may write it (or into it, for a folder)
    qint64 size = 0;
};
LocalPathStatus local_path_status(const QString &path);

// Makes the folder `path` (one level); false when it could not.
bool make_local_folder(const QString &path);

// The absolute path of `path` without links, "." or ".."; empty when it does not exist.
QString local_canonical_path(const QString &path);

// Opens `file` on `path` with `mode`; false with *error set (the system's reason) when it cannot.
bool open_local_file(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *error);

// The system's description of the error number `code` ("No such file or directory").
QString local_error_text(int code);
