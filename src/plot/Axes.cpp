/*
 * Wraps one axis rectangle of a QCustomPlot as a single set of axes, holding its series, its
 * annotation items and an optional title row. Series whose keys ascend go to pooled QCPGraphs,
 * filled without sorting, which clear() empties and hides for reuse; any other series becomes a
 * QCPCurve, which clear() removes from the plot. Each axis autoscales to the union of all series
 * while its auto flag is set; set_xlim or set_ylim clears the flag until autoscale_x, autoscale_y
 * or clear sets it again. Pens, fonts and markers come from the canvas's PlotStyle and dpi and are
 * applied again by apply_style after a grid or style change. Text labels and infinite lines get
 * ids from one counter and are looked up, styled or removed by id.
 */
#include "Axes.h"

#include "PlainTicker.h"
#include "PlotCanvas.h"
#include "PlotColour.h"
#include "PlotUnits.h"
#include "TextLabelItem.h"
#include "common/LargePages.h"
#include "analysis/StridedValues.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace {

// For example, data from 0 to 10 gives the range -0.5 to 10.5.
constexpr double AUTOSCALE_MARGIN = 0.05; // of the data span, on each side
constexpr double TICK_LENGTH_PT = 3.5;
constexpr double SPINE_WIDTH_PT = 0.8;

// A colour name plot_colour does not know still draws, in black, with a warning rather than
// failing.
QColor colour_or_black(const QString &name)
{
    const QColor colour = plot_colour(name);
    if (colour.isValid())
        return colour;
    qWarning("Unknown plot colour \"%s\", drawing in black", qPrintable(name));
    return Qt::black;
}

// Dash patterns in points per unit of line width, as on paper: a dash of 3.7, a gap of 1.6.
QPen line_pen(const QColor &colour, double widthPt, LineKind kind, double dpi)
{
    if (kind == LineKind::None)
        return QPen(Qt::NoPen);
    // Thinner than a pixel is drawn as one crisp pixel rather than a faint smear.
    const double width = points_to_pixels(widthPt, dpi);
    // Qt treats a pen width of 0 as cosmetic, exactly one pixel wide.
    QPen pen(colour, width < 1.0 ? 0.0 : width);
    pen.setCapStyle(Qt::FlatCap);
    if (kind == LineKind::Solid)
        return pen;
    // Qt measures dash patterns in pen widths; keep every dash and gap at least a pixel or two.
    const double unit = std::max(width, 1.0);
    // Turns a length in points per unit of line width into pixels, raises it to the minimum, and
    // divides by the pen width, since Qt reads dash lengths in pen widths; if 3.7 × widthPt points
    // came to 2 px, the dash is raised to 3 px.
    auto span = [&](double pt, double minimumPx) { return std::max(points_to_pixels(pt * widthPt, dpi), minimumPx) / unit; };
    QList<qreal> pattern;
    switch (kind) {
    case LineKind::Dashed:
        pattern = {span(3.7, 3.0), span(1.6, 2.0)};
        break;
    case LineKind::Dotted:
        pattern = {span(1.0, 1.0), span(1.65, 2.0)};
        break;
    case LineKind::DashDot:
        pattern = {span(6.4, 4.0), span(1.6, 2.0), span(1.0, 1.0), span(1.6, 2.0)};
        break;
    default:
        break;
    }
    pen.setDashPattern(pattern);
    return pen;
}

// Filled round markers. The fast preset stamps them from a small picture, much cheaper than
// drawing an ellipse at every point and the same to look at on screen; otherwise they are drawn
// as shapes, so that vector output (a PDF page) keeps them sharp.
QCPScatterStyle disc_style(const QColor &colour, double diameter, bool fast)
{
    if (!fast)
        return QCPScatterStyle(QCPScatterStyle::ssDisc, QPen(colour, 0), QBrush(colour), diameter);
    // At least two pixels wide, rounded up: a diameter of 2.4 gives a 3-pixel stamp, which is
    // filled as a square because an ellipse that small would hardly show.
    const int side = std::max(2, int(std::ceil(diameter)));
    QPixmap stamp(side, side);
    // Transparent so that the corners outside the disc leave the plot behind them visible.
    stamp.fill(Qt::transparent);
    QPainter painter(&stamp);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    if (side <= 3)
        painter.drawRect(0, 0, side, side);
    else
        painter.drawEllipse(QRectF(0.0, 0.0, side, side));
    // The painter is ended before the pixmap is handed to the scatter style.
    painter.end();
    return QCPScatterStyle(stamp);
}

