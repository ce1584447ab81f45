#pragma once

#include "PlotStyle.h"

#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class Axes;
class QCPMarginGroup;
class QCustomPlot;

// A widget holding one figure: a size in inches at the screen's dots per inch, one or several
// axes stacked vertically (index 0 at the top), laid out tightly around their labels and aligned
// on their left and right edges. The figure follows the widget's size once it is laid out.
class PlotCanvas : public QWidget
{
    Q_OBJECT

public:
    // dpi 0 takes the screen's (100 without a screen).
    explicit PlotCanvas(QSizeF figureInches, int rows = 1, QWidget *parent = nullptr, double dpi = 0.0);
    ~PlotCanvas() override;

    int axes_count() const { return int(m_axes.size()); }
    Axes &axes(int index = 0) const;

    double dpi() const { return m_dpi; }
    QSizeF figure_size() const { return m_figureInches; }
    QSize sizeHint() const override;

    // A style of this canvas's own instead of the process-wide defaults; clear_style() returns to
    // the defaults. Series already drawn keep their look until they are drawn again.
    void set_style(const PlotStyle &style);
    void clear_style();
    PlotStyle style() const;

    // Repaints the whole canvas (every axes) now.
    void draw();
    // Repaints the whole canvas once control is back in the event loop; several requests before
    // then give one repaint.
    void draw_idle();
    // How often draw() or draw_idle() was asked for.
    int draw_count() const { return m_drawCount; }

private:
    void apply_render_hints();

    QSizeF m_figureInches;
    double m_dpi;
    QCustomPlot *m_plot = nullptr;
    QCPMarginGroup *m_marginGroup = nullptr;
    std::vector<std::unique_ptr<Axes>> m_axes;
    std::optional<PlotStyle> m_style;
    int m_drawCount = 0;
};
