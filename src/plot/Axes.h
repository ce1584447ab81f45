#pragma once

#include "InfiniteLine.h"
#include "SeriesStyle.h"
#include "TextLabel.h"

#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class PlotCanvas;
class QCPAbstractItem;
class QCPAbstractPlottable;
class QCPAxis;
class QCPAxisRect;
class QCPGraph;
class QCPGraphData;
class QCPLayoutGrid;
class QCPTextElement;
class QCustomPlot;

// One set of axes of a canvas: series drawn against an x and a y axis, their limits, labels, a
// title, a grid and annotations (text labels, infinite lines). Made and owned by its PlotCanvas.
// Drawing happens when the canvas is drawn.
//
// Limits follow the data (with a 5 % margin on each side) until they are set explicitly;
// annotations never change them. clear() removes every series, annotation, the labels, the title
// and the grid and lets the limits follow the data again.
class Axes
{
public:
    using Limits = std::pair<double, double>;

    Axes(PlotCanvas *canvas, QCustomPlot *plot, QCPLayoutGrid *slot, QCPAxisRect *rect);
    ~Axes();
    Axes(const Axes &) = delete;
    Axes &operator=(const Axes &) = delete;

    // Plots y against x (the shorter length counts) and returns the series' index. Points are
    // joined in the order given. Contiguous arrays of doubles (std::vector, QList, std::span) go
    // to the plot without an intermediate copy.
    int line(const double *x, const double *y, std::size_t count, const SeriesStyle &style = {});
    // Plots points that were built as the plot keeps them (key x, value y), taking them over
    // without a copy when their keys ascend.
    int line(QList<QCPGraphData> &&points, const SeriesStyle &style = {});
    int line(const QList<double> &x, const QList<double> &y, const SeriesStyle &style = {})
    {
        return line(x.constData(), y.constData(), std::size_t(std::min(x.size(), y.size())), style);
    }
    template <typename XRange, typename YRange>
    int line(const XRange &x, const YRange &y, const SeriesStyle &style = {})
    {
        if constexpr (contiguous_doubles<XRange> && contiguous_doubles<YRange>) {
            const auto n = std::min(std::size(x), std::size(y));
            return line(std::data(x), std::data(y), std::size_t(n), style);
        } else {
            return line(QList<double>(std::begin(x), std::end(x)), QList<double>(std::begin(y), std::end(y)), style);
        }
    }
    // Markers only, without a joining line.
    template <typename XRange, typename YRange>
    int markers(const XRange &x, const YRange &y, const QString &colour, Marker marker = Marker::Point)
    {
        SeriesStyle style;
        style.colour = colour;
        style.line = LineKind::None;
        style.marker = marker;
        return line(x, y, style);
    }

    void clear();

    void set_xlim(double lower, double upper);
    void set_ylim(double lower, double upper);
    Limits xlim() const;
    Limits ylim() const;
    // Lets the limits follow the data again, now and after every later series.
    void autoscale_x();
    void autoscale_y();

    void set_xlabel(const QString &text);
    void set_ylabel(const QString &text);
    void set_title(const QString &text);
    QString xlabel() const;
    QString ylabel() const;
    QString title() const;

    void grid(bool on);
    bool grid_on() const;

    // A logarithmic y axis (decades ticked as powers of ten; values at or below zero are not shown,
    // and the limits follow the positive values with a 5 % margin of decades). clear() makes it
    // linear again.
    void set_ylog(bool on);
    bool ylog() const;
    // The same for the x axis.
    void set_xlog(bool on);
    bool xlog() const;

    int series_count() const { return int(m_series.size()); }
    QList<double> series_x(int index) const;
    QList<double> series_y(int index) const;
    // The points of series `index` where the plot keeps them, without a copy: point i is
    // (x[i * stride], y[i * stride]). Valid until the series or the axes change.
    struct SeriesView
    {
        const double *x = nullptr;
        const double *y = nullptr;
        std::size_t count = 0;
        std::size_t stride = 1;
        bool ascending = false; // the x were found in ascending order when the series was drawn
    };
    SeriesView series_view(int index) const;
    SeriesStyle series_style(int index) const;
    // Draws series `index` anew in `style` (its data stay).
    void set_series_style(int index, const SeriesStyle &style);

    // Annotations, drawn above the series until removed or cleared. Each gets an id that no other
    // annotation of these axes ever has; remove_item() of an unknown id does nothing.
    int text(const TextLabel &label);
    int axline(const InfiniteLine &line);
    bool remove_item(int id);
    QList<int> item_ids() const;
    std::optional<TextLabel> text_label(int id) const;
    std::optional<InfiniteLine> infinite_line(int id) const;
    // Where the label `id` was drawn last (its box, in canvas pixels); empty before any drawing.
    QRectF text_label_rect(int id) const;

    // Canvas pixels <-> data coordinates under the current limits and layout.
    QPointF pixel_to_data(QPointF pixel) const;
    QPointF data_to_pixel(QPointF point) const;

    // The data area in canvas pixels, as laid out by the last drawing.
    QRect area() const;

    // For the plotting layer's own tools (selectors, navigation).
    QCPAxisRect *axis_rect() const { return m_rect; }
    PlotCanvas *canvas() const { return m_canvas; }

private:
    template <typename R>
    static constexpr bool contiguous_doubles =
        std::ranges::contiguous_range<const R> && std::is_same_v<std::ranges::range_value_t<const R>, double>;

    struct Item
    {
        int id = 0;
        QCPAbstractItem *item = nullptr;
        std::variant<TextLabel, InfiniteLine> shape;
    };

    struct Series
    {
        QCPAbstractPlottable *plottable = nullptr;
        SeriesStyle style;
        bool pooled = false; // a reusable graph of m_graphPool
    };

    QCPAxis *xAxis() const;
    QCPAxis *yAxis() const;
    QCPGraph *take_pooled_graph();
    // A series of ascending keys as a graph that takes the points over; any other as a curve.
    int add_graph(QList<QCPGraphData> &&points, const SeriesStyle &style);
    int add_curve(QList<double> &&x, QList<double> &&y, const SeriesStyle &style);
    int add_series(const Series &series);
    void apply_series_style(const Series &series);
    void apply_style();
    void remove_items();
    const Item *find_item(int id) const;
    void rescale(QCPAxis *axis);

    PlotCanvas *m_canvas;
    QCustomPlot *m_plot;
    QCPLayoutGrid *m_slot;
    QCPAxisRect *m_rect;
    QCPTextElement *m_title = nullptr;
    std::vector<Series> m_series;
    std::vector<Item> m_items;
    int m_nextItemId = 1;
    std::vector<QCPGraph *> m_graphPool; // graphs kept across clear() so redraws reuse them
    int m_poolUsed = 0;
    bool m_autoX = true;
    bool m_autoY = true;
    bool m_grid = false;
    bool m_ylog = false;
    bool m_xlog = false;
};