QCPScatterStyle scatter_style(const QColor &colour, Marker marker, double sizePt, double dpi, bool fast)
{
    const double size = points_to_pixels(sizePt, dpi);
    const QPen pen(colour, 0); // cosmetic: one pixel whatever the size
    switch (marker) {
    case Marker::None:
        return QCPScatterStyle(QCPScatterStyle::ssNone);
    case Marker::Pixel:
        // A single pixel whatever the marker size.
        return QCPScatterStyle(QCPScatterStyle::ssDot, pen, Qt::NoBrush, 1);
    case Marker::Point:
        // A dot half the marker size across, never smaller than two pixels so it stays visible.
        return disc_style(colour, std::max(size * 0.5, 2.0), fast);
    case Marker::Circle:
        return disc_style(colour, std::max(size, 2.0), fast);
    case Marker::Cross:
        // Line markers get at least three pixels, the fewest that still show a cross or plus.
        return QCPScatterStyle(QCPScatterStyle::ssCross, pen, Qt::NoBrush, std::max(size, 3.0));
    case Marker::Plus:
        return QCPScatterStyle(QCPScatterStyle::ssPlus, pen, Qt::NoBrush, std::max(size, 3.0));
    case Marker::Square:
        return QCPScatterStyle(QCPScatterStyle::ssSquare, pen, QBrush(colour), std::max(size, 2.0));
    case Marker::Triangle:
        return QCPScatterStyle(QCPScatterStyle::ssTriangle, pen, QBrush(colour), std::max(size, 3.0));
    case Marker::Diamond:
        return QCPScatterStyle(QCPScatterStyle::ssDiamond, pen, QBrush(colour), std::max(size, 3.0));
    }
    // Reached only for a Marker value outside the cases above.
    return QCPScatterStyle(QCPScatterStyle::ssNone);
}

} // namespace

Axes::Axes(PlotCanvas *canvas, QCustomPlot *plot, QCPLayoutGrid *slot, QCPAxisRect *rect)
    : m_canvas(canvas)
    , m_plot(plot)
    , m_slot(slot)
    , m_rect(rect)
{
    // A box of four spines; ticks and tick labels on the bottom and left only, pointing outwards.
    for (QCPAxis *axis : m_rect->axes()) {
        axis->setVisible(true);
        axis->setSubTicks(false);
        axis->grid()->setSubGridVisible(false);
        axis->grid()->setZeroLinePen(Qt::NoPen);
        const bool main = axis->axisType() == QCPAxis::atBottom || axis->axisType() == QCPAxis::atLeft;
        axis->setTicks(main);
        axis->setTickLabels(main);
        // Each axis gets a ticker of its own; set_log_scale later swaps it.
        axis->setTicker(QSharedPointer<PlainTicker>::create());
    }
    apply_style();
    // Empty axes start with a finite 0 to 1 box; clear() restores the same ranges.
    xAxis()->setRange(0.0, 1.0);
    yAxis()->setRange(0.0, 1.0);
}

Axes::~Axes() = default;

QCPAxis *Axes::xAxis() const
{
    return m_rect->axis(QCPAxis::atBottom);
}

QCPAxis *Axes::yAxis() const
{
    return m_rect->axis(QCPAxis::atLeft);
}

