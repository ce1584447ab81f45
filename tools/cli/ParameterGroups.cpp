/*
 * Maps a group name to a function that lists its parameters' internal names. Lookup is a linear,
 * case-sensitive search by exact name.
 */
#include "ParameterGroups.h"

#include "calibration/CalibrationBackup.h"

#include <algorithm>
#include <iterator>

namespace {

// What a calibration sets: each sensor's bias and correction matrix.
QStringList calibrationNames()
{
    QStringList names;
    for (const Parameter &p : calibration_parameters())
        names << p.internal_name();
    return names;
}

// The list function runs at each lookup, so a group reflects calibration_parameters() at that
// time.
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
