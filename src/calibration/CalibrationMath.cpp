/*
 * Turns the sampled readings of the four sensors into calibration values and the map sent to the
 * device. compute_calibrations runs the fits in a fixed order: each accelerometer goes through
 * fitAccelerometer (six_side_calibration, device_values, gravity_check), the gyroscope through
 * gyro_bias, and the magnetometer through ellipsoidal_calibration with field and coverage checks.
 * Every CalibrationError is caught where it is thrown and turned into a reason in `sensors` and a
 * message, so a failed fit never stops the fits after it. Values are stored under
 * bias_key/skew_matrix_key names, and only those of sensors left with an empty reason reach
 * calibration_upload_map.
 */
#include "CalibrationMath.h"

#include "CalibrationError.h"
#include "CoverageTracker.h"
#include "EllipsoidFit.h"
#include "SixSideFit.h"
#include "SphereCoverage.h"
#include "common/Diagnostics.h"
#include "common/Number.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// The values of device_values under their keys: the three bias keys, then the six matrix keys.
void addBiasAndMatrix(CalibrationValueMap &results, const QString &prefix, const std::array<double, 9> &values)
{
    // Entries 0 to 2 of `values` become the bias keys numbered from 1, so with prefix "mag"
    // values[0] lands under "mag_bias_1".
    for (int i = 0; i < 3; ++i)
        results.insert(bias_key(prefix, i + 1), values[size_t(i)]);
    // Entries 3 to 8 are the six-entry form, so "_skew_matrix_1" holds [x][x] and "_skew_matrix_6"
    // holds [z][z].
    for (int i = 0; i < 6; ++i)
        results.insert(skew_matrix_key(prefix, i + 1), values[size_t(3 + i)]);
}

// The samples of a failed 200-G fit, axis by axis: one line per axis and orientation.
void printSamplesByAxis(const QString &sensor, const OrientationSamples &samples)
{
    // Axis outer, orientation inner, which gives 3 × 6 = 18 lines; each line lists every row of
    // the block for that axis, including rows never filled.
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

// `text` must hold %1; the error's own text fills it, and the title is always
// CALIBRATION_ERROR_TITLE.
CalibrationMessage failureMessage(const char *text, const CalibrationError &error)
{
    return {QString::fromLatin1(CALIBRATION_ERROR_TITLE), QString::fromLatin1(text).arg(error.text())};
}

} // namespace

// The entry is not range-checked; bias_key("gyro", 2) gives "gyro_bias_2".
QString bias_key(const QString &prefix, int entry)
{
    return prefix + QStringLiteral("_bias_") + QString::number(entry);
}

QString skew_matrix_key(const QString &prefix, int entry)
{
    return prefix + QStringLiteral("_skew_matrix_") + QString::number(entry);
}

// Only the upper triangle is read. A non-symmetric matrix loses its lower entries, so a round trip
// through matrix_from_six_entries yields the symmetric matrix that the device will use.
std::array<double, 6> six_entry_form(const Eigen::Matrix3d &matrix)
{
    return {matrix(0, 0), matrix(0, 1), matrix(0, 2), matrix(1, 1), matrix(1, 2), matrix(2, 2)};
}

// e[1], e[2] and e[4] are mirrored below the diagonal, so the result is always symmetric.
Eigen::Matrix3d matrix_from_six_entries(const std::array<double, 6> &e)
{
    Eigen::Matrix3d matrix;
    matrix << e[0], e[1], e[2],
              e[1], e[3], e[4],
              e[2], e[4], e[5];
    return matrix;
}

// Rows are counted first so the result is allocated once. Blocks are copied in orientation order
// with NaN rows kept; six blocks of 5 rows give a 30 × 3 matrix.
Eigen::MatrixX3d flatten_samples(const OrientationSamples &samples)
{
    Eigen::Index rows = 0;
    for (const auto &block : samples)
        rows += block.rows();
    Eigen::MatrixX3d flat(rows, 3);
    Eigen::Index at = 0;
    for (const auto &block : samples) {
        flat.middleRows(at, block.rows()) = block;
        at += block.rows();
    }
    return flat;
}

Eigen::MatrixX3d calibrated_samples(const Eigen::MatrixX3d &raw, const Eigen::RowVector3d &bias)
{
    return raw.rowwise() - bias;
}

