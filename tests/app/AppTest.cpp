// The main window, offscreen: construction, the port list, connecting and disconnecting over a
// real pseudo-terminal that plays the device, the readouts and the parameter table.
#include "app/LiveSampleIntake.h"
#include "app/ParameterTable.h"
#include "app/WindowParts.h"
#include "common/Diagnostics.h"
#include "configure/ui/CurrentSettings.h"
#include "link/FrameCodec.h"
#include "link/MessageCatalogue.h"
#include "link/ParamConversion.h"
#include "link/ParameterRegistry.h"
#include "link/ReadoutText.h"
#include "link/ReconnectWatcher.h"
#include "link/SerialParser.h"
#include "link/TestPty.h"
#include "support/MessageBoxCapture.h"
#include "support/ScopedParams.h"
#include "support/WaitUntil.h"
#include "logs/ui/VisualizeTab.h"
#include "widgets/RecentFilesMenu.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QMimeData>
#include <QUrl>
#include <QGridLayout>
#include <QPushButton>
#include <QSettings>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Builds one registry entry from Latin-1 texts. Every entry is shown on the config page, and its
// tool tip is "tip of " followed by the external name, so a test can rebuild any row's tool tip
// from the text in that row's first cell.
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
    // The order matters: the table's rows follow the entries marked for the front page in this
    // order, which is what FRONT_ROWS lists. Config index 22 is held by two entries, the hidden
    // one first, to check which parameter an acknowledgement for a shared index is matched to.
    QList<Parameter> params{
        param("serial_number", "Serial Number", "", "", true, "uint32", 0),
        param("gyro_ODR", "Gyro Rate", "us", "Hz", true, "uint32", 4),
        param("scale", "Scale Factor", "", "", true, "float32", 20),
        param("odd_period", "Odd Period", "us", "", true, "uint32", 21),
        param("hidden_first", "Hidden First", "", "", false, "uint8", 22),
        param("shown_second", "Shown Second", "", "", true, "uint8", 22),
    };
    // The nine magnetometer entries sit at config indices 30 to 38 and are off the front page, so
    // they are in the registry but add no table rows.
    const char *mag[] = {"mag_bias_1", "mag_bias_2", "mag_bias_3", "mag_skew_matrix_1", "mag_skew_matrix_2",
                         "mag_skew_matrix_3", "mag_skew_matrix_4", "mag_skew_matrix_5", "mag_skew_matrix_6"};
    for (int i = 0; i < 9; ++i)
        params << param(mag[i], mag[i], "", "", false, "float32", 30 + i);
    return params;
}

// The texts the parameter table's first column should show, in row order. They are exactly the
// testRegistry entries with show_in_front_page set, in registry order.
const QStringList FRONT_ROWS{QStringLiteral("Serial Number"), QStringLiteral("Gyro Rate"),
                             QStringLiteral("Scale Factor"), QStringLiteral("Odd Period"),
                             QStringLiteral("Shown Second")};

// Appends the fields in the order given, so the layout that encodes the record sees each name
// paired with its value.
MessageRecord fields(std::initializer_list<std::pair<const char *, double>> values)
{
    MessageRecord r;
    for (const auto &[name, value] : values)
        r.append(name, value);
    return r;
}

// An acknowledgement payload is the ACK_CONFIG layout, which carries the data type code and the
// config index, followed by the value encoded for that same code. The tests use the code both to
// pick the trailing value's encoding and to tell the window how to read it.
QByteArray ackPayload(int code, int index, double value)
{
    return encode_layout(ACK_CONFIG_FIELDS, fields({{"data_type", code}, {"config_index", index}}))
           + encode_value_field(code, value);
}

// A status record with fixed version, date, board and warning fields. The tests expect the window
// to render it as "Model: Zephlin Rev-2", "Firmware: v1.4.2 / 24C07" and a WARNING_NOT_CALIBRATED
// status line.
QByteArray statusPayload()
{
    return encode_layout(STATUS_15_FIELDS,
                         fields({{"major_version", 1}, {"minor_version", 4}, {"revision", 2}, {"warning_bitfield", 2},
                                 {"version_year", 24}, {"version_month", 3}, {"version_day", 7},
                                 {"board_version", 2}}));
}

// A stream record with at least one value and a timestamp per sensor group, so every readout of
// the Device Data tab gets text from a single frame.
QByteArray streamPayload()
{
    return encode_layout(SENSOR_STREAM_FIELDS,
                         fields({{"low_g_z", 1}, {"low_g_timestamp", 12000}, {"gyro_x", 1234.5},
                                 {"gyro_timestamp", 12000}, {"mag_x", 200}, {"mag_timestamp", 12000},
                                 {"pressure", 95000}, {"numsv", 7}, {"counter", 9}}));
}

// An uncalibrated record with only low_g_x and counter set. The raw readout shows these fields,
// followed by the link's CRC error count.
QByteArray rawPayload()
{
    return encode_layout(SENSOR_UNCALIBRATED_FIELDS, fields({{"low_g_x", 0.5}, {"counter", 42}}));
}

