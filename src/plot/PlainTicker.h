#pragma once

#include <qcustomplot.h>

#include <QString>

// The text of one tick of a row of ticks `step` apart: plain decimals, as many as the step needs
// and the same for every tick of the row, so that close ticks far from zero (480.8141, 480.8142)
// never read alike. Very small steps and very large values switch to exponent notation with enough
// significant digits. A tick within rounding error of zero reads as zero, never "-0".
QString tick_text(double value, double step);

// The tick labels of our 2-D axes: QCustomPlot's tick positions, labelled with tick_text.
class PlainTicker : public QCPAxisTicker
{
protected:
    double getTickStep(const QCPRange &range) override;
    QVector<QString> createLabelVector(const QVector<double> &ticks, const QLocale &locale, QChar formatChar,
                                       int precision) override;

private:
    double m_step = 1.0;
};
