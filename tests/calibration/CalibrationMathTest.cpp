/*
 * Tests compute_calibrations, which turns high-g and low-g accelerometer, gyroscope and
 * magnetometer samples into named calibration values and an upload map keyed by registry
 * parameters. Each test starts from a Samples set whose fits succeed and changes one sensor's
 * samples. It then runs the computation and checks the success flags, the result keys and their
 * order, the error messages, the printed diagnostics and the upload pairs. Before each test the
 * fixture installs, through ScopedParams, a registry with one row for each of the 30 keys, so that
 * params_named can match results to rows.
 */
#include "calibration/CalibrationMath.h"
#include "calibration/EllipsoidFit.h"

#include "calibration/CalibrationSampleMaker.h"
#include "common/Diagnostics.h"
#include "common/Number.h"
#include "link/ParameterRegistry.h"
#include "support/ScopedParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace calibration_test;

namespace {

// The expected failure texts are compared character for character, so their spacing and
// punctuation must match exactly what the computation produces.
const char *const HIGH_FAILED =
    "Something went wrong with the 200g accelerometer calibration. This sensor will not be calibrated.Error: "
    "Singular matrix";
const char *const LOW_FAILED =
    "Something went wrong with the 16g accelerometer calibration. This sensor will not be calibrated.Error: "
    "Singular matrix";
const char *const MAG_FAILED =
    "Something went wrong with the magnetometer calibrationThis sensor will not be calibrated...Error: "
    "Singular matrix";

// The 30 keys in the order they are computed.
QStringList allKeys()
{
    // Each accelerometer gives 3 biases and 6 skew entries, so the accelerometers take indices 0
    // to 17. The gyroscope biases take 18 to 20 and the magnetometer's 9 keys take 21 to 29, which
    // is why mid(21) selects the magnetometer keys.
    QStringList keys;
    for (const char *prefix : {"high_g_accel", "low_g_accel"}) {
        for (int i = 1; i <= 3; ++i)
            keys << QStringLiteral("%1_bias_%2").arg(QLatin1String(prefix)).arg(i);
        for (int i = 1; i <= 6; ++i)
            keys << QStringLiteral("%1_skew_matrix_%2").arg(QLatin1String(prefix)).arg(i);
    }
    for (int i = 1; i <= 3; ++i)
        keys << QStringLiteral("gyro_bias_%1").arg(i);
    for (int i = 1; i <= 3; ++i)
        keys << QStringLiteral("mag_bias_%1").arg(i);
    for (int i = 1; i <= 6; ++i)
        keys << QStringLiteral("mag_skew_matrix_%1").arg(i);
    return keys;
}

// Builds a float32 registry row whose external name is the key prefixed with "Cal ". The units
// stay empty unless a test passes them to model a converted parameter.
Parameter calibrationParam(const QString &name, qint64 configIndex, const QString &internalUnit = {},
                           const QString &externalUnit = {})
{
    return Parameter({
        .internal_name = name,
        .external_name = QStringLiteral("Cal ") + name,
        .internal_unit = internalUnit,
        .external_unit = externalUnit,
        .data_type = QStringLiteral("float32"),
        .config_index = configIndex,
    });
}

// Keeps the map's own entry order, so comparing the result with allKeys() checks the order as well
// as the key set.
QStringList keysOf(const CalibrationValueMap &map)
{
    QStringList keys;
    for (const auto &[key, value] : map)
        keys << key;
    return keys;
}

// Also requires every message to carry the title "Error". It returns std::string values so that a
// failing vector comparison prints readable text.
std::vector<std::string> texts(const QList<CalibrationMessage> &messages)
{
    std::vector<std::string> out;
    for (const CalibrationMessage &m : messages) {
        EXPECT_EQ(m.title, QStringLiteral("Error"));
        out.push_back(m.text.toStdString());
    }
    return out;
}

// The default samples make every fit succeed. The accelerometers get a diagonal scale and an
// offset, and the expected skew entries are the inverse of that scale. The gyroscope uses a zero
// matrix, so its expected biases are just the offset, and the magnetometer is a sphere of radius
// 450 whose expected bias is the centre.
struct Samples
{
    OrientationSamples high = accelerometerSamples(Eigen::Vector3d(1.02, 0.97, 1.1).asDiagonal(),
                                                   Eigen::Vector3d(0.05, -0.03, 0.2));
    OrientationSamples low = accelerometerSamples(Eigen::Vector3d(0.99, 1.01, 1.0).asDiagonal(),
                                                  Eigen::Vector3d(-0.01, 0.02, 0.0));
    OrientationSamples gyro = accelerometerSamples(Eigen::Matrix3d::Zero(), Eigen::Vector3d(0.4, -0.2, 1.5));
    RotationSamples mag = sphere(450.0, Eigen::Vector3d(120.0, -80.0, 35.0));

