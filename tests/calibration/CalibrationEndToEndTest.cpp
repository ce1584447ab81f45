// The whole calibration against the simulated device: a device with known sensor errors is turned
// through the six orientations and then rotated while the wizard samples; what the wizard writes to
// the device must take those errors out.
//
// With ZEPHLIN_SCREENSHOT_DIR set, pictures of pages 1, 7, 8 and 9 are saved there.
#include "calibration/ui/CalibrationDialog.h"

#include "support/MessageBoxCapture.h"
#include "support/ScopedParams.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"

#include "calibration/CalibrationMath.h"
#include "common/Diagnostics.h"
#include "link/MessageCatalogue.h"
#include "link/MessageRecord.h"
#include "link/ParameterRegistry.h"
#include "link/SerialParser.h"

#include <QDir>
#include <QHash>
#include <QJsonObject>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

// The simulated device's errors; the accelerometer matrices are symmetric (the device keeps only
// the upper triangle of its corrections), the soft iron's cross terms of both signs.
struct Truth
{
    Vector3d lowGain{1.02, 0.97, 1.01}, lowMis{0.01, -0.005, 0.008}, lowOffset{0.03, -0.02, 0.05};
    Vector3d highGain{1.05, 0.95, 1.03}, highMis{-0.012, 0.006, 0.01}, highOffset{0.4, -0.3, 0.25};
    Vector3d gyroOffset{0.8, -0.6, 0.4};
    Vector3d hardIron{120, -80, 45};
    std::array<double, 6> softIron{1.1, 0.04, -0.02, 0.92, 0.03, 1.0};

    static QString csv(const Vector3d &v) { return QStringLiteral("%1,%2,%3").arg(v.x()).arg(v.y()).arg(v.z()); }
    static Matrix3d accel(const Vector3d &gain, const Vector3d &mis)
    {
        Matrix3d m;
        m << gain.x(), mis.x(), mis.y(), mis.x(), gain.y(), mis.z(), mis.y(), mis.z(), gain.z();
        return m;
    }

    QStringList args() const
    {
        QStringList soft;
        for (double v : softIron)
            soft << QString::number(v);
        return {QStringLiteral("--rate"), QStringLiteral("200"),
                QStringLiteral("--low-g-gain"), csv(lowGain), QStringLiteral("--low-g-misalignment"), csv(lowMis),
                QStringLiteral("--low-g-offset"), csv(lowOffset),
                QStringLiteral("--high-g-gain"), csv(highGain), QStringLiteral("--high-g-misalignment"), csv(highMis),
                QStringLiteral("--high-g-offset"), csv(highOffset),
                QStringLiteral("--gyro-offset"), csv(gyroOffset),
                QStringLiteral("--mag-hard-iron"), csv(hardIron), QStringLiteral("--mag-soft-iron"), soft.join(QLatin1Char(','))};
    }

    // What a perfect calibration writes, by internal name.
    QHash<QString, double> expected() const
    {
        QHash<QString, double> e;
        const auto put = [&](const QString &prefix, const Vector3d &bias, const Matrix3d *matrix) {
            for (int i = 0; i < 3; ++i)
                e.insert(bias_key(prefix, i + 1), bias(i));
            if (!matrix)
                return;
            const auto six = six_entry_form(*matrix);
            for (int i = 0; i < 6; ++i)
                e.insert(skew_matrix_key(prefix, i + 1), six[size_t(i)]);
        };
        const Matrix3d lowCorrection = accel(lowGain, lowMis).inverse();
        const Matrix3d highCorrection = accel(highGain, highMis).inverse();
        // The fit's soft-iron matrix: the inverse of the soft iron, scaled so that the squares of
        // its eigenvalues add up to 3.
        const Matrix3d inverse = matrix_from_six_entries(softIron).inverse();
        const Matrix3d magCorrection = inverse * std::sqrt(3.0 / (inverse * inverse).trace());
        put(QStringLiteral("high_g_accel"), highOffset, &highCorrection);
        put(QStringLiteral("low_g_accel"), lowOffset, &lowCorrection);
        put(QStringLiteral("gyro"), gyroOffset, nullptr);
        put(QStringLiteral("mag"), hardIron, &magCorrection);
        return e;
    }
};

// Allowed error of each written value: a few times what the sensor noise leaves after averaging.
double tolerance(const QString &name)
{
    if (name.startsWith(QLatin1String("high_g")))
        return 0.02; // 0.04 G noise, 50 samples per orientation
    if (name.startsWith(QLatin1String("low_g")))
        return 0.003;
    if (name.startsWith(QLatin1String("gyro")))
        return 0.01;
    if (name.startsWith(QLatin1String("mag_bias")))
        return 2.0; // mG, against a 450 mG field with 1.5 mG noise
    return 0.01;    // the soft-iron matrix
}

void screenshot(QWidget &widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZEPHLIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget.grab().save(QDir(dir).filePath(name));
}

