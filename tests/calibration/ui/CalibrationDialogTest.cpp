// The calibration wizard driven by hand-made message records: what it counts and stores on each
// page, how its pages and progress bar move, what it computes and queues on page 8, and how it
// ends on page 9 or on a failed upload.
#include "calibration/ui/CalibrationDialog.h"
#include "calibration/ui/CalibrationReport.h"
#include "calibration/ui/SphereCoverageView.h"

#include "calibration/CalibrationMath.h"
#include "common/Diagnostics.h"
#include "common/Number.h"
#include "common/ResourcePath.h"
#include "link/MessageCatalogue.h"
#include "link/MessageRecord.h"
#include "link/ParameterRegistry.h"
#include "link/SerialParser.h"
#include "link/TestPty.h"
#include "support/MessageBoxCapture.h"
#include "support/ScopedParams.h"
#include "support/Screenshots.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace {

constexpr int STATIC_SAMPLES = CalibrationDialog::num_of_points_static;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

using Vec = Eigen::Vector3d;

// The texts the user reads, written out here as the user sees them.
const char INTRO[] = "<h2>Calibrating Zephlin</h2>Place Zephlin on a steady, leveled surface in the orientation "
                     "shown.<br>When ready, click the <b>Sample</b> button.<br>Once sampling is complete, the page "
                     "will move to the next orientation. <br><br>Note: The zephlin device must always be turned on "
                     "and connected via USB throughout all the steps.";
const char *const STATIC_TEXTS[] = {
    "<h2>Step 2/7: Y - Up</h2>Rest Zephlin on a steady, leveled surface in the orientation shown.",
    "<h2>Step 3/7: X - Down</h2>Rest Zephlin on a steady, leveled surface in the orientation shown.",
    "<h2>Step 4/7: Y - Down</h2>Rest Zephlin on a steady, leveled surface in the orientation shown.",
    "<h2>Step 5/7: Z - Down</h2>Rest Zephlin on a steady, leveled surface in the orientation shown.",
    "<h2>Step 6/7: Z - Up</h2>Rest Zephlin on a steady, leveled surface in the orientation shown.",
};
const char ROTATION[] = "<h2>Step 7/7: Figure 8</h2>Continuously rotate Zephlin in many random orientations until "
                        "the progress bar is full.<br>It is important to sample as many different orientations as "
                        "possible.";
const char COMPUTING[] = "<h2>Finalizing...</h2>Computing new calibration...";
const char SAVING[] = "<h2>Finalizing...</h2>Saving the device's current calibration...";
const char UPLOADING[] = "<h2>Finalizing...</h2>Uploading new calibration...";
const char APPLIED[] = "<h2>Calibration Applied</h2>Please turn on and off the device for the calibration to take "
                       "effect.";
// Page 9 lists every sensor's outcome after the text.
const char ALL_CALIBRATED[] = "<br><br><b>200-G accelerometer</b>: calibrated<br><b>16-G accelerometer</b>: "
                              "calibrated<br><b>Gyroscope</b>: calibrated<br><b>Magnetometer</b>: calibrated";

MessageRecord uncalibrated(const Vec &high, const Vec &low, const Vec &gyro, const Vec &mag)
{
    MessageRecord r;
    const auto put = [&](const char *prefix, const Vec &v) {
        r.append(std::string(prefix) + "_x", v.x());
        r.append(std::string(prefix) + "_y", v.y());
        r.append(std::string(prefix) + "_z", v.z());
        r.append(std::string(prefix) + "_timestamp", qint64(1000));
    };
    put("low_g", low);
    put("high_g", high);
    put("mag", mag);
    put("gyro", gyro);
    r.append("pressure", 95000.0);
    r.append("temperature", 22.0);
    r.append("baro_timestamp", qint64(1000));
    r.append("counter", qint64(7));
    r.append("_class", qint64(CLASS_MESSAGE));
    r.append("_id", qint64(SENSOR_UNCALIBRATED));
    return r;
}

// A record of class 2 and `id` with a few fields, or only `_class` and `_id`.
MessageRecord other(int id, bool withFields = true)
{
    MessageRecord r;
    if (withFields) {
        // Every sensor field, as the calibrated stream has them: still not a sample.
        for (const char *sensor : {"low_g", "high_g", "mag", "gyro"}) {
            for (const char *axis : {"_x", "_y", "_z"})
                r.append(std::string(sensor) + axis, 0.5);
        }
        r.append("config_index", qint64(32));
    }
    r.append("_class", qint64(CLASS_MESSAGE));
    r.append("_id", qint64(id));
    return r;
}

// A well-behaved device: perfect accelerometers, a constant gyroscope offset, a magnetometer on a
// sphere of 450 mG around a hard-iron offset.
const Vec GYRO_OFFSET(0.25, -0.5, 0.125);
const Vec MAG_CENTRE(10, -20, 30);

Vec ideal(int page)
{
    const auto &row = IDEAL_ORIENTATIONS[size_t(page - 1)];
    return {row[0], row[1], row[2]};
}

Vec sphere(int i, int count = 300)
{
    const double z = 1 - 2 * (i + 0.5) / count;
    const double r = std::sqrt(1 - z * z);
    const double phi = i * std::numbers::pi * (3 - std::sqrt(5.0));
    return MAG_CENTRE + 450 * Vec(r * std::cos(phi), r * std::sin(phi), z);
}

// The sample of page `page`, number `i`.
using SampleMaker = std::function<MessageRecord(int page, int i)>;
MessageRecord goodSample(int page, int i)
{
    const double wobble = 1e-3 * ((i % 5) - 2);
    const Vec accel = ideal(std::min(page, 6)) + Vec::Constant(wobble);
    return uncalibrated(accel, accel, GYRO_OFFSET, sphere(i));
}

QImage scaledPicture(const QString &name)
{
    return QPixmap(resource_path(name)).scaled(600, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation).toImage();
}

// The application's dark style sheet on `widget`, as the user sees it.
void applyAppStyle(QWidget &widget)
{
    QFile qss(resource_path(QStringLiteral("stylesheet.qss")));
    ASSERT_TRUE(qss.open(QIODevice::ReadOnly));
    widget.setStyleSheet(QString::fromUtf8(qss.readAll()));
}


