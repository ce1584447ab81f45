#pragma once

#include "CalibrationSamples.h"

#include <Eigen/Dense>

#include <QList>
#include <QString>

#include <array>
#include <limits>

// The checks that a calibration session must pass before its results reach the device, each with
// its limit. The static pages are checked when they end (a page that fails stays and is sampled
// again); the accelerometers and the magnetometer after their fits (a sensor that fails keeps the
// calibration it has).
//
// The checks work together: a device lying still on the rotation step gives a noise cloud that
// surrounds its own fitted centre and so covers the sphere; its field strength (a few mG) and its
// deviation refuse it. Rotation in one plane covers a band of the sphere only; a magnet that comes
// near during the rotation puts the samples on two shells, which the deviation refuses. A
// magnetometer that does not work (it reads no field, or the same values whatever the device does)
// is told by its uncalibrated samples alone, before anything is fitted to them.

enum class QualityCheckId {
    RestingOrientation,   // each static page
    StillAcceleration,    // each static page
    StillRotation,        // each static page
    HighGGravity,         // 200-G accelerometer after its fit
    LowGGravity,          // 16-G accelerometer after its fit
    MagCoverage,          // magnetometer after its fit
    MagFieldStrength,     // magnetometer after its fit
    MagStrengthDeviation, // magnetometer after its fit
    MagFieldPresent,      // magnetometer samples, before its fit
    MagFieldChanging,     // magnetometer samples, before its fit
};

inline constexpr double NO_LIMIT = std::numeric_limits<double>::infinity();

// The resting noise that the stillness limits allow for, with their margin: about 0.002 G on the
// 16-G accelerometer and up to 0.1 deg/s on a gyroscope axis, five times over.
inline constexpr double LOW_G_REST_NOISE = 0.002;   // G
inline constexpr double GYRO_REST_NOISE = 0.1;      // deg/s
inline constexpr double STILLNESS_MARGIN = 5.0;

struct QualityCheck
{
    QualityCheckId id;
    const char *name;    // as the user reads it
    const char *measure; // what the figure is
    double minimum;      // the figure passes when minimum <= figure <= maximum
    double maximum;
    const char *unit;    // after the figure, with a blank unless it is "°" or "%"
    int decimals;        // of the figure and the limits as shown
    const char *advice;  // what to do when it fails
};

// Both field-strength checks fail for the same causes, so they give the same advice, said once.
inline constexpr char MAG_FIELD_ADVICE[] =
    "Calibrate again away from magnets, steel and electronics, keeping them away and turning the device "
    "during the whole step.";

// A magnetometer that does not work: the user can see it in the main window's readout.
inline constexpr char MAG_DEAD_ADVICE[] =
    "Watch the magnetometer readout in the main window while turning the device: if it stays near zero or "
    "does not change, the magnetometer is faulty and needs service.";

