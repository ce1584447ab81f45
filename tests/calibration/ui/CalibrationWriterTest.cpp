// Restore Calibration against the simulated device (serial number 1): the question names both
// serial numbers when the file was saved from another unit and then defaults to No, which writes
// nothing; the file's settings beside its calibration are never written.
//
// With ZEPHLIN_SCREENSHOT_DIR set, a picture of the question is saved there.
#include "calibration/ui/CalibrationWriter.h"

#include "calibration/CalibrationBackup.h"
#include "common/Diagnostics.h"
#include "link/MessageCatalogue.h"
#include "link/ParameterDump.h"
#include "link/ParameterRegistry.h"
#include "link/SerialParser.h"
#include "support/MessageBoxCapture.h"
#include "support/ScopedParams.h"
#include "support/Screenshots.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The config indices of the SET_CONFIG frames that reached the device.
QList<int> setIndices(const SimProcess &sim)
{
    QList<int> indices;
    for (const QJsonObject &frame : sim.wireLog()) {
        if (frame.value(QStringLiteral("name")).toString() == QLatin1String("SET_CONFIG"))
            indices << frame.value(QStringLiteral("config_index")).toInt();
    }
    return indices;
}

class CalibrationWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
        ASSERT_TRUE(link.connectUSB(sim.port()));
        hooks.show_box = boxes.handler();
        hooks.backup_folder = dir.filePath(QStringLiteral("backups"));
        hooks.choose_file = [this](QWidget *, const QString &, const QString &, const QString &) { return chosen; };
    }

    // A backup of a full dump saved from the unit of `serial`: every calibration value and a
    // setting (log_rate).
    void saveFile(const char *serial)
    {
        dump.device = {QStringLiteral("Zephlin Rev-2"), QString::fromLatin1(serial), QStringLiteral("v1.5.2 / 24C05")};
        dump.utc = QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC);
        dump.values.insert(QStringLiteral("log_rate"), 10000);
        double next = 0.5;
        for (const Parameter &p : calibration_parameters())
            dump.values.insert(p.internal_name(), next += 0.25);
        chosen = dir.filePath(QStringLiteral("calibration-%1.json").arg(QLatin1String(serial)));
        ASSERT_EQ(write_parameter_dump(chosen, dump), QString());
    }

    // Runs Restore Calibration... to its end.
    void restore()
    {
        CalibrationWriter writer(link, &window, hooks);
        QSignalSpy finished(&writer, &CalibrationWriter::finished);
        writer.restore();
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, 60000));
    }

    qsizetype backups() const { return QDir(hooks.backup_folder).entryList(QDir::Files).size(); }

    const ScopedParams shipped;
    DiagnosticCapture printed; // the link's lines
    SimProcess sim;
    SerialParser link;
    QWidget window;
    QTemporaryDir dir;
    MessageBoxCapture boxes;
    CalibrationWriter::Hooks hooks;
    ParameterDump dump;
    QString chosen;
};

} // namespace

// The real question box: a warning that names both serial numbers, with No as its default and
// escape button; Enter, as a hurried user presses it, writes nothing and makes no backup.
TEST_F(CalibrationWriterTest, AnotherUnitsFileIsAskedForByBothSerialNumbersAndDefaultsToNo)
{
    saveFile("10234");
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool noIsDefault = false;
    bool noIsEscape = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !text.isEmpty())
            return;
        text = box->text();
        icon = box->icon();
        noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
        noIsEscape = box->escapeButton() == box->button(QMessageBox::No);
        save_screenshot(*box, QStringLiteral("restore_other_unit_question.png"));
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start();
    restore();
    poll.stop();

    EXPECT_EQ(text, CalibrationWriter::other_device_question(chosen, dump, QStringLiteral("1")));
    EXPECT_TRUE(text.contains(QStringLiteral("serial number 10234, but the connected device is serial number 1")))
        << text.toStdString();
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_TRUE(noIsDefault);
    EXPECT_TRUE(noIsEscape);
    EXPECT_TRUE(setIndices(sim).isEmpty());
    EXPECT_EQ(backups(), 0);
    EXPECT_TRUE(boxes.shown().empty());

    // Yes writes the calibration of the file, none of its settings.
    QStringList asked;
    hooks.confirm = [&](QWidget *, const QString &, const QString &question) {
        asked << question;
        return true;
    };
    restore();
    EXPECT_EQ(asked, QStringList{CalibrationWriter::other_device_question(chosen, dump, QStringLiteral("1"))});
    const QList<int> written = setIndices(sim);
    EXPECT_EQ(QSet<int>(written.begin(), written.end()).size(), 30);
    EXPECT_FALSE(written.contains(first_param_named(QStringLiteral("log_rate"))->config_index()));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(std::get<1>(boxes.shown().front()), QStringLiteral("Success")) << std::get<0>(boxes.shown().front()).toStdString();
    EXPECT_EQ(backups(), 1);
}

// This unit's own file gets the plain question, which counts the calibration values alone.
TEST_F(CalibrationWriterTest, ThisUnitsFileIsAskedForPlainly)
{
    saveFile("1");
    QStringList asked;
    hooks.confirm = [&](QWidget *, const QString &, const QString &question) {
        asked << question;
        return false;
    };
    restore();
    ASSERT_EQ(asked, QStringList{CalibrationWriter::restore_question(chosen, dump)});
    EXPECT_TRUE(asked.first().contains(QStringLiteral("serial number 1 at 2024-03-05 10:20:30 UTC. Its 30 calibration values")))
        << asked.first().toStdString();
    EXPECT_TRUE(setIndices(sim).isEmpty());
    EXPECT_TRUE(boxes.shown().empty());
}
