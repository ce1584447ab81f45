// The main window against the simulated device (zephlin-sim on a pseudo-terminal): connect through
// the window, watch the status, readouts and parameter table fill, disconnect, unplug.
#include "app/LiveSampleIntake.h"
#include "app/ParameterTable.h"
#include "app/WindowParts.h"
#include "common/ResourcePath.h"
#include "link/ParameterRegistry.h"
#include "link/ReconnectWatcher.h"
#include "link/SerialParser.h"
#include "link/TestPty.h"
#include "support/MessageBoxCapture.h"
#include "support/ScopedParams.h"
#include "support/Screenshots.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"
#include "widgets/ResourceFonts.h"
#include "widgets/TextDialog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSerialPort>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <optional>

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

// What the window says when the device on `port` sends nothing of its protocol after a connect.
QString notAnsweringText(const PortDescription &port)
{
    return QStringLiteral("The device on %1 does not answer: no Zephlin message arrived in the 3 seconds after "
                          "connecting.\n\nIt may be in its boot loader after a firmware update that did not finish: "
                          "flash it again (Tools > Update Firmware...), or unplug it and plug it back in. Or the port "
                          "belongs to another device: press Disconnect and choose another port.")
        .arg(port.name);
}

// Switches the simulator's port to 1200 baud, as the firmware update does: it restarts into its
// boot loader and stays there.
bool putIntoBootLoader(SimProcess &sim)
{
    QSerialPort touch;
    touch.setPortName(sim.devicePath());
    touch.setBaudRate(1200);
    if (!touch.open(QIODevice::ReadWrite))
        return false;
    const bool entered = waitUntil([&] { return sim.stdoutText().contains(QStringLiteral("bootloader")); });
    touch.close();
    return entered;
}

// Connects `window` to its only port through the port menu and the Connect button.
void connectWindow(App &window)
{
    Access::port_menu(window).showPopup();
    Access::port_menu(window).hidePopup();
    Access::connect_button(window).click();
}

bool readsOutstanding(SerialParser &link)
{
    return std::any_of(link.buffer().begin(), link.buffer().end(), [](const Command &c) { return !c.acknowledged; });
}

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
        m_registry.emplace(load_parameter_mappings(path));

        sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--params"), path});
        ASSERT_TRUE(sim->ok()) << sim->errorText().toStdString();
        const PortDescription port = PortDescription::fromPath(sim->devicePath());
        app = std::make_unique<App>([port] { return QList<PortDescription>{port}; });
    }
    void TearDown() override
    {
        app.reset();
        sim.reset();
        m_registry.reset();
    }

    SerialParser &link() { return Access::link(*app); }
    QToolButton &connectButton() { return Access::connect_button(*app); }
    ParameterTable &table() { return Access::parameter_table(*app); }
    QString statusText() { return Access::readouts(*app).status_label()->text(); }
    QString readout(Readout which) { return Access::readouts(*app).readout(which).text(); }

    void connectThroughTheWindow()
    {
        Access::port_menu(*app).showPopup();
        Access::port_menu(*app).hidePopup();
        ASSERT_EQ(Access::port_menu(*app).count(), 1);
        connectButton().click();
        ASSERT_TRUE(showsConnected(*app));
        ASSERT_TRUE(link().is_connected());
    }

    bool tableFilled()
    {
        for (int r = 0; r < table().rowCount(); ++r)
            if (table().value_text(r).isEmpty())
                return false;
        return true;
    }

    QStringList readoutTexts()
    {
        QStringList texts;
        for (Readout r : ALL_READOUTS)
            texts << readout(r);
        return texts;
    }

    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<App> app;

private:
    QTemporaryDir m_dir;
    std::optional<ScopedParams> m_registry;
};

} // namespace

