// The quality checks of a calibration session: their texts, the figures they measure, and whole
// synthetic sessions (good, and each way a session goes wrong) with the verdicts they get.
#include "calibration/CalibrationMath.h"
#include "calibration/QualityChecks.h"
#include "calibration/SphereCoverage.h"

#include "calibration/CalibrationSampleMaker.h"
#include "calibration/CalibrationSessionMaker.h"
#include "support/ScopedParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace calibration_test;

namespace {

// A figure of NaN stands for one that could not be measured; it must fail and read "not measured".
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// n identical rows, the samples of a sensor that reads the same every time.
Eigen::MatrixX3d repeated(const Eigen::Vector3d &v, int n = 50)
{
    return v.transpose().replicate(n, 1);
}

} // namespace

TEST(QualityChecks, EveryCheckHasOneRowAndSaysItsFigureAndLimit)
{
    struct Case
    {
        QualityCheckId id;
        double figure;
        bool passed;
        const char *figureText;
        const char *limitText;
    };
    // The cases sit on both sides of each limit. 24.96° and 25.04° both show "25.0°", yet only the
    // first passes, so the verdict uses the unrounded figure. The bounds of "at least 50" and
    // "150.0 to 950.0" themselves pass.
    const Case cases[] = {
        {QualityCheckId::RestingOrientation, 24.96, true, "25.0°", "at most 25.0°"},
        {QualityCheckId::RestingOrientation, 25.04, false, "25.0°", "at most 25.0°"},
        {QualityCheckId::StillAcceleration, 0.0123, false, "0.0123 G", "at most 0.0100 G"},
        {QualityCheckId::StillRotation, 0.031, true, "0.031 deg/s", "at most 0.500 deg/s"},
        {QualityCheckId::HighGGravity, 0.0201, false, "0.0201 G", "at most 0.0200 G"},
        {QualityCheckId::LowGGravity, 0.0004, true, "0.0004 G", "at most 0.0200 G"},
        {QualityCheckId::MagCoverage, 49, false, "49 cells", "at least 50 cells"},
        {QualityCheckId::MagCoverage, 50, true, "50 cells", "at least 50 cells"},
        {QualityCheckId::MagFieldStrength, 149.9, false, "149.9 mG", "150.0 to 950.0 mG"},
        {QualityCheckId::MagFieldStrength, 950.0, true, "950.0 mG", "150.0 to 950.0 mG"},
        {QualityCheckId::MagStrengthDeviation, 3.01, false, "3.01%", "at most 3.00%"},
        {QualityCheckId::MagStrengthDeviation, NaN, false, "not measured", "at most 3.00%"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.figureText);
        EXPECT_EQ(quality_check(c.id).id, c.id);
        const CheckResult result = check_result(c.id, c.figure);
        EXPECT_EQ(result.passed, c.passed);
        EXPECT_EQ(figure_text(c.id, c.figure), QString::fromUtf8(c.figureText));
        EXPECT_EQ(limit_text(c.id), QString::fromUtf8(c.limitText));
        EXPECT_EQ(verdict_text(result), c.passed ? QStringLiteral("passed") : QStringLiteral("failed"));
    }
    // No two table entries share an id: the set of ids is as large as the table.
    std::set<QualityCheckId> ids;
    for (const QualityCheck &check : QUALITY_CHECKS)
        ids.insert(check.id);
    EXPECT_EQ(ids.size(), QUALITY_CHECKS.size());
}