inline constexpr std::array<QualityCheck, 10> QUALITY_CHECKS = {{
    {QualityCheckId::RestingOrientation, "Resting orientation",
     "angle between the mean 16-G acceleration and the orientation of the step", -NO_LIMIT, 25.0, "°", 1,
     "Turn the device to the orientation shown and sample again."},
    {QualityCheckId::StillAcceleration, "Device still (acceleration)",
     "standard deviation of the 16-G acceleration magnitude", -NO_LIMIT, STILLNESS_MARGIN * LOW_G_REST_NOISE, "G", 4,
     "The device moved while sampling; sample this orientation again."},
    {QualityCheckId::StillRotation, "Device still (rotation)",
     "largest standard deviation of a gyroscope axis", -NO_LIMIT, STILLNESS_MARGIN * GYRO_REST_NOISE, "deg/s", 3,
     "The device moved while sampling; sample this orientation again."},
    {QualityCheckId::HighGGravity, "200-G gravity magnitude error",
     "largest difference between a calibrated gravity vector's magnitude and 1 G", -NO_LIMIT, 0.02, "G", 4,
     "Calibrate again, resting the device still on a level surface in each of the six orientations."},
    {QualityCheckId::LowGGravity, "16-G gravity magnitude error",
     "largest difference between a calibrated gravity vector's magnitude and 1 G", -NO_LIMIT, 0.02, "G", 4,
     "Calibrate again, resting the device still on a level surface in each of the six orientations."},
    {QualityCheckId::MagCoverage, "Sphere coverage",
     "cells of 100 equal-area cells of the sphere that the directions from the fitted centre reach", 50.0, NO_LIMIT,
     "cells", 0, "Calibrate again and turn the device through many more orientations, about every axis, not in one "
                 "plane only."},
    {QualityCheckId::MagFieldStrength, "Field strength", "mean calibrated field strength", 150.0, 950.0, "mG", 1,
     MAG_FIELD_ADVICE},
    {QualityCheckId::MagStrengthDeviation, "Field strength deviation",
     "RMS deviation of the calibrated field strength, in percent of its mean", -NO_LIMIT, 3.0, "%", 2,
     MAG_FIELD_ADVICE},
    // The earth's field is 250 to 650 mG; a working magnetometer turned about reads far more than 50.
    {QualityCheckId::MagFieldPresent, "Field present", "largest field strength of an uncalibrated sample", 50.0,
     NO_LIMIT, "mG", 1, MAG_DEAD_ADVICE},
    // Its noise alone moves a working magnetometer's reading by several mG.
    {QualityCheckId::MagFieldChanging, "Field changes", "largest range of an uncalibrated axis over the samples", 1.0,
     NO_LIMIT, "mG", 1, MAG_DEAD_ADVICE},
}};

const QualityCheck &quality_check(QualityCheckId id);

// One check applied: its figure (NaN when it could not be measured, which fails) and verdict, and
// for the resting orientation what was found ("The device lies Z up; this step needs X up.").
struct CheckResult
{
    QualityCheckId id = QualityCheckId::RestingOrientation;
    double figure = std::numeric_limits<double>::quiet_NaN();
    bool passed = false;
    QString finding;
};

// The figure within the check's limits (a NaN figure is not).
bool within_limits(const QualityCheck &check, double figure);
CheckResult check_result(QualityCheckId id, double figure, const QString &finding = QString());

// "12.3°", "0.0042 G", "37 cells"; "not measured" for NaN.
QString figure_text(QualityCheckId id, double figure);
// "at most 25.0°", "at least 50 cells", "150.0 to 950.0 mG".
QString limit_text(QualityCheckId id);
// "passed" or "failed".
QString verdict_text(const CheckResult &result);
// What the user reads about a failed check: the finding (when there is one), then
// "{name}: {figure}, limit {limit}." and the check's advice.
QString refusal_text(const CheckResult &result);
// What the user reads about the failed checks among `results` (empty when all passed): what was
// found, the figures with their limits, then what to do; a sentence is said once.
QString refusal_text(const QList<CheckResult> &results);

// The checks of a static page, in table order: resting orientation, then stillness. `lowG` and
// `gyro` hold the page's samples (n × 3), `orientation` its index in ORIENTATION_NAMES.
QList<CheckResult> static_page_checks(const Eigen::MatrixX3d &lowG, const Eigen::MatrixX3d &gyro, int orientation);

// The gravity check of an accelerometer (HighGGravity or LowGGravity): the mean of each orientation,
// corrected as the device does, correction · (mean − bias), against 1 G.
CheckResult gravity_check(QualityCheckId id, const OrientationSamples &samples, const Eigen::Vector3d &bias,
                          const Eigen::Matrix3d &correction);

// The field strengths |soft_iron · (p − centre)| of the samples (rows holding NaN skipped).
Eigen::VectorXd field_strengths(const RotationSamples &samples, const Eigen::Vector3d &centre,
                                const Eigen::Matrix3d &soft_iron);

// Whether the magnetometer works at all, from its uncalibrated samples (rows holding NaN skipped):
// field present (some sample reads at least 50 mG), then field changes (some axis moves by at least
// 1 mG). Each failed check names what was found ("The magnetometer reads no field: ...").
QList<CheckResult> magnetometer_field_checks(const RotationSamples &samples);

// The magnetometer checks after its fit, in table order: coverage, field strength, deviation.
QList<CheckResult> magnetometer_checks(const RotationSamples &samples, const Eigen::Vector3d &centre,
                                       const Eigen::Matrix3d &soft_iron);
