// The main window against the simulated device (zephlin-sim on a pseudo-terminal): connect through
// the window, watch the status, readouts and parameter table fill, disconnect, unplug.
#include "app/App.h"
#include "app/LiveSampleIntake.h"
#include "app/ParameterTable.h"
#include "common/ResourcePath.h"
#include "link/ParameterRegistry.h"
#include "link/SerialParser.h"
#include "support/ScopedParams.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"
#include "widgets/QComboBoxCustom.h"
#include "widgets/ResourceFonts.h"
#include "widgets/TextDialog.h"

#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Front-page parameters whose values follow from the simulator's rule for a fresh device: a
// ranged value starts at its range's midpoint, a period shown in Hz at 25 Hz, any other value at 1
// (0 for floats).
const char *PARAMETER_FILE =
    "internal_name,external_name,internal_unit,external_unit,show_in_front_page,tool_tip,show_in_config_page,"
    "is_optioned,is_ranged,minimum,maximum,limiting_param,data_type,config_index\n"
    "serial_number,Serial Number,,,TRUE,Serial,FALSE,FALSE,FALSE,-1,-1,,uint32,0\n"
    "gyro_ODR,Gyro Rate,us,Hz,TRUE,Rate,TRUE,FALSE,FALSE,-1,-1,,uint32,4\n"
    "hidden,Hidden,,,FALSE,Not shown,TRUE,FALSE,FALSE,-1,-1,,uint8,5\n"
    "battery_cutoff,Battery Cutoff (mV),,,TRUE,Cutoff,TRUE,FALSE,TRUE,3000,3700,,uint16,11\n"
    "scale,Scale,,,TRUE,A float,TRUE,FALSE,FALSE,-1,-1,,float32,20\n";

struct ExpectedRow
{
    const char *name;
    const char *value;
    const char *unit;
    int configIndex;
};
const ExpectedRow EXPECTED_ROWS[] = {
    {"Serial Number", "1", "", 0},
    {"Gyro Rate", "25", "Hz", 4},
    {"Battery Cutoff (mV)", "3350", "", 11},
    {"Scale", "0.0", "", 20},
};

class AppSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("parameter_mappings.csv"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PARAMETER_FILE);
        file.close();
        m_savedParams = PARAMS;
        PARAMS = load_parameter_mappings(path);

        sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--params"), path});
        ASSERT_TRUE(sim->ok()) << sim->errorText().toStdString();
        app = std::make_unique<App>();
        const PortDescription port = PortDescription::fromPath(sim->devicePath());
        app->set_port_lister([port] { return QList<PortDescription>{port}; });
    }
    void TearDown() override
    {
        app.reset();
        sim.reset();
        PARAMS = m_savedParams;
    }

    void connectThroughTheWindow()
    {
        app->serialDeviceMenu->showPopup();
        app->serialDeviceMenu->hidePopup();
        ASSERT_EQ(app->serialDeviceMenu->count(), 1);
        app->connectButton->click();
        ASSERT_TRUE(app->is_window_connected());
        ASSERT_TRUE(app->link().is_connected());
    }

    bool tableFilled() const
    {
        for (int r = 0; r < app->paramTable->rowCount(); ++r)
            if (app->paramTable->value_text(r).isEmpty())
                return false;
        return true;
    }

    QList<QLabel *> readouts() const
    {
        return {app->sensorReadoutAccel, app->sensorReadoutMag, app->sensorReadoutGyro,
                app->sensorReadoutBaro,  app->sensorReadoutGPS, app->sensorReadoutRaw};
    }

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<App> app;

private:
    QTemporaryDir m_dir;
    QList<Parameter> m_savedParams;
};

} // namespace