class CalibrationWizard : public ::testing::Test
{
protected:
    void feed(const MessageRecord &record) { Q_EMIT serial.new_serial_packet_signal(record); }

    // Samples the current page fully and sends the one message that ends it.
    void completePage(const SampleMaker &make = goodSample)
    {
        const int page = dialog.current_page;
        dialog.sampleButton->click();
        if (page == 7) {
            // At least 300 samples, more until the coverage is reached, at most 3,000.
            for (int i = 0; i < 300 || (dialog.progressBar->value() < 100 && i < 3000); ++i)
                feed(make(page, i));
        } else {
            for (int i = 0; i < STATIC_SAMPLES; ++i)
                feed(make(page, i));
        }
        feed(other(STATUS));
        ASSERT_EQ(dialog.current_page, page + 1);
    }

    void reachPage(int page, const SampleMaker &make = goodSample)
    {
        while (dialog.current_page < page)
            completePage(make);
    }

    struct Look
    {
        int page;
        QString text;
        int value, minimum, maximum;
        CalibrationDialog::Phase phase;
        int index;
    };
    Look look() const
    {
        return {dialog.current_page, dialog.text->text(), dialog.progressBar->value(), dialog.progressBar->minimum(),
                dialog.progressBar->maximum(), dialog.phase(), dialog.current_sample_index};
    }
    static void expectSame(const Look &a, const Look &b)
    {
        EXPECT_EQ(a.page, b.page);
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a.minimum, b.minimum);
        EXPECT_EQ(a.maximum, b.maximum);
        EXPECT_EQ(a.phase, b.phase);
        EXPECT_EQ(a.index, b.index);
    }

    // What the device answers to the queued commands, in order: every read with `read_value` (the
    // serial number with 10234), every write with its own value. Then the event loop delivers what
    // the transfers make of it.
    void answer(int count = -1, double read_value = 0.5)
    {
        const QList<Command> queued = serial.buffer();
        for (qsizetype i = 0; i < queued.size() && (count < 0 || i < count); ++i) {
            const Command &c = queued[i];
            const QString name = c.param.internal_name();
            if (c.action == CommandAction::SET)
                serial.acknowledge_param(name, c.set_value);
            else
                serial.acknowledge_param(name, name == QLatin1String("serial_number") ? 10234 : read_value);
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    ScopedParams shipped;
    MessageBoxCapture boxes;
    DiagnosticCapture lines;
    TestPty device;
    SerialParser serial;
    CalibrationDialog dialog{serial};
    QTemporaryDir backups;
    void SetUp() override
    {
        dialog.set_message_box_handler(boxes.handler());
        dialog.set_backup_folder(backups.path());
        connect_to_pty(serial, device); // the test answers for the device
    }
};

TEST_F(CalibrationWizard, OpensOnTheIntroductionWithTheFirstOrientation)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Calibrate"));
    EXPECT_EQ(dialog.text->text(), QLatin1String(INTRO));
    EXPECT_EQ(dialog.text->alignment(), Qt::AlignCenter);
    ASSERT_FALSE(dialog.pic->pixmap().isNull());
    EXPECT_EQ(dialog.pic->pixmap().size(), QSize(600, 450)); // 800 × 600 fitted within 600 × 600
    EXPECT_EQ(dialog.pic->pixmap().toImage(), scaledPicture(QStringLiteral("calibration_1.JPG")));
    EXPECT_EQ(dialog.sampleButton->text(), QStringLiteral("Sample"));
    EXPECT_TRUE(dialog.sampleButton->isEnabled());
    EXPECT_EQ(dialog.sampleButton->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(dialog.sampleButton->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(dialog.exportButton->text(), QStringLiteral("Export Summary Report..."));
    EXPECT_TRUE(dialog.exportButton->isHidden());
    EXPECT_EQ(dialog.exportButton->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(dialog.closeButton->text(), QStringLiteral("Close"));
    EXPECT_TRUE(dialog.closeButton->isHidden());
    EXPECT_TRUE(dialog.notice->isHidden());
    EXPECT_EQ(dialog.progressBar->value(), 0);
    EXPECT_EQ(dialog.progressBar->minimum(), 0);
    EXPECT_EQ(dialog.progressBar->maximum(), 100);
    EXPECT_EQ(dialog.progressBar->alignment(), Qt::AlignCenter);

    EXPECT_EQ(dialog.current_page, 1);
    EXPECT_EQ(dialog.phase(), CalibrationDialog::Phase::Waiting);
    EXPECT_EQ(dialog.current_sample_index, 0);
    EXPECT_EQ(dialog.num_of_points_static, 300);
    EXPECT_EQ(dialog.num_of_points_dynamic, 300);
    for (const OrientationSamples *s : {&dialog.samples_high_accel, &dialog.samples_low_accel, &dialog.samples_gyro}) {
        for (const Eigen::MatrixX3d &block : *s) {
            EXPECT_EQ(block.rows(), STATIC_SAMPLES);
            EXPECT_TRUE(block.array().isNaN().all());
        }
    }
    EXPECT_EQ(dialog.samples_mag_dynamic.rows(), 300);
    EXPECT_TRUE(dialog.samples_mag_dynamic.array().isNaN().all());
    EXPECT_TRUE(dialog.high_g_calibration_compute_successful);
    EXPECT_TRUE(dialog.low_g_calibration_compute_successful);
    EXPECT_TRUE(dialog.mag_calibration_compute_successful);
    EXPECT_TRUE(dialog.update_requests.isEmpty());
}

TEST_F(CalibrationWizard, IgnoresMessagesUntilSampleIsPressed)
{
    for (int i = 0; i < 60; ++i)
        feed(goodSample(1, i));
    EXPECT_EQ(dialog.current_page, 1);
    EXPECT_EQ(dialog.current_sample_index, 0);
    EXPECT_EQ(dialog.progressBar->value(), 0);
    EXPECT_TRUE(dialog.samples_high_accel[0].array().isNaN().all());

    dialog.sampleButton->click();
    EXPECT_EQ(dialog.phase(), CalibrationDialog::Phase::Sampling);
    EXPECT_FALSE(dialog.sampleButton->isEnabled());
    EXPECT_EQ(dialog.current_sample_index, 0); // the count starts at the press
}

// Only uncalibrated sensor messages count; the first message of any kind after the 50th sample
// ends the page and is not stored.
TEST_F(CalibrationWizard, StaticPageStoresItsUncalibratedSamplesAndTheNextMessageTurnsThePage)
{
    struct Case
    {
        const char *name;
        MessageRecord ending;
    };
    const Case cases[] = {
        {"an uncalibrated message", uncalibrated(Vec(9, 9, 9), Vec(9, 9, 9), Vec(9, 9, 9), Vec(9, 9, 9))},
        {"a status message", other(STATUS)},
        {"an acknowledgement", other(ACK_CONFIG)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SerialParser link;
        CalibrationDialog wizard(link);
        wizard.sampleButton->click();
        for (int i = 0; i < STATIC_SAMPLES; ++i) {
            for (int id : {STATUS, SENSOR_STREAM, ACK_CONFIG}) {
                Q_EMIT link.new_serial_packet_signal(other(id));
                ASSERT_EQ(wizard.current_sample_index, i);
            }
            // X up and still: the 16-G accelerometer and the gyroscope change by little.
            Q_EMIT link.new_serial_packet_signal(
                uncalibrated(Vec(i, 1, 2), Vec(1, 0.00002 * i, 0.004), Vec(5, 6, 0.001 * i), Vec(7, 8, 9)));
            ASSERT_EQ(wizard.current_sample_index, i + 1);
            ASSERT_EQ(wizard.progressBar->value(), 100 * (i + 1) / STATIC_SAMPLES);
        }
        EXPECT_EQ(wizard.current_page, 1);
        EXPECT_FALSE(wizard.sampleButton->isEnabled());
        const int last = STATIC_SAMPLES - 1;
        EXPECT_EQ(wizard.samples_high_accel[0].row(last), Eigen::RowVector3d(last, 1, 2));
        EXPECT_EQ(wizard.samples_low_accel[0].row(last), Eigen::RowVector3d(1, 0.00002 * last, 0.004));
        EXPECT_EQ(wizard.samples_gyro[0].row(last), Eigen::RowVector3d(5, 6, 0.001 * last));

        Q_EMIT link.new_serial_packet_signal(c.ending); // the one after the last
        EXPECT_EQ(wizard.current_page, 2);
        EXPECT_EQ(wizard.phase(), CalibrationDialog::Phase::Waiting);
        EXPECT_TRUE(wizard.sampleButton->isEnabled());
        EXPECT_EQ(wizard.progressBar->value(), 0);
        EXPECT_EQ(wizard.current_sample_index, STATIC_SAMPLES);
        for (const OrientationSamples *s : {&wizard.samples_high_accel, &wizard.samples_low_accel, &wizard.samples_gyro}) {
            EXPECT_FALSE((*s)[0].array().isNaN().any());
            EXPECT_TRUE((*s)[1].array().isNaN().all()); // the one after the last is discarded
        }

        // Nothing more is taken until Sample is pressed again.
        Q_EMIT link.new_serial_packet_signal(goodSample(2, 0));
        EXPECT_TRUE(wizard.samples_high_accel[1].array().isNaN().all());
    }
}

TEST_F(CalibrationWizard, EachPageShowsItsTextAndPicture)
{
    for (int page = 2; page <= 6; ++page) {
        SCOPED_TRACE(page);
        completePage();
        EXPECT_EQ(dialog.text->text(), QLatin1String(STATIC_TEXTS[page - 2]));
        EXPECT_EQ(dialog.text->alignment(), Qt::AlignCenter);
        EXPECT_EQ(dialog.pic->pixmap().toImage(), scaledPicture(QStringLiteral("calibration_%1.JPG").arg(page)));
        // The orientation's samples went to the previous page's row.
        EXPECT_NEAR(dialog.samples_low_accel[size_t(page - 2)].col(0).mean(), ideal(page - 1).x(), 1e-9);
    }
    completePage();
    EXPECT_EQ(dialog.current_page, 7);
    EXPECT_EQ(dialog.text->text(), QLatin1String(ROTATION));
    // The red dot at its own size.
    const QSvgRenderer dot(resource_path(QStringLiteral("red dot.svg")));
    ASSERT_TRUE(dot.isValid());
    EXPECT_EQ(dialog.pic->pixmap().size(), dot.defaultSize());
}

TEST_F(CalibrationWizard, RotationPageCountsThreeHundredMagnetometerSamples)
{
    reachPage(7);
    lines.clear();
    dialog.sampleButton->click();
    const int expected[][2] = {{1, 0}, {2, 0}, {3, 1}, {150, 50}, {299, 99}, {300, 100}};
    int fed = 0;
    for (const auto &[count, percent] : expected) {
        while (fed < count)
            feed(goodSample(7, fed++));
        EXPECT_EQ(dialog.progressBar->value(), percent) << count << " samples";
    }
    EXPECT_EQ(dialog.current_page, 7);
    for (int i : {0, 123, 299})
        EXPECT_EQ(dialog.samples_mag_dynamic.row(i), sphere(i).transpose());
    ASSERT_EQ(lines.lines().size(), 300);
    const Vec first = sphere(0);
    EXPECT_EQ(lines.lines().first(), QStringLiteral("Mag calib point data[0] = [%1, %2, %3]")
                                         .arg(shortest_text(first.x()), shortest_text(first.y()), shortest_text(first.z())));
    EXPECT_TRUE(lines.lines().last().startsWith(QStringLiteral("Mag calib point data[299] = [")));
}

// Page 8 computes, empties the table, saves the device's calibration to a backup file and then
// uploads; page 9 follows the last confirmed value.
TEST_F(CalibrationWizard, PageEightSavesTheDeviceCalibrationThenUploadsAndPageNineFollowsTheLastConfirmation)
{
    QSignalSpy applied(&dialog, &CalibrationDialog::apply);
    qsizetype queuedAtApply = -1;
    QObject::connect(&dialog, &CalibrationDialog::apply, &dialog, [&] { queuedAtApply = serial.buffer().size(); });

    reachPage(8);

    // Busy: saving the device's calibration, left-aligned, no button and no picture.
    EXPECT_EQ(dialog.text->text(), QLatin1String(SAVING));
    EXPECT_TRUE(dialog.text->alignment() & Qt::AlignLeft);
    EXPECT_TRUE(dialog.sampleButton->isHidden());
    EXPECT_TRUE(dialog.pic->isHidden());
    EXPECT_TRUE(dialog.exportButton->isHidden());
    EXPECT_EQ(dialog.progressBar->minimum(), 0);
    EXPECT_EQ(dialog.progressBar->maximum(), 0);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(dialog.phase(), CalibrationDialog::Phase::BackingUp);

    // The table was emptied once, before anything was queued; then the serial number and the 30
    // calibration values are read, and nothing is written yet.
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(queuedAtApply, 0);
    ASSERT_EQ(dialog.update_requests.size(), 30);
    ASSERT_EQ(serial.buffer().size(), 31);
    EXPECT_EQ(serial.buffer()[0].param.internal_name(), QStringLiteral("serial_number"));
    for (const Command &c : serial.buffer())
        EXPECT_EQ(c.action, CommandAction::GET);

    answer();
    ASSERT_FALSE(dialog.backup_path().isEmpty());
    const ParameterDumpReading backup = read_parameter_dump(dialog.backup_path());
    ASSERT_TRUE(backup.dump) << backup.error.toStdString();
    EXPECT_EQ(QFileInfo(dialog.backup_path()).dir(), QDir(backups.path()));
    EXPECT_EQ(backup.dump->device.serial_number, QStringLiteral("10234"));
    EXPECT_EQ(backup.dump->values.size(), 30);
    EXPECT_EQ(backup.dump->values.value(QStringLiteral("mag_skew_matrix_5")), 0.5);

    const QList<Command> &queued = serial.buffer();
    ASSERT_EQ(queued.size(), 30);
    for (qsizetype i = 0; i < queued.size(); ++i) {
        const auto &[name, value] = dialog.update_requests.entries().at(i);
        EXPECT_EQ(queued[i].param.internal_name(), name);
        EXPECT_EQ(queued[i].action, CommandAction::SET);
        EXPECT_EQ(queued[i].set_value, value);
    }
    EXPECT_NEAR(dialog.update_requests.value(QStringLiteral("gyro_bias_2")), GYRO_OFFSET.y(), 1e-12);
    EXPECT_NEAR(dialog.update_requests.value(QStringLiteral("mag_bias_3")), MAG_CENTRE.z(), 1e-6);
    EXPECT_NEAR(dialog.update_requests.value(QStringLiteral("low_g_accel_skew_matrix_1")), 1.0, 1e-9);

    // Messages on page 8 do nothing.
    feed(goodSample(1, 0));
    EXPECT_EQ(dialog.current_page, 8);

    answer(3);
    EXPECT_EQ(dialog.phase(), CalibrationDialog::Phase::Uploading);
    EXPECT_EQ(dialog.text->text(), QLatin1String(UPLOADING));
    EXPECT_EQ(dialog.progressBar->minimum(), 0);
    EXPECT_EQ(dialog.progressBar->maximum(), 100);
    EXPECT_EQ(dialog.progressBar->value(), 10);
    answer(14);
    EXPECT_EQ(dialog.progressBar->value(), 46);
    EXPECT_EQ(dialog.current_page, 8);

    answer();
    EXPECT_EQ(dialog.current_page, 9);
    EXPECT_EQ(dialog.text->text(), QLatin1String(APPLIED) + QLatin1String(ALL_CALIBRATED));
    EXPECT_TRUE(dialog.text->alignment() & Qt::AlignLeft);
    EXPECT_FALSE(dialog.exportButton->isHidden());
    EXPECT_TRUE(dialog.sampleButton->isHidden());
    EXPECT_EQ(dialog.progressBar->value(), 100);
    EXPECT_EQ(dialog.phase(), CalibrationDialog::Phase::Applied);
    EXPECT_EQ(applied.count(), 1);

    // The export button stays usable, any number of times; the page stays. The save dialog is
    // answered with "cancel", which writes nothing.
    int asked = 0;
    dialog.set_report_file_chooser([&](QWidget *, const QString &, const QString &, const QString &) {
        ++asked;
        return QString();
    });
    dialog.exportButton->click();
    dialog.exportButton->click();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(dialog.current_page, 9);
}

TEST_F(CalibrationWizard, ProgressSignalsOutsidePageEightChangeNothing)
{
    const auto pokeAndCompare = [&] {
        const Look before = look();
        for (int percent : {0, 42, 100})
            Q_EMIT serial.percent_buffer_acknowledged_signal(percent);
        expectSame(before, look());
        EXPECT_NE(dialog.phase(), CalibrationDialog::Phase::Uploading);
    };
    {
        SCOPED_TRACE("page 1, waiting");
        pokeAndCompare();
    }
    {
        SCOPED_TRACE("page 1, sampling");
        dialog.sampleButton->click();
        for (int i = 0; i < 10; ++i)
            feed(goodSample(1, i));
        pokeAndCompare();
        for (int i = 10; i < STATIC_SAMPLES; ++i)
            feed(goodSample(1, i));
        feed(other(STATUS));
    }
    reachPage(7);
    {
        SCOPED_TRACE("page 7, sampling");
        dialog.sampleButton->click();
        for (int i = 0; i < 100; ++i)
            feed(goodSample(7, i));
        pokeAndCompare();
        for (int i = 100; i < 300; ++i)
            feed(goodSample(7, i));
        feed(other(STATUS));
    }
    ASSERT_EQ(dialog.current_page, 8);
    answer(); // the backup
    answer(); // the upload
    ASSERT_EQ(dialog.current_page, 9);
    {
        SCOPED_TRACE("page 9");
        const Look before = look();
        for (int percent : {0, 42, 100})
            Q_EMIT serial.percent_buffer_acknowledged_signal(percent);
        expectSame(before, look());
        EXPECT_FALSE(dialog.exportButton->isHidden());
    }
}

// A message without its fields, or with a value that is not finite, is neither stored nor counted:
// no NaN can reach the computation and the upload.
TEST_F(CalibrationWizard, SkipsSamplesWithoutFieldsOrWithValuesThatAreNotFinite)
{
    dialog.sampleButton->click();
    struct Case
    {
        const char *name;
        MessageRecord record;
        bool reported;
    };
    const Vec one(1, 0, 0);
    const Case staticCases[] = {
        {"no fields", other(SENSOR_UNCALIBRATED, false), false},
        {"NaN gyroscope", uncalibrated(one, one, Vec(0, NaN, 0), one), true},
        {"infinite 200-G", uncalibrated(Vec(INF, 0, 0), one, one, one), true},
        {"-infinite 16-G", uncalibrated(one, Vec(0, 0, -INF), one, one), true},
    };
    for (const Case &c : staticCases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        feed(c.record);
        EXPECT_EQ(dialog.current_sample_index, 0);
        EXPECT_EQ(dialog.progressBar->value(), 0);
        EXPECT_EQ(lines.lines().size(), c.reported ? 1 : 0) << lines.lines().join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_TRUE(dialog.samples_gyro[0].array().isNaN().all());
    EXPECT_TRUE(lines.lines().value(0).startsWith(QStringLiteral("Calibration: skipped a sample that is not finite:")));

    // A good one after them lands in row 0.
    feed(uncalibrated(Vec(1, 2, 3), Vec(4, 5, 6), Vec(7, 8, 9), one));
    EXPECT_EQ(dialog.current_sample_index, 1);
    EXPECT_EQ(dialog.samples_gyro[0].row(0), Eigen::RowVector3d(7, 8, 9));
    for (int i = 1; i < STATIC_SAMPLES; ++i)
        feed(goodSample(1, i));
    feed(other(STATUS));

    reachPage(7);
    dialog.sampleButton->click();
    lines.clear();
    feed(other(SENSOR_UNCALIBRATED, false));
    feed(uncalibrated(one, one, one, Vec(100, NaN, 3)));
    feed(uncalibrated(one, one, one, Vec(INF, 2, 3)));
    // Other sensors' bad values do not matter on the rotation page.
    feed(uncalibrated(Vec(NaN, NaN, NaN), one, one, Vec(4, 5, 6)));
    EXPECT_EQ(dialog.current_sample_index, 1);
    EXPECT_EQ(dialog.samples_mag_dynamic.row(0), Eigen::RowVector3d(4, 5, 6));
    ASSERT_EQ(lines.lines().size(), 3);
    EXPECT_EQ(lines.lines().at(0), QStringLiteral("Calibration: skipped a magnetometer sample that is not finite: [100.0, nan, 3.0]"));
    EXPECT_EQ(lines.lines().at(2), QStringLiteral("Mag calib point data[0] = [4.0, 5.0, 6.0]"));
}

// The link closes during the upload (the queue gives up, or the device is unplugged): page 8 says
// why, how many values the device confirmed and where its previous calibration is saved.
class StoppedUpload : public CalibrationWizard
{
protected:
    void expectStoppedUpload(const std::function<void()> &stop, const QString &why)
    {
        reachPage(8);
        answer();
        answer(6);
        ASSERT_EQ(dialog.progressBar->value(), 20);
        stop();
        ASSERT_TRUE(waitUntil([&] { return dialog.phase() == CalibrationDialog::Phase::UploadFailed; }));
        EXPECT_EQ(dialog.current_page, 8);
        EXPECT_EQ(dialog.text->text(), CalibrationDialog::upload_failed_text(why, 6, 30, dialog.backup_path()));
        EXPECT_TRUE(dialog.text->text().contains(QStringLiteral("The device confirmed 6 of 30 new calibration values")));
        EXPECT_TRUE(QFileInfo::exists(dialog.backup_path()));
        EXPECT_TRUE(dialog.text->text().contains(QDir::toNativeSeparators(dialog.backup_path())));
        EXPECT_TRUE(boxes.shown().empty()); // the page says it; no box on top
        EXPECT_TRUE(dialog.exportButton->isHidden());
        EXPECT_FALSE(dialog.closeButton->isHidden());

        // Whatever comes later belongs to something else: the page stays.
        const Look before = look();
        Q_EMIT serial.percent_buffer_acknowledged_signal(100);
        Q_EMIT serial.command_failed_signal(QStringLiteral("mag_bias_1"));
        QCoreApplication::processEvents();
        expectSame(before, look());
    }
};

TEST_F(StoppedUpload, TheQueueGivesUp)
{
    expectStoppedUpload([&] { Q_EMIT serial.command_failed_signal(QStringLiteral("low_g_accel_bias_2")); },
                        QStringLiteral("The device did not confirm low_g_accel_bias_2; the link closed after it "
                                       "confirmed 6 of 30 values."));
}

TEST_F(StoppedUpload, TheDeviceIsUnplugged)
{
    expectStoppedUpload([&] { device.closeMaster(); },
                        QStringLiteral("The link closed after the device confirmed 6 of 30 values."));
}

TEST_F(CalibrationWizard, GiveUpWhileSavingTheDeviceCalibrationWritesNothing)
{
    reachPage(8);
    ASSERT_EQ(dialog.progressBar->maximum(), 0);
    answer(4);
    Q_EMIT serial.command_failed_signal(QStringLiteral("high_g_accel_bias_1"));
    ASSERT_TRUE(waitUntil([&] { return dialog.phase() == CalibrationDialog::Phase::UploadFailed; }));
    EXPECT_EQ(dialog.progressBar->maximum(), 100);
    EXPECT_EQ(dialog.progressBar->value(), 0);
    EXPECT_EQ(dialog.text->text(),
              QStringLiteral("<h2>Finalizing...</h2>Nothing was written to the device: The device's current "
                             "calibration could not be read: The device did not confirm high_g_accel_bias_1; the link "
                             "closed after it confirmed 4 of 31 values.<br>The device keeps its previous calibration."));
    EXPECT_TRUE(dialog.backup_path().isEmpty());
    EXPECT_TRUE(QDir(backups.path()).isEmpty());
    EXPECT_FALSE(dialog.closeButton->isHidden());
    for (const Command &c : serial.buffer())
        EXPECT_EQ(c.action, CommandAction::GET); // no write was queued
}

TEST_F(CalibrationWizard, GiveUpBeforeTheUploadStopsSamplingAndSaysSo)
{
    dialog.sampleButton->click();
    feed(goodSample(1, 0));
    Q_EMIT serial.command_failed_signal(QStringLiteral("baro_ODR"));
    EXPECT_EQ(dialog.phase(), CalibrationDialog::Phase::LinkClosed);
    EXPECT_FALSE(dialog.sampleButton->isEnabled());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(std::get<0>(boxes.shown()[0]),
              QStringLiteral("The device did not confirm baro_ODR. The connection was closed."));
    EXPECT_EQ(std::get<1>(boxes.shown()[0]), QStringLiteral("Error"));
    EXPECT_EQ(dialog.notice->text(),
              QStringLiteral("The device did not confirm baro_ODR and the connection was closed, so the calibration "
                             "stopped: nothing was written to the device, which keeps its previous calibration. Close "
                             "this window, connect the device again and start again with Tools > Calibrate Device..."));
    EXPECT_FALSE(dialog.closeButton->isHidden());
    feed(goodSample(1, 1));
    EXPECT_EQ(dialog.current_sample_index, 1);
}

// Failed fits show their messages in the order of the fits, clear their flags and leave their keys
// out; the wizard still uploads the other sensors and goes on.
TEST_F(CalibrationWizard, FailedFitsShowTheirMessagesInOrderAndTheRestIsUploaded)
{
    const SampleMaker broken = [](int page, int) {
        const Vec accel = ideal(std::min(page, 6));
        // The 200-G accelerometer reads the same in every orientation; the magnetometer reads zero.
        return uncalibrated(Vec(0, 0, 1), accel, GYRO_OFFSET, Vec::Zero());
    };
    reachPage(8, broken);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_TRUE(std::get<0>(boxes.shown()[0]).startsWith(
        QStringLiteral("Something went wrong with the 200g accelerometer calibration. This sensor will not be "
                       "calibrated.Error: ")));
    EXPECT_TRUE(std::get<0>(boxes.shown()[1]).startsWith(
        QStringLiteral("Something went wrong with the magnetometer calibrationThis sensor will not be "
                       "calibrated...Error: ")));
    for (const auto &shown : boxes.shown()) {
        EXPECT_EQ(std::get<1>(shown), QStringLiteral("Error"));
        EXPECT_EQ(std::get<2>(shown), QMessageBox::Critical);
    }
    EXPECT_FALSE(dialog.high_g_calibration_compute_successful);
    EXPECT_TRUE(dialog.low_g_calibration_compute_successful);
    EXPECT_FALSE(dialog.mag_calibration_compute_successful);
    // The failed sensors keep what the device has: nothing of theirs is computed or uploaded.
    EXPECT_EQ(dialog.update_requests.size(), 12);
    EXPECT_FALSE(dialog.update_requests.contains(QStringLiteral("high_g_accel_bias_1")));
    EXPECT_FALSE(dialog.update_requests.contains(QStringLiteral("mag_skew_matrix_1")));
    EXPECT_EQ(dialog.progressBar->maximum(), 0); // and on to the backup and the upload
    answer();
    EXPECT_EQ(serial.buffer().size(), 12);
}

// A static page whose samples fail a check stays, says why (naming what was found, the check's
// figure and limit and what to do) and takes nothing; sampled again as asked, it is accepted.
TEST_F(CalibrationWizard, StaticPageThatFailsItsChecksStaysAndSaysWhy)
{
    struct Case
    {
        const char *what;
        int page;
        SampleMaker make;
        const char *says;
    };
    const Case cases[] = {
        {"lying Z up on the X up page", 1,
         [](int, int) { return uncalibrated(Vec(0, 0, 1), Vec(0, 0, 1), GYRO_OFFSET, sphere(0)); },
         "The device lies Z up; this step needs X up. Resting orientation: 90.0°, limit at most 25.0°. Turn the "
         "device to the orientation shown and sample again."},
        {"rocked on the Y down page", 4,
         [](int, int i) {
             const Vec accel = ideal(4) * (1 + 0.1 * std::sin(i));
             return uncalibrated(accel, accel, GYRO_OFFSET + Vec(0, 0, 20 * std::cos(i)), sphere(0));
         },
         "The device moved while sampling; sample this orientation again."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SerialParser link;
        CalibrationDialog wizard(link);
        wizard.set_message_box_handler(boxes.handler());
        const auto sample = [&](const SampleMaker &make) {
            const int page = wizard.current_page;
            wizard.sampleButton->click();
            for (int i = 0; i < STATIC_SAMPLES; ++i)
                Q_EMIT link.new_serial_packet_signal(make(page, i));
            Q_EMIT link.new_serial_packet_signal(other(STATUS));
        };
        while (wizard.current_page < c.page)
            sample(goodSample);

        sample(c.make);
        EXPECT_EQ(wizard.current_page, c.page);
        EXPECT_EQ(wizard.phase(), CalibrationDialog::Phase::Waiting);
        EXPECT_TRUE(wizard.sampleButton->isEnabled());
        EXPECT_EQ(wizard.progressBar->value(), 0);
        EXPECT_EQ(wizard.text->text(), CalibrationDialog::page_text(c.page));
        EXPECT_FALSE(wizard.notice->isHidden());
        EXPECT_TRUE(wizard.notice->text().contains(QString::fromUtf8(c.says))) << wizard.notice->text().toStdString();
        EXPECT_TRUE(wizard.samples_low_accel[size_t(c.page - 1)].array().isNaN().all());
        EXPECT_TRUE(wizard.static_checks[size_t(c.page - 1)].isEmpty());
        EXPECT_TRUE(boxes.shown().empty()); // the page says it

        sample(goodSample);
        EXPECT_EQ(wizard.current_page, c.page + 1);
        EXPECT_TRUE(wizard.notice->isHidden());
        EXPECT_EQ(wizard.static_checks[size_t(c.page - 1)].size(), 3);
        EXPECT_FALSE(wizard.samples_low_accel[size_t(c.page - 1)].array().isNaN().any());
    }
}

// Page 7 shows the coverage as it grows and samples past 300 until the directions cover half the
// sphere; turned in one plane only, it stops at 3,000 and the magnetometer keeps its calibration:
// page 9 says why and nothing of it is queued.
TEST_F(CalibrationWizard, RotationPageSamplesUntilTheSphereIsCovered)
{
    reachPage(7);
    EXPECT_FALSE(dialog.coverageView->isHidden());
    dialog.sampleButton->click();
    // About the z axis only: a band of the sphere.
    const auto inPlane = [](int i) {
        const double a = 0.05 * i;
        return uncalibrated(ideal(6), ideal(6), GYRO_OFFSET, MAG_CENTRE + Vec(450 * std::cos(a), 450 * std::sin(a), 30));
    };
    int fed = 0;
    while (fed < 300)
        feed(inPlane(fed++));
    const int covered = dialog.coverageView->coverage().covered();
    EXPECT_GT(covered, 0);
    EXPECT_LT(covered, 50);
    EXPECT_EQ(dialog.progressBar->value(), 2 * covered); // the coverage, not the 300 samples
    EXPECT_EQ(dialog.coverageView->caption(), QStringLiteral("Sphere coverage: %1 % (50 % needed)").arg(covered));
    while (fed < 3000) {
        feed(inPlane(fed++));
        ASSERT_EQ(dialog.current_page, 7) << fed;
    }
    feed(other(STATUS));
    ASSERT_EQ(dialog.current_page, 8);
    EXPECT_EQ(dialog.samples_mag_dynamic.rows(), 3000);
    EXPECT_TRUE(dialog.coverageView->isHidden());

    const SensorOutcome &mag = dialog.sensor_outcomes[size_t(CalibratedSensor::Mag)];
    EXPECT_FALSE(mag.calibrated());
    EXPECT_TRUE(mag.reason.contains(QStringLiteral("Sphere coverage: "))) << mag.reason.toStdString();
    answer(); // the backup
    for (const Command &c : serial.buffer())
        EXPECT_FALSE(c.param.internal_name().startsWith(QLatin1String("mag_")));
    EXPECT_EQ(serial.buffer().size(), 21);

    answer();
    ASSERT_EQ(dialog.current_page, 9);
    EXPECT_TRUE(dialog.text->text().contains(
        QStringLiteral("<b>Magnetometer</b>: kept its previous calibration: %1").arg(mag.reason.toHtmlEscaped())));
    EXPECT_TRUE(dialog.text->text().contains(QStringLiteral("<b>Gyroscope</b>: calibrated")));
}

TEST_F(CalibrationWizard, RotationPageEndsAtThreeHundredWhenTheSphereIsCovered)
{
    reachPage(7);
    dialog.sampleButton->click();
    for (int i = 0; i < 300; ++i)
        feed(goodSample(7, i));
    EXPECT_GE(dialog.coverageView->coverage().covered(), 50);
    feed(other(STATUS));
    EXPECT_EQ(dialog.current_page, 8);
    EXPECT_EQ(dialog.samples_mag_dynamic.rows(), 300);
}

// The link closes before the upload, on any page while it waits for Sample or samples: sampling
// stops for good, the page says what happened, Close replaces Sample, and nothing is queued, also
// when the device comes back and streams again.
struct LinkLoss
{
    const char *what;
    int page;
    int samples; // taken before the unplug; −1: waiting for Sample
};

class LinkClosedBeforeTheUpload : public CalibrationWizard, public ::testing::WithParamInterface<LinkLoss>
{
};

TEST_P(LinkClosedBeforeTheUpload, StopsTheWizardSaysSoAndLetsTheUserClose)
{
    const LinkLoss c = GetParam();
    applyAppStyle(dialog);
    dialog.show();
    reachPage(c.page);
    if (c.samples >= 0) {
        dialog.sampleButton->click();
        for (int i = 0; i < c.samples; ++i)
            feed(goodSample(c.page, i));
    }
    const QString pageText = dialog.text->text();
    const int progress = dialog.progressBar->value();

    device.closeMaster(); // unplugged
    ASSERT_TRUE(waitUntil([&] { return dialog.phase() == CalibrationDialog::Phase::LinkClosed; }));
    EXPECT_EQ(dialog.current_page, c.page);
    EXPECT_EQ(dialog.text->text(), pageText);
    EXPECT_FALSE(dialog.notice->isHidden());
    EXPECT_EQ(dialog.notice->text(),
              QStringLiteral("The device was disconnected, so the calibration stopped: nothing was written to the "
                             "device, which keeps its previous calibration. Close this window, connect the device "
                             "again and start again with Tools > Calibrate Device..."));
    EXPECT_FALSE(dialog.sampleButton->isEnabled());
    EXPECT_TRUE(dialog.sampleButton->isHidden());
    EXPECT_FALSE(dialog.closeButton->isHidden());
    EXPECT_EQ(dialog.progressBar->value(), progress);
    EXPECT_TRUE(boxes.shown().empty()); // the page says it
    save_screenshot(dialog, QStringLiteral("wizard_unplugged_%1.png").arg(QLatin1String(c.what)));

    // The device comes back and streams: the wizard takes nothing more and queues nothing.
    TestPty again;
    serial.connectUSB(again.port());
    ASSERT_TRUE(serial.is_connected());
    const Look stopped = look();
    dialog.begin_sampling();
    for (int i = 0; i < 400; ++i)
        feed(goodSample(c.page, i));
    feed(other(STATUS));
    expectSame(stopped, look());
    EXPECT_TRUE(serial.buffer().isEmpty());

    dialog.closeButton->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

INSTANTIATE_TEST_SUITE_P(EveryPageBeforeTheUpload, LinkClosedBeforeTheUpload,
                         ::testing::Values(LinkLoss{"WaitingOnTheIntroduction", 1, -1},
                                           LinkLoss{"SamplingAStaticPage", 3, 100},
                                           LinkLoss{"WaitingOnTheRotation", 7, -1},
                                           LinkLoss{"SamplingTheRotation", 7, 150}),
                         [](const auto &info) { return std::string(info.param.what); });

// Unplugged while page 8 computes (under a failed fit's message box) and back before the box is
// closed: the upload does not start, and page 8 says why.
TEST_F(CalibrationWizard, UnpluggedWhilePageEightComputesWritesNothing)
{
    TestPty again;
    dialog.set_message_box_handler([&](const QString &message, const QString &title, QMessageBox::Icon icon) {
        boxes.handler()(message, title, icon);
        if (!again.ok() || boxes.shown().size() > 1)
            return;
        device.closeMaster();
        waitUntil([&] { return !serial.is_connected(); });
        serial.connectUSB(again.port());
    });
    // The magnetometer reads zero: its fit fails with a message box.
    const SampleMaker deadMagnetometer = [](int page, int) {
        return uncalibrated(ideal(std::min(page, 6)), ideal(std::min(page, 6)), GYRO_OFFSET, Vec::Zero());
    };
    reachPage(8, deadMagnetometer);
    ASSERT_EQ(boxes.shown().size(), 1u);
    ASSERT_TRUE(serial.is_connected()); // back again
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.phase(), CalibrationDialog::Phase::UploadFailed);
    EXPECT_EQ(dialog.text->text(), QStringLiteral("<h2>Finalizing...</h2>Nothing was written to the device: The "
                                                  "device was disconnected.<br>The device keeps its previous "
                                                  "calibration."));
    EXPECT_TRUE(serial.buffer().isEmpty()); // neither the backup's reads nor a write
    EXPECT_TRUE(dialog.backup_path().isEmpty());
    EXPECT_EQ(dialog.progressBar->maximum(), 100);
    EXPECT_FALSE(dialog.closeButton->isHidden());
}

// A magnetometer that does not work ends the rotation at 300 samples instead of 3,000; it keeps
// its calibration, and page 9 says why.
struct DeadMagnetometerCase
{
    const char *what;
    std::function<Vec(int i)> reads;
    const char *finding;
};

class DeadMagnetometer : public CalibrationWizard, public ::testing::WithParamInterface<DeadMagnetometerCase>
{
};

TEST_P(DeadMagnetometer, IsToldAfterThreeHundredSamples)
{
    const DeadMagnetometerCase &c = GetParam();
    reachPage(7);
    dialog.sampleButton->click();
    for (int i = 0; i < 300; ++i)
        feed(uncalibrated(ideal(6), ideal(6), GYRO_OFFSET, c.reads(i)));
    feed(other(STATUS));
    ASSERT_EQ(dialog.current_page, 8);
    EXPECT_EQ(dialog.samples_mag_dynamic.rows(), 300);

    const SensorOutcome &mag = dialog.sensor_outcomes[size_t(CalibratedSensor::Mag)];
    EXPECT_FALSE(mag.calibrated());
    EXPECT_TRUE(mag.reason.contains(QString::fromUtf8(c.finding))) << mag.reason.toStdString();
    EXPECT_TRUE(mag.reason.contains(QStringLiteral("Watch the magnetometer readout in the main window while turning "
                                                   "the device: if it stays near zero or does not change, the "
                                                   "magnetometer is faulty and needs service.")));
    answer(); // the backup
    EXPECT_EQ(serial.buffer().size(), 21);
    for (const Command &c : serial.buffer())
        EXPECT_FALSE(c.param.internal_name().startsWith(QLatin1String("mag_")));
    answer();
    ASSERT_EQ(dialog.current_page, 9);
    EXPECT_TRUE(dialog.text->text().contains(
        QStringLiteral("<b>Magnetometer</b>: kept its previous calibration: %1").arg(mag.reason.toHtmlEscaped())));
}

INSTANTIATE_TEST_SUITE_P(
    NoFieldOrStuck, DeadMagnetometer,
    ::testing::Values(
        DeadMagnetometerCase{"ReadsZero", [](int) -> Vec { return Vec::Zero(); },
                             "The magnetometer reads no field: every sample is under 50.0 mG. The magnetometer's "
                             "reading does not change while the device turns. Field present: 0.0 mG, limit at least "
                             "50.0 mG. Field changes: 0.0 mG, limit at least 1.0 mG."},
        // Turned about as it should be, but a field of 30 mG: it covers the sphere.
        DeadMagnetometerCase{"ReadsAWeakField", [](int i) -> Vec { return (sphere(i) - MAG_CENTRE) / 15.0; },
                             "The magnetometer reads no field: every sample is under 50.0 mG. Field present: 30.0 "
                             "mG, limit at least 50.0 mG."},
        DeadMagnetometerCase{"IsStuck", [](int) -> Vec { return Vec(300, -100, 200); },
                             "The magnetometer's reading does not change while the device turns. Field changes: 0.0 "
                             "mG, limit at least 1.0 mG."}),
    [](const auto &info) { return std::string(info.param.what); });

// A refusal of several checks at once, with the application's dark style sheet: it wraps within
// the page (the dialog keeps its width) in a colour that reads well on the dark background.
double luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour a label's text is drawn in: a colour set in its rich text, else its palette's.
QColor textColour(const QLabel &label)
{
    const QRegularExpressionMatch set = QRegularExpression(QStringLiteral("color:\\s*(#[0-9a-fA-F]{6})")).match(label.text());
    return set.hasMatch() ? QColor(set.captured(1)) : label.palette().color(label.foregroundRole());
}

TEST_F(CalibrationWizard, ALongRefusalWrapsWithinThePageInAReadableColour)
{
    applyAppStyle(dialog);
    dialog.show();
    reachPage(2);
    QCoreApplication::processEvents();
    const int width = dialog.width();

    // Lying X up on the Y up page, and rocked: every static check fails.
    const SampleMaker wrongAndMoving = [](int, int i) {
        const Vec accel = ideal(1) * (1 + 0.1 * std::sin(i));
        return uncalibrated(accel, accel, GYRO_OFFSET + Vec(0, 0, 20 * std::cos(i)), sphere(0));
    };
    dialog.sampleButton->click();
    for (int i = 0; i < STATIC_SAMPLES; ++i)
        feed(wrongAndMoving(2, i));
    feed(other(STATUS));
    ASSERT_EQ(dialog.current_page, 2);
    QCoreApplication::processEvents();
    save_screenshot(dialog, QStringLiteral("wizard_refusal.png"));

    const QString sentence = QStringLiteral("The device moved while sampling; sample this orientation again.");
    const QLabel *shown = nullptr;
    for (const QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->isVisible() && label->text().contains(sentence))
            shown = label;
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->text().contains(QStringLiteral("The device lies X up; this step needs Y up.")));
    EXPECT_EQ(dialog.width(), width);
    EXPECT_GE(shown->x(), 0);
    EXPECT_LE(shown->geometry().right(), dialog.width());
    EXPECT_GT(shown->fontMetrics().horizontalAdvance(shown->text()), shown->width()); // so it wraps
    EXPECT_GE(shown->heightForWidth(shown->width()), 2 * shown->fontMetrics().height());
    EXPECT_GE(shown->height(), shown->heightForWidth(shown->width())); // every line shows
    EXPECT_GE(contrast(textColour(*shown), dialog.palette().color(QPalette::Window)), 4.5);
    EXPECT_NE(textColour(*shown), textColour(*dialog.text)); // it stands out from the page's text
}

} // namespace