TEST(QualityChecks, RefusalNamesTheFindingTheCheckTheFigureTheLimitAndWhatToDo)
{
    // The gravity checks measure an error, and are named so.
    EXPECT_EQ(refusal_text(check_result(QualityCheckId::HighGGravity, 0.03)),
              QStringLiteral("200-G gravity magnitude error: 0.0300 G, limit at most 0.0200 G. Calibrate again, resting "
                             "the device still on a level surface in each of the six orientations."));
    EXPECT_TRUE(refusal_text(check_result(QualityCheckId::LowGGravity, 0.05))
                    .startsWith(QStringLiteral("16-G gravity magnitude error: 0.0500 G, limit at most 0.0200 G.")));
    EXPECT_EQ(refusal_text(check_result(QualityCheckId::MagCoverage, 18)),
              QStringLiteral("Sphere coverage: 18 cells, limit at least 50 cells. Calibrate again and turn the device "
                             "through many more orientations, about every axis, not in one plane only."));
    // The 16-G reading is nearly Z up on the X up page, and the gyroscope reads a constant rate,
    // so only the resting check fails. The expected text drops the last character of figure_text,
    // the degree sign, because the template adds it back after %1.
    const QList<CheckResult> page = static_page_checks(repeated({0.01, 0.02, 0.99}), repeated({0.3, 0.1, 0}), XUp);
    ASSERT_EQ(page.size(), 3);
    EXPECT_FALSE(page[0].passed);
    EXPECT_EQ(refusal_text(page[0]),
              QStringLiteral("The device lies Z up; this step needs X up. Resting orientation: %1°, limit at most "
                             "25.0°. Turn the device to the orientation shown and sample again.")
                  .arg(figure_text(QualityCheckId::RestingOrientation, page[0].figure).chopped(1)));
}

// Several failed checks: what was found, the figures, then what to do, each sentence once.
TEST(QualityChecks, RefusalOfSeveralChecksSaysEachSentenceOnce)
{
    using Id = QualityCheckId;
    struct Case
    {
        const char *what;
        QList<CheckResult> results;
        const char *text;
    };
    // Each failed check gives its figure sentence, then the instructions follow, with the one
    // shared by both stillness checks said once. A finding passed to check_result leads the text,
    // and a passed check adds nothing, so "all passed" gives an empty string.
    const Case cases[] = {
        {"all passed", {check_result(Id::StillAcceleration, 0.001), check_result(Id::StillRotation, 0.02)}, ""},
        {"moved", {check_result(Id::StillAcceleration, 0.05), check_result(Id::StillRotation, 3.0)},
         "Device still (acceleration): 0.0500 G, limit at most 0.0100 G. Device still (rotation): 3.000 deg/s, limit "
         "at most 0.500 deg/s. The device moved while sampling; sample this orientation again."},
        {"wrong pose, still",
         {check_result(Id::RestingOrientation, 90.0, QStringLiteral("The device lies Z up; this step needs X up.")),
          check_result(Id::StillAcceleration, 0.001)},
         "The device lies Z up; this step needs X up. Resting orientation: 90.0°, limit at most 25.0°. Turn the "
         "device to the orientation shown and sample again."},
        {"a magnet nearby",
         {check_result(Id::MagFieldStrength, 2.4), check_result(Id::MagStrengthDeviation, 43.3)},
         "Field strength: 2.4 mG, limit 150.0 to 950.0 mG. Field strength deviation: 43.30%, limit at most 3.00%. "
         "Calibrate again away from magnets, steel and electronics, keeping them away and turning the device during "
         "the whole step."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusal_text(c.results), QString::fromUtf8(c.text));
    }
}

