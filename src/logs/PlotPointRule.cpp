/*
 * Works out a plot point from one line of scaled values. needed() sets a bit for x and for each y
 * column, and y() reads those indices in the way its Kind says.
 */
#include "PlotPointRule.h"

#include "common/PressureAltitude.h"

ColumnMask PlotPointRule::needed() const
{
    ColumnMask mask = ColumnMask(1) << x;
    // Only Norm reads three columns, so for the other kinds columns[1] and columns[2] stay out of
    // the mask.
    const std::size_t count = kind == Kind::Norm ? 3 : 1;
    for (std::size_t k = 0; k < count; ++k)
        mask |= ColumnMask(1) << columns[k];
    return mask;
}

double PlotPointRule::y(const double *row) const
{
    switch (kind) {
    case Kind::Norm:
        return norm3(row[columns[0]], row[columns[1]], row[columns[2]]);
    case Kind::PressureAltitude:
        return pressure_altitude_feet(row[columns[0]]);
    case Kind::Column:
        break;
    }
    return row[columns[0]];
}
