// The whole calibration against the simulated device: a device with known sensor errors is turned
// through the six orientations and then rotated while the wizard samples; what the wizard writes to
// the device must take those errors out. Sessions that go wrong are refused with their reason and
// write nothing of the refused sensor; an upload that stops leaves a backup that Restore Calibration
// writes back.
//
// With ZEPHLIN_SCREENSHOT_DIR set, pictures of the pages are saved there.
#include "calibration/ui/CalibrationDialog.h"

#include "support/MessageBoxCapture.h"
#include "support/ScopedParams.h"
#include "support/Screenshots.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"

#include "calibration/CalibrationBackup.h"
#include "calibration/CalibrationMath.h"
#include "calibration/ui/CalibrationWriter.h"
#include "link/ParameterDump.h"
#include "link/ParameterTransfer.h"
#include "common/Diagnostics.h"
#include "common/ResourcePath.h"
#include "link/MessageCatalogue.h"
#include "link/MessageRecord.h"
#include "link/ParameterRegistry.h"
#include "link/SerialParser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <cstdio>
#include <random>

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
        return 0.02; // 0.04 G noise in each orientation's mean
    if (name.startsWith(QLatin1String("low_g")))
        return 0.003;
    if (name.startsWith(QLatin1String("gyro")))
        return 0.01;
    if (name.startsWith(QLatin1String("mag_bias")))
        return 2.0; // mG, against a 450 mG field with 1.5 mG noise
    return 0.01;    // the soft-iron matrix
}


// What reached the device: the last SET_CONFIG of each parameter, by internal name.
QHash<QString, double> writtenValues(const SimProcess &sim)
{
    QHash<QString, double> written;
    for (const QJsonObject &frame : sim.wireLog()) {
        if (frame.value(QStringLiteral("name")).toString() != QLatin1String("SET_CONFIG"))
            continue;
        const Parameter *p = first_param_with_config_index(frame.value(QStringLiteral("config_index")).toInteger());
        if (p)
            written.insert(p->internal_name(), frame.value(QStringLiteral("value")).toDouble());
    }
    return written;
}

Matrix3d writtenMatrix(const QHash<QString, double> &w, const QString &prefix)
{
    std::array<double, 6> e{};
    for (int i = 0; i < 6; ++i)
        e[size_t(i)] = w.value(skew_matrix_key(prefix, i + 1));
    return matrix_from_six_entries(e);
}

Vector3d writtenBias(const QHash<QString, double> &w, const QString &prefix)
{
    return {w.value(bias_key(prefix, 1)), w.value(bias_key(prefix, 2)), w.value(bias_key(prefix, 3))};
}

// How well a written calibration corrects the device over many orientations, without noise.
struct Figures
{
    double magStrengthSpreadPercent = 0; // (largest − smallest) / mean calibrated field strength
    double magDirectionDegrees = 0;      // largest angle between the calibrated and the true field
    double highGResidual = 0;            // G, largest |calibrated − true| acceleration
    double lowGResidual = 0;
    double gyroBiasError = 0;            // deg/s, largest axis
};

