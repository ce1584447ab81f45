#include "CalibrationMath.h"

#include "CalibrationError.h"
#include "EllipsoidFit.h"
#include "SixSideFit.h"
#include "common/Diagnostics.h"
#include "common/Number.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// The values of device_values under their keys: the three bias keys, then the six matrix keys.
void addBiasAndMatrix(CalibrationValueMap &results, const QString &prefix, const std::array<double, 9> &values)
{
    for (int i = 0; i < 3; ++i)
        results.insert(bias_key(prefix, i + 1), values[size_t(i)]);
    for (int i = 0; i < 6; ++i)
        results.insert(skew_matrix_key(prefix, i + 1), values[size_t(3 + i)]);
}

// The samples of a failed 200-G fit, axis by axis: one line per axis and orientation.
void printSamplesByAxis(const QString &sensor, const OrientationSamples &samples)
{
    for (int a = 0; a < 3; ++a) {
        for (int o = 0; o < ORIENTATION_COUNT; ++o) {
            const Eigen::MatrixX3d &block = samples[size_t(o)];
            QStringList values;
            values.reserve(block.rows());
            for (Eigen::Index j = 0; j < block.rows(); ++j)
                values.append(shortest_text(block(j, a)));
            diag(QStringLiteral("%1 samples, %2-axis, %3: %4")
                     .arg(sensor, QString(QChar::fromLatin1(AXIS_NAMES[a])),
                          QString::fromLatin1(ORIENTATION_NAMES[size_t(o)]), values.join(QStringLiteral(", "))));
        }
    }
}

CalibrationMessage failureMessage(const char *text, const CalibrationError &error)
{
    return {QString::fromLatin1(CALIBRATION_ERROR_TITLE), QString::fromLatin1(text).arg(error.text())};
}

} // namespace

QString bias_key(const QString &prefix, int entry)
{
    return prefix + QStringLiteral("_bias_") + QString::number(entry);
}

QString skew_matrix_key(const QString &prefix, int entry)
{
    return prefix + QStringLiteral("_skew_matrix_") + QString::number(entry);
}

std::array<double, 6> six_entry_form(const Eigen::Matrix3d &matrix)
{
    return {matrix(0, 0), matrix(0, 1), matrix(0, 2), matrix(1, 1), matrix(1, 2), matrix(2, 2)};
}

Eigen::Matrix3d matrix_from_six_entries(const std::array<double, 6> &e)
{
    Eigen::Matrix3d matrix;
    matrix << e[0], e[1], e[2],
              e[1], e[3], e[4],
              e[2], e[4], e[5];
    return matrix;
}

Eigen::Vector3d gyro_bias(const OrientationSamples &samples)
{
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    Eigen::Index count = 0;
    for (const Eigen::MatrixX3d &block : samples) {
        sum += block.colwise().sum().transpose();
        count += block.rows();
    }
    if (count == 0)
        throw CalibrationError(QString::fromLatin1(NO_SAMPLES_TEXT));
    return sum / double(count);
}

std::array<double, 9> device_values(const Eigen::Vector3d &bias, const Eigen::Matrix3d &matrix)
{
    const std::array<double, 6> entries = six_entry_form(matrix);
    const std::array<double, 9> values = {bias(0),    bias(1),    bias(2),    entries[0], entries[1],
                                          entries[2], entries[3], entries[4], entries[5]};
    constexpr double largest = double(std::numeric_limits<float>::max());
    for (double value : values) {
        if (!(std::abs(value) <= largest)) // also false for NaN
            throw CalibrationError(QString::fromLatin1(NOT_A_DEVICE_NUMBER_TEXT).arg(shortest_text(value)));
    }
    return values;
}

ParameterValueMap calibration_upload_map(const CalibrationValueMap &results)
{
    ParameterValueMap upload;
    for (const auto &[name, value] : results) {
        for (const Parameter &param : params_named(name))
            upload.insert(param, value);
    }
    return upload;
}

CalibrationResults compute_calibrations(const OrientationSamples &samples_high_accel,
                                        const OrientationSamples &samples_low_accel,
                                        const OrientationSamples &samples_gyro,
                                        const RotationSamples &samples_mag_dynamic)
{
    CalibrationResults out;
    const QString high = QString::fromLatin1(HIGH_G_ACCEL_PREFIX);
    const QString low = QString::fromLatin1(LOW_G_ACCEL_PREFIX);
    const QString gyro = QString::fromLatin1(GYRO_PREFIX);
    const QString mag = QString::fromLatin1(MAG_PREFIX);

    try {
        const SixSideFit fit = six_side_calibration(samples_high_accel);
        addBiasAndMatrix(out.results, high, device_values(fit.bias, fit.correction));
    } catch (const CalibrationError &error) {
        printSamplesByAxis(QStringLiteral("200g accelerometer"), samples_high_accel);
        out.high_g_calibration_compute_successful = false;
        out.messages.append(failureMessage(HIGH_G_FAILURE_TEXT, error));
    }

    try {
        const SixSideFit fit = six_side_calibration(samples_low_accel);
        addBiasAndMatrix(out.results, low, device_values(fit.bias, fit.correction));
    } catch (const CalibrationError &error) {
        out.low_g_calibration_compute_successful = false;
        out.messages.append(failureMessage(LOW_G_FAILURE_TEXT, error));
    }

    try {
        const Eigen::Vector3d gyroBias = gyro_bias(samples_gyro);
        for (int i = 0; i < 3; ++i)
            out.results.insert(bias_key(gyro, i + 1), gyroBias(i));
    } catch (const CalibrationError &error) {
        out.messages.append(failureMessage(GYRO_FAILURE_TEXT, error));
    }

    std::array<double, 9> magValues;
    try {
        const EllipsoidFit fit = ellipsoidal_calibration(samples_mag_dynamic);
        magValues = device_values(fit.centre, fit.soft_iron);
    } catch (const CalibrationError &error) {
        // Set here, not before the try: a throwing device_values may have written part of magValues.
        const EllipsoidFit uncalibrated; // zero bias and identity
        magValues = device_values(uncalibrated.centre, uncalibrated.soft_iron);
        out.mag_calibration_compute_successful = false;
        out.messages.append(failureMessage(MAG_FAILURE_TEXT, error));
    }
    addBiasAndMatrix(out.results, mag, magValues);

    out.upload = calibration_upload_map(out.results);
    return out;
}
