/*
 * Caches the family of each font file registered successfully in a function-local static hash.
 * Failures are not cached, so a later call tries the file again.
 */
#include "ResourceFonts.h"

#include "common/ResourcePath.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>

QString register_resource_font(const QString &file_name)
{
    static QHash<QString, QString> families; // file name -> family, for every file registered
    if (const auto it = families.constFind(file_name); it != families.constEnd())
        return it.value();
    QFile file(resource_path(file_name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    // A negative id means Qt refused the data; only the first family is used.
    const QStringList names = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (names.isEmpty())
        return {};
    families.insert(file_name, names.first());
    return names.first();
}
