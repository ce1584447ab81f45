/*
 * Adds report decorations to an Axes' axis rect and to its figure. Lines and segments get pens
 * whose point widths report_pen converts to pixels at the canvas dpi. Side titles form a named
 * layout row inserted above the axes. layout_figure renders once to lay the figure out, aligns
 * that row's margins with the top axes' data area, then renders again. add_best_legend relies on
 * that layout: it adds a legend, lays the figure out, and moves the legend to the candidate
 * position that covers the fewest graph points.
 */
#include "ReportDecorations.h"

#include "Axes.h"
#include "PlotCanvas.h"
#include "PlotStyle.h"
#include "PlotUnits.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// This object name marks side-title rows, so layout_figure can find them among the layout's
// elements.
const char SIDE_TITLES_NAME[] = "zephlin_side_titles";

QPen report_pen(const QColor &colour, double widthPt, bool dashed, double dpi)
{
    // For example, 1.5 pt at 100 dpi is about 2.08 pixels.
    const double width = points_to_pixels(widthPt, dpi);
    QPen pen(colour, width);
    // Flat caps end the line exactly at its end points, with no half-width overhang.
    pen.setCapStyle(Qt::FlatCap);
    if (dashed)
        pen.setDashPattern({3.7, 1.6}); // in pen widths, like a dashed line of the plots
    return pen;
}

} // namespace

void set_series_label(Axes &axes, int index, const QString &label)
{
    // An index out of range is ignored without error.
    if (index < 0 || index >= axes.series_count())
        return;
    // The whole style is read and written back, so only the label changes.
    SeriesStyle style = axes.series_style(index);
    style.label = label;
    axes.set_series_style(index, style);
}

QCPGraph *add_step_line(Axes &axes, const QList<double> &x, const QList<double> &y, const QColor &colour,
                        double widthPt, bool dashed)
{
    QCPAxisRect *rect = axes.axis_rect();
    auto *graph = rect->parentPlot()->addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    // lsStepLeft draws each point's value as a horizontal run up to the next point's key.
    graph->setLineStyle(QCPGraph::lsStepLeft);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    graph->setPen(report_pen(colour, widthPt, dashed, axes.canvas()->dpi()));
    // The true flag declares the data already sorted by key, so QCustomPlot does not sort it; x is
    // expected to be in ascending order.
    graph->setData(QVector<double>(x.begin(), x.end()), QVector<double>(y.begin(), y.end()), true);
    // An empty name keeps the line out of add_best_legend, which lists only named plottables.
    graph->setName(QString());
    return graph;
}

QCPItemLine *add_hline_segment(Axes &axes, double y, double x0, double x1, const QColor &colour, double widthPt,
                               bool dashed)
{
    QCPAxisRect *rect = axes.axis_rect();
    auto *item = new QCPItemLine(rect->parentPlot());
    item->setClipAxisRect(rect);
    // Clipping to the data area cuts a segment that reaches past the axis range at the area's
    // edges.
    item->setClipToAxisRect(true);
    for (QCPItemPosition *position : {item->start, item->end}) {
        position->setAxisRect(rect);
        position->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        // Plot coordinates make the segment follow the axis ranges when they change.
        position->setType(QCPItemPosition::ptPlotCoords);
    }
    item->start->setCoords(x0, y);
    item->end->setCoords(x1, y);
    item->setPen(report_pen(colour, widthPt, dashed, axes.canvas()->dpi()));
    return item;
}

void set_side_titles(Axes &axes, const QString &left, const QString &right)
{
    QCPAxisRect *rect = axes.axis_rect();
    QCustomPlot *plot = rect->parentPlot();
    QCPLayoutGrid *layout = plot->plotLayout();
    const QFont font = plot_font(axes.canvas()->style(), TITLE_FONT_SCALE);
    // A row above the figure's axes holding the two titles side by side.
    auto *row = new QCPLayoutGrid;
    row->setObjectName(QString::fromLatin1(SIDE_TITLES_NAME));
    // Inserting row 0 pushes every existing axes row down by one, so the titles sit above all the
    // axes.
    layout->insertRow(0);
    layout->addElement(0, 0, row);
    // A near-zero stretch factor keeps the title row close to its minimum height and leaves the
    // rest of the height to the axes rows.
    layout->setRowStretchFactor(0, 0.001);
    auto *leftText = new QCPTextElement(plot, left, font);
    leftText->setTextFlags(Qt::AlignLeft | Qt::AlignBottom);
    auto *rightText = new QCPTextElement(plot, right, font);
    rightText->setTextFlags(Qt::AlignRight | Qt::AlignBottom);
    row->addElement(0, 0, leftText);
    row->addElement(0, 1, rightText);
    // Both titles span the data area's width: the row's margins follow the axis rect's.
    row->setAutoMargins(QCP::msNone);
}