TEST_F(AppSimTest, ConnectFillsEverythingAndDisconnectEmptiesIt)
{
    connectThroughTheWindow();
    EXPECT_EQ(Access::serial_status(*app).text(), QStringLiteral("Connected to ") + PortDescription::fromPath(sim->devicePath()).name);

    ASSERT_TRUE(waitUntil([&] { return statusText().startsWith(QStringLiteral("Model: Zephlin Rev-")); }))
        << statusText().toStdString();
    EXPECT_TRUE(statusText().contains(QStringLiteral("\nFirmware: v1.5.2 / 24C05\n")))
        << statusText().toStdString();
    EXPECT_TRUE(statusText().endsWith(QStringLiteral("Status: Healthy")));
    ASSERT_TRUE(waitUntil([&] {
        return !readoutTexts().contains(QString());
    }));
    EXPECT_TRUE(readout(Readout::Accel).startsWith(QStringLiteral("200-G Accelerometer\nX: ")));
    EXPECT_TRUE(readout(Readout::Raw).startsWith(QStringLiteral("RAW data\n")));
    EXPECT_TRUE(readout(Readout::Raw).contains(QStringLiteral("\nCRC Errors: 0")));
    EXPECT_TRUE(waitUntil([&] { return !Access::live_intake(*app).gyro_time_s.empty(); }));

    // The table fills with the device's values, read one GET per row in row order.
    ASSERT_TRUE(waitUntil([&] { return tableFilled(); }));
    ASSERT_EQ(table().rowCount(), int(std::size(EXPECTED_ROWS)));
    QList<int> rowIndices;
    for (int r = 0; r < table().rowCount(); ++r) {
        const ExpectedRow &e = EXPECTED_ROWS[r];
        EXPECT_EQ(table().item(r, 0)->text(), QString::fromLatin1(e.name));
        EXPECT_EQ(table().value_text(r), QString::fromLatin1(e.value)) << e.name;
        EXPECT_EQ(table().unit_text(r), QString::fromLatin1(e.unit)) << e.name;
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
    connectButton().click();
    ASSERT_TRUE(sim->waitForWire([](const QList<QJsonObject> &wire) {
        return !wire.isEmpty() && wire.last().value(QStringLiteral("name")).toString() == QLatin1String("ENBL_STREAM")
               && !wire.last().value(QStringLiteral("on")).toBool();
    }));
    EXPECT_FALSE(showsConnected(*app));
    EXPECT_FALSE(link().is_connected());
    EXPECT_EQ(connectButton().text(), QStringLiteral("Connect"));
    EXPECT_EQ(Access::serial_status(*app).text(), QStringLiteral("No device connected"));
    EXPECT_EQ(statusText(), QStringLiteral("Model: \nFirmware: \nCalibration: \nStatus: "));
    for (const QString &text : readoutTexts())
        EXPECT_TRUE(text.isEmpty());
    for (int r = 0; r < table().rowCount(); ++r)
        EXPECT_TRUE(table().value_text(r).isEmpty());
    EXPECT_TRUE(Access::live_intake(*app).gyro_time_s.empty());
}

TEST_F(AppSimTest, KillingTheDeviceReturnsTheWindowToIdle)
{
    connectThroughTheWindow();
    ASSERT_TRUE(waitUntil([&] { return !readout(Readout::Accel).isEmpty(); }));

    sim->kill();
    ASSERT_TRUE(waitUntil([&] { return !showsConnected(*app); }));
    EXPECT_FALSE(link().is_connected());
    EXPECT_EQ(Access::serial_status(*app).text(), QStringLiteral("No device connected"));
    EXPECT_EQ(Access::port_menu(*app).itemText(0), QStringLiteral("Select Device"));
    for (const QString &text : readoutTexts())
        EXPECT_TRUE(text.isEmpty());

    // The user is told why: the status bar names the port that went away, for a few seconds.
    const QString port = PortDescription::fromPath(sim->devicePath()).name;
    EXPECT_EQ(app->statusBar()->currentMessage(), port + QStringLiteral(" was disconnected"));
    EXPECT_TRUE(waitUntil([&] { return app->statusBar()->currentMessage().isEmpty(); }, 30000));
    EXPECT_EQ(Access::serial_status(*app).text(), QStringLiteral("No device connected"));
}

// A device that sends nothing of its protocol after a connect (still in its boot loader after an
// update that did not finish, or a port of another device) is said not to answer a few seconds
// after the connect, instead of its reads running out of attempts one by one. The reads go; the
// port stays open, so that a device in its boot loader can be flashed again.
TEST_F(AppSimTest, AConnectToADeviceThatDoesNotAnswerSaysSo)
{
    enum class Device { InBootLoader, SilentPort };
    for (const Device which : {Device::InBootLoader, Device::SilentPort}) {
        SCOPED_TRACE(which == Device::InBootLoader ? "simulator in its boot loader" : "silent port");
        TestPty silent;
        PortDescription port = sim->port();
        if (which == Device::InBootLoader) {
            ASSERT_TRUE(putIntoBootLoader(*sim));
        } else {
            ASSERT_TRUE(silent.ok());
            port = silent.port();
        }
        App window([port] { return QList<PortDescription>{port}; });
        MessageBoxCapture boxes;
        window.set_message_box_handler(boxes.handler());
        connectWindow(window);
        ASSERT_TRUE(Access::link(window).is_connected());

        ASSERT_TRUE(waitUntil([&] { return !boxes.shown().empty(); }, 15000));
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(std::get<0>(boxes.shown().front()).toStdString(), notAnsweringText(port).toStdString());
        EXPECT_EQ(std::get<1>(boxes.shown().front()), QStringLiteral("Error"));
        EXPECT_FALSE(readsOutstanding(Access::link(window))); // nothing left to run out of attempts
        EXPECT_TRUE(Access::link(window).is_connected());
        EXPECT_TRUE(showsConnected(window));
        if (which == Device::InBootLoader) { // the connect did reach it
            EXPECT_TRUE(sim->waitForWire([](const QList<QJsonObject> &wire) {
                return !wire.isEmpty()
                       && wire.first().value(QStringLiteral("name")).toString() == QLatin1String("ENBL_STREAM");
            }));
        }
    }
}

// A device that answers but does not confirm a read keeps the queue's own message.
TEST_F(AppSimTest, ADeviceThatAnswersButDoesNotConfirmAReadIsToldSo)
{
    ASSERT_TRUE(sim->control(QStringLiteral("ack-mode none")));
    MessageBoxCapture boxes;
    app->set_message_box_handler(boxes.handler());
    connectThroughTheWindow();

    ASSERT_TRUE(waitUntil([&] { return !boxes.shown().empty(); }, 20000));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(std::get<0>(boxes.shown().front()),
              QStringLiteral("The device did not confirm serial_number. The connection was closed."));
    EXPECT_FALSE(link().is_connected());
}

// With Reconnect Automatically on, the window connects again by itself when the device it lost
// comes back on the same port, and says so.
TEST(AppSimReconnect, TheWindowConnectsAgainWhenTheSamePortComesBack)
{
    ScopedParams registry{load_parameter_mappings(resource_path(QStringLiteral("parameter_mappings.csv")))};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString linkPath = dir.filePath(QStringLiteral("zephlin"));
    const QStringList simArgs{QStringLiteral("--link"), linkPath};
    auto sim = std::make_unique<SimProcess>(simArgs);
    ASSERT_TRUE(sim->ok()) << sim->errorText().toStdString();
    const PortDescription port = PortDescription::fromPath(linkPath);
    App app([port] { return QList<PortDescription>{port}; });
    QAction &reconnect = Access::reconnect_action(app);
    if (!reconnect.isChecked())
        reconnect.trigger();
    Access::port_menu(app).showPopup();
    Access::port_menu(app).hidePopup();
    Access::connect_button(app).click();
    ASSERT_TRUE(showsConnected(app));

    sim.reset(); // unplugged
    ASSERT_TRUE(waitUntil([&] { return !showsConnected(app); }));
    EXPECT_TRUE(Access::reconnect_watcher(app).waiting());
    sim = std::make_unique<SimProcess>(simArgs); // plugged in again
    ASSERT_TRUE(sim->ok()) << sim->errorText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return showsConnected(app); }));
    EXPECT_EQ(app.statusBar()->currentMessage(), QStringLiteral("Reconnected to zephlin"));
    EXPECT_EQ(Access::serial_status(app).text(), QStringLiteral("Connected to zephlin"));
    // The port list names the port the window is connected to, as after a Connect click.
    EXPECT_EQ(Access::port_menu(app).currentText(), port.description + QStringLiteral(" (zephlin)"));
    EXPECT_EQ(Access::port_menu(app).count(), 1);
    // Connected as by the button: the stream is on and the parameter table fills again.
    EXPECT_TRUE(sim->waitForWire([](const QList<QJsonObject> &lines) {
        return !lines.isEmpty() && lines.first().value(QStringLiteral("name")).toString() == QLatin1String("ENBL_STREAM")
               && lines.first().value(QStringLiteral("on")).toBool();
    }));
    EXPECT_TRUE(waitUntil([&] { return !Access::parameter_table(app).value_text(0).isEmpty(); }));
    // The message goes after a few seconds, as the other passing messages of the status bar do.
    EXPECT_TRUE(waitUntil([&] { return app.statusBar()->currentMessage().isEmpty(); }, 30000));
    EXPECT_TRUE(showsConnected(app));
    EXPECT_EQ(Access::port_menu(app).currentText(), port.description + QStringLiteral(" (zephlin)"));
    reconnect.trigger(); // leave the setting off for the next test
}

