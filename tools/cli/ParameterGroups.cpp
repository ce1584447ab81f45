#include "ParameterGroups.h"

#include "calibration/CalibrationMath.h"

#include <algorithm>
#include <iterator>

namespace {

// What a calibration sets: each sensor's bias, and each correction matrix in six-entry form (the
// gyroscope has a bias only).
QStringList calibrationNames()
{
    QStringList names;
    for (const char *prefix : SENSOR_PREFIXES) {
        const QString p = QString::fromLatin1(prefix);
        for (int entry = 1; entry <= 3; ++entry)
            names << bias_key(p, entry);
        if (p == QLatin1String(GYRO_PREFIX))
            continue;
        for (int entry = 1; entry <= 6; ++entry)
            names << skew_matrix_key(p, entry);
    }
    return names;
}

constexpr ParameterGroup PARAMETER_GROUPS[] = {
    {"calibration", &calibrationNames},
};

} // namespace

const ParameterGroup *parameter_group_named(const QString &name)
{
    const auto it = std::find_if(std::begin(PARAMETER_GROUPS), std::end(PARAMETER_GROUPS),
                                 [&](const ParameterGroup &group) { return name == QLatin1String(group.name); });
    return it == std::end(PARAMETER_GROUPS) ? nullptr : it;
}
