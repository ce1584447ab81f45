#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

class Axes;
class PlotCanvas;
class QCPAbstractPlottable;
class QCPGraph;
class QCPItemLine;
class QCPLegend;

// Decorations of report figures, drawn on the axis rect of an Axes and the figure it belongs to:
// step lines, horizontal reference segments, a legend at the best free position, and titles at
// the left and right ends above the data area. Widths are in points.

// Names series `index` of `axes` for a legend.
void set_series_label(Axes &axes, int index, const QString &label);

// A step line through (x[k], y[k]), each value held until the next point; not in any legend.
QCPGraph *add_step_line(Axes &axes, const QList<double> &x, const QList<double> &y, const QColor &colour,
                        double widthPt, bool dashed);

// A horizontal line segment at y from x0 to x1; not in any legend.
QCPItemLine *add_hline_segment(Axes &axes, double y, double x0, double x1, const QColor &colour, double widthPt,
                               bool dashed);

// Titles at the left and right ends above the data area, in the canvas's font 1.2 times as large.
void set_side_titles(Axes &axes, const QString &left, const QString &right);

// A legend of the labelled series of `axes`, placed inside the data area at the position (of
// the corners, the edge middles and the centre) that covers the fewest data points. Lays the
// figure out at its size first; call it after everything else is drawn. Returns the alignment
// chosen.
Qt::Alignment add_best_legend(Axes &axes);

// Lays the figure out at its own size (as it will be drawn on a page).
void layout_figure(PlotCanvas &canvas);