    CalibrationResults compute() const { return compute_calibrations(high, low, gyro, mag); }
};

class ComputeCalibrations : public ::testing::Test
{
private:
    // baro_ODR at config index 3 is a row that no calibration key uses. The 30 keys get indices
    // 100 to 129 in allKeys() order.
    static QList<Parameter> registry()
    {
        QList<Parameter> params{calibrationParam(QStringLiteral("baro_ODR"), 3)};
        qint64 index = 100;
        for (const QString &key : allKeys())
            params.append(calibrationParam(key, index++));
        return params;
    }

    ScopedParams m_params{registry()};
};

} // namespace

TEST_F(ComputeCalibrations, EveryFitSucceeding)
{
    DiagnosticCapture printed;
    // Constructs fresh default samples, so nothing from an earlier test leaks in.
    const CalibrationResults out = Samples().compute();

    EXPECT_TRUE(out.high_g_calibration_compute_successful);
    EXPECT_TRUE(out.low_g_calibration_compute_successful);
    EXPECT_TRUE(out.mag_calibration_compute_successful);
    EXPECT_TRUE(out.messages.isEmpty());
    EXPECT_TRUE(printed.lines().isEmpty()) << printed.lines().join(u'\n').toStdString();

    ASSERT_EQ(keysOf(out.results), allKeys());
    // A tolerance of 1e-9 holds because the synthetic samples are exact.
    const auto near = [&](const char *key, double expected) {
        EXPECT_NEAR(out.results.value(QString::fromLatin1(key)), expected, 1e-9) << key;
    };
    near("high_g_accel_bias_1", 0.05);
    near("high_g_accel_bias_3", 0.2);
    // Skew indices 1, 4 and 6 carry the diagonal, 1/1.02, 1/0.97 and 1/1.1, while index 2 is
    // off-diagonal and expected to be zero.
    near("high_g_accel_skew_matrix_1", 1 / 1.02);
    near("high_g_accel_skew_matrix_2", 0.0);
    near("high_g_accel_skew_matrix_4", 1 / 0.97);
    near("high_g_accel_skew_matrix_6", 1 / 1.1);
    near("low_g_accel_bias_2", 0.02);
    near("low_g_accel_skew_matrix_1", 1 / 0.99);
    near("gyro_bias_1", 0.4);
    near("gyro_bias_2", -0.2);
    near("gyro_bias_3", 1.5);
    near("mag_bias_1", 120.0);
    near("mag_bias_2", -80.0);
    near("mag_bias_3", 35.0);
    near("mag_skew_matrix_1", 1.0);
    near("mag_skew_matrix_3", 0.0);
    near("mag_skew_matrix_6", 1.0);

    // The upload pairs each value with its registry row, in the same order, without conversion.
    ASSERT_EQ(out.upload.size(), 30);
    // i walks the results in step with the upload, so the upload's order must match the results'
    // order entry by entry.
    qsizetype i = 0;
    for (const auto &[param, value] : out.upload) {
        const auto &[key, result] = out.results.entries().at(i++);
        EXPECT_EQ(param, params_named(key).value(0));
        EXPECT_EQ(value, result);
    }
}

