/*
 * Keeps one process-wide PlotStyle, read through plot_style and replaced through set_plot_style;
 * set_plot_defaults and plot_font build on it.
 */
#include "PlotStyle.h"

#include <QApplication>

#include <utility>

namespace {
PlotStyle &current_style()
{
    // A function-local static is built on first use, so the order of start-up between files does
    // not matter.
    static PlotStyle style;
    return style;
}
} // namespace

const PlotStyle &plot_style()
{
    return current_style();
}

PlotStyle set_plot_style(const PlotStyle &style)
{
    // std::exchange hands back the previous style by value, so a caller can restore it later.
    return std::exchange(current_style(), style);
}

void set_plot_defaults()
{
    // Starting from the current style keeps its font family and size.
    PlotStyle style = plot_style();
    style.fast = true;
    style.lineWidth = 0.3;
    style.markerSize = 1.0;
    style.gridColour = QStringLiteral("gray");
    style.gridWidth = 0.5;
    style.gridDashed = true;
    set_plot_style(style);
}

QFont plot_font(const PlotStyle &look, double scale)
{
    QFont font = look.fontFamily.isEmpty() ? QApplication::font() : QFont(look.fontFamily);
    font.setPointSizeF(look.fontSize * scale);
    return font;
}