TEST_F(AppSimTest, ConnectFillsEverythingAndDisconnectEmptiesIt)
{
    connectThroughTheWindow();
    EXPECT_EQ(app->statusBarSerial->text(), QStringLiteral("Connected to ") + PortDescription::fromPath(sim->devicePath()).name);

    ASSERT_TRUE(waitUntil([&] { return app->statusLabel->text().startsWith(QStringLiteral("Model: Zephlin Rev-")); }))
        << app->statusLabel->text().toStdString();
    EXPECT_TRUE(app->statusLabel->text().contains(QStringLiteral("\nFirmware: v1.5.2 / 24C05\n")))
        << app->statusLabel->text().toStdString();
    EXPECT_TRUE(app->statusLabel->text().endsWith(QStringLiteral("Status: Healthy")));
    ASSERT_TRUE(waitUntil([&] {
        for (QLabel *l : readouts())
            if (l->text().isEmpty())
                return false;
        return true;
    }));
    EXPECT_TRUE(app->sensorReadoutAccel->text().startsWith(QStringLiteral("200-G Accelerometer\nX: ")));
    EXPECT_TRUE(app->sensorReadoutRaw->text().startsWith(QStringLiteral("RAW data\n")));
    EXPECT_TRUE(app->sensorReadoutRaw->text().contains(QStringLiteral("\nCRC Errors: 0")));
    EXPECT_TRUE(waitUntil([&] { return !app->liveIntake->gyro_time_s.empty(); }));

    // The table fills with the device's values, read one GET per row in row order.
    ASSERT_TRUE(waitUntil([&] { return tableFilled(); }));
    ASSERT_EQ(app->paramTable->rowCount(), int(std::size(EXPECTED_ROWS)));
    QList<int> rowIndices;
    for (int r = 0; r < app->paramTable->rowCount(); ++r) {
        const ExpectedRow &e = EXPECTED_ROWS[r];
        EXPECT_EQ(app->paramTable->item(r, 0)->text(), QString::fromLatin1(e.name));
        EXPECT_EQ(app->paramTable->value_text(r), QString::fromLatin1(e.value)) << e.name;
        EXPECT_EQ(app->paramTable->unit_text(r), QString::fromLatin1(e.unit)) << e.name;
        rowIndices << e.configIndex;
    }
    QList<int> gets;
    for (const QJsonObject &frame : sim->wireLog()) {
        if (frame.value(QStringLiteral("name")).toString() != QLatin1String("GET_CONFIG"))
            continue;
        const int index = frame.value(QStringLiteral("config_index")).toInt();
        if (gets.isEmpty() || gets.last() != index) // a retry on a slow machine repeats the same read
            gets << index;
    }
    EXPECT_EQ(gets, rowIndices);

    // Disconnect: the stream-off frame is the last thing on the wire, and everything empties.
    app->connectButton->click();
    ASSERT_TRUE(sim->waitForWire([](const QList<QJsonObject> &wire) {
        return !wire.isEmpty() && wire.last().value(QStringLiteral("name")).toString() == QLatin1String("ENBL_STREAM")
               && !wire.last().value(QStringLiteral("on")).toBool();
    }));
    EXPECT_FALSE(app->is_window_connected());
    EXPECT_FALSE(app->link().is_connected());
    EXPECT_EQ(app->connectButton->text(), QStringLiteral("Connect"));
    EXPECT_EQ(app->statusBarSerial->text(), QStringLiteral("No device connected"));
    EXPECT_EQ(app->statusLabel->text(), QStringLiteral("Model: \nFirmware: \nCalibration: \nStatus: "));
    for (QLabel *l : readouts())
        EXPECT_TRUE(l->text().isEmpty());
    for (int r = 0; r < app->paramTable->rowCount(); ++r)
        EXPECT_TRUE(app->paramTable->value_text(r).isEmpty());
    EXPECT_TRUE(app->liveIntake->gyro_time_s.empty());
}

TEST_F(AppSimTest, KillingTheDeviceReturnsTheWindowToIdle)
{
    connectThroughTheWindow();
    ASSERT_TRUE(waitUntil([&] { return !app->sensorReadoutAccel->text().isEmpty(); }));

    sim->kill();
    ASSERT_TRUE(waitUntil([&] { return !app->is_window_connected(); }));
    EXPECT_FALSE(app->link().is_connected());
    EXPECT_EQ(app->statusBarSerial->text(), QStringLiteral("No device connected"));
    EXPECT_EQ(app->serialDeviceMenu->itemText(0), QStringLiteral("Select Device"));
    for (QLabel *l : readouts())
        EXPECT_TRUE(l->text().isEmpty());

    // The user is told why: the status bar names the port that went away, for a few seconds.
    const QString port = PortDescription::fromPath(sim->devicePath()).name;
    EXPECT_EQ(app->statusBar()->currentMessage(), port + QStringLiteral(" was disconnected"));
    EXPECT_TRUE(waitUntil([&] { return app->statusBar()->currentMessage().isEmpty(); }, 30000));
    EXPECT_EQ(app->statusBarSerial->text(), QStringLiteral("No device connected"));
}

// Writes a picture of the connected window to the path in ZEPHLIN_SCREENSHOT (run under a real
// display, e.g. xvfb-run, to see the program as the user does). Skipped otherwise.
TEST(AppSimScreenshot, ConnectedWindow)
{
    const QString target = qEnvironmentVariable("ZEPHLIN_SCREENSHOT");
    if (target.isEmpty())
        GTEST_SKIP() << "set ZEPHLIN_SCREENSHOT to a PNG path";
    const ScopedParams shipped;
    register_resource_font(QStringLiteral("RobotoMono-Regular.ttf"));
    register_resource_font(QStringLiteral("Roboto-Regular.ttf"));
    qApp->setStyleSheet(TextDialog::read_text(resource_path(QStringLiteral("stylesheet.qss"))));
    {
        SimProcess sim;
        ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
        App window;
        // Without a window manager "maximised" has no effect: take the whole screen by hand.
        window.setGeometry(window.screen()->availableGeometry());
        const PortDescription port = PortDescription::fromPath(sim.devicePath());
        window.set_port_lister([port] { return QList<PortDescription>{port}; });
        window.serialDeviceMenu->showPopup();
        window.serialDeviceMenu->hidePopup();
        window.connectButton->click();
        ASSERT_TRUE(window.is_window_connected());
        ASSERT_TRUE(waitUntil([&] {
            for (int r = 0; r < window.paramTable->rowCount(); ++r)
                if (window.paramTable->value_text(r).isEmpty())
                    return false;
            return !window.sensorReadoutRaw->text().isEmpty()
                   && window.statusLabel->text().startsWith(QStringLiteral("Model: Zephlin"));
        }));
        QTest::qWait(500);
        EXPECT_TRUE(window.grab().save(target));
    }
    qApp->setStyleSheet(QString());
}