TEST(CalibrationEndToEnd, TheWizardWritesACalibrationThatRemovesTheSimulatedSensorErrors)
{
    const ScopedParams shipped;
    MessageBoxCapture boxes;
    DiagnosticCapture lines;

    const Truth truth;
    SimProcess sim(truth.args());
    ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
    SerialParser link;
    link.connectUSB(sim.port());
    ASSERT_TRUE(link.is_connected()) << link.port_error_text().toStdString();

    CalibrationDialog dialog(link);
    dialog.set_message_box_handler(boxes.handler());
    dialog.show();

    MessageRecord raw, calibrated;
    bool grabbed7 = false, grabbed8 = false;
    QObject::connect(&link, &SerialParser::new_serial_packet_signal, &dialog, [&](const MessageRecord &r) {
        if (r.is(CLASS_MESSAGE, SENSOR_UNCALIBRATED) && r.contains("low_g_x"))
            raw = r;
        if (r.is(CLASS_MESSAGE, SENSOR_STREAM) && r.contains("low_g_x"))
            calibrated = r;
        if (!grabbed7 && dialog.current_page == 7 && dialog.current_sample_index >= 150) {
            grabbed7 = true;
            screenshot(dialog, QStringLiteral("calibration_page7.png"));
        }
    });
    QObject::connect(&link, &SerialParser::percent_buffer_acknowledged_signal, &dialog, [&](int percent) {
        if (!grabbed8 && dialog.current_page == 8 && percent >= 40) {
            grabbed8 = true;
            screenshot(dialog, QStringLiteral("calibration_page8.png"));
        }
    });
    QObject::connect(&dialog, &CalibrationDialog::apply, &dialog,
                     [&] { screenshot(dialog, QStringLiteral("calibration_page8_busy.png")); });
    const auto lowG = [](const MessageRecord &r) {
        return Vector3d(r.number("low_g_x"), r.number("low_g_y"), r.number("low_g_z"));
    };

    ASSERT_TRUE(waitUntil([&] { return raw.size() > 0; })) << "no uncalibrated messages";
    screenshot(dialog, QStringLiteral("calibration_page1.png"));

    for (int page = 1; page <= 6; ++page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(sim.control(QStringLiteral("pose %1").arg(page)));
        // Sample only once the messages in flight show the new orientation.
        const auto &row = IDEAL_ORIENTATIONS[size_t(page - 1)];
        const Vector3d up(row[0], row[1], row[2]);
        ASSERT_TRUE(waitUntil([&] { return (lowG(raw) - up).norm() < 0.2; }));
        dialog.sampleButton->click();
        ASSERT_TRUE(waitUntil([&] { return dialog.current_page == page + 1; }, 20000));
    }

    ASSERT_TRUE(sim.control(QStringLiteral("rotate 8")));
    dialog.sampleButton->click();
    ASSERT_TRUE(waitUntil([&] { return dialog.current_page >= 8; }, 20000));
    EXPECT_TRUE(boxes.shown().empty()) << std::get<0>(boxes.shown().front()).toStdString();
    ASSERT_TRUE(waitUntil([&] { return dialog.current_page == 9; }, 60000))
        << dialog.text->text().toStdString();
    screenshot(dialog, QStringLiteral("calibration_page9.png"));
    EXPECT_FALSE(dialog.exportButton->isHidden());
    EXPECT_TRUE(dialog.high_g_calibration_compute_successful);
    EXPECT_TRUE(dialog.low_g_calibration_compute_successful);
    EXPECT_TRUE(dialog.mag_calibration_compute_successful);

    // What reached the device: the last SET_CONFIG of each calibration parameter.
    QHash<QString, double> written;
    for (const QJsonObject &frame : sim.wireLog()) {
        if (frame.value(QStringLiteral("name")).toString() != QLatin1String("SET_CONFIG"))
            continue;
        const Parameter *p = first_param_with_config_index(frame.value(QStringLiteral("config_index")).toInteger());
        ASSERT_NE(p, nullptr);
        written.insert(p->internal_name(), frame.value(QStringLiteral("value")).toDouble());
    }
    const QHash<QString, double> expected = truth.expected();
    EXPECT_EQ(written.size(), 30);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(written.contains(it.key()));
        EXPECT_NEAR(written.value(it.key()), it.value(), tolerance(it.key()));
    }

    // The device now corrects its stream: resting X up, the 16-G accelerometer reads (1, 0, 0).
    ASSERT_TRUE(sim.control(QStringLiteral("pose 1")));
    ASSERT_TRUE(waitUntil([&] { return (lowG(raw) - Vector3d(1, 0, 0)).norm() < 0.2; }));
    ASSERT_TRUE(waitUntil([&] { return calibrated.size() > 0 && (lowG(calibrated) - Vector3d(1, 0, 0)).norm() < 0.01; }))
        << "calibrated " << lowG(calibrated).transpose() << ", raw " << lowG(raw).transpose();
}

// The simulator's sensor errors are checked before it starts: a malformed value is named and
// nothing runs.
TEST(CalibrationEndToEnd, TheSimulatorRefusesMalformedSensorErrors)
{
    struct Case
    {
        QStringList args;
        const char *message;
    };
    const Case cases[] = {
        {{QStringLiteral("--mag-soft-iron"), QStringLiteral("1,0,0,1,0")},
         "--mag-soft-iron: \"1,0,0,1,0\" is not six comma-separated numbers XX,XY,XZ,YY,YZ,ZZ"},
        {{QStringLiteral("--low-g-gain"), QStringLiteral("1,x,1")},
         "--low-g-gain: \"1,x,1\" is not three comma-separated numbers X,Y,Z"},
        {{QStringLiteral("--high-g-offset=0.1,0.2")},
         "--high-g-offset: \"0.1,0.2\" is not three comma-separated numbers X,Y,Z"},
        {{QStringLiteral("--sensor-noise"), QStringLiteral("-1")},
         "--sensor-noise: \"-1\" is not a noise factor of 0 or more"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess sim;
        sim.start(SimProcess::program(), c.args);
        ASSERT_TRUE(sim.waitForFinished(10000));
        EXPECT_EQ(sim.exitCode(), 2);
        EXPECT_TRUE(sim.readAllStandardOutput().isEmpty()); // no device path: nothing started
        EXPECT_EQ(QString::fromUtf8(sim.readAllStandardError()).trimmed(),
                  QStringLiteral("zephlin-sim: %1 (see --help)").arg(QLatin1String(c.message)));
    }
}

} // namespace