// Writes a picture of the connected window to the path in ZEPHLIN_SCREENSHOT (run under a real
// display, e.g. xvfb-run, to see the program as the user does). Skipped otherwise.
TEST(AppSimScreenshot, ConnectedWindow)
{
    const QString target = qEnvironmentVariable("ZEPHLIN_SCREENSHOT");
    if (target.isEmpty())
        GTEST_SKIP() << "set ZEPHLIN_SCREENSHOT to a PNG path";
    const ScopedParams shipped;
    const ProgramLook look;
    {
        SimProcess sim;
        ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
        const PortDescription port = PortDescription::fromPath(sim.devicePath());
        App window([port] { return QList<PortDescription>{port}; });
        // Without a window manager "maximised" has no effect: take the whole screen by hand.
        window.setGeometry(window.screen()->availableGeometry());
        Access::port_menu(window).showPopup();
        Access::port_menu(window).hidePopup();
        Access::connect_button(window).click();
        ASSERT_TRUE(showsConnected(window));
        const ParameterTable &table = Access::parameter_table(window);
        const DeviceReadouts &readouts = Access::readouts(window);
        ASSERT_TRUE(waitUntil([&] {
            for (int r = 0; r < table.rowCount(); ++r)
                if (table.value_text(r).isEmpty())
                    return false;
            return !readouts.readout(Readout::Raw).text().isEmpty()
                   && readouts.status_label()->text().startsWith(QStringLiteral("Model: Zephlin"));
        }));
        QTest::qWait(500);
        EXPECT_TRUE(window.grab().save(target));
    }
}

