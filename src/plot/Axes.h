#pragma once

#include "SeriesStyle.h"

#include <QList>
#include <QRect>
#include <QString>

#include <iterator>
#include <utility>
#include <vector>

class PlotCanvas;
class QCPAbstractPlottable;
class QCPAxis;
class QCPAxisRect;
class QCPGraph;
class QCPLayoutGrid;
class QCPTextElement;
class QCustomPlot;

// One set of axes of a canvas: series drawn against an x and a y axis, their limits, labels, a
// title and a grid. Made and owned by its PlotCanvas. Drawing happens when the canvas is drawn.
//
// Limits follow the data (with a 5 % margin on each side) until they are set explicitly;
// clear() removes every series, the labels, the title and the grid and lets the limits follow
// the data again.
class Axes
{
public:
    using Limits = std::pair<double, double>;

    Axes(PlotCanvas *canvas, QCustomPlot *plot, QCPLayoutGrid *slot, QCPAxisRect *rect);
    ~Axes();
    Axes(const Axes &) = delete;
    Axes &operator=(const Axes &) = delete;

    // Plots y against x (the shorter length counts) and returns the series' index. Points are
    // joined in the order given.
    int line(const QList<double> &x, const QList<double> &y, const SeriesStyle &style = {});
    template <typename XRange, typename YRange>
    int line(const XRange &x, const YRange &y, const SeriesStyle &style = {})
    {
        return line(QList<double>(std::begin(x), std::end(x)), QList<double>(std::begin(y), std::end(y)), style);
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

    int series_count() const { return int(m_series.size()); }
    QList<double> series_x(int index) const;
    QList<double> series_y(int index) const;
    SeriesStyle series_style(int index) const;

    // The data area in canvas pixels, as laid out by the last drawing.
    QRect area() const;

private:
    struct Series
    {
        QCPAbstractPlottable *plottable = nullptr;
        SeriesStyle style;
        bool pooled = false; // a reusable graph of m_graphPool
    };

    QCPAxis *xAxis() const;
    QCPAxis *yAxis() const;
    QCPGraph *take_pooled_graph();
    void apply_style();
    void rescale(QCPAxis *axis);

    PlotCanvas *m_canvas;
    QCustomPlot *m_plot;
    QCPLayoutGrid *m_slot;
    QCPAxisRect *m_rect;
    QCPTextElement *m_title = nullptr;
    std::vector<Series> m_series;
    std::vector<QCPGraph *> m_graphPool; // graphs kept across clear() so redraws reuse them
    int m_poolUsed = 0;
    bool m_autoX = true;
    bool m_autoY = true;
    bool m_grid = false;
};
