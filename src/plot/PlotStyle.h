#pragma once

#include <QFont>
#include <QString>

// How plots look unless a canvas sets its own values. Widths and sizes are in points (1/72 inch).
// The member defaults are the plotting facility's stock look; set_plot_defaults() switches the
// process to the program's own look at start-up.
struct PlotStyle
{
    // Speed-oriented preset: data lines and markers drawn without antialiasing, long series
    // thinned to what the pixels can show.
    bool fast = false;
    double lineWidth = 1.5;
    double markerSize = 6.0;
    QString gridColour = QStringLiteral("#b0b0b0");
    double gridWidth = 0.8;
    bool gridDashed = false;
    QString fontFamily; // empty: the application font
    double fontSize = 10.0;
};

// The process-wide defaults that every plot reads when it draws a series, unless its canvas has a
// style of its own.
const PlotStyle &plot_style();

// Replaces the process-wide defaults and returns the ones they replace (so a caller can put them
// back when a temporary look, such as a report's, is done).
PlotStyle set_plot_style(const PlotStyle &style);

// Process-wide defaults, set once at start-up before any plot is made: the speed-oriented preset,
// line width 0.3, marker size 1, grey dashed grid of width 0.5. Every later plot inherits them
// unless it sets its own.
void set_plot_defaults();

// Titles are drawn this much larger than the style's font size.
inline constexpr double TITLE_FONT_SCALE = 1.2;

// The style's font (the application font when it names none) at `scale` times its size.
QFont plot_font(const PlotStyle &look, double scale = 1.0);
