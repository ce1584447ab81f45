/*
 * Reads and checks the plot catalogue. read_plot_catalogue_rows loads the file, decodes it in the
 * platform encoding, splits it with parse_csv_rows and drops the header row. check_plot_catalogue
 * and plot_variable_named both work on those rows, so each call reads the file again. Errors carry
 * the file, the line the row starts on (or 0 for a problem with the whole file) and the problem,
 * and errorText joins these into the what() text. Special plot rules are looked up by exact name
 * in SPECIAL_PLOT_RULES.
 */
#include "PlotCatalogue.h"

#include "common/ResourcePath.h"
#include "logs/DataHandler.h"
#include "logs/PlatformText.h"

#include <QFile>
#include <QFileInfo>

namespace {
QString qText(std::string_view text)
{
    // The explicit length is needed because a string_view need not end in a null byte.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString channelList()
{
    QStringList tags;
    // Tags are listed in SENSOR_LOG_FIELDS order, for the message naming the valid channels.
    for (const SensorLogFields &channel : SENSOR_LOG_FIELDS)
        tags << qText(channel.tag);
    return tags.join(QStringLiteral(", "));
}

QString errorText(const QString &file, int line, const QString &problem)
{
    if (line > 0)
        return QStringLiteral("Cannot use the plot catalogue %1: line %2: %3").arg(file).arg(line).arg(problem);
    return QStringLiteral("Cannot use the plot catalogue %1: %2").arg(file, problem);
}
} // namespace

// The full message is built once for the base class, and its parts are also kept so callers can
// read them separately.
PlotCatalogueError::PlotCatalogueError(const QString &file, int line, const QString &problem)
    : std::runtime_error(errorText(file, line, problem).toStdString())
    , m_file(file)
    , m_line(line)
    , m_problem(problem)
{
}

QString plot_catalogue_path()
{
    return resource_path(QStringLiteral("plot_mappings.csv"));
}

std::vector<PlotCatalogueRow> parse_csv_rows(const QString &text)
{
    std::vector<PlotCatalogueRow> rows;
    const qsizetype size = text.size();
    qsizetype i = 0;
    int line = 1;
    while (i < size) {
        PlotCatalogueRow row;
        row.line = line;
        QString field;
        // This tells a blank line (no fields) from a line with one empty field: "" gives one empty
        // field and "a," gives ["a", ""].
        bool rowHasField = false;
        bool rowEnded = false;
        while (i < size && !rowEnded) {
            const QChar c = text.at(i);
            // A quote opens a quoted field only at the start of a field; in ab"c the quote is kept
            // as a character.
            if (c == QLatin1Char('"') && field.isEmpty()) {
                // A quoted field runs to the quote that is not doubled; text after it is kept.
                ++i;
                while (i < size) {
                    const QChar q = text.at(i);
                    if (q == QLatin1Char('"')) {
                        // A doubled quote stands for one quote: "a""b" gives a"b.
                        if (i + 1 < size && text.at(i + 1) == QLatin1Char('"')) {
                            field += QLatin1Char('"');
                            i += 2;
                            continue;
                        }
                        ++i;
                        // After the closing quote the outer loop keeps appending until a comma or
                        // line break, so "a"b gives ab.
                        break;
                    }
                    // A CR followed by LF is counted once, at the LF. Both characters stay in the
                    // field.
                    const bool crlf = q == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n');
                    if (q == QLatin1Char('\n') || (q == QLatin1Char('\r') && !crlf))
                        ++line;
                    field += q;
                    ++i;
                }
                // A quote that is never closed runs to the end of the text, and the field is still
                // added.
                rowHasField = true;
            } else if (c == QLatin1Char(',')) {
                // A comma also sets rowHasField, so a trailing empty field is still added at the
                // end of the row.
                row.fields << field;
                field.clear();
                rowHasField = true;
                ++i;
            } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                // CR LF is consumed as one break, and a lone CR also ends the row.
                i += (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n')) ? 2 : 1;
                ++line;
                rowEnded = true;
            } else {
                field += c;
                rowHasField = true;
                ++i;
            }
        }
        // The last field is added only if the row had anything in it, so an empty line becomes a
        // row with no fields.
        if (rowHasField)
            row.fields << field;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<PlotCatalogueRow> read_plot_catalogue_rows(const QString &path)
{
    QFile file(path);
    // Existence is checked before open so that a missing file gets its own message.
    if (!QFileInfo::exists(path))
        throw PlotCatalogueError(path, 0, QStringLiteral("the file does not exist"));
    // This is a lambda so that errorString() is read at the moment of the failure.
    const auto unreadable = [&] {
        return PlotCatalogueError(path, 0, QStringLiteral("the file cannot be read (%1)").arg(file.errorString()));
    };
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable();
    const QByteArray bytes = file.readAll();
    // readAll does not throw, so a read error is detected through error().
    if (file.error() != QFileDevice::NoError)
        throw unreadable();
    bool ok = false;
    const QString text = decode_platform_text(bytes, &ok);
    if (!ok)
        throw PlotCatalogueError(path, 0,
                                 QStringLiteral("the text does not decode as %1").arg(platform_encoding_name()));
    std::vector<PlotCatalogueRow> rows = parse_csv_rows(text);
    // The first row is removed whatever it holds.
    if (!rows.empty())
        rows.erase(rows.begin()); // the header
    return rows;
}

void check_plot_catalogue(const QString &path)
{
    bool hasStartVariable = false;
    for (const PlotCatalogueRow &row : read_plot_catalogue_rows(path)) {
        const auto problem = [&](const QString &text) { return PlotCatalogueError(path, row.line, text); };
        // Here a blank row is an error, while plot_variable_named skips blank rows.
        if (row.fields.isEmpty())
            throw problem(QStringLiteral("the line is blank"));
        // More than eight fields are accepted; only fewer are rejected.
        if (row.fields.size() < 8)
            throw problem(QStringLiteral("%1 fields, eight are needed (name, description, unit, stream_field, "
                                         "log_header, log_field, canPlotLive, isRaw)")
                              .arg(row.fields.size()));
        const Info info = Info::from_fields(row.fields);
        const auto tag = channel_tag_from_text(info.log_header.toStdString());
        if (!tag)
            throw problem(QStringLiteral("\"%1\" is not a sensor channel (%2)").arg(info.log_header, channelList()));
        // A specially plotted variable is checked against its rule's columns, not its log_field.
        // Empty column entries are skipped.
        if (const SpecialPlotRule *rule = special_plot_rule(info.name)) {
            for (std::string_view column : rule->columns) {
                if (!column.empty() && !channel_column_index(*tag, column))
                    throw problem(QStringLiteral("\"%1\" is plotted from the column %2, which channel %3 does not have")
                                      .arg(info.name, qText(column), info.log_header));
            }
        } else if (!channel_column_index(*tag, info.log_field.toStdString())) {
            throw problem(QStringLiteral("channel %1 has no column \"%2\"").arg(info.log_header, info.log_field));
        }
        // The start variable is matched exactly, with case and blanks counting.
        hasStartVariable = hasStartVariable || info.name == qText(START_PLOT_VARIABLE);
    }
    // This check runs after every row, so a problem in a row is reported before a missing start
    // variable.
    if (!hasStartVariable)
        throw PlotCatalogueError(path, 0, QStringLiteral("there is no variable named \"%1\", which is plotted at start")
                                              .arg(qText(START_PLOT_VARIABLE)));
}

const SpecialPlotRule *special_plot_rule(const QString &name)
{
    for (const SpecialPlotRule &rule : SPECIAL_PLOT_RULES) {
        // The name must match exactly, case included.
        if (qText(rule.name) == name)
            return &rule;
    }
    return nullptr;
}

Info plot_variable_named(const QString &name, const QString &catalogue_path)
{
    for (const PlotCatalogueRow &row : read_plot_catalogue_rows(catalogue_path)) {
        // The first matching row wins, and later rows with the same name are never looked at.
        if (row.fields.isEmpty() || row.fields.first() != name)
            continue;
        // The field count is checked only for the matching row, so other short rows do not stop
        // the lookup.
        if (row.fields.size() < 8)
            throw PlotCatalogueError(catalogue_path, row.line,
                                     QStringLiteral("the row of \"%1\" has %2 fields, eight are needed")
                                         .arg(name)
                                         .arg(row.fields.size()));
        return Info::from_fields(row.fields);
    }
    throw PlotCatalogueError(catalogue_path, 0, QStringLiteral("there is no variable named \"%1\"").arg(name));
}
