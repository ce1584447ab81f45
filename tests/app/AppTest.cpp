// The main window, offscreen: construction, the port list, connecting and disconnecting over a
// real pseudo-terminal that plays the device, the readouts and the parameter table.
#include "app/App.h"
#include "app/LiveSampleIntake.h"
#include "app/ParameterTable.h"
#include "common/Diagnostics.h"
#include "configure/ui/CurrentSettings.h"
#include "link/FrameCodec.h"
#include "link/MessageCatalogue.h"
#include "link/ParamConversion.h"
#include "link/ParameterRegistry.h"
#include "link/ReadoutText.h"
#include "link/SerialParser.h"
#include "link/TestPty.h"
#include "support/WaitUntil.h"
#include "widgets/MessageBox.h"
#include "widgets/QComboBoxCustom.h"

#include <QAction>
#include <QDialog>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>
#include <QGridLayout>
#include <QPushButton>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

Parameter param(const char *internal, const char *external, const char *iu, const char *eu, bool front,
                const char *type, qint64 index)
{
    return Parameter({
        .internal_name = QString::fromLatin1(internal),
        .external_name = QString::fromLatin1(external),
        .internal_unit = QString::fromLatin1(iu),
        .external_unit = QString::fromLatin1(eu),
        .show_in_front_page = front,
        .tool_tip = QStringLiteral("tip of %1").arg(QLatin1String(external)),
        .show_in_config_page = true,
        .data_type = QString::fromLatin1(type),
        .config_index = index,
    });
}

// A registry with every case the table meets: whole, converted, float and unconvertible values,
// and a config index whose first parameter is not on the front page.
QList<Parameter> testRegistry()
{
    QList<Parameter> params{
        param("serial_number", "Serial Number", "", "", true, "uint32", 0),
        param("gyro_ODR", "Gyro Rate", "us", "Hz", true, "uint32", 4),
        param("scale", "Scale Factor", "", "", true, "float32", 20),
        param("odd_period", "Odd Period", "us", "", true, "uint32", 21),
        param("hidden_first", "Hidden First", "", "", false, "uint8", 22),
        param("shown_second", "Shown Second", "", "", true, "uint8", 22),
    };
    const char *mag[] = {"mag_bias_1", "mag_bias_2", "mag_bias_3", "mag_skew_matrix_1", "mag_skew_matrix_2",
                         "mag_skew_matrix_3", "mag_skew_matrix_4", "mag_skew_matrix_5", "mag_skew_matrix_6"};
    for (int i = 0; i < 9; ++i)
        params << param(mag[i], mag[i], "", "", false, "float32", 30 + i);
    return params;
}

const QStringList FRONT_ROWS{QStringLiteral("Serial Number"), QStringLiteral("Gyro Rate"),
                             QStringLiteral("Scale Factor"), QStringLiteral("Odd Period"),
                             QStringLiteral("Shown Second")};

MessageRecord fields(std::initializer_list<std::pair<const char *, double>> values)
{
    MessageRecord r;
    for (const auto &[name, value] : values)
        r.append(name, value);
    return r;
}

QByteArray ackPayload(int code, int index, double value)
{
    return encode_layout(ACK_CONFIG_FIELDS, fields({{"data_type", code}, {"config_index", index}}))
           + encode_value_field(code, value);
}

QByteArray statusPayload()
{
    return encode_layout(STATUS_15_FIELDS,
                         fields({{"major_version", 1}, {"minor_version", 4}, {"revision", 2}, {"warning_bitfield", 2},
                                 {"version_year", 24}, {"version_month", 3}, {"version_day", 7},
                                 {"board_version", 2}}));
}

QByteArray streamPayload()
{
    return encode_layout(SENSOR_STREAM_FIELDS,
                         fields({{"low_g_z", 1}, {"low_g_timestamp", 12000}, {"gyro_x", 1234.5},
                                 {"gyro_timestamp", 12000}, {"mag_x", 200}, {"mag_timestamp", 12000},
                                 {"pressure", 95000}, {"numsv", 7}, {"counter", 9}}));
}

QByteArray rawPayload()
{
    return encode_layout(SENSOR_UNCALIBRATED_FIELDS, fields({{"low_g_x", 0.5}, {"counter", 42}}));
}