TEST(QualityChecks, StaticPageFindsTheOrientationTheDeviceLiesIn)
{
    const double tilt = 40.0 * std::numbers::pi / 180;
    struct Case
    {
        const char *what;
        Eigen::Vector3d lowG;
        int orientation;
        bool passed;
        double angle;
        const char *finding;
    };
    // The angle lies between the reading and the page's ideal direction. For (1.01, 0.02, −0.01)
    // on X up it is atan(√0.0005 / 1.01) ≈ 1.27°. Y down on Y up gives 180°. The 40° tilt exceeds
    // the 25° limit and gets a "tilted" finding, while 20° passes with none.
    const Case cases[] = {
        {"X up as asked", {1.01, 0.02, -0.01}, XUp, true, 1.3, ""},
        {"Z up on the X up page", {0.0, 0.0, 1.0}, XUp, false, 90.0, "The device lies Z up; this step needs X up."},
        {"Y down on the Y up page", {0.0, -1.0, 0.0}, YUp, false, 180.0, "The device lies Y down; this step needs Y up."},
        {"X up on the Z down page", {1.0, 0.0, 0.0}, ZDown, false, 90.0, "The device lies X up; this step needs Z down."},
        {"tilted 40° from Z up", {std::sin(tilt), 0.0, std::cos(tilt)}, ZUp, false, 40.0,
         "The device lies tilted 40.0° from Z up; this step needs Z up."},
        {"tilted 20° from Z up", {std::sin(tilt / 2), 0.0, std::cos(tilt / 2)}, ZUp, true, 20.0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Result 0 of a static page is the resting orientation; a still gyroscope keeps the other
        // two passing.
        const CheckResult resting = static_page_checks(repeated(c.lowG), repeated(Eigen::Vector3d::Zero()), c.orientation)[0];
        EXPECT_EQ(resting.id, QualityCheckId::RestingOrientation);
        EXPECT_EQ(resting.passed, c.passed);
        EXPECT_NEAR(resting.figure, c.angle, 0.1);
        EXPECT_EQ(resting.finding, QString::fromUtf8(c.finding));
    }
}

TEST(QualityChecks, StillnessIsTheSpreadOfThe16GMagnitudeAndOfTheGyroscopeAxes)
{
    Eigen::MatrixX3d low = repeated({0, 0, 1}, 4);
    Eigen::MatrixX3d gyro = repeated({0.3, -0.2, 0.1}, 4);
    // Alternating 0.995 and 1.005 give 0.005, half their gap and also their standard deviation,
    // under the 0.0100 G limit.
    low.col(2) << 0.995, 1.005, 0.995, 1.005; // magnitude spread 0.005
    gyro.col(1) << -0.2, -0.8, -0.2, -0.8;    // axis spread 0.3
    QList<CheckResult> page = static_page_checks(low, gyro, ZUp);
    EXPECT_NEAR(page[1].figure, 0.005, 1e-12);
    EXPECT_TRUE(page[1].passed);
    EXPECT_NEAR(page[2].figure, 0.3, 1e-12);
    EXPECT_TRUE(page[2].passed);

    low.col(2) << 0.98, 1.02, 0.98, 1.02; // spread 0.02
    // Here x spreads 0.6 and y still 0.3. The figure is 0.6, the largest axis spread rather than
    // their norm (≈ 0.67), and it fails the 0.500 deg/s limit.
    gyro.col(0) << 0.3, 1.5, 0.3, 1.5;    // spread 0.6
    page = static_page_checks(low, gyro, ZUp);
    // The 16-G mean is still Z up, so only the stillness checks change.
    EXPECT_TRUE(page[0].passed);
    EXPECT_FALSE(page[1].passed);
    EXPECT_NEAR(page[2].figure, 0.6, 1e-12);
    EXPECT_FALSE(page[2].passed);
    EXPECT_EQ(refusal_text(page[2]), QStringLiteral("Device still (rotation): 0.600 deg/s, limit at most 0.500 deg/s. "
                                                    "The device moved while sampling; sample this orientation again."));

    // Without samples nothing can be measured, and nothing passes.
    for (const CheckResult &r : static_page_checks(Eigen::MatrixX3d(0, 3), Eigen::MatrixX3d(0, 3), ZUp)) {
        // With no rows, every figure of the page is NaN.
        EXPECT_TRUE(std::isnan(r.figure));
        EXPECT_FALSE(r.passed);
    }
}

TEST(QualityChecks, GravityIsCorrectedAsTheDeviceDoes)
{
    // The alternating jitter of accelerometerSamples cancels in the per-orientation means.
    // Correcting by the distortion's inverse then leaves no error at all.
    const Eigen::Matrix3d distortion = Eigen::Vector3d(1.02, 0.97, 1.1).asDiagonal();
    const Eigen::Vector3d offset(0.05, -0.03, 0.2);
    const OrientationSamples samples = accelerometerSamples(distortion, offset);
    EXPECT_NEAR(gravity_check(QualityCheckId::LowGGravity, samples, offset, distortion.inverse()).figure, 0.0, 1e-12);
    // Left uncorrected, the z axis reads 1.1 G.
    const CheckResult raw = gravity_check(QualityCheckId::HighGGravity, samples, offset, Eigen::Matrix3d::Identity());
    EXPECT_EQ(raw.id, QualityCheckId::HighGGravity);
    // The other axes read 1.02 and 0.97, errors of 0.02 and 0.03, so the figure 0.1 is the largest
    // error over the orientations.
    EXPECT_NEAR(raw.figure, 0.1, 1e-12);
    EXPECT_FALSE(raw.passed);
}

// One row per kind of session: the checks that fail, a sentence of the refusal the user reads,
// and which sensors are calibrated. A static page that fails stays (the wizard samples it again),
// so such a session goes no further.
TEST(QualityChecks, SessionsGetTheirVerdicts)
{
    const ScopedParams params;
    using Id = QualityCheckId;
    struct Case
    {
        const char *what;
        SessionFault fault;
        std::set<Id> failed;
        const char *refusal;
        // Empty arrays, all false, belong to faults that fail a static page; those sessions never
        // reach compute_calibrations, so the arrays are not checked.
        std::array<bool, CALIBRATED_SENSOR_COUNT> calibrated;
    };
    const Case cases[] = {
        {"good", SessionFault::None, {}, "", {true, true, true, true}},
        {"wrong pose", SessionFault::WrongPose, {Id::RestingOrientation}, "The device lies Z up; this step needs X up.",
         {}},
        {"moved", SessionFault::Moved, {Id::StillAcceleration, Id::StillRotation},
         "The device moved while sampling; sample this orientation again.", {}},
        // The noise cloud of a device lying still surrounds its own centre and covers the sphere.
        {"no rotation", SessionFault::NoRotation, {Id::MagFieldStrength, Id::MagStrengthDeviation}, "Field strength: ",
         {true, true, true, false}},
        {"one plane", SessionFault::OnePlane, {Id::MagCoverage}, "Sphere coverage: ", {true, true, true, false}},
        {"disturbance", SessionFault::Disturbance, {Id::MagStrengthDeviation}, "Field strength deviation: ",
         {true, true, true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A default SessionMaker seeds its generator with 7, so each fault gives the same session
        // on every run.
        const Session session = SessionMaker().make(c.fault);
        std::set<Id> failed;
        QStringList refusals;
        // The static pages are checked first; any failure among them keeps the session from being
        // computed.
        for (int o = 0; o < ORIENTATION_COUNT; ++o) {
            for (const CheckResult &r : static_page_checks(session.low[size_t(o)], session.gyro[size_t(o)], o)) {
                if (!r.passed) {
                    failed.insert(r.id);
                    refusals << refusal_text(r);
                }
            }
        }
        if (failed.empty()) {
            const CalibrationResults out =
                compute_calibrations(session.high, session.low, session.gyro, session.mag);
            for (int s = 0; s < CALIBRATED_SENSOR_COUNT; ++s) {
                const SensorOutcome &outcome = out.sensors[size_t(s)];
                EXPECT_EQ(outcome.calibrated(), c.calibrated[size_t(s)]) << CALIBRATED_SENSOR_NAMES[size_t(s)];
                // Failed checks of each sensor join those of the static pages, and an uncalibrated
                // sensor's reason joins the refusals.
                for (const CheckResult &r : outcome.checks) {
                    if (!r.passed)
                        failed.insert(r.id);
                }
                if (!outcome.calibrated())
                    refusals << outcome.reason;
            }
            // Nothing of a refused sensor is uploaded.
            EXPECT_EQ(out.upload.size(), c.calibrated[size_t(CalibratedSensor::Mag)] ? 30 : 21);
        }
        // A 3,000-sample turn in one plane is only required to fail coverage; it may fail other
        // magnetometer checks too.
        if (c.fault == SessionFault::OnePlane)
            EXPECT_TRUE(failed.count(Id::MagCoverage)) << refusals.join(u'\n').toStdString();
        else
            EXPECT_EQ(failed, c.failed) << refusals.join(u'\n').toStdString();
        // An empty expected sentence requires no refusals at all; otherwise the sentence must
        // appear somewhere in their joined text.
        EXPECT_EQ(refusals.isEmpty(), QString::fromUtf8(c.refusal).isEmpty());
        EXPECT_TRUE(refusals.join(u' ').contains(QString::fromUtf8(c.refusal))) << refusals.join(u'\n').toStdString();
    }
}
