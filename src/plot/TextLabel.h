#pragma once

#include <QPointF>
#include <QString>

#include <optional>

// The box drawn behind a text label: a filled rectangle with an edge, `padding` points around the
// text on every side.
struct TextBox
{
    QString faceColour = QStringLiteral("yellow");
    QString edgeColour = QStringLiteral("black");
    double edgeWidth = 1.0; // points
    double padding = 5.0;   // points

    bool operator==(const TextBox &other) const = default;
};

// A text drawn in data coordinates: the left end of its first line's baseline sits at `position`;
// further lines (separated by '\n') follow below. It is not clipped to the axes' data area.
struct TextLabel
{
    QPointF position;
    QString text;
    QString colour = QStringLiteral("black");
    std::optional<TextBox> box;

    bool operator==(const TextLabel &other) const = default;
};
