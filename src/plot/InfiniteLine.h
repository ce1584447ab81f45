#pragma once

#include "SeriesStyle.h"

#include <QPointF>

// A straight line through `point` (data coordinates) with `slope` (y units per x unit), running
// across the whole data area whatever the limits. The style's colour, line kind and width apply;
// its marker does not.
struct InfiniteLine
{
    QPointF point;
    double slope = 0.0;
    SeriesStyle style;

    bool operator==(const InfiniteLine &other) const = default;
};
