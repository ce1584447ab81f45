#pragma once

#include "QualityChecks.h"
#include "common/InsertionOrderedMap.h"
#include "link/ParameterRegistry.h"

#include <QList>
#include <QString>

#include <array>

// Calibration values by parameter internal name, in the order they were computed.
using CalibrationValueMap = InsertionOrderedMap<QString, double>;

// A message for the user: the wizard shows it in an error box.
struct CalibrationMessage
{
    QString title;
    QString text;

    bool operator==(const CalibrationMessage &other) const = default;
};

// The calibrated sensors, in the order of their fits.
enum class CalibratedSensor { HighGAccel = 0, LowGAccel = 1, Gyro = 2, Mag = 3 };
inline constexpr int CALIBRATED_SENSOR_COUNT = 4;
inline constexpr std::array<const char *, CALIBRATED_SENSOR_COUNT> CALIBRATED_SENSOR_NAMES = {
    "200-G accelerometer", "16-G accelerometer", "Gyroscope", "Magnetometer"};

// What became of one sensor: the quality checks after its fit, and why it keeps the calibration it
// has (its fit failed or a check refused it); calibrated when there is no reason.
struct SensorOutcome
{
    QList<CheckResult> checks;
    QString reason;

    bool calibrated() const { return reason.isEmpty(); }
};

// What compute_calibrations gives the wizard.
struct CalibrationResults
{
    // Every value of a successful fit by internal name (the wizard keeps it as update_requests),
    // also of a sensor that a quality check refused.
    CalibrationValueMap results;
    // The values of the calibrated sensors only, paired with their registry parameters in the order
    // of `results`; handed to add_SET_cmds. A sensor that is not in it keeps its calibration.
    ParameterValueMap upload;
    // By CalibratedSensor.
    std::array<SensorOutcome, CALIBRATED_SENSOR_COUNT> sensors;
    // Cleared for a sensor whose fit failed.
    bool high_g_calibration_compute_successful = true;
    bool low_g_calibration_compute_successful = true;
    bool mag_calibration_compute_successful = true;
    // One message per failed fit, in the order of the fits, to be shown in that order.
    QList<CalibrationMessage> messages;
};