void Axes::apply_style()
{
    // Style and dpi are read afresh on every call, so calling this again after a style change
    // restyles every spine, tick, font and grid.
    const PlotStyle look = m_canvas->style();
    const double dpi = m_canvas->dpi();
    const QPen spine(Qt::black, points_to_pixels(SPINE_WIDTH_PT, dpi));
    // setTickLength takes whole pixels; an inside length of 0 and outside length of tick makes
    // ticks point outwards.
    const int tick = int(std::lround(points_to_pixels(TICK_LENGTH_PT, dpi)));
    const QFont font = plot_font(look);
    const QPen gridPen = line_pen(colour_or_black(look.gridColour), look.gridWidth,
                                  look.gridDashed ? LineKind::Dashed : LineKind::Solid, dpi);
    for (QCPAxis *axis : m_rect->axes()) {
        axis->setBasePen(spine);
        axis->setTickPen(spine);
        axis->setTickLength(0, tick);
        axis->setTickLabelFont(font);
        axis->setLabelFont(font);
        axis->grid()->setPen(gridPen);
        const bool main = axis->axisType() == QCPAxis::atBottom || axis->axisType() == QCPAxis::atLeft;
        // Grid lines only on the bottom and left axes, and only while grid(true) is in force.
        axis->grid()->setVisible(m_grid && main);
    }
    if (m_title)
        m_title->setFont(plot_font(look, TITLE_FONT_SCALE));
}

QCPGraph *Axes::take_pooled_graph()
{
    // m_poolUsed counts graphs handed out since the last clear; with three pooled and one used,
    // this returns m_graphPool[1] and leaves the count at 2. The pool only grows.
    if (m_poolUsed < int(m_graphPool.size()))
        return m_graphPool[size_t(m_poolUsed++)];
    QCPGraph *graph = m_plot->addGraph(xAxis(), yAxis());
    m_graphPool.push_back(graph);
    ++m_poolUsed;
    return graph;
}

int Axes::line(const double *x, const double *y, std::size_t count, const SeriesStyle &style)
{
    const qsizetype n = qsizetype(count);
    // Keys that do not ascend go to a curve, which copies both arrays as they are.
    if (!ascending(StridedValues(x, count)))
        return add_curve(QVector<double>(x, x + n), QVector<double>(y, y + n), style);
    QVector<QCPGraphData> points;
    points.reserve(n);
    advise_large_pages(points.data(), std::size_t(n) * sizeof(QCPGraphData));
    // The reserve above makes these appends write into the buffer already passed to
    // advise_large_pages, without reallocating.
    for (qsizetype i = 0; i < n; ++i)
        points.emplace_back(x[i], y[i]);
    return add_graph(std::move(points), style);
}

int Axes::line(QList<QCPGraphData> &&points, const SeriesStyle &style)
{
    const auto count = std::size_t(points.size());
    // Keys are read in place from the point records, two doubles apart, as the static_asserts
    // further down allow; an empty list gives a null pointer and a count of 0.
    const double *keys = count > 0 ? &points.constData()->key : nullptr;
    if (ascending(StridedValues(keys, count, 2)))
        return add_graph(std::move(points), style);
    QVector<double> x(points.size());
    QVector<double> y(points.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        x[i] = points[i].key;
        y[i] = points[i].value;
    }
    // Frees the point list before the curve takes its copies of x and y.
    points = {};
    return add_curve(std::move(x), std::move(y), style);
}

int Axes::add_graph(QVector<QCPGraphData> &&points, const SeriesStyle &style)
{
    // Keys in order: a reusable graph, filled without sorting.
    QCPGraph *graph = take_pooled_graph();
    // The second argument tells the container the keys are already sorted, so it skips sorting; a
    // graph reached here always holds ascending keys.
    graph->data()->set(points, true);
    points = {}; // the graph's data is then the only holder, never copied on a change
    // Adaptive sampling only under the fast preset.
    graph->setAdaptiveSampling(m_canvas->style().fast);
    // A pooled graph hidden by clear() is shown again.
    graph->setVisible(true);
    Series series;
    series.style = style;
    series.plottable = graph;
    // Marks the graph for clear() to empty and hide rather than remove.
    series.pooled = true;
    return add_series(series);
}

