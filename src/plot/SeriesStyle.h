#pragma once

#include <QString>

#include <optional>

// How a series joins its points.
enum class LineKind { Solid, Dashed, Dotted, DashDot, None };

// The symbol drawn at each point: Point is a small filled dot, Pixel a single pixel, Cross an
// "x", Plus a "+".
enum class Marker { None, Point, Pixel, Circle, Cross, Plus, Square, Triangle, Diamond };

// The look of one plotted series. Unset widths and sizes come from the plot style in force when
// the series is drawn.
struct SeriesStyle
{
    QString colour = QStringLiteral("black");
    LineKind line = LineKind::Solid;
    Marker marker = Marker::None;
    std::optional<double> lineWidth;  // points
    std::optional<double> markerSize; // points
    QString label;                    // name shown in a legend

    bool operator==(const SeriesStyle &other) const = default;
};
