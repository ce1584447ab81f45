#pragma once

#include <QLabel>
#include <QStringList>

// A plain-text label whose lines flow into further columns, up to `max_columns`, when its layout
// gives it less height than the text needs in one column: a long readout then grows wider instead
// of making the window taller than the screen. text() is the text as set; only its drawing flows.
// - The size hint is the size of the text in one column, the minimum size hint its size in
//   `max_columns` columns (each of ceil(lines / columns) lines, read top to bottom, then left to right).
// - It draws in the fewest columns whose lines fit its height; in `max_columns` when none do.
class ColumnFlowLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ColumnFlowLabel(int max_columns, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The columns the text is drawn in at the label's present size.
    int columns_shown() const;
    // The lines drawn in each column, left to right, when the text flows into `columns` columns.
    QStringList column_texts(int columns) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize sizeWith(int columns) const; // the whole label, frame included
    int indent() const;                // between the frame and the text, as a framed QLabel keeps
    int columnGap() const;

    int m_maxColumns;
};
