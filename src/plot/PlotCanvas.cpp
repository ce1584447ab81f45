#include "PlotCanvas.h"

#include "Axes.h"
#include "PlotUnits.h"

#include <QVBoxLayout>

#include <qcustomplot.h>

#include <cmath>

PlotCanvas::PlotCanvas(QSizeF figureInches, int rows, QWidget *parent, double dpi)
    : QWidget(parent)
    , m_figureInches(figureInches)
    , m_dpi(dpi > 0.0 ? dpi : screen_dpi())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_plot = new QCustomPlot(this);
    layout->addWidget(m_plot);

    // Tight layout: a small border around the figure and between stacked axes; each axes' own
    // margins grow with its tick labels and axis labels.
    const PlotStyle look = style();
    const int border = int(std::lround(points_to_pixels(0.4 * look.fontSize, m_dpi)));
    m_plot->plotLayout()->clear();
    m_plot->plotLayout()->setMargins(QMargins(border, border, border, border));
    m_plot->plotLayout()->setRowSpacing(int(std::lround(points_to_pixels(0.5 * look.fontSize, m_dpi))));
    m_marginGroup = new QCPMarginGroup(m_plot);

    for (int row = 0; row < std::max(rows, 1); ++row) {
        auto *slot = new QCPLayoutGrid;
        m_plot->plotLayout()->addElement(row, 0, slot);
        auto *rect = new QCPAxisRect(m_plot);
        slot->addElement(0, 0, rect);
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, m_marginGroup);
        m_axes.push_back(std::make_unique<Axes>(this, m_plot, slot, rect));
    }
    apply_render_hints();
}

PlotCanvas::~PlotCanvas() = default;

Axes &PlotCanvas::axes(int index) const
{
    return *m_axes.at(size_t(index));
}

QSize PlotCanvas::sizeHint() const
{
    return QSize(int(std::lround(inches_to_pixels(m_figureInches.width(), m_dpi))),
                 int(std::lround(inches_to_pixels(m_figureInches.height(), m_dpi))));
}

void PlotCanvas::set_style(const PlotStyle &style)
{
    m_style = style;
}

void PlotCanvas::clear_style()
{
    m_style.reset();
}

PlotStyle PlotCanvas::style() const
{
    return m_style ? *m_style : plot_style();
}

void PlotCanvas::draw()
{
    ++m_drawCount;
    apply_render_hints();
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

void PlotCanvas::draw_idle()
{
    ++m_drawCount;
    apply_render_hints();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void PlotCanvas::apply_render_hints()
{
    // The fast preset draws data without antialiasing; QCustomPlot's graphs thin long series
    // (adaptive sampling) and draw polylines the fast way by default.
    if (style().fast)
        m_plot->setNotAntialiasedElements(QCP::aePlottables | QCP::aeScatters);
    else
        m_plot->setNotAntialiasedElements(QCP::aeNone);
}
