/*
 * Draws a TextLabel as a QCustomPlot item. draw measures every line with metrics for the painter's
 * device, paints the optional padded box, then the lines, and records the box or text rectangle in
 * m_drawnRect for drawn_rect.
 */
#include "TextLabelItem.h"

#include "PlotColour.h"
#include "PlotUnits.h"

#include <QFontMetricsF>

#include <algorithm>

TextLabelItem::TextLabelItem(QCustomPlot *plot, const TextLabel &label, const QFont &font, double dpi)
    : QCPAbstractItem(plot)
    , position(createPosition(QStringLiteral("position")))
    , m_label(label)
    , m_font(font)
    , m_dpi(dpi)
{
    setClipToAxisRect(false);
    setSelectable(false);
}

double TextLabelItem::selectTest(const QPointF &, bool, QVariant *) const
{
    // A negative distance means no click ever hits the item.
    return -1.0;
}

void TextLabelItem::draw(QCPPainter *painter)
{
    const QPointF anchor = position->pixelPosition();
    const QStringList lines = m_label.text.split(QLatin1Char('\n'));
    const QFontMetricsF metrics(m_font, painter->device());
    double width = 0.0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const double lineHeight = metrics.lineSpacing();
    // The rectangle's top sits one ascent above the baseline, and its height is one line plus a
    // line spacing for each further line. For example, three lines with height 13 and spacing 15
    // give 13 + 2 × 15 = 43 pixels.
    const QRectF textRect(anchor.x(), anchor.y() - metrics.ascent(), width,
                          metrics.height() + lineHeight * double(lines.size() - 1));

    m_drawnRect = textRect;
    if (m_label.box) {
        const TextBox &box = *m_label.box;
        const double pad = points_to_pixels(box.padding, m_dpi);
        m_drawnRect = textRect.adjusted(-pad, -pad, pad, pad);
        const QColor edge = plot_colour(box.edgeColour);
        const double edgeWidth = points_to_pixels(box.edgeWidth, m_dpi);
        // An unreadable colour or a zero edge width leaves out the edge. An unreadable face colour
        // likewise leaves out the fill, and an unreadable text colour falls back to black.
        painter->setPen(edge.isValid() && edgeWidth > 0.0 ? QPen(edge, edgeWidth) : QPen(Qt::NoPen));
        const QColor face = plot_colour(box.faceColour);
        painter->setBrush(face.isValid() ? QBrush(face) : QBrush(Qt::NoBrush));
        painter->drawRect(m_drawnRect);
    }

    const QColor colour = plot_colour(m_label.colour);
    painter->setPen(colour.isValid() ? colour : QColor(Qt::black));
    painter->setFont(m_font);
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter->drawText(QPointF(anchor.x(), anchor.y() + lineHeight * double(i)), lines.at(i));
}
