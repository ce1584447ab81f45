#pragma once

// The standard atmosphere's altitude of a static pressure in pascal: 0 at 101325 Pa, rising as
// the pressure falls, negative above 101325 Pa. Defined for every pressure; callers that must not
// show nonsense for a missing reading check the pressure themselves.
double pressure_altitude_feet(double pascal);
double pressure_altitude_metres(double pascal);