int Axes::add_curve(QVector<double> &&x, QVector<double> &&y, const SeriesStyle &style)
{
    // Keys out of order (a track, a clock that stepped back): a curve keeps the given order.
    auto *curve = new QCPCurve(xAxis(), yAxis());
    // QCPCurve numbers the points by their order here, so the line joins them as given, even when
    // x steps back.
    curve->setData(x, y);
    Series series;
    series.style = style;
    series.plottable = curve;
    return add_series(series);
}

int Axes::add_series(const Series &series)
{
    // The returned index is the series' position in m_series; it stays valid until clear().
    apply_series_style(series);
    m_series.push_back(series);

    // Each axis still in auto mode is fitted to all series, the new one included.
    if (m_autoX)
        rescale(xAxis());
    if (m_autoY)
        rescale(yAxis());
    return int(m_series.size()) - 1;
}

void Axes::apply_series_style(const Series &series)
{
    const PlotStyle look = m_canvas->style();
    const double dpi = m_canvas->dpi();
    const SeriesStyle &style = series.style;
    const QColor colour = colour_or_black(style.colour);
    // The series' own width and marker size win; missing ones fall back to the style's defaults.
    const QPen pen = line_pen(colour, style.lineWidth.value_or(look.lineWidth), style.line, dpi);
    const QCPScatterStyle scatter = scatter_style(colour, style.marker, style.markerSize.value_or(look.markerSize), dpi, look.fast);
    series.plottable->setPen(pen);
    series.plottable->setBrush(Qt::NoBrush);
    series.plottable->setName(style.label);
    // Only graphs and curves have line and scatter styles to set; other plottables keep just pen,
    // brush and name.
    if (auto *graph = qobject_cast<QCPGraph *>(series.plottable)) {
        graph->setLineStyle(style.line == LineKind::None ? QCPGraph::lsNone : QCPGraph::lsLine);
        graph->setScatterStyle(scatter);
    } else if (auto *curve = qobject_cast<QCPCurve *>(series.plottable)) {
        curve->setLineStyle(style.line == LineKind::None ? QCPCurve::lsNone : QCPCurve::lsLine);
        curve->setScatterStyle(scatter);
    }
}

void Axes::set_series_style(int index, const SeriesStyle &style)
{
    Series &series = m_series.at(size_t(index));
    series.style = style;
    apply_series_style(series);
}

void Axes::clear()
{
    for (const Series &series : m_series) {
        // Pooled graphs keep their QCPGraph objects for the next line() call; curves are removed
        // from the plot.
        if (series.pooled) {
            auto *graph = static_cast<QCPGraph *>(series.plottable);
            graph->data()->clear();
            graph->setVisible(false);
        } else {
            m_plot->removePlottable(series.plottable);
        }
    }
    m_series.clear();
    // The next series then reuses the pool from its first graph.
    m_poolUsed = 0;
    remove_items();
    xAxis()->setLabel(QString());
    yAxis()->setLabel(QString());
    if (m_title) {
        // Removes the title row set_title inserted; simplify() collapses the empty row left
        // behind.
        m_slot->remove(m_title);
        m_slot->simplify();
        m_title = nullptr;
    }
    m_grid = false;
    // Back to linear scales; with no series left, the rescale inside finds nothing and leaves the
    // range alone.
    if (m_ylog)
        set_ylog(false);
    if (m_xlog)
        set_xlog(false);
    m_autoX = true;
    m_autoY = true;
    // Set after the flags because rescale() with no series leaves ranges unchanged, so the 0 to 1
    // box has to be set here.
    xAxis()->setRange(0.0, 1.0);
    yAxis()->setRange(0.0, 1.0);
    // Applied again so the grid, now off, disappears.
    apply_style();
}

