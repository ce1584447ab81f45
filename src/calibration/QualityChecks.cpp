/*
 * Evaluates calibration quality figures against the rows of QUALITY_CHECKS and turns the results
 * into user text. check_result looks up a row and compares the figure with its limits.
 * static_page_checks serves each resting step, gravity_check follows an accelerometer fit, and
 * magnetometer_field_checks and magnetometer_checks cover the magnetometer. refusal_text joins the
 * failed results into the reason strings used by compute_calibrations. A NaN figure means nothing
 * could be measured; it always fails and reads "not measured".
 */
#include "QualityChecks.h"

#include "SphereCoverage.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Eigen::Vector3d ideal_direction(int orientation)
{
    const auto &row = IDEAL_ORIENTATIONS[size_t(orientation)];
    return {row[0], row[1], row[2]};
}

// "°" and "%" attach directly ("3.0%"); any other unit is separated by a space.
QString with_unit(const QualityCheck &check, const QString &number)
{
    const QString unit = QString::fromUtf8(check.unit);
    const bool attached = unit == QStringLiteral("°") || unit == QStringLiteral("%");
    return attached ? number + unit : number + QLatin1Char(' ') + unit;
}

QString number_text(const QualityCheck &check, double value)
{
    // Fixed-point with the row's own number of decimals.
    return QString::number(value, 'f', check.decimals);
}

// Population standard deviation of the column; NaN without rows.
double spread(const Eigen::VectorXd &values)
{
    // Returns NaN rather than 0 for no rows, so a missing measurement fails its check.
    if (values.size() == 0)
        return NaN;
    const double mean = values.mean();
    // Values 1 and 3 give mean 2, squared deviations 1 and 1, and a spread of 1.
    return std::sqrt((values.array() - mean).square().mean());
}

} // namespace

const QualityCheck &quality_check(QualityCheckId id)
{
    // A linear search; the table is small.
    for (const QualityCheck &check : QUALITY_CHECKS) {
        if (check.id == id)
            return check;
    }
    return QUALITY_CHECKS.front(); // every id has its row
}

bool within_limits(const QualityCheck &check, double figure)
{
    // Both bounds are inclusive, so a figure equal to a limit passes.
    return figure >= check.minimum && figure <= check.maximum; // false for NaN
}

CheckResult check_result(QualityCheckId id, double figure, const QString &finding)
{
    return {id, figure, within_limits(quality_check(id), figure), finding};
}

QString figure_text(QualityCheckId id, double figure)
{
    if (std::isnan(figure))
        return QStringLiteral("not measured");
    const QualityCheck &check = quality_check(id);
    return with_unit(check, number_text(check, figure));
}

QString limit_text(QualityCheckId id)
{
    const QualityCheck &check = quality_check(id);
    // A non-finite bound counts as open: a row with only a finite minimum of 2 reads "at least 2"
    // plus its unit.
    const bool low = std::isfinite(check.minimum);
    const bool high = std::isfinite(check.maximum);
    if (low && high)
        return with_unit(check, number_text(check, check.minimum) + QStringLiteral(" to ")
                                    + number_text(check, check.maximum));
    if (low)
        return QStringLiteral("at least ") + with_unit(check, number_text(check, check.minimum));
    return QStringLiteral("at most ") + with_unit(check, number_text(check, check.maximum));
}

QString verdict_text(const CheckResult &result)
{
    return result.passed ? QStringLiteral("passed") : QStringLiteral("failed");
}

QString refusal_text(const CheckResult &result)
{
    // Unlike the list form, this always builds text, even for a passed result.
    const QualityCheck &check = quality_check(result.id);
    QStringList parts;
    if (!result.finding.isEmpty())
        parts << result.finding;
    parts << QStringLiteral("%1: %2, limit %3.")
                 .arg(QString::fromUtf8(check.name), figure_text(result.id, result.figure), limit_text(result.id));
    parts << QString::fromUtf8(check.advice);
    return parts.join(QLatin1Char(' '));
}

