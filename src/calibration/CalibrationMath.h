#pragma once

#include "CalibrationResults.h"
#include "CalibrationSamples.h"

#include <Eigen/Dense>

#include <QString>

#include <array>

// Key prefixes of the calibration parameters.
inline constexpr char HIGH_G_ACCEL_PREFIX[] = "high_g_accel";
inline constexpr char LOW_G_ACCEL_PREFIX[] = "low_g_accel";
inline constexpr char GYRO_PREFIX[] = "gyro";
inline constexpr char MAG_PREFIX[] = "mag";

// The messages of failed fits; {error} (%1) is CalibrationError::text().
inline constexpr char CALIBRATION_ERROR_TITLE[] = "Error";
inline constexpr char HIGH_G_FAILURE_TEXT[] =
    "Something went wrong with the 200g accelerometer calibration. This sensor will not be calibrated.Error: %1";
inline constexpr char LOW_G_FAILURE_TEXT[] =
    "Something went wrong with the 16g accelerometer calibration. This sensor will not be calibrated.Error: %1";
inline constexpr char GYRO_FAILURE_TEXT[] =
    "Something went wrong with the gyroscope calibration. This sensor will not be calibrated.Error: %1";
inline constexpr char MAG_FAILURE_TEXT[] =
    "Something went wrong with the magnetometer calibrationThis sensor will not be calibrated...Error: %1";

// prefix + "_bias_" + entry (1 to 3), prefix + "_skew_matrix_" + entry (1 to 6).
QString bias_key(const QString &prefix, int entry);
QString skew_matrix_key(const QString &prefix, int entry);

// Six-entry form of a 3 × 3 matrix: its upper triangle row by row, [x][x], [x][y], [x][z], [y][y],
// [y][z], [z][z]; the entries below the diagonal are dropped. The reverse rebuilds the symmetric
// matrix.
std::array<double, 6> six_entry_form(const Eigen::Matrix3d &matrix);
Eigen::Matrix3d matrix_from_six_entries(const std::array<double, 6> &entries);

// The gyroscope bias: the mean of all static samples on each axis. A NaN sample gives a NaN bias.
// Throws CalibrationError(NO_SAMPLES_TEXT) when there is no sample at all.
Eigen::Vector3d gyro_bias(const OrientationSamples &samples);

// What a fit sends to the device: the three bias values, then the matrix in six-entry form.
// Throws CalibrationError(NOT_A_DEVICE_NUMBER_TEXT) naming the first value that is not finite or
// lies beyond the largest 32-bit float, which the device's parameters cannot hold.
std::array<double, 9> device_values(const Eigen::Vector3d &bias, const Eigen::Matrix3d &matrix);

// Every registry parameter (PARAMS) whose internal name is a key of `results`, mapped to the key's
// value, in the order of `results`; keys without a registry row are dropped silently.
ParameterValueMap calibration_upload_map(const CalibrationValueMap &results);

// The calibration step of the wizard: fits the 200-G accelerometer, the 16-G accelerometer
// (six_side_calibration), the gyroscope (gyro_bias) and the magnetometer (ellipsoidal_calibration),
// in that order, then builds the upload map. Each fit runs by itself; a failed fit clears its flag
// and adds its message. A fit whose bias or matrix the device cannot take (device_values) has
// failed too. A failed accelerometer fit leaves its keys out of the results, and the failed 200-G
// fit prints its samples axis by axis first; a failed magnetometer fit gives a zero bias and the
// identity matrix, uploaded like fitted values. Shows nothing itself.
// The wizard stores only finite samples. Others are taken as they come: a NaN or infinite
// accelerometer sample fails that fit (its mean is not finite), a NaN gyroscope sample makes that
// axis's bias NaN, magnetometer rows holding NaN are dropped and an infinite one fails the fit.
// A gyroscope without samples (never so in the wizard) gets its message and no keys.
CalibrationResults compute_calibrations(const OrientationSamples &samples_high_accel,
                                        const OrientationSamples &samples_low_accel,
                                        const OrientationSamples &samples_gyro,
                                        const RotationSamples &samples_mag_dynamic);
