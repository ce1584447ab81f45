/*
 * Builds a figure widget around a QCustomPlot. The constructor stacks one axis rect per row, each
 * in a grid of its own, ties their left and right margins together through a margin group, and
 * adds the annotation and overlay layers. draw() and draw_idle() count requests and refresh the
 * antialiasing choice from the current style before replotting. The layout is either tight, where
 * QCustomPlot fits margins to the labels, or fixed, where apply_fixed_layout turns SubplotParams
 * fractions into outer pixel margins before every replot. save() writes PNG or PDF through
 * QCustomPlot's exporters and SVG through an SVG generator.
 */
#include "PlotCanvas.h"

#include "Axes.h"
#include "PlotUnits.h"

#include <QFile>
#include <QFileInfo>
#include <QSvgGenerator>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

// A dpi of zero or below takes the screen's. m_dpi then converts every point size into pixels: the
// border, the row spacing and the resolution of saved files.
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
    // The border is 0.4 font sizes. With a 10 pt font at 100 dpi that is 4 pt, or 5.56 px, rounded
    // to 6 px.
    m_border = int(std::lround(points_to_pixels(0.4 * look.fontSize, m_dpi)));
    // Clearing removes the axis rect QCustomPlot creates by default, so only the rows built below
    // remain.
    m_plot->plotLayout()->clear();
    m_plot->plotLayout()->setMargins(QMargins(m_border, m_border, m_border, m_border));
    // The row spacing is half a font size: 10 pt at 100 dpi gives 5 pt, 6.94 px, rounded to 7 px.
    m_plot->plotLayout()->setRowSpacing(int(std::lround(points_to_pixels(0.5 * look.fontSize, m_dpi))));
    m_marginGroup = new QCPMarginGroup(m_plot);

    // At least one row is built, so a rows value of zero or below still gives a canvas with
    // axes(0).
    for (int row = 0; row < std::max(rows, 1); ++row) {
        auto *slot = new QCPLayoutGrid;
        m_plot->plotLayout()->addElement(row, 0, slot);
        auto *rect = new QCPAxisRect(m_plot);
        slot->addElement(0, 0, rect);
        // Sharing the margin group on the left and right sides makes every stacked axes take the
        // widest left and right margins, so their data areas line up.
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, m_marginGroup);
        m_axes.push_back(std::make_unique<Axes>(this, m_plot, slot, rect));
    }

    // Annotations above the series, below the axes; the overlay (a layer of its own buffer) on top.
    m_plot->addLayer(ANNOTATION_LAYER, m_plot->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    // The overlay layer is only added when no layer of that name exists yet. Either way it is
    // switched to buffered mode below.
    if (!m_plot->layer(OVERLAY_LAYER))
        m_plot->addLayer(OVERLAY_LAYER, nullptr, QCustomPlot::limAbove);
    // A buffered layer has its own paint buffer, which is what lets draw_overlay() replot it
    // alone.
    m_plot->layer(OVERLAY_LAYER)->setMode(QCPLayer::lmBuffered);

    // A fixed layout follows the figure's size: its margins are worked out before each drawing.
    connect(m_plot, &QCustomPlot::beforeReplot, this, [this] {
        // This hook runs before every replot. In fixed mode the margins are recomputed from the
        // current viewport, so the fractions still hold after a resize; in tight mode
        // QCustomPlot's automatic margins are left alone.
        if (!m_tight)
            apply_fixed_layout();
    });
    apply_render_hints();
}

PlotCanvas::~PlotCanvas() = default;

Axes &PlotCanvas::axes(int index) const
{
    // at() throws std::out_of_range for an index outside 0 to axes_count() - 1.
    return *m_axes.at(size_t(index));
}

QSize PlotCanvas::sizeHint() const
{
    // At 100 dpi, a 6.4 by 4.8 inch figure hints 640 by 480 pixels.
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
    // The canvas's own style wins. Otherwise the process-wide style is read at each call, so later
    // set_plot_style changes reach canvases that have no style of their own.
    return m_style ? *m_style : plot_style();
}

