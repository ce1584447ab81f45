/*
 * Turns the main window's parameter table into a map from each parameter to its shown value,
 * parsing every value cell with read_real, which also reads ConfigureDialog's editors back.
 */
#include "CurrentSettings.h"

#include <QTableWidget>

#include <charconv>

std::optional<double> read_real(const QString &text)
{
    // toLatin1 turns characters outside Latin-1 into '?', which from_chars then rejects. A lone
    // "+" has size 1, so it stays and fails.
    QByteArray bytes = text.trimmed().toLatin1();
    // An explicit plus sign is allowed once, before the number itself.
    if (bytes.size() > 1 && bytes.at(0) == '+' && bytes.at(1) != '+' && bytes.at(1) != '-')
        bytes.remove(0, 1);
    if (bytes.isEmpty())
        return std::nullopt;
    double value = 0;
    const char *end = bytes.constData() + bytes.size();
    const auto [ptr, ec] = std::from_chars(bytes.constData(), end, value);
    // ptr != end rejects trailing text, so "5 Hz" gives nullopt rather than 5.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<ParameterValueMap> collect_current_settings(const QTableWidget &paramTable)
{
    ParameterValueMap settings;
    for (int row = 0; row < paramTable.rowCount(); ++row) {
        const QTableWidgetItem *valueCell = paramTable.item(row, 1);
        const std::optional<double> value = valueCell ? read_real(valueCell->text()) : std::nullopt;
        if (!value)
            return std::nullopt;
        const QTableWidgetItem *nameCell = paramTable.item(row, 0);
        const QString name = nameCell ? nameCell->text() : QString();
        // A name that matches no parameter adds nothing; a name shared by several parameters maps
        // every one of them to this value.
        for (const Parameter &p : params_with_external_name(name))
            settings.insert(p, *value);
    }
    return settings;
}
