#include "PressureAltitude.h"

#include <cmath>

namespace {

// 1 - (p / p0)^0.190284 with p0 = 101325 Pa; the altitude is this times the atmosphere's scale.
double altitude_fraction(double pascal)
{
    return 1 - std::pow(pascal / 101325, 0.190284);
}

} // namespace

double pressure_altitude_feet(double pascal)
{
    return 145366.45 * altitude_fraction(pascal);
}

double pressure_altitude_metres(double pascal)
{
    return 44307.69396 * altitude_fraction(pascal);
}