Figures measure(const Truth &truth, const QHash<QString, double> &w)
{
    Figures f;
    std::mt19937 random(11);
    std::normal_distribution<double> normal;
    const Vector3d earth(200.0, -50.0, 400.0); // the simulator's field, mG
    const Matrix3d soft = matrix_from_six_entries(truth.softIron);
    const Matrix3d magS = writtenMatrix(w, QStringLiteral("mag"));
    const Vector3d magB = writtenBias(w, QStringLiteral("mag"));
    const Matrix3d lowA = Truth::accel(truth.lowGain, truth.lowMis), highA = Truth::accel(truth.highGain, truth.highMis);
    const Matrix3d lowC = writtenMatrix(w, QStringLiteral("low_g_accel")), highC = writtenMatrix(w, QStringLiteral("high_g_accel"));
    const Vector3d lowB = writtenBias(w, QStringLiteral("low_g_accel")), highB = writtenBias(w, QStringLiteral("high_g_accel"));
    double smallest = INFINITY, largest = 0, sum = 0;
    constexpr int N = 2000;
    for (int i = 0; i < N; ++i) {
        const Eigen::Quaterniond q(normal(random), normal(random), normal(random), normal(random));
        const Matrix3d r = q.normalized().toRotationMatrix();
        const Vector3d field = r * earth;
        const Vector3d calibrated = magS * (soft * field + truth.hardIron - magB);
        smallest = std::min(smallest, calibrated.norm());
        largest = std::max(largest, calibrated.norm());
        sum += calibrated.norm();
        const double cosine = std::clamp(calibrated.normalized().dot(field.normalized()), -1.0, 1.0);
        f.magDirectionDegrees = std::max(f.magDirectionDegrees, std::acos(cosine) * 180.0 / M_PI);
        const Vector3d g = r * Vector3d::UnitZ();
        f.lowGResidual = std::max(f.lowGResidual, (lowC * (lowA * g + truth.lowOffset - lowB) - g).norm());
        f.highGResidual = std::max(f.highGResidual, (highC * (highA * g + truth.highOffset - highB) - g).norm());
    }
    f.magStrengthSpreadPercent = 100.0 * (largest - smallest) / (sum / N);
    f.gyroBiasError = (writtenBias(w, QStringLiteral("gyro")) - truth.gyroOffset).cwiseAbs().maxCoeff();
    return f;
}

// A wizard on a link to a simulated device, with the steps of a session.
struct Session
{
    explicit Session(SimProcess &simulator)
        : sim(simulator)
    {
        link.connectUSB(sim.port());
        dialog.set_message_box_handler(boxes.handler());
        dialog.set_backup_folder(backups.path());
        QObject::connect(&link, &SerialParser::new_serial_packet_signal, &dialog, [this](const MessageRecord &r) {
            if (r.is(CLASS_MESSAGE, SENSOR_UNCALIBRATED) && r.contains("low_g_x"))
                raw = r;
            if (r.is(CLASS_MESSAGE, SENSOR_STREAM) && r.contains("low_g_x"))
                calibrated = r;
        });
        dialog.show();
    }

    static Vector3d lowG(const MessageRecord &r)
    {
        return {r.number("low_g_x"), r.number("low_g_y"), r.number("low_g_z")};
    }

    // Rests the simulated device in `pose` (1 to 6) and waits until the stream shows it.
    bool rest(int pose)
    {
        if (!sim.control(QStringLiteral("pose %1").arg(pose)))
            return false;
        const auto &row = IDEAL_ORIENTATIONS[size_t(pose - 1)];
        const Vector3d up(row[0], row[1], row[2]);
        return waitUntil([&] { return raw.size() > 0 && (lowG(raw) - up).norm() < 0.2; });
    }

    // Presses Sample and waits until the page is sampled: the page changed or was refused.
    void sample()
    {
        const int page = dialog.current_page;
        dialog.sampleButton->click();
        ASSERT_TRUE(waitUntil([&] {
            return dialog.current_page != page || dialog.phase() == CalibrationDialog::Phase::Waiting;
        }, 60000));
    }

    // The six static pages, well done.
    void staticPages()
    {
        for (int page = dialog.current_page; page <= 6; ++page) {
            SCOPED_TRACE(page);
            ASSERT_TRUE(rest(page));
            sample();
            ASSERT_EQ(dialog.current_page, page + 1) << dialog.notice->text().toStdString();
        }
    }

    // Page 7 with the control commands given, then on until page 9 or a stop on page 8.
    void rotation(const QStringList &controls)
    {
        for (const QString &c : controls)
            ASSERT_TRUE(sim.control(c));
        sample();
        ASSERT_GE(dialog.current_page, 8);
        ASSERT_TRUE(waitUntil([&] {
            return dialog.current_page == 9 || dialog.phase() == CalibrationDialog::Phase::UploadFailed;
        }, 60000)) << dialog.text->text().toStdString();
    }

