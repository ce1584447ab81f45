#include "LiveGraphs.h"

#include "common/Config.h"
#include "plot/Axes.h"
#include "plot/PlotCanvas.h"

#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr QSizeF FIGURE_INCHES(4.0, 3.0);
constexpr int PLOT_COUNT = 3;

struct PlotSlot
{
    const char *fig;
    int index;
    double minimumScale; // the y range never shrinks below +-1.2 times this
};

constexpr std::array<PlotSlot, PLOT_COUNT> PLOT_SLOTS{{
    {"one", 0, 1.0},     // 16-G accelerometer [G]
    {"two", 1, 300.0},   // gyroscope [deg/s]
    {"three", 2, 400.0}, // magnetometer [mG]
}};

constexpr double Y_RANGE_HEADROOM = 1.2;

SeriesStyle line_with_points(const char *colour)
{
    SeriesStyle style;
    style.colour = QLatin1String(colour);
    style.line = LineKind::Solid;
    style.marker = Marker::Point;
    return style;
}

} // namespace

LiveGraphs::LiveGraphs(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_canvas = new PlotCanvas(FIGURE_INCHES, PLOT_COUNT, this);
    layout->addWidget(m_canvas);

    // Runs once the event loop is running and the widget sits in its tab.
    QTimer::singleShot(0, this, &LiveGraphs::connect_to_tab_parent);
}

LiveGraphs::~LiveGraphs() = default;

void LiveGraphs::connect_to_tab_parent()
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
            if (m_tabs != tabs) {
                if (m_tabs)
                    disconnect(m_tabs, &QTabWidget::currentChanged, this, &LiveGraphs::on_tab_changed);
                m_tabs = tabs;
                connect(tabs, &QTabWidget::currentChanged, this, &LiveGraphs::on_tab_changed);
            }
            return;
        }
    }
}

void LiveGraphs::on_tab_changed(int index)
{
    const QWidget *page = m_tabs ? m_tabs->widget(index) : nullptr;
    live_graph_active = page && (page == this || page->isAncestorOf(this));
}

void LiveGraphs::update_live_graph(const QString &fig, const QString &label, const RingBuffer &time,
                                   const RingBuffer &x, const RingBuffer &y, const RingBuffer &z, const RingBuffer &m)
{
    if (!live_graph_active || time.empty())
        return;
    const auto slot = std::find_if(PLOT_SLOTS.begin(), PLOT_SLOTS.end(),
                                   [&](const PlotSlot &s) { return fig == QLatin1String(s.fig); });
    if (slot == PLOT_SLOTS.end())
        return;
    const int b = slot->index;

    const double t0 = time.front();
    if (!(std::abs(previous_plot_time[size_t(b)] - t0) > GRAPHING_REDRAW_TIME))
        return;
    previous_plot_time[size_t(b)] = t0;

    double scale = slot->minimumScale;
    for (double v : m)
        if (v > scale)
            scale = v;

    Axes &axes = m_canvas->axes(b);
    axes.clear();
    // The vertical limits are known: set first, the series never work them out.
    axes.set_ylim(-Y_RANGE_HEADROOM * scale, Y_RANGE_HEADROOM * scale);
    const std::vector<double> times(time.begin(), time.end()); // one contiguous copy for all four series
    axes.line(times, x, line_with_points("red"));
    axes.line(times, y, line_with_points("green"));
    axes.line(times, z, line_with_points("blue"));
    axes.markers(times, m, QStringLiteral("black"), Marker::Point);
    axes.set_xlabel(QStringLiteral("Time [s]"));
    axes.set_ylabel(label);
    // Several plots (and records) are often redrawn in one pass of the event loop: one repaint does.
    m_canvas->draw_idle();
}
