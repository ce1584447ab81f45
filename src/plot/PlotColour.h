#pragma once

#include <QColor>
#include <QString>

// Colours by the names plots use: "red", "green", "blue", "black", "gray" (also "grey"), "white",
// "yellow", "orange", "cyan", "magenta", the one-letter forms "r", "g", "b", "k", "c", "m", "y",
// "w", and "#rrggbb". An unknown name gives an invalid colour.
QColor plot_colour(const QString &name);