    // A whole session well done, whose upload meets `stop` once the device has confirmed `writes`
    // values; returns when the rotation step is sampled.
    void uploadStoppingAfter(int writes, const std::function<void()> &stop)
    {
        staticPages();
        ASSERT_TRUE(sim.control(QStringLiteral("rotate 8")));
        QObject::connect(&link, &SerialParser::command_acknowledged_signal, &dialog, [this, writes, stop](const Command &c) {
            if (c.action == CommandAction::SET && ++confirmedWrites == writes)
                stop();
        });
        sample();
    }

    SimProcess &sim;
    int confirmedWrites = 0;
    SerialParser link;
    MessageBoxCapture boxes;
    QTemporaryDir backups;
    CalibrationDialog dialog{link};
    MessageRecord raw, calibrated;
};

TEST(CalibrationEndToEnd, TheWizardWritesACalibrationThatRemovesTheSimulatedSensorErrors)
{
    const ScopedParams shipped;
    DiagnosticCapture lines;

    const Truth truth;
    SimProcess sim(truth.args());
    ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
    Session session(sim);
    CalibrationDialog &dialog = session.dialog;
    ASSERT_TRUE(session.link.is_connected()) << session.link.port_error_text().toStdString();

    bool grabbed7 = false, grabbed8 = false;
    QObject::connect(&session.link, &SerialParser::new_serial_packet_signal, &dialog, [&](const MessageRecord &) {
        if (!grabbed7 && dialog.current_page == 7 && dialog.current_sample_index >= 150) {
            grabbed7 = true;
            save_screenshot(dialog, QStringLiteral("calibration_page7.png"));
        }
        if (!grabbed8 && dialog.phase() == CalibrationDialog::Phase::Uploading && dialog.progressBar->value() >= 40) {
            grabbed8 = true;
            save_screenshot(dialog, QStringLiteral("calibration_page8.png"));
        }
    });
    ASSERT_TRUE(waitUntil([&] { return session.raw.size() > 0; })) << "no uncalibrated messages";
    save_screenshot(dialog, QStringLiteral("calibration_page1.png"));

    session.staticPages();
    session.rotation({QStringLiteral("rotate 8")});
    ASSERT_EQ(dialog.current_page, 9) << dialog.text->text().toStdString();
    save_screenshot(dialog, QStringLiteral("calibration_page9.png"));
    EXPECT_TRUE(session.boxes.shown().empty()) << std::get<0>(session.boxes.shown().front()).toStdString();
    EXPECT_FALSE(dialog.exportButton->isHidden());
    for (const SensorOutcome &outcome : dialog.sensor_outcomes)
        EXPECT_TRUE(outcome.calibrated()) << outcome.reason.toStdString();

    // The device's calibration before was saved first: the values it held, read from the wire.
    const ParameterDumpReading backup = read_parameter_dump(dialog.backup_path());
    ASSERT_TRUE(backup.dump) << backup.error.toStdString();
    EXPECT_EQ(backup.dump->values.size(), 30);
    EXPECT_EQ(backup.dump->device.model, QStringLiteral("Zephlin Rev-2"));
    EXPECT_EQ(backup.dump->device.firmware, QStringLiteral("v1.5.2 / 24C05"));

    const QHash<QString, double> written = writtenValues(sim);
    const QHash<QString, double> expected = truth.expected();
    EXPECT_EQ(written.size(), 30);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(written.contains(it.key()));
        EXPECT_NEAR(written.value(it.key()), it.value(), tolerance(it.key()));
    }

    // Measured over 2,000 orientations with the values the device received.
    const Figures f = measure(truth, written);
    std::printf("Measured: magnetometer field-strength spread %.3f %%, direction %.3f deg; 200-G residual %.4f G, "
                "16-G residual %.4f G; gyroscope bias error %.4f deg/s\n",
                f.magStrengthSpreadPercent, f.magDirectionDegrees, f.highGResidual, f.lowGResidual, f.gyroBiasError);
    EXPECT_LE(f.magStrengthSpreadPercent, 1.5);
    EXPECT_LE(f.magDirectionDegrees, 0.5);
    EXPECT_LE(f.lowGResidual, 0.01);
    EXPECT_LE(f.highGResidual, 0.01);
    EXPECT_LE(f.gyroBiasError, 0.005);

    // The device now corrects its stream: resting X up, the 16-G accelerometer reads (1, 0, 0).
    ASSERT_TRUE(session.rest(1));
    ASSERT_TRUE(waitUntil([&] {
        return session.calibrated.size() > 0 && (Session::lowG(session.calibrated) - Vector3d(1, 0, 0)).norm() < 0.01;
    })) << "calibrated " << Session::lowG(session.calibrated).transpose();
}

