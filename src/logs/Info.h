#pragma once

#include <QString>
#include <QStringList>

// One plottable variable: a row of the plot catalogue plot_mappings.csv, fields in the file's order.
// `log_header` names the log channel that holds the variable and `log_field` its column;
// `stream_field`, `canPlotLive` and `isRaw` are read into the record but not used by the program.
struct Info
{
    QString name;
    QString description;
    QString unit;
    QString stream_field;
    QString log_header;
    QString log_field;
    bool canPlotLive = false;
    bool isRaw = false;

    // A record from the first eight fields of a row (the caller checks there are eight); a truth value
    // is true exactly when its field is "TRUE".
    static Info from_fields(const QStringList &fields);

    bool operator==(const Info &other) const = default;
};