MessageRecord decoded(std::uint8_t id, const QByteArray &payload)
{
    return decode_payload(CLASS_MESSAGE, id, payload);
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The device end of a pseudo-terminal: the window opens the other end as its serial port.
class DevicePty : public TestPty
{
public:
    void send(std::uint8_t id, const QByteArray &payload) { sendRaw(build_frame(CLASS_MESSAGE, id, payload)); }
    void sendRaw(const QByteArray &bytes) { ASSERT_TRUE(write(bytes)); }
    bool waitForBytes(const QByteArray &bytes)
    {
        return waitUntil([&] { return received().contains(bytes); });
    }
    void close() { closeMaster(); }
};

const QByteArray STREAM_OFF = hex("7E2A010300010005 13");

class AppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedParams = PARAMS;
        PARAMS = testRegistry();
        app = std::make_unique<App>();
        app->set_port_lister([this] { return ports; });
    }
    void TearDown() override
    {
        app.reset();
        PARAMS = m_savedParams;
    }

    void openPopup()
    {
        app->serialDeviceMenu->showPopup();
        app->serialDeviceMenu->hidePopup();
    }

    QStringList comboEntries() const
    {
        QStringList entries;
        for (int i = 0; i < app->serialDeviceMenu->count(); ++i)
            entries << app->serialDeviceMenu->itemText(i);
        return entries;
    }

    QStringList readoutTexts() const
    {
        QStringList texts;
        for (QLabel *l : {app->sensorReadoutAccel, app->sensorReadoutMag, app->sensorReadoutGyro, app->sensorReadoutBaro,
                          app->sensorReadoutGPS, app->sensorReadoutRaw})
            texts << l->text();
        return texts;
    }

    void expectIdle()
    {
        EXPECT_FALSE(app->is_window_connected());
        EXPECT_TRUE(app->serialDeviceMenu->isEnabled());
        EXPECT_EQ(comboEntries(), QStringList{QStringLiteral("Select Device")});
        EXPECT_EQ(app->connectButton->text(), QStringLiteral("Connect"));
        EXPECT_EQ(app->statusBarSerial->text(), QStringLiteral("No device connected"));
    }

    void connectTo(const PortDescription &port)
    {
        ports = {port};
        openPopup();
        app->connectButton->click();
    }

    std::unique_ptr<App> app;
    QList<PortDescription> ports;

private:
    QList<Parameter> m_savedParams;
};

} // namespace