TEST_F(ComputeCalibrations, FailedFitsLeaveTheirKeysOutAndReportInOrder)
{
    struct Case
    {
        bool highFails;
        bool lowFails;
        bool magFails;
        qsizetype size;
        std::vector<std::string> messages;
    };
    // Each failed accelerometer or magnetometer fit removes 9 keys: one failure leaves 30 - 9 =
    // 21, two leave 12, and three leave 3, which are the gyroscope biases alone.
    const Case cases[] = {
        {false, false, false, 30, {}},
        {true, false, false, 21, {HIGH_FAILED}},
        {false, true, false, 21, {LOW_FAILED}},
        {true, true, false, 12, {HIGH_FAILED, LOW_FAILED}},
        {false, false, true, 21, {MAG_FAILED}},
        {true, true, true, 3, {HIGH_FAILED, LOW_FAILED, MAG_FAILED}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "high " << c.highFails << " low " << c.lowFails << " mag " << c.magFails);
        DiagnosticCapture printed;
        Samples s;
        // Identical readings in every orientation leave the accelerometer fit with a singular
        // matrix.
        if (c.highFails)
            s.high = constantSamples(Eigen::Vector3d(0.1, 0.2, 0.9));
        if (c.lowFails)
            s.low = constantSamples(Eigen::Vector3d(0.0, 0.0, 1.0));
        if (c.magFails)
            s.mag = RotationSamples::Zero(300, 3);
        const CalibrationResults out = s.compute();

        EXPECT_EQ(out.results.size(), c.size);
        EXPECT_EQ(out.upload.size(), c.size);
        EXPECT_EQ(texts(out.messages), c.messages);
        EXPECT_EQ(out.high_g_calibration_compute_successful, !c.highFails);
        EXPECT_EQ(out.low_g_calibration_compute_successful, !c.lowFails);
        EXPECT_EQ(out.mag_calibration_compute_successful, !c.magFails);
        EXPECT_EQ(out.results.contains(QStringLiteral("high_g_accel_skew_matrix_6")), !c.highFails);
        EXPECT_EQ(out.results.contains(QStringLiteral("low_g_accel_bias_1")), !c.lowFails);
        EXPECT_TRUE(out.results.contains(QStringLiteral("gyro_bias_3")));
        // The 200-G samples are printed, axis by axis, only when that fit fails.
        EXPECT_EQ(printed.lines().size(), c.highFails ? 18 : 0);

        // A failed sensor keeps what the device has: none of its keys is computed or uploaded, and
        // it says why.
        for (const QString &key : allKeys().mid(21)) {
            // The magnetometer keys are present and uploaded only when its fit succeeds, and each
            // key is looked up through its registry row.
            EXPECT_EQ(out.results.contains(key), !c.magFails) << key.toStdString();
            EXPECT_EQ(out.upload.contains(params_named(key).value(0)), !c.magFails) << key.toStdString();
        }
        // Sensor slots are ordered high-g, low-g, gyroscope, magnetometer. The gyroscope slot is
        // never made to fail here.
        const bool fails[] = {c.highFails, c.lowFails, false, c.magFails};
        for (int s = 0; s < CALIBRATED_SENSOR_COUNT; ++s) {
            EXPECT_EQ(out.sensors[size_t(s)].calibrated(), !fails[s]) << s;
            if (fails[s]) {
                EXPECT_TRUE(out.sensors[size_t(s)].reason.startsWith(QStringLiteral("The fit failed: "))) << s;
            }
        }
    }
}

// Shows that samples are printed first by axis and then by orientation, in the orientation order X
// up, Y up, X down, Y down, Z down, Z up.
TEST_F(ComputeCalibrations, FailedHighGFitPrintsItsSamplesAxisByAxis)
{
    Samples s;
    // Two rows per orientation. Row j is (o + 0.25j, -o, 9.5 + j), so orientation 1 prints "1.0,
    // 1.25" on the x-axis and "-1.0, -1.0" on the y-axis.
    s.high = empty_orientation_samples(2);
    for (int o = 0; o < ORIENTATION_COUNT; ++o)
        for (int j = 0; j < 2; ++j)
            s.high[size_t(o)].row(j) << o + 0.25 * j, -o, 9.5 + j;
    // A single NaN makes the Z up z-axis mean non-finite, so the fit fails. The value is printed
    // as "nan", giving 6 orientations times 3 axes, or 18 lines.
    s.high[ZUp](1, 2) = std::numeric_limits<double>::quiet_NaN();

    DiagnosticCapture printed;
    const CalibrationResults out = s.compute();
    const QStringList expected = {
        "200g accelerometer samples, x-axis, X up: 0.0, 0.25",
        "200g accelerometer samples, x-axis, Y up: 1.0, 1.25",
        "200g accelerometer samples, x-axis, X down: 2.0, 2.25",
        "200g accelerometer samples, x-axis, Y down: 3.0, 3.25",
        "200g accelerometer samples, x-axis, Z down: 4.0, 4.25",
        "200g accelerometer samples, x-axis, Z up: 5.0, 5.25",
        "200g accelerometer samples, y-axis, X up: 0.0, 0.0",
        "200g accelerometer samples, y-axis, Y up: -1.0, -1.0",
        "200g accelerometer samples, y-axis, X down: -2.0, -2.0",
        "200g accelerometer samples, y-axis, Y down: -3.0, -3.0",
        "200g accelerometer samples, y-axis, Z down: -4.0, -4.0",
        "200g accelerometer samples, y-axis, Z up: -5.0, -5.0",
        "200g accelerometer samples, z-axis, X up: 9.5, 10.5",
        "200g accelerometer samples, z-axis, Y up: 9.5, 10.5",
        "200g accelerometer samples, z-axis, X down: 9.5, 10.5",
        "200g accelerometer samples, z-axis, Y down: 9.5, 10.5",
        "200g accelerometer samples, z-axis, Z down: 9.5, 10.5",
        "200g accelerometer samples, z-axis, Z up: 9.5, nan",
    };
    EXPECT_EQ(printed.lines(), expected) << printed.lines().join(u'\n').toStdString();
    EXPECT_EQ(texts(out.messages),
              std::vector<std::string>{"Something went wrong with the 200g accelerometer calibration. This sensor "
                                       "will not be calibrated.Error: Linear least squares failed: a sample mean is "
                                       "not finite"});
}

