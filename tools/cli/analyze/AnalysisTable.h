#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <variant>
#include <vector>

// What an analysis of `zephlin-cli analyze` prints: a table with named columns, as CSV (a header
// line, then a line per row) or as JSON (an array of objects with the same names). Numbers are
// written in their shortest form that reads back to the same double (a number that is not finite
// as "nan", "inf" or "-inf" in CSV and null in JSON); truth values as yes and no in CSV, true and
// false in JSON; texts quoted where CSV needs it.
class AnalysisTable
{
public:
    using Cell = std::variant<double, QString, bool>;

    explicit AnalysisTable(QStringList columns = {});

    void set_columns(QStringList columns) { m_columns = std::move(columns); }
    const QStringList &columns() const { return m_columns; }
    // A row of one cell per column.
    void add_row(std::vector<Cell> cells) { m_rows.push_back(std::move(cells)); }
    const std::vector<std::vector<Cell>> &rows() const { return m_rows; }
    // A figure of the whole table (psd's band_rms): a line "NAME,VALUE" after the rows in CSV, a
    // last object {"NAME": VALUE} in JSON.
    void add_trailer(const QString &name, double value) { m_trailers.emplace_back(name, value); }

    std::string csv() const;
    std::string json() const;

    // A number as the table writes it in CSV.
    static std::string number_text(double value);

private:
    QStringList m_columns;
    std::vector<std::vector<Cell>> m_rows;
    std::vector<std::pair<QString, double>> m_trailers;
};
