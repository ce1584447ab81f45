#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

#include <optional>
#include <utility>

class Axes;
class PlotCanvas;
class QCPItemRect;
class QMouseEvent;

// A horizontal span selector on one axes: pressing the left mouse button in the data area starts a
// span, moving the mouse drags its other end, releasing reports the span's ends in data
// coordinates through selected(xmin, xmax) with xmin <= xmax. While dragging, the span is drawn on
// the canvas's overlay alone, over the saved image of the plot, so that the data are not drawn
// again. A span no wider than minimum_span() is dropped without a report (a plain click is one).
// The selector stands aside while a navigation tool holds the canvas's widget lock. With
// set_keeps_span(true) a reported span stays shaded after the release, until the next span or
// clear_span() (a click in between leaves it).
class SpanSelector : public QObject
{
    Q_OBJECT

public:
    SpanSelector(PlotCanvas *canvas, Axes *axes, QObject *parent = nullptr);
    ~SpanSelector() override;

    void set_active(bool active);
    bool is_active() const { return m_active; }

    void set_minimum_span(double span) { m_minimumSpan = span; }
    double minimum_span() const { return m_minimumSpan; }

    void set_keeps_span(bool keep) { m_keepSpan = keep; }
    bool keeps_span() const { return m_keepSpan; }
    // Hides the shaded span (a kept one, or one being dragged, which then reports nothing).
    void clear_span();

    void set_colour(const QColor &colour);
    QColor colour() const { return m_colour; }

    bool is_dragging() const { return m_dragging; }
    // The span being dragged, or the last one dragged, in data coordinates (xmin <= xmax).
    std::pair<double, double> extents() const;
    // Whether the span's rectangle is showing (while dragging, and after it when kept).
    bool is_span_visible() const;

Q_SIGNALS:
    void selected(double xmin, double xmax);

private:
    void on_press(QMouseEvent *event);
    void on_move(QMouseEvent *event);
    void on_release(QMouseEvent *event);
    void show_span(bool visible);

    QPointer<PlotCanvas> m_canvas;
    Axes *m_axes;
    QCPItemRect *m_rect = nullptr;
    QColor m_colour;
    double m_minimumSpan = 0.0;
    double m_start = 0.0;
    double m_end = 0.0;
    bool m_active = true;
    bool m_dragging = false;
    bool m_keepSpan = false;
    std::optional<std::pair<double, double>> m_kept; // the last reported span, while kept
};
