#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <deque>

class PlotCanvas;
class QTabWidget;

using RingBuffer = std::deque<double>;

// The Live Graphs tab: one canvas (4 x 3 inches, tight layout) with three stacked plots of the
// newest samples of the 16-G accelerometer ("one"), the gyroscope ("two") and the magnetometer
// ("three"). Draws only while its tab is the current page.
class LiveGraphs : public QWidget
{
    Q_OBJECT

public:
    explicit LiveGraphs(QWidget *parent = nullptr);
    ~LiveGraphs() override;

    // Redraws plot `fig` from a sensor's five buffers when the tab is showing and the oldest
    // buffered time moved by more than GRAPHING_REDRAW_TIME since that plot's last redraw.
    void update_live_graph(const QString &fig, const QString &label, const RingBuffer &time, const RingBuffer &x,
                           const RingBuffer &y, const RingBuffer &z, const RingBuffer &m);

    bool live_graph_active = false;
    std::array<double, 3> previous_plot_time{0.0, 0.0, 0.0};

    PlotCanvas *canvas() const { return m_canvas; }

public Q_SLOTS:
    void connect_to_tab_parent();
    void on_tab_changed(int index);

private:
    PlotCanvas *m_canvas = nullptr;
    QPointer<QTabWidget> m_tabs;
};
