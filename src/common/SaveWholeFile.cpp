/*
 * Writes through QSaveFile, which replaces the target only on commit. Any failure cancels the
 * temporary file and returns the error text, together with a guess at whether missing write
 * permission caused it.
 */
#include "SaveWholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool isPermissionError(const QString &path, const QString &reason)
{
    const QFileInfo info(path);
    const QFileInfo folder(info.absolutePath());
    // Permission is inferred from a read-only existing file, from a read-only folder for a new
    // file, or from "ermission" in the reason, which matches either capitalisation.
    return (info.exists() && !info.isWritable()) || (!info.exists() && folder.isDir() && !folder.isWritable())
           || reason.contains(QLatin1String("ermission"));
}

} // namespace

FileSaveResult save_whole_file(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    const auto failed = [&] {
        const QString reason = file.errorString();
        file.cancelWriting();
        // QSaveFile can fail without an error text, so a generic message naming the path stands
        // in.
        return FileSaveResult{reason.isEmpty() ? QStringLiteral("Cannot write %1").arg(path) : reason,
                              isPermissionError(path, reason)};
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    // A short write is tried again for the rest: the second attempt fails with the reason.
    for (qint64 at = 0; at < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + at, bytes.size() - at);
        if (written <= 0)
            return failed();
        at += written;
    }
    if (!file.commit())
        return failed();
    return {};
}
