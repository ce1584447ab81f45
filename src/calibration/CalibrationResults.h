#pragma once

#include "common/InsertionOrderedMap.h"
#include "link/ParameterRegistry.h"

#include <QList>
#include <QString>

// Calibration values by parameter internal name, in the order they were computed.
using CalibrationValueMap = InsertionOrderedMap<QString, double>;

// A message for the user: the wizard shows it in an error box.
struct CalibrationMessage
{
    QString title;
    QString text;

    bool operator==(const CalibrationMessage &other) const = default;
};

// What compute_calibrations gives the wizard.
struct CalibrationResults
{
    // Every computed value by internal name (the wizard keeps it as update_requests).
    CalibrationValueMap results;
    // The values paired with their registry parameters, in the order of `results`; handed to
    // add_SET_cmds.
    ParameterValueMap upload;
    // Cleared for a sensor whose fit failed.
    bool high_g_calibration_compute_successful = true;
    bool low_g_calibration_compute_successful = true;
    bool mag_calibration_compute_successful = true;
    // One message per failed fit, in the order of the fits, to be shown in that order.
    QList<CalibrationMessage> messages;
};