// Decodes a payload with the same class the frames use. This lets a test build the expected
// readout texts from the very record the window receives.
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
    // send wraps a payload in a complete CLASS_MESSAGE frame. sendRaw writes the bytes unchanged,
    // which is how a corrupted frame reaches the window. ASSERT_TRUE inside these void helpers
    // fails the test and returns from the helper only.
    void send(std::uint8_t id, const QByteArray &payload) { sendRaw(build_frame(CLASS_MESSAGE, id, payload)); }
    void sendRaw(const QByteArray &bytes) { ASSERT_TRUE(write(bytes)); }
    // Polls until the bytes the window has written to its end of the port contain `bytes` as one
    // contiguous run. It returns false if waitUntil gives up first.
    bool waitForBytes(const QByteArray &bytes)
    {
        return waitUntil([&] { return received().contains(bytes); });
    }
    // Closing the master end makes the port vanish from the window's side, as an unplugged device
    // would.
    void close() { closeMaster(); }
};

// The exact bytes the window writes when it switches the stream off. Tests compare them as a raw
// byte run against everything the device end has received.
const QByteArray STREAM_OFF = hex("7E2A010300010005 13");

// A menu entry found by the texts the user reads.
QAction *menuAction(App &app, const QString &menu, const QString &entry)
{
    // The comparison includes the & mnemonic marker, so callers pass titles such as "&File" rather
    // than the text as it looks on screen.
    for (QAction *m : app.menuBar()->actions()) {
        if (m->text() != menu)
            continue;
        for (QAction *a : m->menu()->actions())
            if (a->text() == entry)
                return a;
    }
    // ADD_FAILURE records the failure without stopping the test, so null is what the caller gets
    // back.
    ADD_FAILURE() << "no menu entry " << entry.toStdString();
    return nullptr;
}

