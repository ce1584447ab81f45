#pragma once

#include "link/Parameter.h"
#include "link/ParameterRegistry.h"

#include <QList>
#include <QTableWidget>

#include <optional>

class MessageRecord;

// The front-page parameter table of the main window: one row per front-page parameter, with the
// value the device last acknowledged (in display units, shown plain) and its unit. Rows are tied
// to parameters by the text of their Parameter cell, the parameter's external name. No column is
// ever narrower than its contents: the Value and Unit columns widen as values arrive, and the table
// asks its layout for the width of all three columns (and of its vertical scroll bar).
class ParameterTable : public QTableWidget
{
    Q_OBJECT

public:
    enum Column { ParameterColumn = 0, ValueColumn = 1, UnitColumn = 2 };

    // The rows are `front_page` in order; columns are fitted once, while Value and Unit are empty.
    explicit ParameterTable(const QList<Parameter> &front_page, QWidget *parent = nullptr);

    // Empties the Value and Unit cells of every row.
    void clear_values();

    // A configuration acknowledgement (class 2, id 1): the first registry parameter with the
    // record's config index fills its row, if it has one. A value without a conversion shows an
    // em dash with the conversion error as its tool tip. Returns the row written, or -1.
    int show_acknowledgement(const MessageRecord &record);

    // The row whose Parameter cell reads `external_name`, or -1.
    int row_of(const QString &external_name) const;
    QString value_text(int row) const;
    QString unit_text(int row) const;

    // The width column `column` needs to show its header and every cell whole.
    int needed_width(int column) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    // Widens the Value and Unit columns to their contents (they never narrow, so that the panel does
    // not jump as values come and go).
    void fitValueColumns();
    int widthOfColumns() const;

    void setCell(int row, int column, const QString &text, const QString &toolTip = QString());
};