QString refusal_text(const QList<CheckResult> &results)
{
    QStringList leads, figures, advice;
    // Findings and advice are kept once each; figures are not deduplicated, so each failed result
    // keeps its own figure sentence.
    const auto once = [](QStringList &list, const QString &sentence) {
        if (!list.contains(sentence))
            list << sentence;
    };
    for (const CheckResult &result : results) {
        if (result.passed)
            continue;
        const QualityCheck &check = quality_check(result.id);
        if (!result.finding.isEmpty())
            once(leads, result.finding);
        once(advice, QString::fromUtf8(check.advice));
        figures << QStringLiteral("%1: %2, limit %3.")
                       .arg(QString::fromUtf8(check.name), figure_text(result.id, result.figure), limit_text(result.id));
    }
    // The order is all findings, then all figures, then all advice. When every result passed this
    // is empty, which callers read as calibrated.
    return (leads + figures + advice).join(QLatin1Char(' '));
}

QList<CheckResult> static_page_checks(const Eigen::MatrixX3d &lowG, const Eigen::MatrixX3d &gyro, int orientation)
{
    QList<CheckResult> results;

    // Resting orientation: the mean 16-G acceleration against the step's direction.
    const QString expected = QString::fromLatin1(ORIENTATION_NAMES[size_t(orientation)]);
    // Stays NaN without rows or with a zero or non-finite mean, so the check fails as not
    // measured.
    double angle = NaN;
    QString finding;
    if (lowG.rows() > 0) {
        const Eigen::Vector3d mean = lowG.colwise().mean().transpose();
        const double length = mean.norm();
        if (std::isfinite(length) && length > 0) {
            // Rounding can push the cosine slightly past ±1, where acos would give NaN.
            const double cosine = std::clamp(mean.dot(ideal_direction(orientation)) / length, -1.0, 1.0);
            angle = std::acos(cosine) * 180.0 / std::numbers::pi;
            int nearest = 0;
            // The nearest orientation is the ideal direction with the largest dot product; strict
            // > keeps the earlier one on ties.
            for (int o = 1; o < ORIENTATION_COUNT; ++o) {
                if (mean.dot(ideal_direction(o)) > mean.dot(ideal_direction(nearest)))
                    nearest = o;
            }
            const QString detected = QString::fromLatin1(ORIENTATION_NAMES[size_t(nearest)]);
            // For example, "The device lies Y up; this step needs X up.", or the tilt angle when
            // the orientation is right but the tilt is too large.
            finding = nearest == orientation
                          ? QStringLiteral("The device lies tilted %1° from %2; this step needs %2.")
                                .arg(QString::number(angle, 'f', 1), expected)
                          : QStringLiteral("The device lies %1; this step needs %2.").arg(detected, expected);
        }
    }
    CheckResult resting = check_result(QualityCheckId::RestingOrientation, angle);
    // The finding is attached only to a failure; a passing result carries none.
    if (!resting.passed)
        resting.finding = finding;
    results << resting;

    // Stillness: the spread of the 16-G magnitude and of each gyroscope axis.
    results << check_result(QualityCheckId::StillAcceleration, spread(lowG.rowwise().norm()));
    // Starting at 0 lets max collect the worst axis; with no gyroscope rows the figure is NaN.
    double gyroSpread = gyro.rows() > 0 ? 0.0 : NaN;
    for (int axis = 0; axis < 3 && gyro.rows() > 0; ++axis)
        gyroSpread = std::max(gyroSpread, spread(gyro.col(axis)));
    results << check_result(QualityCheckId::StillRotation, gyroSpread);
    return results;
}

