#include "ParameterRegistry.h"

#include "common/ResourcePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>
#include <charconv>
#include <utility>

QList<Parameter> PARAMS;

namespace {

// The fields in the order of a row's cells.
constexpr std::array<const char *, 14> FIELD_NAMES{
    "internal_name", "external_name", "internal_unit", "external_unit", "show_in_front_page",
    "tool_tip", "show_in_config_page", "is_optioned", "is_ranged", "minimum", "maximum",
    "limiting_param", "data_type", "config_index",
};

QString compose_text(const QString &file, int row, int cell, const QString &problem)
{
    QString text = QStringLiteral("Cannot read the parameter file %1: ").arg(QDir::toNativeSeparators(file));
    if (row > 0) {
        text += QStringLiteral("row %1").arg(row);
        if (cell > 0) {
            text += QStringLiteral(", cell %1").arg(cell);
            const QString field = parameter_field_name(cell);
            if (!field.isEmpty())
                text += QStringLiteral(" (%1)").arg(field);
        }
        text += QStringLiteral(": ");
    }
    return text + problem;
}

// One row of the file: its cells, and the row number counted with the header as row 1.
struct CsvRow
{
    QStringList cells;
    int row = 0;
};

// Splits decoded text into rows of cells. A cell that starts with a double quote is quoted: it runs
// to the next single double quote, a doubled one inside stands for one quote character, and commas
// and line breaks inside are part of the cell. Characters that follow the closing quote before the
// next comma or line end are added to the cell as they are; a double quote inside an unquoted cell
// is an ordinary character. A line end (CR LF, LF or a lone CR) outside quotes ends the row; the
// end of the text ends an unfinished row, but after a final line end it starts no further row.
QList<CsvRow> split_rows(const QString &text, const QString &file)
{
    enum class State { CellStart, Unquoted, Quoted };

    QList<CsvRow> rows;
    QStringList cells;
    QString cell;
    State state = State::CellStart;
    bool rowStarted = false;

    const auto endRow = [&] {
        cells.append(cell);
        cell.clear();
        rows.append(CsvRow{cells, int(rows.size()) + 1});
        cells.clear();
        state = State::CellStart;
        rowStarted = false;
    };

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (state == State::Quoted) {
            if (c == u'"') {
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    cell.append(u'"');
                    ++i;
                } else {
                    state = State::Unquoted;
                }
            } else {
                cell.append(c);
            }
            continue;
        }
        if (c == u'"' && state == State::CellStart) {
            state = State::Quoted;
            rowStarted = true;
        } else if (c == u',') {
            cells.append(cell);
            cell.clear();
            state = State::CellStart;
            rowStarted = true;
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            endRow();
        } else {
            cell.append(c);
            state = State::Unquoted;
            rowStarted = true;
        }
    }
    if (state == State::Quoted) {
        throw ParameterFileError(file, int(rows.size()) + 1, int(cells.size()) + 1,
                                 QStringLiteral("the quoted cell has no closing double quote before the end of the file"));
    }
    if (rowStarted)
        endRow();
    return rows;
}

// Decodes the file's bytes in the system's default encoding; bytes that are not valid text there are
// reported with the line that holds them. The decoders are stateless: a character cut off by the
// end of the file (or of a line) is an error, not a start kept for bytes that never come.
QString decode_text(const QByteArray &bytes, const QString &file)
{
    QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (!decoder.hasError())
        return text;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringDecoder lineDecoder(QStringDecoder::System, QStringDecoder::Flag::Stateless);
        (void) QString(lineDecoder(lines.at(i)));
        if (lineDecoder.hasError()) {
            throw ParameterFileError(file, 0, 0,
                                     QStringLiteral("line %1 is not valid text in the system's encoding").arg(i + 1));
        }
    }
    throw ParameterFileError(file, 0, 0, QStringLiteral("it is not valid text in the system's encoding"));
}

qint64 whole_number_cell(const QString &content, const QString &file, int row, int cell)
{
    const QString trimmed = content.trimmed();
    if (trimmed.isEmpty()) {
        throw ParameterFileError(file, row, cell,
                                 content.isEmpty() ? QStringLiteral("the cell is empty; it must hold a whole number")
                                                   : QStringLiteral("the cell holds only blanks; it must hold a whole number"));
    }
    const QByteArray latin = trimmed.toLatin1(); // a character outside Latin-1 becomes '?', never a digit
    const char *first = latin.constData();
    const char *last = first + latin.size();
    // std::from_chars takes a leading minus only; a plus sign is allowed before the digits as well.
    if (*first == '+' && last - first > 1 && first[1] >= '0' && first[1] <= '9')
        ++first;
    qint64 value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::invalid_argument || end != last)
        throw ParameterFileError(file, row, cell, QStringLiteral("\"%1\" is not a whole number").arg(content));
    if (ec == std::errc::result_out_of_range) {
        throw ParameterFileError(file, row, cell,
                                 QStringLiteral("\"%1\" is outside the range of whole numbers (-9223372036854775808 to 9223372036854775807)")
                                     .arg(content));
    }
    return value;
}

