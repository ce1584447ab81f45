// The plot catalogue's loader (plot_mappings.csv): its CSV rows, the start-up check and the lookup
// of a variable by name.
//
// Input: one byte that picks the name looked up (of the rows read, or "Low-G X"), then the file's
// bytes.
//
// Checks: only PlotCatalogueError escapes; the rows come with lines that start at 1 and never go
// back; written out again as CSV (every field quoted) they read back as the same fields; a
// catalogue that passes the check has every row fit (eight fields or more, a channel tag, the
// columns the row is plotted from) and "Low-G X"; every lookup of a name gives the record of the
// first row of that name, or fails for a name without a row of eight fields.

#include "FuzzSupport.h"

#include "logs/DataHandler.h"
#include "logs/PlotCatalogue.h"

#include <QStringDecoder>

namespace {

QString as_csv(const std::vector<PlotCatalogueRow> &rows)
{
    QString text;
    for (const PlotCatalogueRow &row : rows) {
        for (qsizetype i = 0; i < row.fields.size(); ++i) {
            QString field = row.fields.at(i);
            field.replace(u'"', QStringLiteral("\"\""));
            text += (i ? QStringLiteral(",\"") : QStringLiteral("\"")) + field + u'"';
        }
        text += u'\n';
    }
    return text;
}

bool row_fits(const PlotCatalogueRow &row)
{
    if (row.fields.size() < 8)
        return false;
    const Info info = Info::from_fields(row.fields);
    const auto tag = channel_tag_from_text(info.log_header.toStdString());
    if (!tag)
        return false;
    if (const SpecialPlotRule *rule = special_plot_rule(info.name)) {
        for (std::string_view column : rule->columns) {
            if (!column.empty() && !channel_column_index(*tag, column))
                return false;
        }
        return true;
    }
    return channel_column_index(*tag, info.log_field.toStdString()).has_value();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::size_t pick = input.byte();
    const std::string_view bytes = input.rest();
    const QString path = write_fuzz_file(QStringLiteral("plot_mappings.csv"), bytes);
    const std::string text = describe(bytes);

    std::vector<PlotCatalogueRow> rows;
    try {
        rows = read_plot_catalogue_rows(path);
    } catch (const PlotCatalogueError &error) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)QString(decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size()))));
        FUZZ_CHECK(decoder.hasError()) << "a decodable catalogue cannot be read: " << error.text().toStdString() << ": " << text;
        FUZZ_CHECK(error.line() == 0);
        return 0;
    }

    // The header is line 1; rows start after it, in order.
    int line = 1;
    for (const PlotCatalogueRow &row : rows) {
        FUZZ_CHECK(row.line > line) << "a row on line " << row.line << " after line " << line << ": " << text;
        line = row.line;
    }
    const std::vector<PlotCatalogueRow> again = parse_csv_rows(as_csv(rows));
    FUZZ_CHECK(again.size() == rows.size()) << again.size() << " rows where " << rows.size() << " were written: " << text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        FUZZ_CHECK(again[i].fields == rows[i].fields)
            << "row " << i + 1 << " reads back as other fields (" << again[i].fields.join(u'|').toStdString() << " for "
            << rows[i].fields.join(u'|').toStdString() << "): " << text;
    }

    bool checked = true;
    try {
        check_plot_catalogue(path);
    } catch (const PlotCatalogueError &error) {
        checked = false;
        FUZZ_CHECK(error.line() == 0 || std::any_of(rows.begin(), rows.end(), [&](const PlotCatalogueRow &row) {
                       return row.line == error.line() && !row_fits(row);
                   })) << "the check names line " << error.line() << ", no row there is unfit: " << text;
    }
    if (checked) {
        bool start = false;
        for (const PlotCatalogueRow &row : rows) {
            FUZZ_CHECK(row_fits(row)) << "the check passes a row that does not fit, line " << row.line << ": " << text;
            start = start || row.fields.first() == QLatin1String(START_PLOT_VARIABLE.data(), qsizetype(START_PLOT_VARIABLE.size()));
        }
        FUZZ_CHECK(start) << "the check passes a catalogue without the start variable: " << text;
    }

    // A lookup by name gives the first row of that name.
    const QString name = rows.empty() || pick == rows.size()
                             ? QString::fromLatin1(START_PLOT_VARIABLE.data(), qsizetype(START_PLOT_VARIABLE.size()))
                             : rows[pick % rows.size()].fields.value(0);
    const auto first = std::find_if(rows.begin(), rows.end(), [&](const PlotCatalogueRow &row) {
        return !row.fields.isEmpty() && row.fields.first() == name;
    });
    try {
        const Info info = plot_variable_named(name, path);
        FUZZ_CHECK(first != rows.end() && first->fields.size() >= 8 && info == Info::from_fields(first->fields))
            << "the lookup of " << name.toStdString() << " gives another row: " << text;
    } catch (const PlotCatalogueError &error) {
        FUZZ_CHECK(first == rows.end() || first->fields.size() < 8)
            << "the lookup of " << name.toStdString() << " fails: " << error.text().toStdString() << ": " << text;
    }
    return 0;
}
