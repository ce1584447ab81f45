/*
 * Selects a fixed choice list by the parameter's internal name and, for mag_ODR, by the
 * magnetometer name; anything else gets an empty span.
 */
#include "ValueChoices.h"

std::span<const int> value_choices(const Parameter &param, std::string_view mag_sensor)
{
    if (param.internal_name() == u"baro_ODR")
        return BARO_ODR_CHOICES;
    if (param.internal_name() == u"mag_ODR") {
        if (mag_sensor == "MLX90393")
            return MAG_ODR_CHOICES_MLX90393;
        if (mag_sensor == "LIS3MDLTR")
            return MAG_ODR_CHOICES_LIS3MDLTR;
    }
    return {};
}
