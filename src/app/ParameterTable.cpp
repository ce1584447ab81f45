/*
 * Builds a read-only three-column table with one row per front-page parameter, creating each cell
 * on first write through setCell and reusing it after that. Acknowledgement records are matched to
 * a row by the parameter's external name and converted to display units before they are written.
 * After each write the Value and Unit columns may widen but never narrow. The size hints report
 * the sum of the column widths, so the layout gives the table room for every column.
 */
#include "ParameterTable.h"

#include "common/Number.h"
#include "link/MessageRecord.h"
#include "link/ParamConversion.h"

#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>

namespace {
// Shown in the Value cell when the device's value has no conversion to the displayed unit.
const QString NO_VALUE = QStringLiteral("\u2014");

} // namespace

ParameterTable::ParameterTable(const QList<Parameter> &front_page, QWidget *parent)
    : QTableWidget(parent)
{
    setColumnCount(3);
    setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value"), QStringLiteral("Unit")});
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft);
    verticalHeader()->hide();

    // Each row is appended at rowCount(), so rows follow the order of `front_page`; Value and Unit
    // start as empty items.
    for (const Parameter &p : front_page) {
        const int row = rowCount();
        insertRow(row);
        setCell(row, ParameterColumn, p.external_name(), p.tool_tip());
        setCell(row, ValueColumn, QString());
        setCell(row, UnitColumn, QString());
    }
    // With stretching off, each column keeps exactly the width set here or in fitValueColumns,
    // which is what widthOfColumns adds up; Value and Unit start at their header widths because
    // their cells are still empty.
    horizontalHeader()->setStretchLastSection(false);
    resizeColumnsToContents();
}

// The tool tip is always overwritten, so a call using the default empty tool tip removes any
// conversion-error tip left by an earlier value.
void ParameterTable::setCell(int row, int column, const QString &text, const QString &toolTip)
{
    QTableWidgetItem *cell = item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem;
        setItem(row, column, cell);
    }
    cell->setText(text);
    cell->setToolTip(toolTip);
}

void ParameterTable::clear_values()
{
    for (int row = 0; row < rowCount(); ++row) {
        setCell(row, ValueColumn, QString());
        setCell(row, UnitColumn, QString());
    }
}

int ParameterTable::row_of(const QString &external_name) const
{
    for (int row = 0; row < rowCount(); ++row) {
        // Linear scan; if two rows share a name, the first one wins.
        if (const QTableWidgetItem *cell = item(row, ParameterColumn); cell && cell->text() == external_name)
            return row;
    }
    return -1;
}

QString ParameterTable::value_text(int row) const
{
    const QTableWidgetItem *cell = item(row, ValueColumn);
    return cell ? cell->text() : QString();
}

QString ParameterTable::unit_text(int row) const
{
    const QTableWidgetItem *cell = item(row, UnitColumn);
    return cell ? cell->text() : QString();
}

int ParameterTable::show_acknowledgement(const MessageRecord &record)
{
    const auto configIndex = record.numeric("config_index");
    const auto raw = record.numeric("data_buffer");
    if (!configIndex || !raw)
        return -1;
    // The index arrives as a Number and is truncated to an integer, for example 3.0 becomes 3.
    const Parameter *param = first_param_with_config_index(qint64(to_double(*configIndex)));
    if (!param)
        return -1;
    const int row = row_of(param->external_name());
    if (row < 0)
        return -1;

    try {
        const Number shown = param_convert_from_raw(*param, *raw);
        setCell(row, ValueColumn, shown_plain(shown));
        setCell(row, UnitColumn, param->external_unit());
    } catch (const ConversionError &error) {
        // The Unit cell is emptied so that no stale unit is left beside the dash.
        setCell(row, ValueColumn, NO_VALUE, error.text());
        setCell(row, UnitColumn, QString());
    }
    fitValueColumns();
    return row;
}

void ParameterTable::fitValueColumns()
{
    bool widened = false;
    for (int column : {ValueColumn, UnitColumn}) {
        const int needed = needed_width(column);
        // A column is only ever widened; updateGeometry makes the parent layout ask for the new
        // sizeHint.
        if (needed > columnWidth(column)) {
            setColumnWidth(column, needed);
            widened = true;
        }
    }
    if (widened)
        updateGeometry();
}

int ParameterTable::needed_width(int column) const
{
    return std::max(sizeHintForColumn(column), horizontalHeader()->sectionSizeHint(column));
}

int ParameterTable::widthOfColumns() const
{
    // The frame is counted on both sides, and room for the scroll bar is always reserved; for
    // example, a frame of 1, a bar of 17 and columns of 120, 60 and 30 give 229.
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < columnCount(); ++column)
        width += columnWidth(column);
    return width;
}

QSize ParameterTable::sizeHint() const
{
    return {widthOfColumns(), QTableWidget::sizeHint().height()};
}

QSize ParameterTable::minimumSizeHint() const
{
    return {widthOfColumns(), QTableWidget::minimumSizeHint().height()};
}