void PlotCanvas::draw()
{
    ++m_drawCount;
    // The hints are refreshed on every draw, so a change of style takes effect at the next
    // drawing.
    apply_render_hints();
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

void PlotCanvas::draw_idle()
{
    ++m_drawCount;
    apply_render_hints();
    // A queued replot is posted to the event loop, so several calls before it runs give a single
    // replot.
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void PlotCanvas::draw_overlay()
{
    overlay_layer()->replot();
}

QCPLayer *PlotCanvas::overlay_layer() const
{
    return m_plot->layer(OVERLAY_LAYER);
}

void PlotCanvas::tight_layout()
{
    m_tight = true;
    // Tight mode restores the outer border and hands all four margins of each axes back to
    // QCustomPlot. This undoes the fixed margins that apply_fixed_layout set.
    m_plot->plotLayout()->setMargins(QMargins(m_border, m_border, m_border, m_border));
    for (const auto &axes : m_axes)
        axes->axis_rect()->setAutoMargins(QCP::msAll);
}

void PlotCanvas::set_subplot_params(const SubplotParams &params)
{
    m_params = params;
    // Tight mode is switched off first, so the beforeReplot hook keeps these margins current from
    // now on.
    m_tight = false;
    apply_fixed_layout();
}

void PlotCanvas::apply_fixed_layout()
{
    const QRect viewport = m_plot->viewport();
    const double w = viewport.width();
    const double h = viewport.height();
    // A negative value, which comes from a fraction outside 0 to 1, clamps to zero pixels.
    auto px = [](double v) { return std::max(0, int(std::lround(v))); };
    // Top and right are positions measured from the bottom and left, so their margins are 1 minus
    // the fraction. For a 640 by 480 viewport, the defaults give margins of left 80, top 58, right
    // 64 and bottom 53.
    m_plot->plotLayout()->setMargins(QMargins(px(m_params.left * w), px((1.0 - m_params.top) * h),
                                              px((1.0 - m_params.right) * w), px(m_params.bottom * h)));
    // Outer edges fixed; between stacked axes the margins still fit the labels.
    for (size_t i = 0; i < m_axes.size(); ++i) {
        QCPAxisRect *rect = m_axes[i]->axis_rect();
        QCP::MarginSides automatic = QCP::msNone;
        // Only the sides that face another axes stay automatic. The top axes has a fixed top, the
        // last axes a fixed bottom, and a single axes has no automatic side at all.
        if (i > 0)
            automatic |= QCP::msTop;
        if (i + 1 < m_axes.size())
            automatic |= QCP::msBottom;
        rect->setAutoMargins(automatic);
        // The fixed sides get zero margins, so the outer layout margins alone place the data
        // area's edges.
        rect->setMargins(QMargins(0, 0, 0, 0));
    }
}

PlotCanvas::SubplotParams PlotCanvas::subplot_params() const
{
    if (!m_tight)
        return m_params;
    const QRect viewport = m_plot->viewport();
    const QRect top = m_axes.front()->area();
    const QRect bottom = m_axes.back()->area();
    // Before the first layout (an empty viewport or data area), the stored fractions are returned
    // instead.
    if (viewport.width() <= 0 || viewport.height() <= 0 || top.isEmpty())
        return m_params;
    const double w = viewport.width();
    const double h = viewport.height();
    SubplotParams params;
    // Left and right come from the top axes; the margin group keeps every axes' left and right
    // edges equal. For example, a data area from x 80 spanning 496 px in a 640 px viewport gives
    // left 0.125 and right 0.9.
    params.left = (top.left() - viewport.left()) / w;
    params.right = (top.left() + top.width() - viewport.left()) / w;
    // Pixel y grows downwards, so top and bottom are turned into fractions measured from the
    // bottom edge.
    params.top = 1.0 - (top.top() - viewport.top()) / h;
    params.bottom = 1.0 - (bottom.top() + bottom.height() - viewport.top()) / h;
    return params;
}

QStringList PlotCanvas::save_formats()
{
    QStringList suffixes;
    for (const FigureFormat &format : FIGURE_FORMATS)
        suffixes << QLatin1String(format.suffix);
    return suffixes;
}

bool PlotCanvas::save(const QString &path, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    // The suffix is lower-cased before the comparison, so FIG.PNG and fig.png both save as PNG.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (!save_formats().contains(suffix))
        return fail(QStringLiteral("\"%1\" is not a figure format; the figure is saved as PNG, PDF or SVG "
                                   "(a name ending in .png, .pdf or .svg)")
                        .arg(suffix));
    {
        // A clear reason for a file that cannot be written, before the drawing starts; an existing
        // figure keeps its content until the new one is written.
        QFile probe(path);
        // Append mode opens the file for writing without truncating it. A file that cannot be
        // written is reported here, and this probe leaves an existing figure's bytes in place.
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append))
            return fail(probe.errorString());
    }

    QSize size = m_plot->size();
    // A hidden widget, or one not yet laid out, has no usable size, so the figure's own size at
    // its dpi is used instead.
    if (!m_plot->isVisible() || size.width() < 2 || size.height() < 2)
        size = sizeHint();
    bool ok = false;
    if (suffix == QLatin1String("png")) {
        // The call uses scale 1 and quality -1. The dpi is passed as the resolution, so the PNG
        // records it.
        ok = m_plot->savePng(path, size.width(), size.height(), 1.0, -1, int(std::lround(m_dpi)));
    } else if (suffix == QLatin1String("pdf")) {
        // epNoCosmetic exports without cosmetic pens, so every line has a real width in the PDF.
        ok = m_plot->savePdf(path, size.width(), size.height(), QCP::epNoCosmetic, QStringLiteral("Zephlin Desktop"),
                             QFileInfo(path).completeBaseName());
    } else {
        QSvgGenerator generator;
        generator.setFileName(path);
        generator.setSize(size);
        // A view box equal to the pixel size maps one SVG unit to one pixel.
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setResolution(int(std::lround(m_dpi)));
        generator.setTitle(QFileInfo(path).completeBaseName());
        generator.setDescription(QStringLiteral("Zephlin Desktop"));
        QCPPainter painter;
        // If the painter cannot begin, ok stays false and the generic failure message below is
        // returned.
        if (painter.begin(&generator)) {
            m_plot->toPainter(&painter, size.width(), size.height());
            ok = painter.end();
        }
    }
    if (!ok)
        return fail(QStringLiteral("the %1 file could not be written").arg(suffix.toUpper()));
    return true;
}

void PlotCanvas::lock_widgets(const void *owner)
{
    // A new lock replaces any current owner.
    m_lockOwner = owner;
}

void PlotCanvas::release_widgets(const void *owner)
{
    // Only the current owner can release the lock; a release by any other owner is ignored.
    if (m_lockOwner == owner)
        m_lockOwner = nullptr;
}

Axes *PlotCanvas::axes_at(QPoint pixel) const
{
    // The axes are checked from the top down, and the first whose data area contains the pixel is
    // returned.
    for (const auto &axes : m_axes) {
        if (axes->area().contains(pixel))
            return axes.get();
    }
    return nullptr;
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
