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
// By CalibratedSensor.
inline constexpr std::array<const char *, CALIBRATED_SENSOR_COUNT> SENSOR_PREFIXES = {
    HIGH_G_ACCEL_PREFIX, LOW_G_ACCEL_PREFIX, GYRO_PREFIX, MAG_PREFIX};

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

// The rows of a static array, orientation by orientation, in one matrix.
Eigen::MatrixX3d flatten_samples(const OrientationSamples &samples);

// Samples corrected by a calibration: each row r becomes r - bias, or S · (r - bias) with the
// symmetric matrix S.
Eigen::MatrixX3d calibrated_samples(const Eigen::MatrixX3d &raw, const Eigen::RowVector3d &bias);
Eigen::MatrixX3d calibrated_samples(const Eigen::MatrixX3d &raw, const Eigen::RowVector3d &bias,
                                    const Eigen::Matrix3d &matrix);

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
// in that order, checks each accelerometer's calibrated gravity and the magnetometer's coverage,
// field strength and deviation (QualityChecks), then builds the upload map. Each fit runs by
// itself; a failed fit clears its flag and adds its message, and leaves its keys out of the results
// (the failed 200-G fit prints its samples axis by axis first). A fit whose bias or matrix the
// device cannot take (device_values) has failed too. A sensor whose fit failed or whose check
// refused it has its reason in `sensors` and nothing in the upload: the device keeps the
// calibration it has. Shows nothing itself.
// The wizard stores only finite samples. Others are taken as they come: a NaN or infinite
// accelerometer sample fails that fit (its mean is not finite), a NaN gyroscope sample makes that
// axis's bias NaN, magnetometer rows holding NaN are dropped and an infinite one fails the fit.
// A gyroscope without samples (never so in the wizard) gets its message and no keys.
CalibrationResults compute_calibrations(const OrientationSamples &samples_high_accel,
                                        const OrientationSamples &samples_low_accel,
                                        const OrientationSamples &samples_gyro,
                                        const RotationSamples &samples_mag_dynamic);
