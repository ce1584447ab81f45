#include "Info.h"

#include "logs/PlotCatalogue.h"

Info Info::named(const QString &name)
{
    return named(name, plot_catalogue_path());
}

Info Info::named(const QString &name, const QString &catalogue_path)
{
    for (const PlotCatalogueRow &row : read_plot_catalogue_rows(catalogue_path)) {
        if (row.fields.isEmpty() || row.fields.first() != name)
            continue;
        if (row.fields.size() < 8)
            throw PlotCatalogueError(catalogue_path, row.line,
                                     QStringLiteral("the row of \"%1\" has %2 fields, eight are needed")
                                         .arg(name)
                                         .arg(row.fields.size()));
        return from_fields(row.fields);
    }
    throw PlotCatalogueError(catalogue_path, 0, QStringLiteral("there is no variable named \"%1\"").arg(name));
}

Info Info::from_fields(const QStringList &fields)
{
    Info info;
    info.name = fields.value(0);
    info.description = fields.value(1);
    info.unit = fields.value(2);
    info.stream_field = fields.value(3);
    info.log_header = fields.value(4);
    info.log_field = fields.value(5);
    info.canPlotLive = fields.value(6) == QLatin1String("TRUE");
    info.isRaw = fields.value(7) == QLatin1String("TRUE");
    return info;
}
