#pragma once

#include "PlotStyle.h"

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class Axes;
class QCPLayer;
class QCPMarginGroup;
class QCustomPlot;

// The formats a figure can be saved in: the file dialog's filter and the file name's suffix.
struct FigureFormat
{
    const char *filter;
    const char *suffix;
};
inline constexpr FigureFormat FIGURE_FORMATS[] = {
    {"Portable Network Graphics (*.png)", "png"},
    {"Portable Document Format (*.pdf)", "pdf"},
    {"Scalable Vector Graphics (*.svg)", "svg"},
};

// A widget holding one figure: a size in inches at the screen's dots per inch, one or several
// axes stacked vertically (index 0 at the top), laid out tightly around their labels and aligned
// on their left and right edges. The figure follows the widget's size once it is laid out.
//
// The figure is drawn in layers, bottom to top: grid, series, annotations (ANNOTATION_LAYER),
// axes, and an overlay for the rubber bands of interactive tools, which draw_overlay() repaints
// alone over the saved image of the rest.
class PlotCanvas : public QWidget
{
    Q_OBJECT

public:
    // Where the data area's edges sit when the layout is not tight: fractions of the figure's
    // width (left, right) and height (bottom, top), measured from its left and bottom edges.
    struct SubplotParams
    {
        double left = 0.125;
        double bottom = 0.11;
        double right = 0.9;
        double top = 0.88;

        bool operator==(const SubplotParams &other) const = default;
    };

    static inline const QString ANNOTATION_LAYER = QStringLiteral("annotations");
    static inline const QString OVERLAY_LAYER = QStringLiteral("overlay");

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
    // Repaints only the overlay layer over the saved image of the rest (rubber bands while the
    // mouse moves); a full drawing happens instead when none has been made yet.
    void draw_overlay();

    // Layout. Tight (the start): every axes' margins fit its tick labels and axis labels. Fixed:
    // the data area spans the given fractions of the figure. subplot_params() reports the
    // current data area in those terms (as laid out by the last drawing when tight).
    void tight_layout();
    bool is_tight_layout() const { return m_tight; }
    void set_subplot_params(const SubplotParams &params);
    SubplotParams subplot_params() const;

    // Writes the figure at its current size to `path` in the format its suffix names: "png",
    // "pdf" or "svg" (any case). False with *error set to the reason when it cannot.
    static QStringList save_formats();
    bool save(const QString &path, QString *error = nullptr);

    // A tool that takes the mouse over the data area (pan, zoom) holds the lock while it is
    // active; the others (span selectors) stand aside while anyone holds it.
    void lock_widgets(const void *owner);
    void release_widgets(const void *owner);
    bool widgets_locked() const { return m_lockOwner != nullptr; }
    bool widgets_locked_by(const void *owner) const { return owner && m_lockOwner == owner; }

    // The axes whose data area holds the canvas pixel `pixel`, or nullptr.
    Axes *axes_at(QPoint pixel) const;

    // For the plotting layer's own tools.
    QCustomPlot *custom_plot() const { return m_plot; }
    QCPLayer *overlay_layer() const;

private:
    void apply_render_hints();
    void apply_fixed_layout();

    QSizeF m_figureInches;
    double m_dpi;
    QCustomPlot *m_plot = nullptr;
    QCPMarginGroup *m_marginGroup = nullptr;
    std::vector<std::unique_ptr<Axes>> m_axes;
    std::optional<PlotStyle> m_style;
    int m_drawCount = 0;
    int m_border = 0;
    bool m_tight = true;
    SubplotParams m_params;
    const void *m_lockOwner = nullptr;
};
