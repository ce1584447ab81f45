/*
 * Draws a plain-text label's lines in one or more side-by-side columns and sizes the label to
 * match. column_texts cuts the lines into equal runs. sizeWith measures those runs with the
 * label's font and adds the gaps, margins and indent, and the two size hints ask for one column
 * and for the maximum. columns_shown compares the measured heights with the label's present
 * height, and paintEvent draws the chosen runs one after another from the left.
 */
#include "ColumnFlowLabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {
constexpr int TEXT_FLAGS = Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs;
} // namespace

ColumnFlowLabel::ColumnFlowLabel(int max_columns, QWidget *parent)
    : QLabel(parent)
    , m_maxColumns(std::max(1, max_columns))
{
    setTextFormat(Qt::PlainText);
}

QStringList ColumnFlowLabel::column_texts(int columns) const
{
    if (text().isEmpty())
        return {};
    const QStringList lines = text().split(QLatin1Char('\n'));
    // Rounds up, so 22 lines in 2 columns give 11 each, and 5 lines in 2 give 3 and 2; because
    // every column but the last is full, 5 lines asked for in 4 columns give only three columns,
    // of 2, 2 and 1 lines.
    const qsizetype perColumn = (lines.size() + columns - 1) / std::max(1, columns);
    QStringList texts;
    for (qsizetype first = 0; first < lines.size(); first += perColumn)
        texts << lines.mid(first, perColumn).join(QLatin1Char('\n'));
    return texts;
}

int ColumnFlowLabel::indent() const
{
    return frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
}

int ColumnFlowLabel::columnGap() const
{
    return 2 * fontMetrics().horizontalAdvance(QLatin1Char(' '));
}

QSize ColumnFlowLabel::sizeWith(int columns) const
{
    const QFontMetrics metrics = fontMetrics();
    const QStringList texts = column_texts(columns);
    int width = 0;
    int height = 0;
    for (const QString &column : texts) {
        // Each column's width and height come from the font's bounding box of its lines, measured
        // in a rectangle far larger than any readout.
        const QSize size = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), TEXT_FLAGS, column).size();
        width += size.width();
        height = std::max(height, size.height());
    }
    if (texts.size() > 1)
        width += int(texts.size() - 1) * columnGap();
    const QMargins margins = contentsMargins();
    const int around = 2 * indent();
    return {width + margins.left() + margins.right() + around, height + margins.top() + margins.bottom() + around};
}

QSize ColumnFlowLabel::sizeHint() const
{
    return sizeWith(1);
}

QSize ColumnFlowLabel::minimumSizeHint() const
{
    return sizeWith(m_maxColumns);
}

int ColumnFlowLabel::columns_shown() const
{
    // Heights from sizeWith include the frame, margins and indent, so they compare directly with
    // height(); one column is chosen whenever the label is at least as tall as its size hint.
    for (int columns = 1; columns < m_maxColumns; ++columns) {
        if (sizeWith(columns).height() <= height())
            return columns;
    }
    return m_maxColumns;
}

void ColumnFlowLabel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event); // the frame (the style sheet's border)
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    QRect area = contentsRect().adjusted(indent(), indent(), -indent(), -indent());
    for (const QString &column : column_texts(columns_shown())) {
        style()->drawItemText(&painter, area, TEXT_FLAGS, palette(), isEnabled(), column, foregroundRole());
        const int width = metrics.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), TEXT_FLAGS, column).width();
        // The next column starts after this column's own measured width plus the gap, so narrow
        // columns pack closer than an even split would.
        area.setLeft(area.left() + width + columnGap());
    }
}