CheckResult gravity_check(QualityCheckId id, const OrientationSamples &samples, const Eigen::Vector3d &bias,
                          const Eigen::Matrix3d &correction)
{
    // One empty block or one non-finite difference makes the whole check NaN.
    double worst = 0;
    for (const Eigen::MatrixX3d &block : samples) {
        if (block.rows() == 0)
            return check_result(id, NaN);
        // A corrected gravity vector should have length 1, so a length of 1.03 gives a difference
        // of 0.03.
        const Eigen::Vector3d gravity = correction * (block.colwise().mean().transpose() - bias);
        const double difference = std::abs(gravity.norm() - 1.0);
        if (!std::isfinite(difference))
            return check_result(id, NaN);
        worst = std::max(worst, difference);
    }
    return check_result(id, worst);
}

Eigen::VectorXd field_strengths(const RotationSamples &samples, const Eigen::Vector3d &centre,
                                const Eigen::Matrix3d &soft_iron)
{
    // Sized for every row, then shrunk to the number of rows without NaN.
    Eigen::VectorXd strengths(samples.rows());
    Eigen::Index n = 0;
    for (Eigen::Index i = 0; i < samples.rows(); ++i) {
        if (!samples.row(i).hasNaN())
            strengths(n++) = (soft_iron * (samples.row(i).transpose() - centre)).norm();
    }
    strengths.conservativeResize(n);
    return strengths;
}

QList<CheckResult> magnetometer_checks(const RotationSamples &samples, const Eigen::Vector3d &centre,
                                       const Eigen::Matrix3d &soft_iron)
{
    const Eigen::VectorXd strengths = field_strengths(samples, centre, soft_iron);
    const double mean = strengths.size() > 0 ? strengths.mean() : NaN;
    // mean > 0 also rejects NaN. A mean of 50 with a spread of 1 gives 2%.
    const double deviation = mean > 0 ? 100.0 * spread(strengths) / mean : NaN;
    // Coverage is counted from the fitted centre, not from coverage_centre.
    return {
        check_result(QualityCheckId::MagCoverage, double(SphereCoverage::of(samples, centre).covered())),
        check_result(QualityCheckId::MagFieldStrength, mean),
        check_result(QualityCheckId::MagStrengthDeviation, deviation),
    };
}

QList<CheckResult> magnetometer_field_checks(const RotationSamples &samples)
{
    // Stays NaN until the first row without NaN, so with no usable rows both figures are NaN.
    double strongest = NaN;
    Eigen::RowVector3d lowest = Eigen::RowVector3d::Constant(NO_LIMIT);
    Eigen::RowVector3d highest = Eigen::RowVector3d::Constant(-NO_LIMIT);
    for (Eigen::Index i = 0; i < samples.rows(); ++i) {
        if (samples.row(i).hasNaN())
            continue;
        const double strength = samples.row(i).norm();
        strongest = std::isnan(strongest) ? strength : std::max(strongest, strength);
        lowest = lowest.cwiseMin(samples.row(i));
        highest = highest.cwiseMax(samples.row(i));
    }
    // The largest per-axis span; x from −20 to 30 and y from 0 to 10 give 50.
    const double range = std::isnan(strongest) ? NaN : (highest - lowest).maxCoeff();

    CheckResult present = check_result(QualityCheckId::MagFieldPresent, strongest);
    // A finding only when there was a figure; with no usable rows the check fails as not measured,
    // without a sentence.
    if (!present.passed && !std::isnan(strongest)) {
        const QualityCheck &check = quality_check(QualityCheckId::MagFieldPresent);
        present.finding = QStringLiteral("The magnetometer reads no field: every sample is under %1.")
                              .arg(with_unit(check, number_text(check, check.minimum)));
    }
    CheckResult changing = check_result(QualityCheckId::MagFieldChanging, range);
    // As with the presence check, the sentence is added only when a range was measured.
    if (!changing.passed && !std::isnan(range))
        changing.finding = QStringLiteral("The magnetometer's reading does not change while the device turns.");
    return {present, changing};
}
