#pragma once

#include "TextLabel.h"

#include <QFont>

#include <qcustomplot.h>

// The drawn form of a TextLabel: a QCustomPlot item whose one position is the left end of the
// first line's baseline. Lines are left-aligned; the optional box is padded around all of them.
class TextLabelItem : public QCPAbstractItem
{
    Q_OBJECT

public:
    TextLabelItem(QCustomPlot *plot, const TextLabel &label, const QFont &font, double dpi);

    QCPItemPosition *const position;

    const TextLabel &label() const { return m_label; }
    // The box (or, without one, the text) in canvas pixels where the last drawing put it.
    QRectF drawn_rect() const { return m_drawnRect; }

    double selectTest(const QPointF &pos, bool onlySelectable, QVariant *details = nullptr) const override;

protected:
    void draw(QCPPainter *painter) override;

private:
    TextLabel m_label;
    QFont m_font;
    double m_dpi;
    QRectF m_drawnRect;
};