// Each way a session goes wrong: a static page is refused on the spot with its reason and the page
// stays; a rotation step that does not calibrate the magnetometer leaves it as it was (nothing of
// it on the wire) while the other sensors are written. A magnetometer that does not work is told
// after the first 300 samples of the rotation.
TEST(CalibrationEndToEnd, BadSessionsAreRefusedWithTheirReasonAndWriteNothingOfTheRefusedSensor)
{
    const ScopedParams shipped;
    DiagnosticCapture lines;
    struct Case
    {
        const char *what;
        QStringList rotation;
        const char *reason;
        const char *shot;
        QStringList magnetometerFault; // of the simulator, at a faster rate
    };
    const Case cases[] = {
        {"no rotation", {}, "Field strength: ", "calibration_page9_kept.png", {}},
        {"one plane", {QStringLiteral("rotate-plane z 8")}, "Sphere coverage: ", nullptr, {}},
        {"a magnet comes near", {QStringLiteral("rotate 8"), QStringLiteral("magnet after 0.6")},
         "Field strength deviation: ", nullptr, {}},
        {"a magnetometer that reads no field", {QStringLiteral("rotate 8")}, "The magnetometer reads no field: ",
         nullptr, {QStringLiteral("--rate"), QStringLiteral("1000"), QStringLiteral("--mag-fault"), QStringLiteral("no-field")}},
        {"a stuck magnetometer", {QStringLiteral("rotate 8")},
         "The magnetometer's reading does not change while the device turns.", nullptr,
         {QStringLiteral("--rate"), QStringLiteral("1000"), QStringLiteral("--mag-fault"), QStringLiteral("stuck")}},
    };
    bool first = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimProcess sim(Truth().args() + c.magnetometerFault);
        ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
        Session session(sim);
        CalibrationDialog &dialog = session.dialog;
        if (first) {
            // A static page sampled in the wrong orientation stays.
            ASSERT_TRUE(session.rest(6));
            session.sample();
            EXPECT_EQ(dialog.current_page, 1);
            EXPECT_TRUE(dialog.notice->text().contains(QStringLiteral("The device lies Z up; this step needs X up.")))
                << dialog.notice->text().toStdString();
            save_screenshot(dialog, QStringLiteral("calibration_refused_pose.png"));
            first = false;
        }
        session.staticPages();
        session.rotation(c.rotation);
        ASSERT_EQ(dialog.current_page, 9) << dialog.text->text().toStdString();
        if (c.shot) {
            save_screenshot(dialog, QString::fromLatin1(c.shot));
            // The report of this session, for looking at its quality page.
            const QString dir = screenshot_folder();
            if (!dir.isEmpty()) {
                dialog.set_report_file_chooser([&](QWidget *, const QString &, const QString &, const QString &) {
                    return QDir(dir).filePath(QStringLiteral("calibration_report_kept.pdf"));
                });
                dialog.exportButton->click();
                EXPECT_TRUE(session.boxes.shown().empty());
            }
        }
        const SensorOutcome &mag = dialog.sensor_outcomes[size_t(CalibratedSensor::Mag)];
        EXPECT_FALSE(mag.calibrated());
        EXPECT_TRUE(mag.reason.contains(QString::fromLatin1(c.reason))) << mag.reason.toStdString();
        EXPECT_TRUE(dialog.text->text().contains(QStringLiteral("<b>Magnetometer</b>: kept its previous calibration: ")));
        if (!c.magnetometerFault.isEmpty()) {
            EXPECT_EQ(dialog.samples_mag_dynamic.rows(), 300); // not 3,000
            save_screenshot(dialog, QStringLiteral("calibration_page9_%1.png").arg(c.magnetometerFault.last()));
        }

        const QHash<QString, double> written = writtenValues(sim);
        EXPECT_EQ(written.size(), 21);
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            EXPECT_FALSE(it.key().startsWith(QLatin1String("mag_"))) << it.key().toStdString();
    }
}