// With ZEPHLIN_SCREENSHOT_DIR set, saves there the window as it tells that the device on a silent
// port does not answer (run under a real display, e.g. xvfb-run). Skipped otherwise.
TEST(AppSimScreenshot, ADeviceThatDoesNotAnswer)
{
    if (screenshot_folder().isEmpty())
        GTEST_SKIP() << "set ZEPHLIN_SCREENSHOT_DIR to a folder";
    const ScopedParams shipped;
    const ProgramLook look;
    {
        TestPty silent;
        ASSERT_TRUE(silent.ok());
        const PortDescription port = silent.port();
        App window([port] { return QList<PortDescription>{port}; });
        window.setGeometry(window.screen()->availableGeometry());
        std::unique_ptr<QMessageBox> box;
        window.set_message_box_handler([&](const QString &message, const QString &title, QMessageBox::Icon icon) {
            box = std::make_unique<QMessageBox>(icon, title, message, QMessageBox::Ok, &window);
            box->show();
        });
        connectWindow(window);
        ASSERT_TRUE(waitUntil([&] { return box && box->isVisible(); }, 15000));
        QTest::qWait(300);
        // The box over the middle of the window, as the user sees them.
        QPixmap picture = window.grab();
        const QPixmap boxPicture = box->grab();
        QPainter painter(&picture);
        painter.drawPixmap((picture.width() - boxPicture.width()) / 2, (picture.height() - boxPicture.height()) / 2,
                           boxPicture);
        painter.end();
        EXPECT_TRUE(picture.save(QDir(screenshot_folder()).filePath(QStringLiteral("window-device-not-answering.png"))));
        box.reset();
    }
}
