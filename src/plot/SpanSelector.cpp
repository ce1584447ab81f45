/*
 * Turns left-button drags on the plot into horizontal spans: on_press fixes m_start, on_move and
 * on_release update m_end, and show_span redraws one QCPItemRect on the overlay layer from those
 * two ends. set_active, the canvas's widget lock and the axes' pixel area decide whether a drag
 * starts; after that, m_dragging alone gates the later mouse events. on_release decides whether
 * the span is reported and, with keeps-span on, which span stays shown.
 */
#include "SpanSelector.h"

#include "Axes.h"
#include "PlotCanvas.h"

#include <QMouseEvent>

#include <qcustomplot.h>

#include <algorithm>
#include <tuple>

SpanSelector::SpanSelector(PlotCanvas *canvas, Axes *axes, QObject *parent)
    : QObject(parent)
    , m_canvas(canvas)
    , m_axes(axes)
    , m_colour(31, 119, 180, 90) // translucent blue
{
    QCustomPlot *plot = canvas->custom_plot();
    // The rectangle spans the data area's full height; its x ends are data coordinates.
    m_rect = new QCPItemRect(plot);
    m_rect->setLayer(canvas->overlay_layer());
    m_rect->setSelectable(false);
    m_rect->setClipToAxisRect(true);
    m_rect->setClipAxisRect(axes->axis_rect());
    // Both corners take x in data units of the bottom axis and y as a fraction of the axis rect,
    // so y 0.0 and 1.0 cover the full data height whatever the y range is.
    for (QCPItemPosition *corner : {m_rect->topLeft, m_rect->bottomRight}) {
        corner->setAxes(axes->axis_rect()->axis(QCPAxis::atBottom), axes->axis_rect()->axis(QCPAxis::atLeft));
        corner->setAxisRect(axes->axis_rect());
        corner->setTypeX(QCPItemPosition::ptPlotCoords);
        corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    m_rect->topLeft->setCoords(0.0, 0.0);
    m_rect->bottomRight->setCoords(0.0, 1.0);
    set_colour(m_colour);
    m_rect->setVisible(false);

    connect(plot, &QCustomPlot::mousePress, this, &SpanSelector::on_press);
    connect(plot, &QCustomPlot::mouseMove, this, &SpanSelector::on_move);
    connect(plot, &QCustomPlot::mouseRelease, this, &SpanSelector::on_release);
}

SpanSelector::~SpanSelector()
{
    // m_canvas is a QPointer, so it is null once the canvas has been destroyed, and the item is
    // then not removed from a plot that no longer exists.
    if (m_canvas)
        m_canvas->custom_plot()->removeItem(m_rect);
}

void SpanSelector::set_active(bool active)
{
    m_active = active;
    if (!active && m_dragging) {
        m_dragging = false;
        show_span(false);
    }
}

void SpanSelector::clear_span()
{
    m_dragging = false;
    m_kept.reset();
    if (m_rect->visible())
        show_span(false);
}

void SpanSelector::set_colour(const QColor &colour)
{
    m_colour = colour;
    QColor edge = colour;
    // The edge is the fill at twice the opacity, capped at 255: alpha 90 gives 180, alpha 200
    // gives 255. Pen width 0 makes a cosmetic one-pixel pen.
    edge.setAlpha(std::min(255, colour.alpha() * 2));
    m_rect->setPen(QPen(edge, 0));
    m_rect->setBrush(colour);
}

std::pair<double, double> SpanSelector::extents() const
{
    return {std::min(m_start, m_end), std::max(m_start, m_end)};
}

bool SpanSelector::is_span_visible() const
{
    return m_rect->visible();
}

void SpanSelector::show_span(bool visible)
{
    m_rect->topLeft->setCoords(std::min(m_start, m_end), 0.0);
    m_rect->bottomRight->setCoords(std::max(m_start, m_end), 1.0);
    m_rect->setVisible(visible);
    m_canvas->draw_overlay();
}

void SpanSelector::on_press(QMouseEvent *event)
{
    if (!m_active || m_canvas->widgets_locked() || event->button() != Qt::LeftButton)
        return;
    const QPoint pixel = event->position().toPoint();
    if (!m_axes->area().contains(pixel))
        return;
    m_start = m_end = m_axes->pixel_to_data(event->position()).x();
    m_dragging = true;
    show_span(true);
}

void SpanSelector::on_move(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    m_end = m_axes->pixel_to_data(event->position()).x();
    show_span(true);
}

void SpanSelector::on_release(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_end = m_axes->pixel_to_data(event->position()).x();
    m_dragging = false;
    const auto [xmin, xmax] = extents();
    // The span must be strictly wider than the minimum. With the default 0.0, a click, where start
    // equals end, is dropped. With a minimum of 0.2, a drag from 2.0 back to 1.5 gives (1.5, 2.0),
    // which is 0.5 wide and is reported.
    const bool reported = xmax - xmin > m_minimumSpan;
    if (m_keepSpan && reported) {
        m_kept = std::pair(m_start, m_end);
    } else if (m_keepSpan && m_kept) {
        // A click reports nothing and leaves the kept span as it was.
        std::tie(m_start, m_end) = *m_kept;
    }
    // The rectangle stays up only when a span is kept; otherwise it is hidden even after a
    // reported drag.
    show_span(m_keepSpan && m_kept);
    if (reported)
        Q_EMIT selected(xmin, xmax);
}