// A wizard against a simulated device with the known errors.
class CalibrationSession : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString(); }

    const ScopedParams shipped;
    DiagnosticCapture lines;
    SimProcess sim{Truth().args()};
    Session session{sim};
};

// The device moves while a static page samples: the page is refused and stays.
TEST_F(CalibrationSession, AStaticPageSampledWhileTheDeviceMovesIsRefused)
{
    ASSERT_TRUE(session.rest(1));
    ASSERT_TRUE(sim.control(QStringLiteral("move on")));
    session.sample();
    EXPECT_EQ(session.dialog.current_page, 1);
    EXPECT_TRUE(session.dialog.notice->text().contains(
        QStringLiteral("The device moved while sampling; sample this orientation again.")))
        << session.dialog.notice->text().toStdString();
    save_screenshot(session.dialog, QStringLiteral("calibration_refused_moved.png"));
    ASSERT_TRUE(sim.control(QStringLiteral("move off")));
    session.sample();
    EXPECT_EQ(session.dialog.current_page, 2);
    EXPECT_TRUE(writtenValues(sim).isEmpty());
}

// The device is unplugged during the upload: page 8 says so with the count of confirmed values and
// the backup file, which exists.
TEST_F(CalibrationSession, UnpluggedDuringTheUploadThePageSaysSoAndNamesTheBackup)
{
    CalibrationDialog &dialog = session.dialog;
    QElapsedTimer sinceUnplug;
    session.uploadStoppingAfter(7, [&] {
        sim.kill();
        sinceUnplug.start();
    });
    ASSERT_TRUE(waitUntil([&] { return dialog.phase() == CalibrationDialog::Phase::UploadFailed; }, 60000))
        << dialog.text->text().toStdString();
    std::printf("Unplugged during the upload: page 8 said so after %lld ms\n", qint64(sinceUnplug.elapsed()));
    save_screenshot(dialog, QStringLiteral("calibration_upload_failed.png"));
    EXPECT_EQ(dialog.current_page, 8);
    EXPECT_TRUE(dialog.text->text().contains(QStringLiteral("Upload failed: The link closed after the device confirmed 7 of 30 values.")))
        << dialog.text->text().toStdString();
    EXPECT_TRUE(dialog.text->text().contains(QStringLiteral("The device confirmed 7 of 30 new calibration values")));
    EXPECT_TRUE(dialog.text->text().contains(QDir::toNativeSeparators(dialog.backup_path()).toHtmlEscaped()));
    EXPECT_TRUE(QFileInfo::exists(dialog.backup_path()));
}