void Axes::rescale(QCPAxis *axis)
{
    // A log axis only counts positive keys or values, so zeros and negatives cannot pull the range
    // below zero.
    const bool log = axis->scaleType() == QCPAxis::stLogarithmic;
    const QCP::SignDomain domain = log ? QCP::sdPositive : QCP::sdBoth;
    bool found = false;
    double lower = 0.0;
    double upper = 0.0;
    for (const Series &series : m_series) {
        bool ok = false;
        const QCPRange range =
            axis == xAxis() ? series.plottable->getKeyRange(ok, domain) : series.plottable->getValueRange(ok, domain);
        // A series with no points in the domain (empty, or none positive on a log axis) does not
        // take part.
        if (!ok)
            continue;
        lower = found ? std::min(lower, range.lower) : range.lower;
        upper = found ? std::max(upper, range.upper) : range.upper;
        found = true;
    }
    // With nothing to fit, the axis keeps its current range.
    if (!found)
        return;
    if (log) {
        // The margin is 5 % of the span in decades: 1 to 1000 spans 3 decades, margin 10^0.15 ≈
        // 1.41, range ≈ 0.71 to 1415; equal bounds count as one decade.
        const double decades = upper > lower ? std::log10(upper / lower) : 1.0;
        const double margin = std::pow(10.0, AUTOSCALE_MARGIN * decades);
        axis->setRange(lower / margin, upper * margin);
        return;
    }
    const double span = upper - lower;
    if (span > 0.0) {
        axis->setRange(lower - AUTOSCALE_MARGIN * span, upper + AUTOSCALE_MARGIN * span);
    } else {
        // A single value: a small window around it.
        const double half = lower == 0.0 ? 0.055 : std::abs(lower) * 0.055;
        axis->setRange(lower - half, upper + half);
    }
}