void layout_figure(PlotCanvas &canvas)
{
    // This is the figure's size in pixels at its dpi, independent of the widget's current size.
    const QSize size(int(std::lround(inches_to_pixels(canvas.figure_size().width(), canvas.dpi()))),
                     int(std::lround(inches_to_pixels(canvas.figure_size().height(), canvas.dpi()))));
    QCustomPlot *plot = canvas.custom_plot();
    plot->toPixmap(size.width(), size.height()); // lays everything out at the figure's size
    // Align side titles with the data area of the axes below them.
    for (int i = 0; i < plot->plotLayout()->elementCount(); ++i) {
        auto *row = qobject_cast<QCPLayoutGrid *>(plot->plotLayout()->elementAt(i));
        // Only grids carrying the side-title name are adjusted. Every other element is skipped,
        // and so is a canvas with no axes.
        if (!row || row->objectName() != QLatin1String(SIDE_TITLES_NAME) || canvas.axes_count() == 0)
            continue;
        // The top axes' data area gives the horizontal extent that every title row is aligned
        // with.
        const QRect data = canvas.axes(0).axis_rect()->rect();
        const QRect outer = row->outerRect();
        // The margins are the gaps from the row's outer edges to the data area, clamped at zero.
        // For example, an outer rect from x 0 to 639 and a data rect from x 80 to 575 give margins
        // of 80 and 64.
        row->setMargins(QMargins(std::max(0, data.left() - outer.left()), 0, std::max(0, outer.right() - data.right()), 0));
    }
    // A second pass lays the figure out again with the new row margins.
    plot->toPixmap(size.width(), size.height());
}

Qt::Alignment add_best_legend(Axes &axes)
{
    QCPAxisRect *rect = axes.axis_rect();
    auto *legend = new QCPLegend;
    // The legend starts at the top right, so it has a size and a place during the layout pass; its
    // final alignment is set below.
    rect->insetLayout()->addElement(legend, Qt::AlignRight | Qt::AlignTop);
    legend->setLayer(QStringLiteral("legend"));
    const double dpi = axes.canvas()->dpi();
    legend->setFont(plot_font(axes.canvas()->style(), 1.0));
    legend->setBorderPen(QPen(QColor(0xcc, 0xcc, 0xcc), points_to_pixels(0.8, dpi)));
    // White at alpha 204 of 255 is 80 percent opaque.
    legend->setBrush(QColor(255, 255, 255, 204));
    const int pad = int(std::lround(points_to_pixels(3.0, dpi)));
    legend->setMargins(QMargins(pad, pad, pad, pad));
    const QList<QCPAbstractPlottable *> plottables = rect->plottables();
    // Only visible, named plottables get an entry, so step lines and unnamed series are left out.
    for (QCPAbstractPlottable *plottable : plottables)
        if (plottable->visible() && !plottable->name().isEmpty())
            legend->addItem(new QCPPlottableLegendItem(legend, plottable));

    // The figure must be laid out before the legend is placed, so that rect->rect() and the
    // legend's size hint are those of the figure's final pixel size.
    layout_figure(*axes.canvas());
    const QRect area = rect->rect();
    const QSize box = legend->minimumOuterSizeHint();
    // At 100 dpi the 5 pt gap is 6.94 px, rounded to 7 px.
    const int gap = int(std::lround(points_to_pixels(5.0, dpi)));
    // The candidates are tried in this order: the four corners, then the edge middles, then the
    // centre.
    const std::pair<Qt::Alignment, QPoint> candidates[] = {
        {Qt::AlignRight | Qt::AlignTop, {area.right() - gap - box.width(), area.top() + gap}},
        {Qt::AlignLeft | Qt::AlignTop, {area.left() + gap, area.top() + gap}},
        {Qt::AlignLeft | Qt::AlignBottom, {area.left() + gap, area.bottom() - gap - box.height()}},
        {Qt::AlignRight | Qt::AlignBottom, {area.right() - gap - box.width(), area.bottom() - gap - box.height()}},
        {Qt::AlignRight | Qt::AlignVCenter, {area.right() - gap - box.width(), area.center().y() - box.height() / 2}},
        {Qt::AlignLeft | Qt::AlignVCenter, {area.left() + gap, area.center().y() - box.height() / 2}},
        {Qt::AlignHCenter | Qt::AlignBottom, {area.center().x() - box.width() / 2, area.bottom() - gap - box.height()}},
        {Qt::AlignHCenter | Qt::AlignTop, {area.center().x() - box.width() / 2, area.top() + gap}},
        {Qt::AlignCenter, {area.center().x() - box.width() / 2, area.center().y() - box.height() / 2}},
    };
    Qt::Alignment best = candidates[0].first;
    // Because the count starts at the largest long, the first candidate always becomes best. A tie
    // keeps the earlier candidate, since only a strictly smaller count replaces it.
    long bestCount = std::numeric_limits<long>::max();
    for (const auto &[alignment, topLeft] : candidates) {
        const QRectF frame(topLeft, box);
        long count = 0;
        for (QCPAbstractPlottable *plottable : plottables) {
            auto *graph = qobject_cast<QCPGraph *>(plottable);
            // Only QCPGraph points are counted; other plottable types never count against a
            // position.
            if (!graph)
                continue;
            for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
                // Each point is mapped to pixels through its graph's own axes and tested against
                // the candidate box.
                const QPointF pixel(graph->keyAxis()->coordToPixel(it->key), graph->valueAxis()->coordToPixel(it->value));
                if (frame.contains(pixel))
                    ++count;
            }
        }
        if (count < bestCount) {
            bestCount = count;
            best = alignment;
        }
    }
    // The legend is the last element this function added to the inset layout, so elementCount() -
    // 1 addresses it.
    rect->insetLayout()->setInsetAlignment(rect->insetLayout()->elementCount() - 1, best);
    const QMargins insetMargins(gap, gap, gap, gap);
    // Inset margins equal to the gap put the legend the same gap in from the data area's edges as
    // the candidate boxes tested above.
    rect->insetLayout()->setMargins(insetMargins);
    return best;
}