// The device is unplugged while a page samples (a static page, the rotation): the wizard stops and
// says so, and it stays stopped when the device comes back and streams again; nothing is queued or
// written, and the user closes it.
TEST(CalibrationEndToEnd, UnpluggedWhileAPageSamplesTheWizardStopsAndWritesNothing)
{
    const ScopedParams shipped;
    DiagnosticCapture lines;
    const auto writes = [](const SimProcess &sim) {
        int n = 0;
        for (const QJsonObject &frame : sim.wireLog()) {
            const QString name = frame.value(QStringLiteral("name")).toString();
            n += name == QLatin1String("SET_CONFIG") || name == QLatin1String("GET_CONFIG");
        }
        return n;
    };
    for (const int page : {2, 7}) {
        SCOPED_TRACE(page);
        SimProcess sim(Truth().args());
        ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
        Session session(sim);
        CalibrationDialog &dialog = session.dialog;
        QFile qss(resource_path(QStringLiteral("stylesheet.qss")));
        ASSERT_TRUE(qss.open(QIODevice::ReadOnly));
        dialog.setStyleSheet(QString::fromUtf8(qss.readAll()));
        if (page == 2) {
            ASSERT_TRUE(session.rest(1));
            session.sample();
            ASSERT_TRUE(session.rest(2));
        } else {
            session.staticPages();
            ASSERT_TRUE(sim.control(QStringLiteral("rotate 8")));
        }
        ASSERT_EQ(dialog.current_page, page);
        dialog.sampleButton->click();
        ASSERT_TRUE(waitUntil([&] { return dialog.current_sample_index >= 100; }));

        sim.kill();
        ASSERT_TRUE(waitUntil([&] { return dialog.phase() == CalibrationDialog::Phase::LinkClosed; }))
            << dialog.text->text().toStdString();
        save_screenshot(dialog, QStringLiteral("calibration_unplugged_page%1.png").arg(page));
        EXPECT_EQ(dialog.current_page, page);
        EXPECT_EQ(dialog.text->text(), CalibrationDialog::page_text(page));
        EXPECT_TRUE(dialog.notice->text().startsWith(QStringLiteral("The device was disconnected, so the calibration "
                                                                    "stopped: nothing was written to the device")))
            << dialog.notice->text().toStdString();
        EXPECT_TRUE(dialog.sampleButton->isHidden());
        EXPECT_FALSE(dialog.closeButton->isHidden());
        EXPECT_EQ(writes(sim), 0);

        // Plugged in again: the device streams, the wizard takes none of it.
        SimProcess again(Truth().args());
        ASSERT_TRUE(again.ok()) << again.errorText().toStdString();
        ASSERT_TRUE(again.control(page == 7 ? QStringLiteral("rotate 8") : QStringLiteral("pose 2")));
        int streamed = 0;
        QObject::connect(&session.link, &SerialParser::new_serial_packet_signal, &dialog, [&](const MessageRecord &r) {
            streamed += r.is(CLASS_MESSAGE, SENSOR_UNCALIBRATED);
        });
        session.link.connectUSB(again.port());
        ASSERT_TRUE(session.link.is_connected());
        const int taken = dialog.current_sample_index;
        ASSERT_TRUE(waitUntil([&] { return streamed >= 400; })); // more than the page needs
        EXPECT_EQ(dialog.current_page, page);
        EXPECT_EQ(dialog.phase(), CalibrationDialog::Phase::LinkClosed);
        EXPECT_EQ(dialog.current_sample_index, taken);
        EXPECT_TRUE(session.link.buffer().isEmpty());
        EXPECT_EQ(writes(again), 0);

        dialog.closeButton->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(writes(again), 0);
    }
}

