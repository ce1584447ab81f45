/*
 * Writes an AnalysisTable by hand as CSV or JSON text. Both writers emit the rows in order and
 * then the trailers, and pick how to write each cell by the alternative its variant holds. Numbers
 * go through number_text, and texts through csv_text or json_text, which both work on the UTF-8
 * bytes of the text.
 */
#include "AnalysisTable.h"

#include <charconv>
#include <cmath>

namespace {

std::string csv_text(const QString &text)
{
    const std::string bytes = text.toStdString();
    // Only a text holding a comma, double quote, CR or LF is quoted, and each quote inside it is
    // doubled: a"b becomes "a""b".
    if (bytes.find_first_of(",\"\r\n") == std::string::npos)
        return bytes;
    std::string quoted = "\"";
    for (char c : bytes) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string json_text(const QString &text)
{
    std::string out = "\"";
    // Bytes of 0x80 and above pass through unchanged, so multibyte UTF-8 characters stay whole;
    // only quotes, backslashes and control bytes are escaped.
    for (char c : text.toStdString()) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

std::string json_number(double value)
{
    // JSON has no literal for NaN or infinity, so these become null.
    return std::isfinite(value) ? AnalysisTable::number_text(value) : std::string("null");
}

} // namespace

AnalysisTable::AnalysisTable(QStringList columns)
    : m_columns(std::move(columns))
{}

std::string AnalysisTable::number_text(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[32];
    // With no format given, to_chars writes the shortest text that reads back to the same double,
    // so 0.1 comes out as "0.1"; 32 bytes hold any such text.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("nan");
}

std::string AnalysisTable::csv() const
{
    std::string out = m_columns.join(QLatin1Char(',')).toStdString() + '\n';
    for (const std::vector<Cell> &row : m_rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                out += ',';
            if (const double *number = std::get_if<double>(&row[c]))
                out += number_text(*number);
            else if (const QString *text = std::get_if<QString>(&row[c]))
                out += csv_text(*text);
            else
                out += std::get<bool>(row[c]) ? "yes" : "no";
        }
        out += '\n';
    }
    for (const auto &[name, value] : m_trailers)
        out += csv_text(name) + ',' + number_text(value) + '\n';
    return out;
}

std::string AnalysisTable::json() const
{
    std::string out = "[";
    bool first = true;
    // Puts the separator before each element: a newline and two spaces before the first, and a
    // comma first before the rest.
    const auto next = [&] {
        out += first ? "\n  " : ",\n  ";
        first = false;
    };
    for (const std::vector<Cell> &row : m_rows) {
        next();
        out += '{';
        // Cells beyond the number of columns are left out because they have no name, whereas the
        // CSV writer prints every cell of a row.
        for (std::size_t c = 0; c < row.size() && c < std::size_t(m_columns.size()); ++c) {
            if (c > 0)
                out += ", ";
            out += json_text(m_columns.at(qsizetype(c))) + ": ";
            if (const double *number = std::get_if<double>(&row[c]))
                out += json_number(*number);
            else if (const QString *text = std::get_if<QString>(&row[c]))
                out += json_text(*text);
            else
                out += std::get<bool>(row[c]) ? "true" : "false";
        }
        out += '}';
    }
    for (const auto &[name, value] : m_trailers) {
        next();
        out += '{' + json_text(name) + ": " + json_number(value) + '}';
    }
    // An empty table gives "[]"; otherwise the bracket closes on its own line, so one row gives
    // "[\n  {"f": 1}\n]".
    out += first ? "]\n" : "\n]\n";
    return out;
}