TEST_F(ComputeCalibrations, KeysWithoutARegistryRowAreKeptButNotUploaded)
{
    // gyro_bias_2 and mag_skew_matrix_5 have no row; high_g_accel_bias_1 has two; mag_bias_1 is
    // a period in "us" shown in "Hz", whose value still goes out unconverted.
    PARAMS.removeIf([](const Parameter &p) {
        return p.internal_name() == u"gyro_bias_2" || p.internal_name() == u"mag_skew_matrix_5"
               || p.internal_name() == u"mag_bias_1";
    });
    const Parameter secondRow = calibrationParam(QStringLiteral("high_g_accel_bias_1"), 999);
    const Parameter converted = calibrationParam(QStringLiteral("mag_bias_1"), 500, QStringLiteral("us"),
                                                 QStringLiteral("Hz"));
    PARAMS.append(secondRow);
    PARAMS.append(converted);

    const CalibrationResults out = Samples().compute();
    EXPECT_EQ(keysOf(out.results), allKeys());
    EXPECT_EQ(out.upload.size(), 29);

    QStringList uploaded;
    for (const auto &[param, value] : out.upload)
        uploaded << param.internal_name();
    QStringList expected = allKeys();
    expected.removeAll(QStringLiteral("gyro_bias_2"));
    expected.removeAll(QStringLiteral("mag_skew_matrix_5"));
    // The extra high_g_accel_bias_1 row follows the first one, directly after it in the upload
    // order.
    expected.insert(1, QStringLiteral("high_g_accel_bias_1"));
    EXPECT_EQ(uploaded, expected);

    // The default -99 exposes a missing entry. Both rows must carry the computed value unchanged,
    // including the row with differing units.
    EXPECT_EQ(out.upload.value(secondRow, -99), out.results.value(QStringLiteral("high_g_accel_bias_1")));
    EXPECT_EQ(out.upload.value(converted, -99), out.results.value(QStringLiteral("mag_bias_1")));
}

TEST_F(ComputeCalibrations, NonFiniteSamples)
{
    // The wizard stores only finite samples; this is what the maths does with others.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Samples s;
    // Only one sample on the x-axis becomes NaN, so gyro_bias_1 turns NaN while gyro_bias_2 still
    // comes out as -0.2.
    s.gyro[YUp](4, 0) = nan;                  // a NaN gyroscope bias on that axis
    s.mag.row(10).setConstant(nan);           // magnetometer rows with NaN are dropped
    s.mag(11, 2) = nan;
    s.low[XDown](0, 1) = nan;                 // an accelerometer fit fails

    const CalibrationResults out = s.compute();
    EXPECT_TRUE(std::isnan(out.results.value(QStringLiteral("gyro_bias_1"))));
    EXPECT_NEAR(out.results.value(QStringLiteral("gyro_bias_2")), -0.2, 1e-12);
    EXPECT_TRUE(out.mag_calibration_compute_successful);
    // A tolerance of 1e-6 allows for the two dropped magnetometer rows.
    EXPECT_NEAR(out.results.value(QStringLiteral("mag_bias_1")), 120.0, 1e-6);
    EXPECT_FALSE(out.low_g_calibration_compute_successful);
    EXPECT_TRUE(out.high_g_calibration_compute_successful);
    // Only the low-g fit fails, so 30 - 9 = 21 keys remain.
    EXPECT_EQ(out.results.size(), 21);
}