Parameter make_parameter(const CsvRow &row, const QString &file)
{
    const QStringList &cells = row.cells;
    const auto text = [&](int cell) { return cell <= cells.size() ? cells.at(cell - 1) : QString(); };
    const auto truth = [&](int cell) { return cell <= cells.size() && cells.at(cell - 1) == u"TRUE"; };
    const auto whole = [&](int cell) -> qint64 {
        return cell <= cells.size() ? whole_number_cell(cells.at(cell - 1), file, row.row, cell) : -1;
    };
    return Parameter({
        .internal_name = text(1),
        .external_name = text(2),
        .internal_unit = text(3),
        .external_unit = text(4),
        .show_in_front_page = truth(5),
        .tool_tip = text(6),
        .show_in_config_page = truth(7),
        .is_optioned = truth(8),
        .is_ranged = truth(9),
        .minimum = whole(10),
        .maximum = whole(11),
        .limiting_param = text(12),
        .data_type = text(13),
        .config_index = whole(14),
    });
}

} // namespace

ParameterFileError::ParameterFileError(QString file, int row, int cell, QString problem)
    : std::runtime_error(compose_text(file, row, cell, problem).toStdString())
    , m_file(std::move(file))
    , m_row(row)
    , m_cell(cell)
    , m_problem(std::move(problem))
{
}

QString ParameterFileError::text() const
{
    return compose_text(m_file, m_row, m_cell, m_problem);
}

QString parameter_field_name(int cell)
{
    if (cell < 1 || cell > int(FIELD_NAMES.size()))
        return {};
    return QString::fromLatin1(FIELD_NAMES[std::size_t(cell - 1)]);
}

QList<Parameter> load_parameter_mappings(const QString &path)
{
    if (!QFileInfo::exists(path))
        throw ParameterFileError(path, 0, 0, QStringLiteral("it does not exist"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ParameterFileError(path, 0, 0, QStringLiteral("it cannot be opened (%1)").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ParameterFileError(path, 0, 0, QStringLiteral("it cannot be read (%1)").arg(file.errorString()));

    const QList<CsvRow> rows = split_rows(decode_text(bytes, path), path);
    if (rows.isEmpty())
        throw ParameterFileError(path, 0, 0, QStringLiteral("it is empty, without even a header row"));

    QList<Parameter> params;
    params.reserve(rows.size() - 1);
    for (qsizetype i = 1; i < rows.size(); ++i) // row 1, the header, is skipped unread
        params.append(make_parameter(rows.at(i), path));
    return params;
}

void load_PARAMS()
{
    PARAMS = load_parameter_mappings(resource_path(QStringLiteral("parameter_mappings.csv")));
}

QList<Parameter> params_with_config_index(qint64 config_index)
{
    QList<Parameter> found;
    for (const Parameter &p : std::as_const(PARAMS))
        if (p.config_index() == config_index)
            found.append(p);
    return found;
}

const Parameter *first_param_with_config_index(qint64 config_index)
{
    for (const Parameter &p : std::as_const(PARAMS))
        if (p.config_index() == config_index)
            return &p;
    return nullptr;
}

QList<Parameter> params_named(const QString &internal_name)
{
    QList<Parameter> found;
    for (const Parameter &p : std::as_const(PARAMS))
        if (p.internal_name() == internal_name)
            found.append(p);
    return found;
}

const Parameter *first_param_named(const QString &internal_name)
{
    for (const Parameter &p : std::as_const(PARAMS))
        if (p.internal_name() == internal_name)
            return &p;
    return nullptr;
}

QList<Parameter> params_with_external_name(const QString &external_name)
{
    QList<Parameter> found;
    for (const Parameter &p : std::as_const(PARAMS))
        if (p.external_name() == external_name)
            found.append(p);
    return found;
}

QList<Parameter> front_page_params()
{
    QList<Parameter> found;
    for (const Parameter &p : std::as_const(PARAMS))
        if (p.show_in_front_page())
            found.append(p);
    return found;
}