namespace {

// Decades ticked as powers of ten, or the plain ticks of a linear axis.
void set_log_scale(QCPAxis *axis, bool on)
{
    axis->setScaleType(on ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    if (on) {
        auto ticker = QSharedPointer<QCPAxisTickerLog>::create();
        ticker->setLogBase(10.0);
        axis->setTicker(ticker);
        // Log labels are printed as powers of ten with no mantissa digits; a linear axis goes back
        // to the general format with six significant digits.
        axis->setNumberFormat(QStringLiteral("eb"));
        axis->setNumberPrecision(0);
    } else {
        axis->setTicker(QSharedPointer<PlainTicker>::create());
        axis->setNumberFormat(QStringLiteral("gb"));
        axis->setNumberPrecision(6);
    }
}

} // namespace

void Axes::set_ylog(bool on)
{
    // Stored before the rescale, which reads the scale type just set.
    m_ylog = on;
    set_log_scale(yAxis(), on);
    if (m_autoY)
        rescale(yAxis());
}

bool Axes::ylog() const
{
    return m_ylog;
}

void Axes::set_xlog(bool on)
{
    m_xlog = on;
    set_log_scale(xAxis(), on);
    if (m_autoX)
        rescale(xAxis());
}

bool Axes::xlog() const
{
    return m_xlog;
}

void Axes::set_xlim(double lower, double upper)
{
    // Later series then leave this range alone until autoscale_x() or clear().
    m_autoX = false;
    xAxis()->setRange(lower, upper);
}

void Axes::set_ylim(double lower, double upper)
{
    m_autoY = false;
    yAxis()->setRange(lower, upper);
}

Axes::Limits Axes::xlim() const
{
    // The range actually shown, whether set by hand or by autoscaling.
    const QCPRange r = xAxis()->range();
    return {r.lower, r.upper};
}

Axes::Limits Axes::ylim() const
{
    const QCPRange r = yAxis()->range();
    return {r.lower, r.upper};
}

void Axes::autoscale_x()
{
    m_autoX = true;
    rescale(xAxis());
}

void Axes::autoscale_y()
{
    m_autoY = true;
    rescale(yAxis());
}

void Axes::set_xlabel(const QString &text)
{
    xAxis()->setLabel(text);
}

void Axes::set_ylabel(const QString &text)
{
    yAxis()->setLabel(text);
}

void Axes::set_title(const QString &text)
{
    // The first title inserts a new row 0 above the axes in their layout slot; later titles only
    // change its text.
    if (!m_title) {
        m_slot->insertRow(0);
        m_title = new QCPTextElement(m_plot, text, plot_font(m_canvas->style(), TITLE_FONT_SCALE));
        m_slot->addElement(0, 0, m_title);
    } else {
        m_title->setText(text);
    }
}

QString Axes::xlabel() const
{
    return xAxis()->label();
}

QString Axes::ylabel() const
{
    return yAxis()->label();
}

QString Axes::title() const
{
    return m_title ? m_title->text() : QString();
}

void Axes::grid(bool on)
{
    // Restyles at once, so the grid shows or hides without waiting for a redraw of the style.
    m_grid = on;
    apply_style();
}

bool Axes::grid_on() const
{
    return m_grid;
}

QList<double> Axes::series_x(int index) const
{
    QList<double> out;
    const QCPAbstractPlottable *p = m_series.at(size_t(index)).plottable;
    // Keys are copied in stored order, ascending for a graph and in the given order for a curve.
    if (const auto *graph = qobject_cast<const QCPGraph *>(p))
        for (const QCPGraphData &d : *graph->data())
            out.append(d.key);
    else if (const auto *curve = qobject_cast<const QCPCurve *>(p))
        for (const QCPCurveData &d : *curve->data())
            out.append(d.key);
    return out;
}

QList<double> Axes::series_y(int index) const
{
    QList<double> out;
    const QCPAbstractPlottable *p = m_series.at(size_t(index)).plottable;
    if (const auto *graph = qobject_cast<const QCPGraph *>(p))
        for (const QCPGraphData &d : *graph->data())
            out.append(d.value);
    else if (const auto *curve = qobject_cast<const QCPCurve *>(p))
        for (const QCPCurveData &d : *curve->data())
            out.append(d.value);
    return out;
}

// The plot's point records hold their coordinates as consecutive doubles.
static_assert(std::is_standard_layout_v<QCPGraphData> && sizeof(QCPGraphData) == 2 * sizeof(double)
              && offsetof(QCPGraphData, key) == 0 && offsetof(QCPGraphData, value) == sizeof(double));
// A curve's record holds its ordering parameter first, then key and value, hence the key's offset
// of one double and the stride of three.
static_assert(std::is_standard_layout_v<QCPCurveData> && sizeof(QCPCurveData) == 3 * sizeof(double)
              && offsetof(QCPCurveData, key) == sizeof(double) && offsetof(QCPCurveData, value) == 2 * sizeof(double));

Axes::SeriesView Axes::series_view(int index) const
{
    SeriesView view;
    const QCPAbstractPlottable *p = m_series.at(size_t(index)).plottable;
    // The view points straight into the plottable's storage; it holds only while that series' data
    // is unchanged and the series is not cleared.
    if (const auto *graph = qobject_cast<const QCPGraph *>(p)) {
        const auto begin = graph->data()->constBegin();
        view.count = std::size_t(graph->data()->size());
        if (view.count > 0) {
            view.x = &begin->key;
            view.y = &begin->value;
        }
        view.stride = 2;
        view.ascending = true; // only series with ascending keys are kept as graphs
    } else if (const auto *curve = qobject_cast<const QCPCurve *>(p)) {
        const auto begin = curve->data()->constBegin();
        view.count = std::size_t(curve->data()->size());
        if (view.count > 0) {
            view.x = &begin->key;
            view.y = &begin->value;
        }
        // Curves leave the view's ascending flag at its default.
        view.stride = 3;
    }
    return view;
}

SeriesStyle Axes::series_style(int index) const
{
    return m_series.at(size_t(index)).style;
}

QRect Axes::area() const
{
    // The axes' area in widget pixels.
    return m_rect->rect();
}

int Axes::text(const TextLabel &label)
{
    auto *item = new TextLabelItem(m_plot, label, plot_font(m_canvas->style()), m_canvas->dpi());
    // Annotations share one layer, kept apart from the series.
    item->setLayer(PlotCanvas::ANNOTATION_LAYER);
    item->position->setAxes(xAxis(), yAxis());
    item->position->setAxisRect(m_rect);
    item->position->setType(QCPItemPosition::ptPlotCoords);
    // The label is placed in data coordinates, so it moves with panning and zooming.
    item->position->setCoords(label.position);
    // Ids come from one counter that clear() does not reset, so an id is never handed out twice by
    // the same axes.
    const int id = m_nextItemId++;
    m_items.push_back(Item{id, item, label});
    return id;
}

int Axes::axline(const InfiniteLine &line)
{
    auto *item = new QCPItemStraightLine(m_plot);
    item->setLayer(PlotCanvas::ANNOTATION_LAYER);
    // Clipped to these axes, since an infinite line would otherwise run across the whole plot.
    item->setClipToAxisRect(true);
    item->setClipAxisRect(m_rect);
    item->setSelectable(false);
    const PlotStyle look = m_canvas->style();
    item->setPen(line_pen(colour_or_black(line.style.colour), line.style.lineWidth.value_or(look.lineWidth),
                          line.style.line, m_canvas->dpi()));
    // Any two points of the line define it: these two lie within the current view, so that they map
    // to moderate pixel positions even when the given point is far from it (a time axis of hours).
    const QCPRange view = xAxis()->range();
    const double run = view.size() > 0.0 ? view.size() : 1.0;
    const double x0 = view.center();
    // With a view of 0 to 3600, the point (0, 1) and slope 0.01: x0 is 1800, y0 is 19, and the
    // second point is (5400, 55); a view of zero width uses a run of 1.
    const double y0 = line.point.y() + line.slope * (x0 - line.point.x());
    for (QCPItemPosition *point : {item->point1, item->point2}) {
        point->setAxes(xAxis(), yAxis());
        point->setAxisRect(m_rect);
        point->setType(QCPItemPosition::ptPlotCoords);
    }
    item->point1->setCoords(x0, y0);
    item->point2->setCoords(x0 + run, y0 + line.slope * run);
    const int id = m_nextItemId++;
    // The shape is kept so infinite_line() can return it later.
    m_items.push_back(Item{id, item, line});
    return id;
}

bool Axes::remove_item(int id)
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [id](const Item &item) { return item.id == id; });
    // An unknown id, including one already removed, changes nothing and returns false.
    if (it == m_items.end())
        return false;
    m_plot->removeItem(it->item);
    m_items.erase(it);
    return true;
}

