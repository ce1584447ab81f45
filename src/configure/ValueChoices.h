#pragma once

#include "common/Config.h"
#include "link/Parameter.h"

#include <span>
#include <string_view>

// The fixed lists of values that the Configure dialog offers for the optioned parameters, in the
// order shown.
inline constexpr int BARO_ODR_CHOICES[] = {1, 5, 7, 25};
inline constexpr int MAG_ODR_CHOICES_MLX90393[] = {4, 8, 17, 35, 68, 120, 210, 345, 480};
inline constexpr int MAG_ODR_CHOICES_LIS3MDLTR[] = {5, 10, 20, 40, 80, 100, 155, 300, 560, 1000};

// The values offered for `param` with the magnetometer `mag_sensor` fitted: baro_ODR and mag_ODR
// have a list (mag_ODR only for the two magnetometers handled); every other parameter, and an
// unknown magnetometer, gives an empty span. Whether the parameter is optioned is not looked at.
std::span<const int> value_choices(const Parameter &param, std::string_view mag_sensor = MAG_SENSOR);
