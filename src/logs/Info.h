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

    // The record of the first catalogue row whose name equals `name` exactly (case and blanks count).
    // The catalogue (resource_path("plot_mappings.csv"), or `catalogue_path`) is read anew for every
    // lookup. Throws PlotCatalogueError when it cannot be read, has no such row, or that row has
    // fewer than eight fields.
    static Info named(const QString &name);
    static Info named(const QString &name, const QString &catalogue_path);

    // A record from the first eight fields of a row (the caller checks there are eight); a truth value
    // is true exactly when its field is "TRUE".
    static Info from_fields(const QStringList &fields);

    bool operator==(const Info &other) const = default;
};
