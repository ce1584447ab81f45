// The parameter registry's loader (parameter_mappings.csv) against a plain reading of its rules.
//
// Input: the file's bytes.
//
// Checks: load_parameter_mappings either gives the parameters that the plain reading of the rules
// (ParameterRegistry.h) gives, field by field, or throws ParameterFileError where the plain reading
// finds the first problem (the same row and cell; row and cell 0 for the file as a whole); nothing
// else escapes.

#include "FuzzSupport.h"

#include "link/ParameterRegistry.h"

#include <QStringDecoder>

#include <optional>
#include <vector>

namespace {

// Where the plain reading finds its first problem, counted from 1 with the header as row 1; both
// stay 0 when the file as a whole is refused (bytes that are not UTF-8, or no rows at all).
struct Problem
{
    int row = 0;
    int cell = 0;
};

// The parameters in file order, header skipped; once problem is set, reading stops and no further
// rows are added.
struct Reading
{
    std::vector<Parameter::Fields> params;
    std::optional<Problem> problem;
};

// Accepts surrounding blanks, one optional sign and ASCII digits only, so "", "-", "+" and "1.0"
// give nullopt.
std::optional<qint64> whole_number(const QString &cell)
{
    QString text = cell.trimmed();
    // The plus goes only before an ASCII digit, so "+-5" and "+" keep it and are refused by the
    // digit loop.
    if (text.startsWith(u'+') && text.size() > 1 && text.at(1).isDigit() && text.at(1).unicode() < 128)
        text.remove(0, 1);
    const bool negative = text.startsWith(u'-');
    const QStringView digits = QStringView(text).sliced(negative ? 1 : 0);
    if (digits.isEmpty())
        return std::nullopt;
    // Accumulated negatively, so that the smallest whole number fits.
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // Refuses the digit whenever value * 10 - digit would fall below the minimum. For example,
        // with value -922337203685477580, digit 8 passes and reaches exactly the minimum, but
        // digit 9 is refused because (min + 9) / 10 truncates to -922337203685477579.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // Positive 9223372036854775808 accumulates to the minimum, whose negation does not fit.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

Reading plain_reading(std::string_view bytes)
{
    Reading reading;
    // A stateless decoder reports any malformed byte through hasError, which refuses the whole
    // file.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError()) {
        reading.problem = Problem{};
        return reading;
    }
    // Rows of cells.
    std::vector<QStringList> rows;
    QStringList cells;
    QString cell;
    bool quoted = false;     // inside a quoted cell
    bool cellStart = true;   // nothing of this cell read yet
    bool rowStarted = false; // anything of this row read
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes, a doubled quote is one literal quote and a single one closes the
            // cell; text after the closing quote joins the same cell.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"' && cellStart) {
            quoted = true;
            cellStart = false;
            rowStarted = true;
        } else if (c == u',') {
            cells << cell;
            cell.clear();
            cellStart = true;
            rowStarted = true;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF counts as one break, and a lone CR or LF also ends a row, so a blank line is a
            // row of one empty cell.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            cells << cell;
            rows.push_back(cells);
            cells.clear();
            cell.clear();
            cellStart = true;
            rowStarted = false;
        } else {
            cell += c;
            cellStart = false;
            rowStarted = true;
        }
    }
    // A quote still open at the end blames the row and cell it is in, e.g. "h\n\"x" gives row 2,
    // cell 1.
    if (quoted) {
        reading.problem = Problem{int(rows.size()) + 1, int(cells.size()) + 1};
        return reading;
    }
    // A final row without a line break is kept only if something of it was read, so a trailing LF
    // adds no empty row.
    if (rowStarted) {
        cells << cell;
        rows.push_back(cells);
    }
    if (rows.empty()) {
        reading.problem = Problem{};
        return reading;
    }
    // Row 0 is the header and is never checked; a file of only a header gives no parameters.
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const QStringList &row = rows[r];
        // Cells are numbered from 1; missing trailing cells read as empty text and extra cells
        // past 14 are ignored.
        const auto text = [&](int n) { return n <= row.size() ? row.at(n - 1) : QString(); };
        // Only the exact text TRUE is true; anything else, including "true", is false.
        const auto truth = [&](int n) { return text(n) == QStringLiteral("TRUE"); };
        std::optional<Problem> problem;
        const auto whole = [&](int n) -> qint64 {
            // A missing number cell gives -1 with no problem; a present but unreadable one gives 0
            // and records the first such cell of the row.
            if (n > row.size())
                return -1;
            const std::optional<qint64> value = whole_number(row.at(n - 1));
            if (!value && !problem)
                problem = Problem{int(r) + 1, n};
            return value.value_or(0);
        };
        Parameter::Fields fields;
        fields.internal_name = text(1);
        fields.external_name = text(2);
        fields.internal_unit = text(3);
        fields.external_unit = text(4);
        fields.show_in_front_page = truth(5);
        fields.tool_tip = text(6);
        fields.show_in_config_page = truth(7);
        fields.is_optioned = truth(8);
        fields.is_ranged = truth(9);
        fields.minimum = whole(10);
        fields.maximum = whole(11);
        fields.limiting_param = text(12);
        fields.data_type = text(13);
        fields.config_index = whole(14);
        // The first bad cell, in the order 10, 11, 14, ends the reading; rows after it are not
        // looked at.
        if (problem) {
            reading.problem = problem;
            return reading;
        }
        reading.params.push_back(fields);
    }
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    // The loader reads from disk, so the bytes go to a file whose path the refusal must name.
    const QString path = write_fuzz_file(QStringLiteral("parameter_mappings.csv"), bytes);
    const Reading expected = plain_reading(bytes);
    try {
        const QList<Parameter> params = load_parameter_mappings(path);
        FUZZ_CHECK(!expected.problem) << "the file is read, but the plain reading finds a problem in row "
                                      << expected.problem->row << ", cell " << expected.problem->cell << ": "
                                      << describe(bytes);
        FUZZ_CHECK(std::size_t(params.size()) == expected.params.size())
            << params.size() << " parameters where the plain reading has " << expected.params.size() << ": "
            << describe(bytes);
        for (qsizetype i = 0; i < params.size(); ++i) {
            // Each loaded parameter must equal one built from the plain fields, and so must its
            // type code.
            const Parameter made(expected.params[std::size_t(i)]);
            FUZZ_CHECK(params.at(i) == made) << "parameter " << i + 1 << " (" << params.at(i).internal_name().toStdString()
                                             << ") differs from the plain reading: " << describe(bytes);
            FUZZ_CHECK(params.at(i).type_code() == made.type_code());
        }
    } catch (const ParameterFileError &error) {
        FUZZ_CHECK(expected.problem) << "the file is refused (" << error.text().toStdString()
                                     << "), but the plain reading reads it: " << describe(bytes);
        // A refusal must name the same row and cell as the plain reading, with the fixed message
        // prefix.
        FUZZ_CHECK(error.row() == expected.problem->row && error.cell() == expected.problem->cell)
            << "the file is refused at row " << error.row() << ", cell " << error.cell()
            << ", the plain reading's first problem is in row " << expected.problem->row << ", cell "
            << expected.problem->cell << ": " << error.text().toStdString() << ": " << describe(bytes);
        FUZZ_CHECK(error.text().startsWith(QStringLiteral("Cannot read the parameter file ")));
        FUZZ_CHECK(error.file() == path);
    }
    return 0;
}
