#pragma once

#include "logs/ChannelAccumulator.h"
#include "logs/DataHandler.h"

#include <array>
#include <cmath>
#include <cstddef>

// The Euclidean norm of (x, y, z), as the norm variables plot it.
inline double norm3(double x, double y, double z)
{
    return std::sqrt(x * x + y * y + z * z);
}

// How the point of a variable plotted against time is worked out from one record line of its
// channel (its scaled values): x is the time column; y is one column, the Euclidean norm of three
// (norm3), or the pressure altitude in feet of one. The same numbers PlotSeries gives from the
// columns of a record.
struct PlotPointRule
{
    enum class Kind { Column, Norm, PressureAltitude };

    ChannelTag tag = ChannelTag::ACCLG;
    Kind kind = Kind::Column;
    std::size_t x = 0;
    std::array<std::size_t, 3> columns{}; // of y: the first, or all three for a norm

    // The columns the point is worked out from.
    ColumnMask needed() const;
    double y(const double *row) const;
};