Eigen::MatrixX3d calibrated_samples(const Eigen::MatrixX3d &raw, const Eigen::RowVector3d &bias,
                                    const Eigen::Matrix3d &matrix)
{
    // Rows are samples, so right-multiplying by Sᵀ equals applying S to each sample as a column:
    // rᵀ Sᵀ = (S r)ᵀ.
    return calibrated_samples(raw, bias) * matrix.transpose(); // each row r becomes S · r
}

// The mean is taken over all rows at once, so a block with more rows weighs more: blocks of 10 and
// 20 rows are averaged over 30 samples, not per orientation.
Eigen::Vector3d gyro_bias(const OrientationSamples &samples)
{
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    Eigen::Index count = 0;
    for (const Eigen::MatrixX3d &block : samples) {
        sum += block.colwise().sum().transpose();
        count += block.rows();
    }
    // Without this check the division below would be 0/0.
    if (count == 0)
        throw CalibrationError(QString::fromLatin1(NO_SAMPLES_TEXT));
    return sum / double(count);
}

// The order here (three bias values, then six matrix entries) is the order addBiasAndMatrix maps
// onto keys.
std::array<double, 9> device_values(const Eigen::Vector3d &bias, const Eigen::Matrix3d &matrix)
{
    const std::array<double, 6> entries = six_entry_form(matrix);
    const std::array<double, 9> values = {bias(0),    bias(1),    bias(2),    entries[0], entries[1],
                                          entries[2], entries[3], entries[4], entries[5]};
    // The largest finite float; a larger magnitude or an infinity would not survive conversion to
    // a 32-bit value.
    constexpr double largest = double(std::numeric_limits<float>::max());
    for (double value : values) {
        if (!(std::abs(value) <= largest)) // also false for NaN
            throw CalibrationError(QString::fromLatin1(NOT_A_DEVICE_NUMBER_TEXT).arg(shortest_text(value)));
    }
    return values;
}

// A key may match several registry parameters, and each of them gets the same value.
ParameterValueMap calibration_upload_map(const CalibrationValueMap &results)
{
    ParameterValueMap upload;
    for (const auto &[name, value] : results) {
        for (const Parameter &param : params_named(name))
            upload.insert(param, value);
    }
    return upload;
}

namespace {

// For example, the text "Singular matrix" gives "The fit failed: Singular matrix.".
QString fitFailedText(const CalibrationError &error)
{
    return QStringLiteral("The fit failed: %1.").arg(error.text());
}

// The accelerometer fit of `prefix`, its gravity check and its outcome.
bool fitAccelerometer(CalibrationResults &out, CalibratedSensor sensor, const OrientationSamples &samples,
                      const QString &prefix, QualityCheckId check, const char *failureText)
{
    // A reference into `out`, so the checks and the reason written below stay in the results.
    SensorOutcome &outcome = out.sensors[size_t(sensor)];
    try {
        // device_values runs before addBiasAndMatrix, so a fit whose values the device cannot take
        // inserts no keys at all.
        const SixSideFit fit = six_side_calibration(samples);
        addBiasAndMatrix(out.results, prefix, device_values(fit.bias, fit.correction));
        // Corrected as the device does: with the symmetric matrix of the six uploaded entries.
        outcome.checks << gravity_check(check, samples, fit.bias, matrix_from_six_entries(six_entry_form(fit.correction)));
        // An empty refusal means every check passed and the sensor counts as calibrated. A refusal
        // still returns true, so only a thrown error clears the caller's success flag.
        outcome.reason = refusal_text(outcome.checks);
        return true;
    } catch (const CalibrationError &error) {
        // Only CalibrationError is caught here; any other exception leaves compute_calibrations.
        outcome.reason = fitFailedText(error);
        out.messages.append(failureMessage(failureText, error));
        return false;
    }
}

} // namespace