void Axes::remove_items()
{
    for (const Item &item : m_items)
        m_plot->removeItem(item.item);
    m_items.clear();
}

QList<int> Axes::item_ids() const
{
    QList<int> ids;
    for (const Item &item : m_items)
        ids.append(item.id);
    return ids;
}

const Axes::Item *Axes::find_item(int id) const
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [id](const Item &item) { return item.id == id; });
    return it == m_items.end() ? nullptr : &*it;
}

std::optional<TextLabel> Axes::text_label(int id) const
{
    const Item *item = find_item(id);
    // Empty for an unknown id or for the id of an infinite line.
    if (!item || !std::holds_alternative<TextLabel>(item->shape))
        return std::nullopt;
    return std::get<TextLabel>(item->shape);
}

std::optional<InfiniteLine> Axes::infinite_line(int id) const
{
    const Item *item = find_item(id);
    if (!item || !std::holds_alternative<InfiniteLine>(item->shape))
        return std::nullopt;
    return std::get<InfiniteLine>(item->shape);
}

QRectF Axes::text_label_rect(int id) const
{
    const Item *item = find_item(id);
    if (!item || !std::holds_alternative<TextLabel>(item->shape))
        return {};
    // The cast holds because text() is the only place that stores a TextLabel shape, always with a
    // TextLabelItem.
    return static_cast<const TextLabelItem *>(item->item)->drawn_rect();
}

QPointF Axes::pixel_to_data(QPointF pixel) const
{
    // Uses the current ranges, so the result changes after any rescale or zoom.
    return {xAxis()->pixelToCoord(pixel.x()), yAxis()->pixelToCoord(pixel.y())};
}

QPointF Axes::data_to_pixel(QPointF point) const
{
    return {xAxis()->coordToPixel(point.x()), yAxis()->coordToPixel(point.y())};
}