// The device stops confirming during the upload, so the queue gives up and the link closes with
// the device holding part new, part previous calibration; Restore Calibration writes the backup
// back, and the device reads back the values it had.
TEST_F(CalibrationSession, RestoreCalibrationBringsBackThePreviousValuesAfterAStoppedUpload)
{
    CalibrationDialog &dialog = session.dialog;
    session.uploadStoppingAfter(5, [&] { sim.sendControl(QStringLiteral("ack-mode none")); });
    ASSERT_TRUE(waitUntil([&] { return dialog.phase() == CalibrationDialog::Phase::UploadFailed; }, 60000))
        << dialog.text->text().toStdString();
    ASSERT_EQ(dialog.phase(), CalibrationDialog::Phase::UploadFailed);
    EXPECT_TRUE(dialog.text->text().contains(QStringLiteral("Upload failed: The device did not confirm ")))
        << dialog.text->text().toStdString();
    const ParameterDumpReading backup = read_parameter_dump(dialog.backup_path());
    ASSERT_TRUE(backup.dump) << backup.error.toStdString();
    const QHash<QString, double> partly = writtenValues(sim);
    EXPECT_GE(partly.size(), 5);
    EXPECT_LT(partly.size(), 30);

    // Connected again, the backup written back through Tools > Restore Calibration...
    ASSERT_TRUE(sim.control(QStringLiteral("ack-mode normal")));
    ASSERT_FALSE(session.link.is_connected());
    session.link.connectUSB(sim.port());
    ASSERT_TRUE(session.link.is_connected());
    MessageBoxCapture boxes;
    QTemporaryDir laterBackups;
    QString asked;
    CalibrationWriter::Hooks hooks;
    hooks.show_box = boxes.handler();
    hooks.backup_folder = laterBackups.path();
    hooks.choose_file = [&](QWidget *, const QString &, const QString &, const QString &) { return dialog.backup_path(); };
    hooks.confirm = [&](QWidget *, const QString &, const QString &text) {
        asked = text;
        return true;
    };
    CalibrationWriter writer(session.link, &dialog, hooks);
    QSignalSpy finished(&writer, &CalibrationWriter::finished);
    writer.restore();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 60000));
    EXPECT_EQ(asked, CalibrationWriter::restore_question(dialog.backup_path(), *backup.dump));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(std::get<1>(boxes.shown().front()), QStringLiteral("Success")) << std::get<0>(boxes.shown().front()).toStdString();
    EXPECT_TRUE(std::get<0>(boxes.shown().front()).startsWith(
        QStringLiteral("The calibration was restored: the device confirmed all 30 values.")));
    EXPECT_EQ(QDir(laterBackups.path()).entryList(QDir::Files).size(), 1); // what it held before the restore

    // Read back: the device holds what it had before the calibration.
    ParameterTransfer reader(session.link);
    QSignalSpy read(&reader, &ParameterTransfer::finished);
    reader.read(calibration_parameters());
    ASSERT_TRUE(waitUntil([&] { return read.count() == 1; }, 60000));
    const auto outcome = read.at(0).at(0).value<ParameterTransfer::Outcome>();
    ASSERT_TRUE(outcome.complete) << outcome.error.toStdString();
    EXPECT_EQ(outcome.values.size(), 30);
    for (const auto &[name, value] : backup.dump->values) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(outcome.values.value(name), value);
    }
}

// Reset Calibration asks first, naming what it overwrites; declined, nothing is written. Accepted,
// it saves the device's calibration, writes the zero bias and the identity and says so.
TEST_F(CalibrationSession, ResetCalibrationAsksSavesABackupAndReportsTheOutcome)
{
    MessageBoxCapture boxes;
    QTemporaryDir backups;
    QStringList asked;
    bool answer = false;
    CalibrationWriter::Hooks hooks;
    hooks.show_box = boxes.handler();
    hooks.backup_folder = backups.path();
    hooks.confirm = [&](QWidget *, const QString &, const QString &text) {
        asked << text;
        return answer;
    };
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        answer = yes;
        boxes.clear();
        CalibrationWriter writer(session.link, &session.dialog, hooks);
        QSignalSpy finished(&writer, &CalibrationWriter::finished);
        writer.reset_magnetometer();
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 60000));
        EXPECT_EQ(asked.size(), yes ? 2 : 1);
        EXPECT_EQ(asked.last(), CalibrationWriter::reset_question());
        EXPECT_EQ(QDir(backups.path()).entryList(QDir::Files).size(), yes ? 1 : 0);
        const QHash<QString, double> written = writtenValues(sim);
        if (!yes) {
            EXPECT_TRUE(boxes.shown().empty());
            EXPECT_TRUE(written.isEmpty());
            continue;
        }
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(std::get<1>(boxes.shown().front()), QStringLiteral("Success"));
        EXPECT_TRUE(std::get<0>(boxes.shown().front()).startsWith(
            QStringLiteral("The magnetometer calibration was reset: the device confirmed all 9 values.")));
        EXPECT_EQ(written.size(), 9);
        for (int i = 1; i <= 6; ++i)
            EXPECT_EQ(written.value(skew_matrix_key(QStringLiteral("mag"), i)), (i == 1 || i == 4 || i == 6) ? 1.0 : 0.0);
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(written.value(bias_key(QStringLiteral("mag"), i)), 0.0);
    }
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
        {{QStringLiteral("--mag-fault"), QStringLiteral("broken")},
         "--mag-fault: \"broken\" is not one of none, no-field, stuck"},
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