CalibrationResults compute_calibrations(const OrientationSamples &samples_high_accel,
                                        const OrientationSamples &samples_low_accel,
                                        const OrientationSamples &samples_gyro,
                                        const RotationSamples &samples_mag_dynamic)
{
    // Starts with all flags true and every reason empty, so a sensor counts as calibrated until
    // something below sets its reason.
    CalibrationResults out;
    const QString high = QString::fromLatin1(HIGH_G_ACCEL_PREFIX);
    const QString low = QString::fromLatin1(LOW_G_ACCEL_PREFIX);
    const QString gyro = QString::fromLatin1(GYRO_PREFIX);
    const QString mag = QString::fromLatin1(MAG_PREFIX);

    if (!fitAccelerometer(out, CalibratedSensor::HighGAccel, samples_high_accel, high, QualityCheckId::HighGGravity,
                          HIGH_G_FAILURE_TEXT)) {
        // The samples are printed before the message is shown.
        printSamplesByAxis(QStringLiteral("200g accelerometer"), samples_high_accel);
        // This flag is cleared only for a thrown error, never for a refused check.
        out.high_g_calibration_compute_successful = false;
    }
    if (!fitAccelerometer(out, CalibratedSensor::LowGAccel, samples_low_accel, low, QualityCheckId::LowGGravity,
                          LOW_G_FAILURE_TEXT))
        out.low_g_calibration_compute_successful = false;

    // The gyroscope has no quality check and no success flag: its reason is set only when
    // gyro_bias throws.
    try {
        const Eigen::Vector3d gyroBias = gyro_bias(samples_gyro);
        for (int i = 0; i < 3; ++i)
            out.results.insert(bias_key(gyro, i + 1), gyroBias(i));
    } catch (const CalibrationError &error) {
        out.sensors[size_t(CalibratedSensor::Gyro)].reason = fitFailedText(error);
        out.messages.append(failureMessage(GYRO_FAILURE_TEXT, error));
    }

    SensorOutcome &magOutcome = out.sensors[size_t(CalibratedSensor::Mag)];
    // A magnetometer that does not work is told as such, whatever its fit makes of the samples.
    const QList<CheckResult> fieldChecks = magnetometer_field_checks(samples_mag_dynamic);
    // Non-empty when the field checks fail (no field, or a reading that does not change); it then
    // takes the place of every other reason.
    const QString dead = refusal_text(fieldChecks);
    try {
        const EllipsoidFit fit = ellipsoidal_calibration(samples_mag_dynamic);
        addBiasAndMatrix(out.results, mag, device_values(fit.centre, fit.soft_iron));
        // The field checks come first, then the fit checks, each computed with the matrix rebuilt
        // from the six uploaded entries.
        magOutcome.checks = fieldChecks + magnetometer_checks(samples_mag_dynamic, fit.centre,
                                                              matrix_from_six_entries(six_entry_form(fit.soft_iron)));
        magOutcome.reason = dead.isEmpty() ? refusal_text(magOutcome.checks) : dead;
    } catch (const CalibrationError &error) {
        // device_values can throw after the fit succeeded, and that case also lands here.
        out.mag_calibration_compute_successful = false;
        out.messages.append(failureMessage(MAG_FAILURE_TEXT, error));
        // Without a fit the coverage is still known, seen from the middle of the samples.
        const QList<CheckResult> coverage = {check_result(
            QualityCheckId::MagCoverage,
            double(SphereCoverage::of(samples_mag_dynamic, coverage_centre(samples_mag_dynamic)).covered()))};
        // The field checks are kept even without a fit, so the report still shows them.
        magOutcome.checks = fieldChecks + coverage;
        const QString why = dead.isEmpty() ? refusal_text(coverage) : dead;
        // For example, "The fit failed: Singular matrix." followed by a space and the coverage
        // refusal when coverage is below its limit.
        magOutcome.reason = why.isEmpty() ? fitFailedText(error) : fitFailedText(error) + QLatin1Char(' ') + why;
    }

    // Only the calibrated sensors go to the device; the others keep what they have.
    CalibrationValueMap accepted;
    // Requiring the trailing '_' makes a prefix match only as a whole word: "gyro_bias_1" matches
    // "gyro_".
    for (const auto &[name, value] : out.results) {
        for (int s = 0; s < CALIBRATED_SENSOR_COUNT; ++s) {
            if (out.sensors[size_t(s)].calibrated() && name.startsWith(QLatin1String(SENSOR_PREFIXES[size_t(s)]) + u'_'))
                accepted.insert(name, value);
        }
    }
    // Keys of sensors with a reason are missing here, so the device keeps their current
    // calibration.
    out.upload = calibration_upload_map(accepted);
    return out;
}