TEST_F(AppTest, BuildsTheWindowIdle)
{
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Zephlin"));
    EXPECT_TRUE(app->isMaximized() || app->isVisible());
    expectIdle();
    EXPECT_EQ(app->connectButton->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(app->statusBarFile->text(), QStringLiteral("No file loaded in"));
    EXPECT_EQ(app->statusBarPlot->text(), QString());
    EXPECT_EQ(app->statusLabel->text(), QStringLiteral("Model: \nFirmware: \nCalibration: \nStatus: "));
    EXPECT_EQ(app->statusLabel->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(app->statusLabel->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(app->pushButtonConfig->text(), QStringLiteral("Configure Settings"));
    EXPECT_EQ(app->pushButtonCalib->text(), QStringLiteral("Calibrate Device"));

    const QStringList permanent{QStringLiteral("v1.5.2")};
    bool versionShown = false;
    for (QLabel *label : app->statusBar()->findChildren<QLabel *>())
        versionShown |= label->text() == permanent.first();
    EXPECT_TRUE(versionShown);

    ASSERT_EQ(app->tabs->count(), 3);
    EXPECT_EQ(app->tabs->tabText(0), QStringLiteral("Device Data"));
    EXPECT_EQ(app->tabs->tabText(1), QStringLiteral("Live Graphs"));
    EXPECT_EQ(app->tabs->tabText(2), QStringLiteral("Visualize"));
    EXPECT_EQ(app->tabs->currentIndex(), 0);
    EXPECT_EQ(app->threeDLayout->spacing(), 0);
    EXPECT_EQ(app->visualizeLayout->contentsMargins(), QMargins());

    for (QLabel *l : {app->sensorReadoutAccel, app->sensorReadoutMag, app->sensorReadoutGyro, app->sensorReadoutBaro,
                      app->sensorReadoutGPS}) {
        EXPECT_EQ(l->styleSheet(), QStringLiteral("color: #ADD1FF; border-color: #006DFE; border-width: 1px; "
                                                  "border-style: solid; font-family: Roboto Mono"));
        EXPECT_TRUE(l->alignment() & Qt::AlignTop);
    }
    EXPECT_EQ(app->sensorReadoutRaw->styleSheet(), QStringLiteral("color: #ADD1FF; border-color: #204060; "
                                                                  "border-width: 1px; border-style: dashed; "
                                                                  "font-family: Roboto Mono"));
    EXPECT_EQ(app->deviceLayout->itemAtPosition(0, 2)->widget(), app->sensorReadoutBaro);
    EXPECT_EQ(app->deviceLayout->itemAtPosition(1, 0)->widget(), app->sensorReadoutGPS);
    EXPECT_EQ(app->deviceLayout->itemAtPosition(1, 2)->widget(), app->sensorReadoutRaw);
    EXPECT_TRUE(readoutTexts().join(QString()).isEmpty());
}

TEST_F(AppTest, MenusInOrder)
{
    const QList<QPair<QString, QStringList>> expected{
        {QStringLiteral("&File"), {QStringLiteral("&Open..."), QStringLiteral("&Exit")}},
        {QStringLiteral("&Tools"),
         {QStringLiteral("&Batch Exporter..."), QStringLiteral("&Calibrate Device..."),
          QStringLiteral("&Configure Device..."), QStringLiteral("&Update Firmware..."),
          QStringLiteral("&Reset Calibration...")}},
        {QStringLiteral("&About"),
         {QStringLiteral("&About Zephlin"), QStringLiteral("&Release Notes"), QStringLiteral("&Licenses")}},
    };
    const QList<QAction *> menus = app->menuBar()->actions();
    ASSERT_EQ(menus.size(), expected.size());
    for (int i = 0; i < menus.size(); ++i) {
        EXPECT_EQ(menus[i]->text(), expected[i].first);
        QStringList entries;
        for (QAction *a : menus[i]->menu()->actions())
            entries << a->text();
        EXPECT_EQ(entries, expected[i].second);
    }
    EXPECT_EQ(app->openAction->shortcut(), QKeySequence(QKeySequence::Open));
}

TEST_F(AppTest, ParameterTableLayout)
{
    ParameterTable *t = app->paramTable;
    ASSERT_EQ(t->columnCount(), 3);
    EXPECT_EQ(t->horizontalHeaderItem(0)->text(), QStringLiteral("Parameter"));
    EXPECT_EQ(t->horizontalHeaderItem(1)->text(), QStringLiteral("Value"));
    EXPECT_EQ(t->horizontalHeaderItem(2)->text(), QStringLiteral("Unit"));
    EXPECT_FALSE(t->verticalHeader()->isVisible());
    EXPECT_FALSE(t->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(t->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    QStringList rows;
    for (int r = 0; r < t->rowCount(); ++r) {
        rows << t->item(r, 0)->text();
        EXPECT_EQ(t->item(r, 0)->toolTip(), QStringLiteral("tip of ") + t->item(r, 0)->text());
        EXPECT_TRUE(t->value_text(r).isEmpty());
        EXPECT_TRUE(t->unit_text(r).isEmpty());
    }
    EXPECT_EQ(rows, FRONT_ROWS);
}

TEST_F(AppTest, PortListFromTheLister)
{
    ports = {PortDescription{QStringLiteral("ttyACM0"), QStringLiteral("Zephlin"), QStringLiteral("/dev/ttyACM0")},
             PortDescription::fromPath(QStringLiteral("/tmp/zephlin-link"))};
    openPopup();
    EXPECT_EQ(comboEntries(), (QStringList{QStringLiteral("Zephlin (ttyACM0)"),
                                           QStringLiteral("Zephlin simulator (/tmp/zephlin-link) (zephlin-link)")}));
    EXPECT_EQ(app->serialDeviceMenu->currentIndex(), 0);
    EXPECT_TRUE(app->serialDeviceMenu->isEnabled());
    EXPECT_EQ(app->PORTS_LIST, ports);
}

TEST_F(AppTest, PortListWithExtraPortsFromTheEnvironment)
{
    const QByteArray saved = qgetenv("ZEPHLIN_EXTRA_PORTS");
    qputenv("ZEPHLIN_EXTRA_PORTS", "/tmp/zephlin-a:/tmp/zephlin-b");
    App window; // the default lister: the system's ports, then the extra ones
    window.serialDeviceMenu->showPopup();
    window.serialDeviceMenu->hidePopup();
    qputenv("ZEPHLIN_EXTRA_PORTS", saved);

    const int n = window.serialDeviceMenu->count();
    ASSERT_GE(n, 2);
    EXPECT_EQ(window.serialDeviceMenu->itemText(n - 2), QStringLiteral("Zephlin simulator (/tmp/zephlin-a) (zephlin-a)"));
    EXPECT_EQ(window.serialDeviceMenu->itemText(n - 1), QStringLiteral("Zephlin simulator (/tmp/zephlin-b) (zephlin-b)"));
}

TEST_F(AppTest, NoSerialPortsFound)
{
    DiagnosticCapture diags;
    openPopup();
    EXPECT_EQ(diags.lines(), QStringList{QStringLiteral("No serial ports found.")});
    EXPECT_EQ(app->serialDeviceMenu->count(), 0);
    EXPECT_TRUE(app->serialDeviceMenu->isEnabled());

    app->connectButton->click();
    EXPECT_FALSE(app->is_window_connected());
    EXPECT_EQ(app->connectButton->text(), QStringLiteral("Connect"));
    EXPECT_EQ(app->statusBarSerial->text(), QStringLiteral("No device connected"));
}

TEST_F(AppTest, ConnectOnSelectDeviceDoesNothing)
{
    DevicePty device;
    ASSERT_TRUE(device.ok());
    ports = {device.port()}; // present, but the popup was never opened
    app->connectButton->click();
    expectIdle();
    EXPECT_FALSE(app->link().is_connected());
    EXPECT_TRUE(app->link().buffer().isEmpty());
}

TEST_F(AppTest, PortThatFailsToOpenLeavesTheWindowIdle)
{
    MessageBoxCapture boxes;
    connectTo(PortDescription::fromPath(QStringLiteral("/nonexistent/zephlin-port")));
    ASSERT_EQ(boxes.shown().size(), 1u);
    const auto &[message, title, icon] = boxes.shown().front();
    EXPECT_EQ(message, app->link().port_error_text());
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(title, QStringLiteral("Error"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_FALSE(app->is_window_connected());
    EXPECT_EQ(app->connectButton->text(), QStringLiteral("Connect"));
    EXPECT_EQ(app->statusBarSerial->text(), QStringLiteral("No device connected"));
    EXPECT_TRUE(app->link().buffer().isEmpty()); // no reads queued for a port that is not open
}

TEST_F(AppTest, ConnectReadDisconnectOverAPseudoTerminal)
{
    DevicePty device;
    ASSERT_TRUE(device.ok());
    connectTo(device.port());

    // Connected: the stream is switched on and one read per row is queued, in row order.
    ASSERT_TRUE(app->link().is_connected());
    EXPECT_TRUE(app->is_window_connected());
    EXPECT_FALSE(app->serialDeviceMenu->isEnabled());
    EXPECT_EQ(app->connectButton->text(), QStringLiteral("Disconnect"));
    EXPECT_EQ(app->statusBarSerial->text(), QStringLiteral("Connected to ") + device.port().name);
    QStringList queued;
    for (const Command &c : app->link().buffer()) {
        EXPECT_EQ(c.action, CommandAction::GET);
        queued << c.param.external_name();
    }
    EXPECT_EQ(queued, FRONT_ROWS);
    ASSERT_TRUE(device.waitForBytes(STREAM_ON));

    // The device answers: acknowledgements fill the table, status and stream fill the labels.
    device.send(ACK_CONFIG, ackPayload(4, 0, 123456));
    device.send(ACK_CONFIG, ackPayload(4, 4, 40000));
    device.send(ACK_CONFIG, ackPayload(6, 20, 0.1));
    device.send(ACK_CONFIG, ackPayload(4, 21, 5000));
    device.send(ACK_CONFIG, ackPayload(0, 22, 7));
    device.send(STATUS, statusPayload());
    device.send(SENSOR_STREAM, streamPayload());
    device.send(SENSOR_UNCALIBRATED, rawPayload());
    ASSERT_TRUE(waitUntil([&] { return !app->sensorReadoutRaw->text().isEmpty(); }));

    ParameterTable *t = app->paramTable;
    EXPECT_EQ(t->value_text(0), QStringLiteral("123456"));
    EXPECT_EQ(t->value_text(1), QStringLiteral("25"));
    EXPECT_EQ(t->unit_text(1), QStringLiteral("Hz"));
    EXPECT_EQ(t->value_text(2), QStringLiteral("0.10000000149011612"));
    EXPECT_EQ(t->value_text(3), QStringLiteral("\u2014"));
    EXPECT_FALSE(t->item(3, ParameterTable::ValueColumn)->toolTip().isEmpty());
    EXPECT_EQ(t->value_text(4), QString()); // index 22 belongs first to a parameter without a row
    EXPECT_TRUE(waitUntil([&] { return app->link().buffer().isEmpty(); })); // every read answered

    EXPECT_EQ(app->statusLabel->text(),
              QStringLiteral("Model: Zephlin Rev-2\nFirmware: v1.4.2 / 24C07\nCalibration: Not calibrated.\n"
                             "Status:\nWARNING_NOT_CALIBRATED"));
    EXPECT_TRUE(app->sensorReadoutGyro->text().contains(QStringLiteral("X:  1234.50 [deg/s]")));
    EXPECT_TRUE(app->sensorReadoutBaro->text().contains(QStringLiteral("Pressure Alt: 1772.030 [feet]")));
    EXPECT_TRUE(app->sensorReadoutGPS->text().endsWith(QStringLiteral("Satelites:  7\n")));
    EXPECT_TRUE(app->sensorReadoutRaw->text().endsWith(QStringLiteral("counter: 42\nCRC Errors: 0")));
    EXPECT_FALSE(app->liveIntake->lowG_time_s.empty());

    // Disconnect: the stream-off frame goes out and everything empties.
    app->connectButton->click();
    EXPECT_TRUE(device.waitForBytes(STREAM_OFF));
    expectIdle();
    EXPECT_FALSE(app->link().is_connected());
    EXPECT_EQ(app->statusLabel->text(), QStringLiteral("Model: \nFirmware: \nCalibration: \nStatus: "));
    EXPECT_TRUE(readoutTexts().join(QString()).isEmpty());
    for (int r = 0; r < t->rowCount(); ++r) {
        EXPECT_TRUE(t->value_text(r).isEmpty());
        EXPECT_TRUE(t->unit_text(r).isEmpty());
    }
    EXPECT_TRUE(app->liveIntake->lowG_time_s.empty());
    EXPECT_EQ(app->link().crc_error_count(), 0);
}

TEST_F(AppTest, DisconnectResetsTheChecksumErrorCount)
{
    DevicePty device;
    ASSERT_TRUE(device.ok());
    connectTo(device.port());
    ASSERT_TRUE(device.waitForBytes(STREAM_ON));
    QByteArray bad = build_frame(CLASS_MESSAGE, SENSOR_UNCALIBRATED, rawPayload());
    bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0xFF);
    device.sendRaw(bad);
    device.send(SENSOR_UNCALIBRATED, rawPayload());
    ASSERT_TRUE(waitUntil([&] { return app->sensorReadoutRaw->text().endsWith(QStringLiteral("CRC Errors: 1")); }))
        << app->sensorReadoutRaw->text().toStdString();

    app->connectButton->click();
    EXPECT_EQ(app->link().crc_error_count(), 0);
}

TEST_F(AppTest, WindowFollowsALinkThatClosesByItself)
{
    DevicePty device;
    ASSERT_TRUE(device.ok());
    connectTo(device.port());
    ASSERT_TRUE(app->is_window_connected());
    ASSERT_TRUE(device.waitForBytes(STREAM_ON));
    device.send(STATUS, statusPayload());
    ASSERT_TRUE(waitUntil([&] { return app->statusLabel->text().startsWith(QStringLiteral("Model: Zephlin")); }));

    device.close(); // the device goes away
    ASSERT_TRUE(waitUntil([&] { return !app->is_window_connected(); }));
    expectIdle();
    EXPECT_EQ(app->statusLabel->text(), QStringLiteral("Model: \nFirmware: \nCalibration: \nStatus: "));
}

// A dialog that closes the link (the firmware update does, before it flashes) takes the window
// back to idle with it.
TEST_F(AppTest, WindowFollowsALinkClosedByAnotherCaller)
{
    DevicePty device;
    ASSERT_TRUE(device.ok());
    connectTo(device.port());
    ASSERT_TRUE(app->is_window_connected());

    app->link().disconnectUSB();
    EXPECT_TRUE(device.waitForBytes(STREAM_OFF));
    expectIdle();
}

TEST_F(AppTest, CommandFailureIsToldUnlessADialogIsOpen)
{
    MessageBoxCapture boxes;
    emit app->link().command_failed_signal(QStringLiteral("gyro_ODR"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(std::get<0>(boxes.shown().front()),
              QStringLiteral("The device did not confirm gyro_ODR. The connection was closed."));
    EXPECT_EQ(std::get<1>(boxes.shown().front()), QStringLiteral("Error"));

    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    emit app->link().command_failed_signal(QStringLiteral("gyro_ODR"));
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(AppTest, ExitClosesTheWindow)
{
    ASSERT_TRUE(app->isVisible());
    app->exitAction->trigger();
    EXPECT_FALSE(app->isVisible());
}

TEST_F(AppTest, DeviceDialogsNeedAnOpenLink)
{
    MessageBoxCapture boxes;
    for (QAction *a : {app->calibrateAction, app->configureAction, app->firmwareAction})
        a->trigger();
    app->pushButtonConfig->click();
    app->pushButtonCalib->click();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(AppTest, StatusAndReadoutsFromRecords)
{
    DiagnosticCapture diags;
    app->receiveSerialEvent(decoded(STATUS, statusPayload()));
    const QString status = app->statusLabel->text();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Model: Zephlin Rev-2\n")));

    // A status of neither form: its line, and the label keeps its text.
    app->receiveSerialEvent(decoded(STATUS, QByteArray(13, '\0')));
    EXPECT_TRUE(diags.lines().contains(QStringLiteral("Unexepected length (23 or 27) of new_serial_msg, which is: 2")));
    EXPECT_EQ(app->statusLabel->text(), status);

    const MessageRecord stream = decoded(SENSOR_STREAM, streamPayload());
    app->receiveSerialEvent(stream);
    const ReadoutText::Magnitudes m = ReadoutText::magnitudes(stream);
    EXPECT_EQ(app->sensorReadoutAccel->text(), ReadoutText::accel_text(stream, m));
    EXPECT_EQ(app->sensorReadoutMag->text(), ReadoutText::mag_text(stream, m));
    EXPECT_EQ(app->sensorReadoutGyro->text(), ReadoutText::gyro_text(stream, m));
    EXPECT_EQ(app->sensorReadoutBaro->text(), ReadoutText::baro_text(stream));
    EXPECT_EQ(app->sensorReadoutGPS->text(), ReadoutText::gps_text(stream));

    // Records without their fields change nothing.
    const QStringList before = readoutTexts();
    app->receiveSerialEvent(decoded(SENSOR_STREAM, QByteArray(120, '\0')));
    app->receiveSerialEvent(decoded(SENSOR_UNCALIBRATED, QByteArray(10, '\0')));
    EXPECT_EQ(readoutTexts(), before);

    app->receiveSerialEvent(decoded(SENSOR_UNCALIBRATED, rawPayload()));
    EXPECT_TRUE(app->sensorReadoutRaw->text().startsWith(QStringLiteral("RAW data\nlow_g_x:  0.500 [G]\n")));
}

struct AckCase
{
    const char *what;
    int code;
    int index;
    double raw;
    int row;           // -1: the table does not change
    const char *value; // Value cell text
    const char *unit;  // Unit cell text
};

TEST_F(AppTest, AcknowledgementsFillTheirRow)
{
    const AckCase cases[] = {
        {"whole number", 4, 0, 123456, 0, "123456", ""},
        {"microseconds shown in Hz", 4, 4, 400000, 1, "2", "Hz"},
        {"float widened to double", 6, 20, 0.1, 2, "0.10000000149011612", ""},
        {"whole float value", 6, 20, 5, 2, "5.0", ""},
        {"no conversion: em dash", 4, 21, 5000, 3, "\u2014", ""},
        {"first parameter of the index has no row", 0, 22, 7, -1, "", ""},
        {"index not in the registry", 0, 99, 7, -1, "", ""},
    };
    ParameterTable *t = app->paramTable;
    for (const AckCase &c : cases) {
        SCOPED_TRACE(c.what);
        app->reset_parameter_table(false);
        app->receiveSerialEvent(decoded(ACK_CONFIG, ackPayload(c.code, c.index, c.raw)));
        for (int r = 0; r < t->rowCount(); ++r) {
            const bool written = r == c.row;
            EXPECT_EQ(t->value_text(r), written ? QString::fromUtf8(c.value) : QString()) << "row " << r;
            EXPECT_EQ(t->unit_text(r), written ? QString::fromUtf8(c.unit) : QString()) << "row " << r;
        }
    }

    // The em dash carries the conversion's own error text as its tool tip.
    app->receiveSerialEvent(decoded(ACK_CONFIG, ackPayload(4, 21, 5000)));
    QString conversionError;
    try {
        param_convert_from_raw(PARAMS[3], Number(qint64(5000)));
    } catch (const ConversionError &e) {
        conversionError = e.text();
    }
    EXPECT_FALSE(conversionError.isEmpty());
    EXPECT_EQ(t->item(3, ParameterTable::ValueColumn)->toolTip(), conversionError);

    // A malformed acknowledgement holds only _class and _id: nothing changes.
    app->reset_parameter_table(false);
    app->receiveSerialEvent(decoded(ACK_CONFIG, QByteArray(9, '\0')));
    for (int r = 0; r < t->rowCount(); ++r)
        EXPECT_TRUE(t->value_text(r).isEmpty());
}

TEST_F(AppTest, CurrentSettingsNeedAValueInEveryRow)
{
    ParameterTable *t = app->paramTable;
    EXPECT_FALSE(collect_current_settings(*t).has_value());
    app->receiveSerialEvent(decoded(ACK_CONFIG, ackPayload(4, 0, 123456)));
    app->receiveSerialEvent(decoded(ACK_CONFIG, ackPayload(4, 4, 40000)));
    app->receiveSerialEvent(decoded(ACK_CONFIG, ackPayload(6, 20, 0.5)));
    app->receiveSerialEvent(decoded(ACK_CONFIG, ackPayload(4, 21, 5000))); // em dash: not a number
    EXPECT_FALSE(collect_current_settings(*t).has_value());
}

TEST_F(AppTest, ResetCalibrationQueuesTheIdentity)
{
    DiagnosticCapture diags;
    app->resetCalibrationAction->trigger();
    EXPECT_EQ(diags.lines(), (QStringList{QStringLiteral("This is going to reset the calibration to the default"),
                                          QStringLiteral("Completed resetting of magnetic calibration matrix"),
                                          QStringLiteral("--> Reboot the Zephlin device, please")}));
    const QList<Command> &queued = app->link().buffer();
    ASSERT_EQ(queued.size(), 9);
    const QStringList names{"mag_bias_1",        "mag_bias_2",        "mag_bias_3",
                            "mag_skew_matrix_1", "mag_skew_matrix_2", "mag_skew_matrix_3",
                            "mag_skew_matrix_4", "mag_skew_matrix_5", "mag_skew_matrix_6"};
    const double values[] = {0, 0, 0, 1, 0, 0, 1, 0, 1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(queued[i].action, CommandAction::SET);
        EXPECT_EQ(queued[i].param.internal_name(), names[i]);
        EXPECT_EQ(queued[i].set_value, values[i]);
    }
}

TEST(AppWithoutFrontPage, TableHasHeadersAndNoRows)
{
    const QList<Parameter> saved = PARAMS;
    PARAMS = {param("hidden", "Hidden", "", "", false, "uint8", 1)};
    {
        App window;
        EXPECT_EQ(window.paramTable->columnCount(), 3);
        EXPECT_EQ(window.paramTable->rowCount(), 0);
        window.reset_parameter_table(true);
        EXPECT_TRUE(window.link().buffer().isEmpty());
    }
    PARAMS = saved;
}

TEST_F(AppTest, AcceptsDroppedLogFilesOnly)
{
    const auto dragEnter = [&](const QString &file) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QCoreApplication::sendEvent(app.get(), &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(dragEnter(QStringLiteral("/tmp/flight.txt")));
    EXPECT_TRUE(dragEnter(QStringLiteral("/tmp/FLIGHT.TXT")));
    EXPECT_FALSE(dragEnter(QStringLiteral("/tmp/firmware.bin")));
}

TEST_F(AppTest, ClosingTheWindowSendsNoStreamOff)
{
    DevicePty device;
    ASSERT_TRUE(device.ok());
    connectTo(device.port());
    ASSERT_TRUE(device.waitForBytes(STREAM_ON));
    app->close();
    app.reset(); // the window and its link go away while connected
    QCoreApplication::processEvents();
    EXPECT_FALSE(device.received().contains(STREAM_OFF));
}