TEST_F(ComputeCalibrations, ValuesTheDeviceCannotTakeFailTheirFit)
{
    // The calibration parameters travel as 32-bit floats: a fitted value that is not finite or
    // lies beyond the largest float would reach the device as infinity or garbage.
    const auto message = [](const char *sensorText, double value) {
        // Fills the sensor's failure text with the device-number text for the offending value, as
        // shortest_text prints it.
        return QString::fromLatin1(sensorText)
            .arg(QString::fromLatin1(NOT_A_DEVICE_NUMBER_TEXT).arg(shortest_text(value)))
            .toStdString();
    };
    const auto tinyAccelerometer = [](double reading) {
        return accelerometerSamples(reading * Eigen::Matrix3d::Identity(), Eigen::Vector3d::Zero(), 50, 0);
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A sphere centred near 5e38 has a fitted centre beyond the largest float, about 3.4e38,
    // though the centre is finite as a double.
    const RotationSamples farMag = sphere(1e36, Eigen::Vector3d(5e38, 0, 0));
    const double farCentre = ellipsoidal_calibration(farMag).centre.x(); // about 5e38
    struct Case
    {
        const char *what;
        std::function<void(Samples &)> change;
        bool high, low, mag;
        std::vector<std::string> messages;
    };
    // 1/1.4e-45 is about 7.1e44, above float max. 1/1e-320 overflows a double to infinity. 1/1e-38
    // gives 1e38, which fits in a float, so every fit in that case succeeds and no message is
    // given.
    const Case cases[] = {
        {"200-G readings of ±1.4e-45 give a matrix of 7.1e44",
         [&](Samples &s) { s.high = tinyAccelerometer(1.4e-45); }, false, true, true,
         {message(HIGH_G_FAILURE_TEXT, 1.0 / 1.4e-45)}},
        {"16-G readings of ±1e-320 give an infinite matrix", [&](Samples &s) { s.low = tinyAccelerometer(1e-320); },
         true, false, true, {message(LOW_G_FAILURE_TEXT, inf)}},
        {"16-G readings of ±1e-38 give 1e38, which a float holds",
         [&](Samples &s) { s.low = tinyAccelerometer(1e-38); }, true, true, true, {}},
        {"a magnetometer centre beyond the largest float",
         [&](Samples &s) { s.mag = farMag; }, true, true, false, {message(MAG_FAILURE_TEXT, farCentre)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Samples s;
        c.change(s);
        DiagnosticCapture printed;
        const CalibrationResults out = s.compute();
        EXPECT_EQ(out.high_g_calibration_compute_successful, c.high);
        EXPECT_EQ(out.low_g_calibration_compute_successful, c.low);
        EXPECT_EQ(out.mag_calibration_compute_successful, c.mag);
        EXPECT_EQ(texts(out.messages), c.messages);
        // Each failed sensor drops its 9 keys from the 30.
        EXPECT_EQ(out.results.size(), 30 - (c.high ? 0 : 9) - (c.low ? 0 : 9) - (c.mag ? 0 : 9));
        // Whatever is uploaded a float holds.
        for (const auto &[param, value] : out.upload) {
            // Checks that the guard removes every value a float cannot hold from the upload,
            // whichever sensor failed.
            EXPECT_LE(std::abs(value), double(std::numeric_limits<float>::max()))
                << param.internal_name().toStdString();
        }
        if (!c.mag) {
            EXPECT_FALSE(out.results.contains(QStringLiteral("mag_bias_1")));
        }
    }
}

// Empty gyroscope blocks must be reported as a failure with "No samples" rather than giving a NaN
// mean.
TEST_F(ComputeCalibrations, GyroscopeWithoutSamplesIsAFailureNotNaN)
{
    Samples s;
    for (Eigen::MatrixX3d &block : s.gyro)
        block.resize(0, 3);
    const CalibrationResults out = s.compute();
    EXPECT_EQ(texts(out.messages),
              std::vector<std::string>{"Something went wrong with the gyroscope calibration. This sensor will not be "
                                       "calibrated.Error: No samples"});
    EXPECT_FALSE(out.results.contains(QStringLiteral("gyro_bias_1")));
    // Only the 3 gyroscope keys go missing, leaving 27. The other sensors' flags stay true, which
    // shows that a gyroscope failure does not affect them.
    EXPECT_EQ(out.results.size(), 27);
    EXPECT_EQ(out.upload.size(), 27);
    EXPECT_TRUE(out.high_g_calibration_compute_successful && out.low_g_calibration_compute_successful
                && out.mag_calibration_compute_successful);
}