// A button of the left panel found by its text.
QPushButton *button(App &app, const QString &text)
{
    // findChildren searches the whole widget tree. The first button whose text matches exactly is
    // returned.
    for (QPushButton *b : app.findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

class AppTest : public ::testing::Test
{
protected:
    // The window's lister returns whatever `ports` holds at the moment it is called, so a test can
    // change the list before the port menu refreshes.
    void SetUp() override { app = std::make_unique<App>([this] { return ports; }); }
    // Destroys the window before the fixture's members. The registry is therefore still installed
    // while the window tears down.
    void TearDown() override { app.reset(); }

    // Every accessor below goes through Access, which reaches into the window's private widgets
    // and objects.
    SerialParser &link() { return Access::link(*app); }
    QComboBoxCustom &portMenu() { return Access::port_menu(*app); }
    QToolButton &connectButton() { return Access::connect_button(*app); }
    QLabel &serialStatus() { return Access::serial_status(*app); }
    DeviceReadouts &readouts() { return Access::readouts(*app); }
    QString readout(Readout which) { return readouts().readout(which).text(); }
    QString statusText() { return readouts().status_label()->text(); }
    ParameterTable &table() { return Access::parameter_table(*app); }

    // Hands `payload` to the window as the link's receive path delivers it.
    void receive(std::uint8_t id, const QByteArray &payload)
    {
        // Feeds a whole frame straight into the parser without a serial port. The window therefore
        // reacts before this returns, and tests can check the results without waiting.
        link().receive_bytes(build_frame(CLASS_MESSAGE, id, payload));
    }

    // Showing the popup is what makes the port menu ask the lister for ports. Hiding it right away
    // leaves the refreshed entries in the combo.
    void openPopup()
    {
        portMenu().showPopup();
        portMenu().hidePopup();
    }

    QStringList comboEntries()
    {
        QStringList entries;
        for (int i = 0; i < portMenu().count(); ++i)
            entries << portMenu().itemText(i);
        return entries;
    }

    QStringList readoutTexts()
    {
        QStringList texts;
        for (Readout r : ALL_READOUTS)
            texts << readout(r);
        return texts;
    }

    // The idle state: the combo is enabled and holds only the "Select Device" placeholder, the
    // button offers Connect, and the status label says no device is connected.
    void expectIdle()
    {
        EXPECT_FALSE(showsConnected(*app));
        EXPECT_TRUE(portMenu().isEnabled());
        EXPECT_EQ(comboEntries(), QStringList{QStringLiteral("Select Device")});
        EXPECT_EQ(connectButton().text(), QStringLiteral("Connect"));
        EXPECT_EQ(serialStatus().text(), QStringLiteral("No device connected"));
    }

    // The popup must refresh the list before the click. Without that refresh the combo holds only
    // the placeholder, and Connect does nothing, as ConnectOnSelectDeviceDoesNothing shows.
    void connectTo(const PortDescription &port)
    {
        ports = {port};
        openPopup();
        connectButton().click();
    }

    // Declared before `app`, so the test registry is installed before the window is built in
    // SetUp, and the parameter table builds its rows from it.
    ScopedParams registry{testRegistry()};
    std::unique_ptr<App> app;
    QList<PortDescription> ports;
};

} // namespace

TEST_F(AppTest, BuildsTheWindowIdle)
{
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Zephlin"));
    // Offscreen, the window may report itself as visible rather than maximized, so either state is
    // accepted.
    EXPECT_TRUE(app->isMaximized() || app->isVisible());
    expectIdle();
    EXPECT_EQ(connectButton().toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(Access::file_status(*app).text(), QStringLiteral("No file loaded in"));
    EXPECT_EQ(Access::plot_status(*app).text(), QString());
    EXPECT_EQ(statusText(), QStringLiteral("Model: \nFirmware: \nCalibration: \nStatus: "));
    QLabel *statusLabel = readouts().status_label();
    EXPECT_EQ(statusLabel->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(statusLabel->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_TRUE(statusLabel->isVisibleTo(app.get())); // placed in the left panel
    ASSERT_NE(button(*app, QStringLiteral("Configure Settings")), nullptr);
    ASSERT_NE(button(*app, QStringLiteral("Calibrate Device")), nullptr);

    // The permanent version label is found by scanning every label in the status bar, not by its
    // position.
    const QStringList permanent{QStringLiteral("v1.5.2")};
    bool versionShown = false;
    for (QLabel *label : app->statusBar()->findChildren<QLabel *>())
        versionShown |= label->text() == permanent.first();
    EXPECT_TRUE(versionShown);

    ASSERT_EQ(Access::tabs(*app).count(), 3);
    EXPECT_EQ(Access::tabs(*app).tabText(0), QStringLiteral("Device Data"));
    EXPECT_EQ(Access::tabs(*app).tabText(1), QStringLiteral("Live Graphs"));
    EXPECT_EQ(Access::tabs(*app).tabText(2), QStringLiteral("Visualize"));
    EXPECT_EQ(Access::tabs(*app).currentIndex(), 0);
    EXPECT_EQ(Access::tabs(*app).widget(1)->layout()->spacing(), 0);
    EXPECT_EQ(Access::tabs(*app).widget(2)->layout()->contentsMargins(), QMargins());

    // The Device Data tab is the readouts' grid.
    ASSERT_EQ(Access::tabs(*app).widget(0), &readouts());
    // The five calibrated readouts share one solid-border style, and their text is aligned to the
    // top. The Raw readout differs only in its border colour and its dashed style.
    for (Readout r : {Readout::Accel, Readout::Mag, Readout::Gyro, Readout::Baro, Readout::Gps}) {
        const QLabel &l = readouts().readout(r);
        EXPECT_EQ(l.styleSheet(), QStringLiteral("color: #ADD1FF; border-color: #006DFE; border-width: 1px; "
                                                 "border-style: solid; font-family: Roboto Mono"));
        EXPECT_TRUE(l.alignment() & Qt::AlignTop);
    }
    EXPECT_EQ(readouts().readout(Readout::Raw).styleSheet(), QStringLiteral("color: #ADD1FF; border-color: #204060; "
                                                                          "border-width: 1px; border-style: dashed; "
                                                                          "font-family: Roboto Mono"));
    // Fixes the grid placement: Baro at row 0, column 2; Gps at row 1, column 0; Raw at row 1,
    // column 2.
    auto *deviceLayout = qobject_cast<QGridLayout *>(readouts().layout());
    ASSERT_NE(deviceLayout, nullptr);
    EXPECT_EQ(deviceLayout->itemAtPosition(0, 2)->widget(), &readouts().readout(Readout::Baro));
    EXPECT_EQ(deviceLayout->itemAtPosition(1, 0)->widget(), &readouts().readout(Readout::Gps));
    EXPECT_EQ(deviceLayout->itemAtPosition(1, 2)->widget(), &readouts().readout(Readout::Raw));
    EXPECT_TRUE(readoutTexts().join(QString()).isEmpty());
}

TEST_F(AppTest, MenusInOrder)
{
    // An empty QString marks a menu separator. The expected lists hold one separator in File and
    // one in Tools.
    const QList<QPair<QString, QStringList>> expected{
        {QStringLiteral("&File"), {QStringLiteral("&Open..."), QStringLiteral("Open &Recent"), QString(), QStringLiteral("&Exit")}},
        {QStringLiteral("&Tools"),
         {QStringLiteral("&Batch Exporter..."), QStringLiteral("&Calibrate Device..."),
          QStringLiteral("&Configure Device..."), QStringLiteral("&Update Firmware..."),
          QStringLiteral("&Reset Calibration..."), QStringLiteral("Re&store Calibration..."), QString(),
          QStringLiteral("Reconnect &Automatically")}},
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
    EXPECT_EQ(menuAction(*app, QStringLiteral("&File"), QStringLiteral("&Open..."))->shortcut(),
              QKeySequence(QKeySequence::Open));
}

TEST_F(AppTest, ParameterTableLayout)
{
    ParameterTable *t = &table();
    ASSERT_EQ(t->columnCount(), 3);
    EXPECT_EQ(t->horizontalHeaderItem(0)->text(), QStringLiteral("Parameter"));
    EXPECT_EQ(t->horizontalHeaderItem(1)->text(), QStringLiteral("Value"));
    EXPECT_EQ(t->horizontalHeaderItem(2)->text(), QStringLiteral("Unit"));
    EXPECT_FALSE(t->verticalHeader()->isVisible());
    // The last column does not stretch, and the table accepts neither selection nor editing: it
    // only displays values.
    EXPECT_FALSE(t->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(t->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    QStringList rows;
    // Before any acknowledgement arrives, every row has its name and tool tip, while its value and
    // unit cells are still empty.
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
    // A listed port shows as "description (name)". A port built from a path gets a description
    // that already contains the path, which is why the path appears twice in the second entry.
    ports = {PortDescription{QStringLiteral("ttyACM0"), QStringLiteral("Zephlin"), QStringLiteral("/dev/ttyACM0"), {}, {}, {}},
             PortDescription::fromPath(QStringLiteral("/tmp/zephlin-link"))};
    openPopup();
    EXPECT_EQ(comboEntries(), (QStringList{QStringLiteral("Zephlin (ttyACM0)"),
                                           QStringLiteral("Zephlin simulator (/tmp/zephlin-link) (zephlin-link)")}));
    // After a refresh that finds ports, the first real port is selected instead of a placeholder.
    EXPECT_EQ(portMenu().currentIndex(), 0);
    EXPECT_TRUE(portMenu().isEnabled());
    EXPECT_EQ(Access::ports(*app), ports);
}

TEST_F(AppTest, PortListWithExtraPortsFromTheEnvironment)
{
    // The variable is read only when the popup refreshes the list, so it is set just before and
    // restored right after.
    const QByteArray saved = qgetenv("ZEPHLIN_EXTRA_PORTS");
    qputenv("ZEPHLIN_EXTRA_PORTS", "/tmp/zephlin-a:/tmp/zephlin-b");
    // Built with the default lister. The system's own ports vary from machine to machine, so only
    // the last two entries are checked.
    App window; // the default lister: the system's ports, then the extra ones
    Access::port_menu(window).showPopup();
    Access::port_menu(window).hidePopup();
    qputenv("ZEPHLIN_EXTRA_PORTS", saved);

    const int n = Access::port_menu(window).count();
    ASSERT_GE(n, 2);
    EXPECT_EQ(Access::port_menu(window).itemText(n - 2), QStringLiteral("Zephlin simulator (/tmp/zephlin-a) (zephlin-a)"));
    EXPECT_EQ(Access::port_menu(window).itemText(n - 1), QStringLiteral("Zephlin simulator (/tmp/zephlin-b) (zephlin-b)"));
}

TEST_F(AppTest, NoSerialPortsFound)
{
    // With no ports at all the combo is left empty, without even the placeholder. The lister's
    // empty result is logged as a single diagnostic line.
    DiagnosticCapture diags;
    openPopup();
    EXPECT_EQ(diags.lines(), QStringList{QStringLiteral("No serial ports found.")});
    EXPECT_EQ(portMenu().count(), 0);
    EXPECT_TRUE(portMenu().isEnabled());

    connectButton().click();
    EXPECT_FALSE(showsConnected(*app));
    EXPECT_EQ(connectButton().text(), QStringLiteral("Connect"));
    EXPECT_EQ(serialStatus().text(), QStringLiteral("No device connected"));
}

TEST_F(AppTest, ConnectOnSelectDeviceDoesNothing)
{
    DevicePty device;
    ASSERT_TRUE(device.ok());
    ports = {device.port()}; // present, but the popup was never opened
    connectButton().click();
    expectIdle();
    EXPECT_FALSE(link().is_connected());
    EXPECT_TRUE(link().buffer().isEmpty());
}

TEST_F(AppTest, PortThatFailsToOpenLeavesTheWindowIdle)
{
    // The capture replaces real message boxes, so the test can read each box's message, title and
    // icon without a modal dialog blocking it.
    MessageBoxCapture boxes;
    app->set_message_box_handler(boxes.handler());
    connectTo(PortDescription::fromPath(QStringLiteral("/nonexistent/zephlin-port")));
    ASSERT_EQ(boxes.shown().size(), 1u);
    const auto &[message, title, icon] = boxes.shown().front();
    EXPECT_EQ(message, link().port_error_text());
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(title, QStringLiteral("Error"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_FALSE(showsConnected(*app));
    EXPECT_EQ(connectButton().text(), QStringLiteral("Connect"));
    EXPECT_EQ(serialStatus().text(), QStringLiteral("No device connected"));
    EXPECT_TRUE(link().buffer().isEmpty()); // no reads queued for a port that is not open
}

TEST_F(AppTest, ConnectReadDisconnectOverAPseudoTerminal)
{
    DevicePty device;
    ASSERT_TRUE(device.ok());
    connectTo(device.port());

    // Connected: the stream is switched on and one read per row is queued, in row order.
    ASSERT_TRUE(link().is_connected());
    EXPECT_TRUE(showsConnected(*app));
    EXPECT_FALSE(portMenu().isEnabled());
    EXPECT_EQ(connectButton().text(), QStringLiteral("Disconnect"));
    // The status label names the connected port by its name, without the description.
    EXPECT_EQ(serialStatus().text(), QStringLiteral("Connected to ") + device.port().name);
    QStringList queued;
    // Connecting queues one GET per table row, in row order. None is queued for parameters that
    // have no row.
    for (const Command &c : link().buffer()) {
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
    // The raw frame is sent last, and the test waits only until its readout fills before checking
    // the table and the other labels.
    ASSERT_TRUE(waitUntil([&] { return !readout(Readout::Raw).isEmpty(); }));

    ParameterTable *t = &table();
    EXPECT_EQ(t->value_text(0), QStringLiteral("123456"));
    EXPECT_EQ(t->value_text(1), QStringLiteral("25"));
    EXPECT_EQ(t->unit_text(1), QStringLiteral("Hz"));
    // The float32 value 0.1 is widened to double and printed with every digit, so the shown text
    // is not "0.1".
    EXPECT_EQ(t->value_text(2), QStringLiteral("0.10000000149011612"));
    EXPECT_EQ(t->value_text(3), QStringLiteral("\u2014"));
    EXPECT_FALSE(t->item(3, ParameterTable::ValueColumn)->toolTip().isEmpty());
    EXPECT_EQ(t->value_text(4), QString()); // index 22 belongs first to a parameter without a row
    EXPECT_TRUE(waitUntil([&] { return link().buffer().isEmpty(); })); // every read answered

    EXPECT_EQ(statusText(),
              QStringLiteral("Model: Zephlin Rev-2\nFirmware: v1.4.2 / 24C07\nCalibration: Not calibrated.\n"
                             "Status:\nWARNING_NOT_CALIBRATED"));
    EXPECT_TRUE(readout(Readout::Gyro).contains(QStringLiteral("X:  1234.50 [deg/s]")));
    EXPECT_TRUE(readout(Readout::Baro).contains(QStringLiteral("Pressure Alt: 1772.030 [feet]")));
    EXPECT_TRUE(readout(Readout::Gps).endsWith(QStringLiteral("Satelites:  7\n")));
    EXPECT_TRUE(readout(Readout::Raw).endsWith(QStringLiteral("counter: 42\nCRC Errors: 0")));
    // The stream record also feeds the live graphs' intake, which now holds low-g sample times.
    EXPECT_FALSE(Access::live_intake(*app).lowG_time_s.empty());

    // Disconnect: the stream-off frame goes out and everything empties.
    connectButton().click();
    // Disconnecting writes the stream-off frame to the device, then empties the labels, the table
    // cells and the live intake.
    EXPECT_TRUE(device.waitForBytes(STREAM_OFF));
    expectIdle();
    EXPECT_FALSE(link().is_connected());
    EXPECT_EQ(statusText(), QStringLiteral("Model: \nFirmware: \nCalibration: \nStatus: "));
    EXPECT_TRUE(readoutTexts().join(QString()).isEmpty());
    for (int r = 0; r < t->rowCount(); ++r) {
        EXPECT_TRUE(t->value_text(r).isEmpty());
        EXPECT_TRUE(t->unit_text(r).isEmpty());
    }
    EXPECT_TRUE(Access::live_intake(*app).lowG_time_s.empty());
    EXPECT_EQ(link().crc_error_count(), 0);
}

TEST_F(AppTest, DisconnectResetsTheChecksumErrorCount)
{
    DevicePty device;
    ASSERT_TRUE(device.ok());
    connectTo(device.port());
    ASSERT_TRUE(device.waitForBytes(STREAM_ON));
    // Flipping every bit of the frame's last byte corrupts the frame, which the test expects to be
    // counted as one CRC error. The good frame sent next refreshes the Raw readout, so the new
    // count appears there.
    QByteArray bad = build_frame(CLASS_MESSAGE, SENSOR_UNCALIBRATED, rawPayload());
    bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0xFF);
    device.sendRaw(bad);
    device.send(SENSOR_UNCALIBRATED, rawPayload());
    ASSERT_TRUE(waitUntil([&] { return readout(Readout::Raw).endsWith(QStringLiteral("CRC Errors: 1")); }))
        << readout(Readout::Raw).toStdString();

    connectButton().click();
    // Disconnecting sets the count back to zero, so the next connection starts counting afresh.
    EXPECT_EQ(link().crc_error_count(), 0);
}

TEST_F(AppTest, WindowFollowsALinkThatClosesByItself)
{
    DevicePty device;
    ASSERT_TRUE(device.ok());
    connectTo(device.port());
    ASSERT_TRUE(showsConnected(*app));
    ASSERT_TRUE(device.waitForBytes(STREAM_ON));
    device.send(STATUS, statusPayload());
    // Waits for the status text to prove the link is reading, before the device end is closed.
    ASSERT_TRUE(waitUntil([&] { return statusText().startsWith(QStringLiteral("Model: Zephlin")); }));

    device.close(); // the device goes away
    ASSERT_TRUE(waitUntil([&] { return !showsConnected(*app); }));
    expectIdle();
    EXPECT_EQ(statusText(), QStringLiteral("Model: \nFirmware: \nCalibration: \nStatus: "));
}

// Connect or Disconnect is decided by the link's state, not by how a widget looks.
TEST_F(AppTest, ConnectButtonAsksTheLink)
{
    DevicePty device;
    ASSERT_TRUE(device.ok());
    ports = {device.port()};
    openPopup();
    // The combo is disabled to check that the button's action does not follow the combo's enabled
    // state.
    portMenu().setEnabled(false);
    connectButton().click();
    EXPECT_TRUE(link().is_connected());
    EXPECT_EQ(connectButton().text(), QStringLiteral("Disconnect"));

    portMenu().setEnabled(true);
    connectButton().click();
    EXPECT_FALSE(link().is_connected());
    expectIdle();
}

// A dialog that closes the link (the firmware update does, before it flashes) takes the window
// back to idle with it.
TEST_F(AppTest, WindowFollowsALinkClosedByAnotherCaller)
{
    DevicePty device;
    ASSERT_TRUE(device.ok());
    connectTo(device.port());
    ASSERT_TRUE(showsConnected(*app));

    // The link is closed directly, not through the button. The window still writes the stream-off
    // frame and returns to idle.
    link().disconnectUSB();
    EXPECT_TRUE(device.waitForBytes(STREAM_OFF));
    expectIdle();
}

TEST_F(AppTest, CommandFailureIsToldUnlessADialogIsOpen)
{
    MessageBoxCapture boxes;
    app->set_message_box_handler(boxes.handler());
    // Emitting the signal directly shows the box. Its text names the parameter and says the
    // connection was closed.
    emit link().command_failed_signal(QStringLiteral("gyro_ODR"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(std::get<0>(boxes.shown().front()),
              QStringLiteral("The device did not confirm gyro_ODR. The connection was closed."));
    EXPECT_EQ(std::get<1>(boxes.shown().front()), QStringLiteral("Error"));

    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    // The second signal is emitted only once Qt reports the dialog as the active modal widget.
    // While it is, no further box is shown, and the count stays at one.
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
    emit link().command_failed_signal(QStringLiteral("gyro_ODR"));
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(AppTest, ExitClosesTheWindow)
{
    ASSERT_TRUE(app->isVisible());
    menuAction(*app, QStringLiteral("&File"), QStringLiteral("&Exit"))->trigger();
    EXPECT_FALSE(app->isVisible());
}

TEST_F(AppTest, CtrlQQuits)
{
    QAction *exit = menuAction(*app, QStringLiteral("&File"), QStringLiteral("&Exit"));
    ASSERT_NE(exit, nullptr);
    // Exit must carry Ctrl+Q and also every platform binding for Quit.
    EXPECT_TRUE(exit->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
    for (const QKeySequence &quit : QKeySequence::keyBindings(QKeySequence::Quit))
        EXPECT_TRUE(exit->shortcuts().contains(quit)) << quit.toString().toStdString();

    app->activateWindow();
    // keyClick delivers the key to the window, so it must be active before the shortcut can reach
    // the Exit action.
    ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
    QTest::keyClick(app.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(app->isVisible());
}

// File > Open Recent: the logs opened last, newest first, kept for the next run; a log that has
// gone is said so and taken off.
TEST_F(AppTest, OpenRecentListsTheLogsOpenedLast)
{
    MessageBoxCapture boxes;
    app->set_message_box_handler(boxes.handler());
    RecentFilesMenu &recent = Access::recent_files(*app);
    // The recent list is kept between runs, so it is cleared at the start and again at the end of
    // the test.
    recent.clear_files();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList logs;
    for (const char *name : {"first.txt", "second.txt"}) {
        logs << dir.filePath(QString::fromLatin1(name));
        QFile file(logs.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each log gets one line of content, so the tab has something to read.
        file.write("ACCLG,1000,0.0,0.0,1.0\n");
    }
    VisualizeTab &tab = Access::visualize_tab(*app);
    for (const QString &log : logs) {
        tab.open_file(log); // as File > Open..., a drop or Open Recent does
        // Each read is allowed to finish before the next file is opened, so the list order matches
        // the order of opening.
        ASSERT_TRUE(waitUntil([&] { return !tab.is_reading(); }));
    }
    tab.open_file(dir.filePath(QStringLiteral("never-there.txt"))); // no such file: not listed
    // Newest first: second.txt is ahead of first.txt.
    EXPECT_EQ(recent.files(), (QStringList{logs.at(1), logs.at(0)}));
    QAction *menu = menuAction(*app, QStringLiteral("&File"), QStringLiteral("Open &Recent"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->menu(), &recent);
    EXPECT_TRUE(menu->isEnabled());
    // Each entry's text is an &-numbered mnemonic followed by the path in native separators.
    EXPECT_EQ(recent.actions().at(0)->text(), QStringLiteral("&1 ") + QDir::toNativeSeparators(logs.at(1)));

    // The next run lists them too; choosing one opens it.
    App next([] { return QList<PortDescription>{}; });
    next.set_message_box_handler(boxes.handler());
    RecentFilesMenu &nextRecent = Access::recent_files(next);
    EXPECT_EQ(nextRecent.files(), (QStringList{logs.at(1), logs.at(0)}));
    // Entry 1 is first.txt. Opening it switches to the Visualize tab (index 2) and moves it to the
    // top of the list.
    nextRecent.actions().at(1)->trigger();
    ASSERT_TRUE(waitUntil([&] { return Access::visualize_tab(next).zephlin_file_location == logs.at(0); }));
    EXPECT_EQ(Access::tabs(next).currentIndex(), 2);
    ASSERT_TRUE(waitUntil([&] { return !Access::visualize_tab(next).is_reading(); }));
    EXPECT_EQ(nextRecent.files(), (QStringList{logs.at(0), logs.at(1)}));

    // A log that has gone: said so, taken off the list, nothing else changes.
    boxes.clear();
    // After that reorder, entry 1 is second.txt, the file just removed.
    ASSERT_TRUE(QFile::remove(logs.at(1)));
    nextRecent.actions().at(1)->trigger();
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown().empty(); }));
    const auto &[message, title, icon] = boxes.shown().front();
    EXPECT_EQ(message, QStringLiteral("The file %1 no longer exists. It has been removed from the recent files.")
                           .arg(QDir::toNativeSeparators(logs.at(1))));
    EXPECT_EQ(title, QStringLiteral("Notice"));
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(nextRecent.files(), QStringList{logs.at(0)});
    // The failed entry leaves the tab on the log it already had loaded.
    EXPECT_EQ(Access::visualize_tab(next).zephlin_file_location, logs.at(0));
    recent.clear_files();
}

TEST_F(AppTest, DeviceDialogsNeedAnOpenLink)
{
    MessageBoxCapture boxes;
    app->set_message_box_handler(boxes.handler());
    // With no open link, each of these entries and buttons returns at once: no box is shown and no
    // modal dialog opens.
    for (const char *entry : {"&Calibrate Device...", "&Configure Device...", "&Update Firmware..."})
        menuAction(*app, QStringLiteral("&Tools"), QString::fromLatin1(entry))->trigger();
    button(*app, QStringLiteral("Configure Settings"))->click();
    button(*app, QStringLiteral("Calibrate Device"))->click();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(AppTest, StatusAndReadoutsFromRecords)
{
    DiagnosticCapture diags;
    receive(STATUS, statusPayload());
    const QString status = statusText();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Model: Zephlin Rev-2\n")));

    // A status of neither form: its line, and the label keeps its text.
    receive(STATUS, QByteArray(13, '\0'));
    EXPECT_TRUE(diags.lines().contains(QStringLiteral("Unexepected length (23 or 27) of new_serial_msg, which is: 2")));
    EXPECT_EQ(statusText(), status);

    // The expected texts come from ReadoutText applied to the same decoded record. The test
    // therefore checks which label each text goes to, not how it is formatted.
    const MessageRecord stream = decoded(SENSOR_STREAM, streamPayload());
    receive(SENSOR_STREAM, streamPayload());
    const ReadoutText::Magnitudes m = ReadoutText::magnitudes(stream);
    EXPECT_EQ(readout(Readout::Accel), ReadoutText::accel_text(stream, m));
    EXPECT_EQ(readout(Readout::Mag), ReadoutText::mag_text(stream, m));
    EXPECT_EQ(readout(Readout::Gyro), ReadoutText::gyro_text(stream, m));
    EXPECT_EQ(readout(Readout::Baro), ReadoutText::baro_text(stream));
    EXPECT_EQ(readout(Readout::Gps), ReadoutText::gps_text(stream));

    // Records without their fields change nothing.
    const QStringList before = readoutTexts();
    receive(SENSOR_STREAM, QByteArray(120, '\0'));
    receive(SENSOR_UNCALIBRATED, QByteArray(10, '\0'));
    EXPECT_EQ(readoutTexts(), before);

    receive(SENSOR_UNCALIBRATED, rawPayload());
    // The raw readout starts with a heading, then each field formatted to three decimals with its
    // unit.
    EXPECT_TRUE(readout(Readout::Raw).startsWith(QStringLiteral("RAW data\nlow_g_x:  0.500 [G]\n")));
}

struct AckCase
{
    // Per case: the data type code, the config index and the raw value are encoded with
    // ackPayload. The remaining fields give the row expected to change and the texts it should
    // show.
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
    // Each case starts from cleared values. Index 4 shows 400000 as "2", and a whole float keeps
    // ".0". An index held first by the hidden parameter, or an index missing from the registry,
    // writes no row.
    const AckCase cases[] = {
        {"whole number", 4, 0, 123456, 0, "123456", ""},
        {"microseconds shown in Hz", 4, 4, 400000, 1, "2", "Hz"},
        {"float widened to double", 6, 20, 0.1, 2, "0.10000000149011612", ""},
        {"whole float value", 6, 20, 5, 2, "5.0", ""},
        {"no conversion: em dash", 4, 21, 5000, 3, "\u2014", ""},
        {"first parameter of the index has no row", 0, 22, 7, -1, "", ""},
        {"index not in the registry", 0, 99, 7, -1, "", ""},
    };
    ParameterTable *t = &table();
    for (const AckCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing before each case stops a row written by an earlier case from being taken for
        // this one.
        table().clear_values();
        receive(ACK_CONFIG, ackPayload(c.code, c.index, c.raw));
        for (int r = 0; r < t->rowCount(); ++r) {
            const bool written = r == c.row;
            EXPECT_EQ(t->value_text(r), written ? QString::fromUtf8(c.value) : QString()) << "row " << r;
            EXPECT_EQ(t->unit_text(r), written ? QString::fromUtf8(c.unit) : QString()) << "row " << r;
        }
    }

    // The em dash carries the conversion's own error text as its tool tip.
    receive(ACK_CONFIG, ackPayload(4, 21, 5000));
    QString conversionError;
    try {
        param_convert_from_raw(PARAMS[3], Number(qint64(5000)));
    } catch (const ConversionError &e) {
        conversionError = e.text();
    }
    EXPECT_FALSE(conversionError.isEmpty());
    EXPECT_EQ(t->item(3, ParameterTable::ValueColumn)->toolTip(), conversionError);

    // A malformed acknowledgement holds only _class and _id: nothing changes.
    table().clear_values();
    receive(ACK_CONFIG, QByteArray(9, '\0'));
    for (int r = 0; r < t->rowCount(); ++r)
        EXPECT_TRUE(t->value_text(r).isEmpty());
}

TEST_F(AppTest, CurrentSettingsNeedAValueInEveryRow)
{
    ParameterTable *t = &table();
    // Settings are collected only when every row has a numeric value. They are missing while the
    // table is empty, and still missing after these acknowledgements, because row 3 holds an em
    // dash and row 4 has no value.
    EXPECT_FALSE(collect_current_settings(*t).has_value());
    receive(ACK_CONFIG, ackPayload(4, 0, 123456));
    receive(ACK_CONFIG, ackPayload(4, 4, 40000));
    receive(ACK_CONFIG, ackPayload(6, 20, 0.5));
    receive(ACK_CONFIG, ackPayload(4, 21, 5000)); // em dash: not a number
    EXPECT_FALSE(collect_current_settings(*t).has_value());
}

// Reset and Restore save the device's calibration before they write: without a device they say so,
// ask nothing and queue nothing.
TEST_F(AppTest, ResetAndRestoreCalibrationNeedTheDevice)
{
    MessageBoxCapture boxes;
    app->set_message_box_handler(boxes.handler());
    int asked = 0;
    // Both hooks would let the action go on: confirm answers yes and choose_file returns a path.
    // `asked` staying at 0 therefore shows that the missing link stopped each action before any
    // question was asked.
    Access::calibration_hooks(*app).confirm = [&](QWidget *, const QString &, const QString &) { return ++asked > 0; };
    Access::calibration_hooks(*app).choose_file = [&](QWidget *, const QString &, const QString &, const QString &) {
        ++asked;
        return QStringLiteral("/nowhere.json");
    };
    for (const char *entry : {"&Reset Calibration...", "Re&store Calibration..."}) {
        SCOPED_TRACE(entry);
        boxes.clear();
        DiagnosticCapture diags;
        menuAction(*app, QStringLiteral("&Tools"), QString::fromLatin1(entry))->trigger();
        // Lets any queued work run, so a box or a command raised later would also be counted.
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(std::get<0>(boxes.shown().front()), QStringLiteral("The device is not connected. Connect it first."));
        EXPECT_EQ(std::get<1>(boxes.shown().front()), QStringLiteral("Error"));
        EXPECT_TRUE(diags.lines().isEmpty());
        EXPECT_TRUE(link().buffer().isEmpty());
        EXPECT_EQ(asked, 0);
    }
}

TEST(AppWithoutFrontPage, TableHasHeadersAndNoRowsAndConnectingQueuesNoReads)
{
    // A registry whose only entry is off the front page. The table keeps its three columns but has
    // no rows, and since reads are queued one per row, connecting queues none.
    const ScopedParams registry({param("hidden", "Hidden", "", "", false, "uint8", 1)});
    DevicePty device;
    ASSERT_TRUE(device.ok());
    App window([&] { return QList<PortDescription>{device.port()}; });
    ParameterTable &table = Access::parameter_table(window);
    EXPECT_EQ(table.columnCount(), 3);
    EXPECT_EQ(table.rowCount(), 0);

    Access::port_menu(window).showPopup();
    Access::port_menu(window).hidePopup();
    Access::connect_button(window).click();
    ASSERT_TRUE(Access::link(window).is_connected());
    EXPECT_TRUE(Access::link(window).buffer().isEmpty());
}

TEST_F(AppTest, AcceptsDroppedLogFilesOnly)
{
    const auto dragEnter = [&](const QString &file) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // The event starts out unaccepted, so only the window's handler can accept it.
        event.setAccepted(false);
        QCoreApplication::sendEvent(app.get(), &event);
        return event.isAccepted();
    };
    // The extension check ignores case: .txt and .TXT are both accepted, while .bin is refused.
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
    // Destroying the window while connected must not write the stream-off frame, unlike
    // disconnecting with the button.
    app.reset(); // the window and its link go away while connected
    // Runs pending events, so any late write would already have reached the device end before the
    // check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(device.received().contains(STREAM_OFF));
}

// Reconnecting automatically is off until the user turns it on, and stays as the user left it; the
// port used last is chosen in the port menu when it is there at the next start.
TEST(AppSettings, ReconnectChoiceAndLastPortAreKeptBetweenRuns)
{
    ScopedParams registry{testRegistry()};
    // Clears the stored settings, so the first window starts from defaults: reconnect off and no
    // remembered port.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zephlin"), QStringLiteral("Zephlin")).clear();
    DevicePty device;
    ASSERT_TRUE(device.ok());
    const PortDescription other = PortDescription::fromPath(QStringLiteral("/dev/null"));
    QList<PortDescription> ports{device.port()};
    {
        // Turning reconnect on and connecting once stores both choices. The window is destroyed at
        // the closing brace.
        App first([&] { return ports; });
        QAction &reconnect = Access::reconnect_action(first);
        EXPECT_TRUE(reconnect.isCheckable());
        EXPECT_FALSE(reconnect.isChecked());
        EXPECT_FALSE(Access::reconnect_watcher(first).enabled());
        EXPECT_EQ(Access::port_menu(first).currentText(), QStringLiteral("Select Device"));
        reconnect.trigger();
        EXPECT_TRUE(Access::reconnect_watcher(first).enabled());
        Access::port_menu(first).showPopup();
        Access::port_menu(first).hidePopup();
        Access::connect_button(first).click();
        ASSERT_TRUE(Access::link(first).is_connected());
    }
    struct Case
    {
        const char *what;
        QList<PortDescription> listed;
        QString chosen;
    };
    // The combo text expected for the device's port: its description, then its name in
    // parentheses.
    const QString entry = device.port().description + QStringLiteral(" (") + device.port().name + QLatin1Char(')');
    const Case cases[] = {
        {"there", {other, device.port()}, entry},
        {"not there", {other}, QStringLiteral("Select Device")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ports = c.listed;
        // Each new window keeps reconnect on. It preselects the last port only when the lister
        // returns that port, and it does not connect by itself.
        App next([&] { return ports; });
        EXPECT_TRUE(Access::reconnect_action(next).isChecked());
        EXPECT_TRUE(Access::reconnect_watcher(next).enabled());
        EXPECT_EQ(Access::port_menu(next).currentText(), c.chosen);
        EXPECT_FALSE(showsConnected(next));
    }
    ports = {device.port()};
    App last([&] { return ports; });
    Access::connect_button(last).click(); // the preselected port connects without opening the list
    EXPECT_TRUE(Access::link(last).is_connected());
    Access::reconnect_action(last).trigger();
    // Turning reconnect off is stored straight away, as a new QSettings object reading the key
    // shows.
    EXPECT_FALSE(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zephlin"), QStringLiteral("Zephlin"))
                     .value(QStringLiteral("link/reconnect_automatically"))
                     .toBool());
}
