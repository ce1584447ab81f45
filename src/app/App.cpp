/*
 * Main window of the device tool. It owns the serial link, a watcher that reopens a remembered
 * port, and the tabs for device readouts, live graphs and log visualization. Messages from the
 * link are routed by class and id to the parameter table, the readouts and the live sample intake.
 * The link's connected state alone drives the port combo, the connect button and the status bar,
 * through onConnectedChanged. The constructor's order matters: the link exists before the watcher
 * that holds it, and the Visualize tab before the menus that connect to it. Device dialogs run
 * modal, and any exception escaping them is shown in a message box.
 */
#include "App.h"

#include "DeviceReadouts.h"
#include "LiveGraphs.h"
#include "LiveSampleIntake.h"
#include "ParameterTable.h"
#include "ZephlinApplication.h"
#include "calibration/ui/CalibrationDialog.h"
#include "calibration/ui/CalibrationWriter.h"
#include "common/Config.h"
#include "common/Diagnostics.h"
#include "common/ResourcePath.h"
#include "configure/ui/ConfigureDialog.h"
#include "configure/ui/CurrentSettings.h"
#include "firmware/ui/UpdateFirmwareDialog.h"
#include "link/MessageCatalogue.h"
#include "link/MessageRecord.h"
#include "link/ParameterRegistry.h"
#include "link/ReconnectWatcher.h"
#include "link/SerialParser.h"
#include "logs/ui/BatchExporterDialog.h"
#include "logs/ui/VisualizeTab.h"
#include "widgets/HLineCustom.h"
#include "widgets/MessageBox.h"
#include "widgets/QComboBoxCustom.h"
#include "widgets/RecentFilesMenu.h"
#include "widgets/SettingsStore.h"
#include "widgets/TextDialog.h"
#include "widgets/VLineCustom.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Placeholder entry of the port combo; connectSequence refuses to connect while it is the current
// text.
const QString SELECT_DEVICE = QStringLiteral("Select Device");
const QString NO_DEVICE_CONNECTED = QStringLiteral("No device connected");
// How long the status bar tells that the port went away, or came back.
constexpr int PORT_DISCONNECTED_MESSAGE_MS = 5000;
// Settings kept between runs.
const QString RECONNECT_KEY = QStringLiteral("link/reconnect_automatically");
// Location and serial number of the last port opened, written at every connect and read by
// preselectLastPort.
const QString LAST_PORT_LOCATION_KEY = QStringLiteral("link/last_port_location");
const QString LAST_PORT_SERIAL_KEY = QStringLiteral("link/last_port_serial_number");
const QString RECENT_FILES_KEY = QStringLiteral("files/recent_logs");

// File > Exit: the platform's Quit shortcut, and Ctrl+Q where the platform has none (Windows).
QList<QKeySequence> quitShortcuts()
{
    // When Ctrl+Q is added it goes first, so the menu shows it as the action's primary shortcut.
    // When the platform's Quit list already holds it, the list is left as it is.
    QList<QKeySequence> shortcuts = QKeySequence::keyBindings(QKeySequence::Quit);
    const QKeySequence ctrlQ(Qt::CTRL | Qt::Key_Q);
    if (!shortcuts.contains(ctrlQ))
        shortcuts.prepend(ctrlQ);
    return shortcuts;
}

// A port's entry in the port combo.
QString portEntry(const PortDescription &port)
{
    // A description "USB Serial" and a name "COM3" give "USB Serial (COM3)"; showConnected
    // compares the combo's text against this form.
    return port.description + QStringLiteral(" (") + port.name + QLatin1Char(')');
}

// The first local .txt file among dropped URLs, or an empty text.
QString droppedLogFile(const QMimeData *mime)
{
    // No mime data, or no URLs, gives an empty path, which both drag handlers treat as nothing to
    // accept.
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl &url : mime->urls()) {
        // Remote URLs and other extensions are skipped. The extension check ignores case, so
        // LOG.TXT counts.
        if (url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
            return url.toLocalFile();
    }
    return {};
}

// What the window says when the device on `port_name` sent nothing of its protocol after a connect.
QString deviceNotAnsweringText(const QString &port_name)
{
    // The wait is shown in whole seconds: integer division drops any fraction left from the
    // millisecond timeout.
    return QStringLiteral("The device on %1 does not answer: no Zephlin message arrived in the %2 seconds after "
                          "connecting.\n\nIt may be in its boot loader after a firmware update that did not finish: "
                          "flash it again (Tools > Update Firmware...), or unplug it and plug it back in. Or the port "
                          "belongs to another device: press Disconnect and choose another port.")
        .arg(port_name)
        .arg(DEVICE_ANSWER_TIMEOUT_MS / 1000);
}

// Runs a device dialog modal; an error that escapes its run is shown and the window carries on.
void runDeviceDialog(QDialog &dialog, const MessageBoxHandler &show_box)
{
    // The dialog runs through run_modal_guarded, which hands back an escaping exception as a
    // pointer; a null pointer means the run ended normally.
    const std::exception_ptr error = ZephlinApplication::run_modal_guarded(dialog);
    if (!error)
        return;
    try {
        // Rethrowing recovers the stored exception's type: standard exceptions show their what()
        // text, and anything else shows a fixed text.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        show_message_box(show_box, QString::fromUtf8(e.what()), QStringLiteral("Error"), QMessageBox::Critical);
    } catch (...) {
        show_message_box(show_box, QStringLiteral("Unknown error"), QStringLiteral("Error"), QMessageBox::Critical);
    }
}
} // namespace

App::App(PortLister port_lister, QWidget *parent)
    : QMainWindow(parent)
    , m_portLister(std::move(port_lister))
{
    setWindowIcon(QIcon(resource_path(QStringLiteral("window_icon.svg"))));
    setWindowTitle(QStringLiteral("Zephlin"));
    // Drops are enabled on the window; dragEnterEvent decides for each drag whether it carries a
    // log file.
    setAcceptDrops(true);

    // The link is created first, because createReconnection hands it to the watcher by reference
    // and the connections below need it.
    serial_handler = std::make_unique<SerialParser>();
    connect(serial_handler.get(), &SerialParser::new_serial_packet_signal, this, &App::receiveSerialEvent);
    connect(serial_handler.get(), &SerialParser::connected_changed, this, &App::onConnectedChanged);
    connect(serial_handler.get(), &SerialParser::command_failed_signal, this, &App::onCommandFailed);
    // The reads queued for the table would only run out of attempts: they go, and the user is told.
    // The port stays open, so that a device left in its boot loader can be flashed again.
    connect(serial_handler.get(), &SerialParser::device_not_answering_signal, this, [this](const QString &port_name) {
        // Every front-page parameter's name is collected so that its pending GET can be dropped
        // from the link's queue.
        QStringList reads;
        for (const Parameter &p : front_page_params())
            reads << p.internal_name();
        serial_handler->drop_unconfirmed(CommandAction::GET, reads);
        // While a modal dialog is open the box is skipped, but the reads are still dropped.
        if (!QApplication::activeModalWidget()) // an open dialog speaks for itself
            show_message_box(m_showMessageBox, deviceNotAnsweringText(port_name), QStringLiteral("Error"),
                             QMessageBox::Critical);
    });
    // The lost port is shown for five seconds; showConnected clears the message early if a
    // connection comes back.
    connect(serial_handler.get(), &SerialParser::port_disconnected_signal, this, [this](const QString &port_name) {
        statusBar()->showMessage(QStringLiteral("%1 was disconnected").arg(port_name), PORT_DISCONNECTED_MESSAGE_MS);
    });

    // The state of the Visualize tab and of the live graphs (empty ring buffers).
    visualizeTab = new VisualizeTab;
    // The graphs are made before the intake, which feeds them samples, and before createTabs puts
    // them in a tab.
    graphs = new LiveGraphs;
    liveIntake = std::make_unique<LiveSampleIntake>(graphs);

    // Status labels come first because the Visualize connections below need them. The watcher
    // comes before the menus because reconnectAction is added to Tools. The tabs come before the
    // left panel because the panel takes the readouts' status label.
    createStatusBar();
    createReconnection();
    createMenus();
    createTabs();
    QToolBar *toolBar = createDeviceToolBar();

    connect(visualizeTab, &VisualizeTab::file_status_changed, statusBarFile, &QLabel::setText);
    connect(visualizeTab, &VisualizeTab::plot_status_changed, statusBarPlot, &QLabel::setText);
    connect(visualizeTab, &VisualizeTab::show_requested, this, [this] { tabs->setCurrentWidget(tabVisualize); });

    createCentralWidget(toolBar, createLeftPanel());

    // The parameter table exists only after createLeftPanel. It starts empty with no reads queued,
    // since no device is connected yet.
    reset_parameter_table(false);
    paramTable->show();
    // Needs the settings opened in createReconnection and the combo from the device toolbar.
    preselectLastPort();
    showMaximized();
}

App::~App()
{
    // The link goes first (after what watches it), and tells this half-destroyed window nothing on
    // its way out.
    m_reconnect.reset();
    // The guard covers a link that was never created; only this window's connections to it are cut
    // before it is destroyed.
    if (serial_handler) {
        disconnect(serial_handler.get(), nullptr, this, nullptr);
        serial_handler.reset();
    }
}

// Only the Visualize tab is given the handler here; dialogs and calibration writers read the
// current handler when they are opened.
void App::set_message_box_handler(MessageBoxHandler handler)
{
    m_showMessageBox = std::move(handler);
    visualizeTab->set_message_box_handler(m_showMessageBox);
}

void App::createStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setStyleSheet(QStringLiteral("QStatusBar::item {border: none;}"));
    // The file label sits in the normal area on the left, which a temporary status message covers.
    // The other labels are permanent widgets on the right.
    statusBarFile = new QLabel(QStringLiteral("No file loaded in"));
    statusBarPlot = new QLabel;
    statusBarSerial = new QLabel(NO_DEVICE_CONNECTED);
    bar->addWidget(statusBarFile);
    bar->addPermanentWidget(statusBarPlot);
    bar->addPermanentWidget(new VLineCustom);
    bar->addPermanentWidget(statusBarSerial);
    bar->addPermanentWidget(new VLineCustom);
    bar->addPermanentWidget(new QLabel(QString::fromLatin1(APP_VERSION_TEXT)));
}

void App::createMenus()
{
    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    QMenu *toolsMenu = menuBar()->addMenu(QStringLiteral("&Tools"));
    QMenu *aboutMenu = menuBar()->addMenu(QStringLiteral("&About"));

    QAction *openAction = fileMenu->addAction(QStringLiteral("&Open..."));
    openAction->setShortcut(QKeySequence::Open);
    connect(openAction, &QAction::triggered, visualizeTab, &VisualizeTab::open_file_signal);
    recentMenu = new RecentFilesMenu(QStringLiteral("Open &Recent"), RECENT_FILES_KEY, fileMenu);
    fileMenu->addMenu(recentMenu);
    connect(recentMenu, &RecentFilesMenu::file_chosen, this, &App::open_recent_file);
    // Every file the Visualize tab opens, by any route, is added to the recent list.
    connect(visualizeTab, &VisualizeTab::file_opened, recentMenu, &RecentFilesMenu::add);
    fileMenu->addSeparator();
    QAction *exitAction = fileMenu->addAction(QStringLiteral("&Exit"));
    exitAction->setShortcuts(quitShortcuts());
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    connect(toolsMenu->addAction(QStringLiteral("&Batch Exporter...")), &QAction::triggered, this,
            &App::open_batch_exporter);
    connect(toolsMenu->addAction(QStringLiteral("&Calibrate Device...")), &QAction::triggered, this,
            &App::open_calibration_dialog);
    connect(toolsMenu->addAction(QStringLiteral("&Configure Device...")), &QAction::triggered, this,
            &App::open_configuration_dialog);
    connect(toolsMenu->addAction(QStringLiteral("&Update Firmware...")), &QAction::triggered, this,
            &App::open_firmware_dialog);
    connect(toolsMenu->addAction(QStringLiteral("&Reset Calibration...")), &QAction::triggered, this,
            &App::reset_calibration);
    connect(toolsMenu->addAction(QStringLiteral("Re&store Calibration...")), &QAction::triggered, this,
            &App::restore_calibration);
    toolsMenu->addSeparator();
    // reconnectAction was created in createReconnection, which the constructor runs before this
    // method.
    toolsMenu->addAction(reconnectAction);

    connect(aboutMenu->addAction(QStringLiteral("&About Zephlin")), &QAction::triggered, this,
            [this] { showTextDialog(QStringLiteral("About Zephlin"), QStringLiteral("about_notes.txt")); });
    connect(aboutMenu->addAction(QStringLiteral("&Release Notes")), &QAction::triggered, this,
            [this] { showTextDialog(QStringLiteral("Release Notes"), QStringLiteral("release_notes.txt")); });
    connect(aboutMenu->addAction(QStringLiteral("&Licenses")), &QAction::triggered, this,
            [this] { showTextDialog(QStringLiteral("Licenses"), QStringLiteral("license_notes.txt")); });
}

void App::createTabs()
{
    tabs = new QTabWidget;

    readouts = new DeviceReadouts;

    auto *tabThreeD = new QWidget;
    auto *threeDLayout = new QGridLayout(tabThreeD);
    threeDLayout->setContentsMargins(0, 0, 0, 0);
    threeDLayout->setSpacing(0);
    threeDLayout->addWidget(graphs, 1, 0);

    tabVisualize = new QWidget;
    auto *visualizeLayout = new QGridLayout(tabVisualize);
    visualizeLayout->setContentsMargins(0, 0, 0, 0);
    visualizeLayout->setSpacing(0);
    visualizeLayout->addWidget(visualizeTab, 0, 0, 2, 1);

    tabs->addTab(readouts, QStringLiteral("Device Data"));
    tabs->addTab(tabThreeD, QStringLiteral("Live Graphs"));
    tabs->addTab(tabVisualize, QStringLiteral("Visualize"));
    // The Device Data tab is the one shown at start.
    tabs->setCurrentIndex(0);
}

QToolBar *App::createDeviceToolBar()
{
    icon_connect = QIcon(resource_path(QStringLiteral("connect.svg")));
    icon_disconnect = QIcon(resource_path(QStringLiteral("disconnect.svg")));

    auto *deviceToolBar = new QToolBar;
    deviceToolBar->setObjectName(QStringLiteral("deviceToolBar"));

    auto *banner = new QLabel;
    banner->setObjectName(QStringLiteral("banner"));
    banner->setPixmap(QPixmap(resource_path(QStringLiteral("banner.svg"))));
    deviceToolBar->addWidget(banner);
    deviceToolBar->addSeparator();

    serialDeviceMenu = new QComboBoxCustom;
    // The combo widens to fit its longest port entry.
    serialDeviceMenu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    serialDeviceMenu->addItem(SELECT_DEVICE);
    // The port list is refreshed when the combo's custom popup signal fires, not once at start-up.
    connect(serialDeviceMenu, &QComboBoxCustom::customPopupSignal, this, &App::serialDeviceMenuOpened);
    deviceToolBar->addWidget(serialDeviceMenu);

    connectButton = new QToolButton;
    connectButton->setText(QStringLiteral("Connect"));
    connectButton->setIcon(icon_connect);
    connectButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(connectButton, &QToolButton::clicked, this, &App::serialComsToggle);
    deviceToolBar->addWidget(connectButton);
    deviceToolBar->addSeparator();
    return deviceToolBar;
}

QWidget *App::createLeftPanel()
{
    auto *widgetLeft = new QWidget;
    auto *layoutLeft = new QVBoxLayout(widgetLeft);

    layoutLeft->addWidget(readouts->status_label());

    // The table's rows are the front-page parameters, the same list that the device-not-answering
    // handler and reset_parameter_table use.
    paramTable = new ParameterTable(front_page_params());
    layoutLeft->addWidget(paramTable);

    auto *pushButtonConfig = new QPushButton(QStringLiteral("Configure Settings"));
    connect(pushButtonConfig, &QPushButton::clicked, this, &App::open_configuration_dialog);
    layoutLeft->addWidget(pushButtonConfig);

    auto *pushButtonCalib = new QPushButton(QStringLiteral("Calibrate Device"));
    connect(pushButtonCalib, &QPushButton::clicked, this, &App::open_calibration_dialog);
    layoutLeft->addWidget(pushButtonCalib);
    return widgetLeft;
}

void App::createCentralWidget(QToolBar *deviceToolBar, QWidget *widgetLeft)
{
    auto *mainWidget = new QWidget;
    auto *layoutMaster = new QVBoxLayout(mainWidget);
    layoutMaster->addWidget(deviceToolBar);
    layoutMaster->addWidget(new HLineCustom);

    auto *layoutSplitter = new QSplitter(Qt::Horizontal);
    layoutSplitter->addWidget(widgetLeft);
    layoutSplitter->addWidget(tabs);
    // The tabs get twice the share of extra width that the left panel gets.
    layoutSplitter->setStretchFactor(0, 1);
    layoutSplitter->setStretchFactor(1, 2);
    // Neither side can be dragged away: the left panel's controls stay reachable.
    layoutSplitter->setChildrenCollapsible(false);
    layoutMaster->addWidget(layoutSplitter);

    setCentralWidget(mainWidget);
}

// ---- Port list and connection ----------------------------------------------------------------

void App::serialDeviceMenuOpened()
{
    // The combo is disabled while the ports are listed and refilled.
    serialDeviceMenu->setEnabled(false);
    // Without a lister the list is empty: the combo is left with no entries, not even Select
    // Device, and a diagnostic line is written.
    fillPortMenu(m_portLister ? m_portLister() : QList<PortDescription>());
    if (PORTS_LIST.isEmpty())
        diag(QStringLiteral("No serial ports found."));
    serialDeviceMenu->setEnabled(true);
}

void App::fillPortMenu(const QList<PortDescription> &ports)
{
    serialDeviceMenu->clear();
    // PORTS_LIST and the combo are filled in the same order, so the combo's index is the index
    // into PORTS_LIST that connectSequence uses.
    PORTS_LIST = ports;
    for (const PortDescription &port : ports)
        serialDeviceMenu->addItem(portEntry(port));
}

// Tools > Reconnect Automatically, remembered between runs; the link's port remembered at every
// connect.
void App::createReconnection()
{
    // The settings store is opened here, so it exists for the reconnect setting, the remembered
    // port and preselectLastPort.
    m_settings = open_settings_store();
    m_reconnect = std::make_unique<ReconnectWatcher>(*serial_handler, m_portLister);
    // Automatic reconnection is off unless a previous run turned it on.
    m_reconnect->set_enabled(m_settings->value(RECONNECT_KEY, false).toBool());

    reconnectAction = new QAction(QStringLiteral("Reconnect &Automatically"), this);
    reconnectAction->setCheckable(true);
    reconnectAction->setChecked(m_reconnect->enabled());
    // Toggling changes the watcher and stores the choice at once.
    connect(reconnectAction, &QAction::toggled, this, [this](bool on) {
        m_reconnect->set_enabled(on);
        m_settings->setValue(RECONNECT_KEY, on);
    });
    connect(m_reconnect.get(), &ReconnectWatcher::reconnected, this, [this](const PortDescription &port) {
        statusBar()->showMessage(QStringLiteral("Reconnected to %1").arg(port.name), PORT_DISCONNECTED_MESSAGE_MS);
    });
    connect(m_reconnect.get(), &ReconnectWatcher::gave_up, this, [this](const PortDescription &port) {
        statusBar()->showMessage(QStringLiteral("%1 did not come back").arg(port.name), PORT_DISCONNECTED_MESSAGE_MS);
    });
    // This is a second slot on connected_changed, beside onConnectedChanged. Only connects are
    // recorded, so a later disconnect keeps the last port remembered.
    connect(serial_handler.get(), &SerialParser::connected_changed, this, [this](bool connected) {
        if (!connected)
            return;
        m_settings->setValue(LAST_PORT_LOCATION_KEY, serial_handler->port().systemLocation);
        m_settings->setValue(LAST_PORT_SERIAL_KEY, serial_handler->port().serialNumber);
    });
}

// The port used last is chosen in the port menu when it is there at start-up.
void App::preselectLastPort()
{
    PortDescription last;
    last.systemLocation = m_settings->value(LAST_PORT_LOCATION_KEY).toString();
    last.serialNumber = m_settings->value(LAST_PORT_SERIAL_KEY).toString();
    // Nothing is selected when no port was remembered or ports cannot be listed.
    if (last.systemLocation.isEmpty() || !m_portLister)
        return;
    const QList<PortDescription> ports = m_portLister();
    for (qsizetype i = 0; i < ports.size(); ++i) {
        // The first listed port that matches the remembered location and serial number and is
        // present gets selected. The combo then holds the whole list, so the user can pick another
        // port.
        if (ReconnectWatcher::same_port(last, ports.at(i)) && ReconnectWatcher::present(ports.at(i))) {
            fillPortMenu(ports);
            serialDeviceMenu->setCurrentIndex(int(i));
            return;
        }
    }
}

void App::serialComsToggle()
{
    if (serial_handler->is_connected())
        disconnectSequence();
    else
        connectSequence();
}

void App::connectSequence()
{
    const int index = serialDeviceMenu->currentIndex();
    // Nothing happens while the placeholder is shown, when no ports were listed, or when the index
    // falls outside PORTS_LIST.
    if (serialDeviceMenu->currentText() == SELECT_DEVICE || PORTS_LIST.isEmpty() || index < 0
        || index >= PORTS_LIST.size())
        return;

    const PortDescription port = PORTS_LIST.at(index);
    // On success the link announces the open port (onConnectedChanged).
    const SerialParser::ConnectResult result = serial_handler->connectUSB(port);
    // A failed result converts to false. The link's own error text is shown, or a generic text
    // naming the port location when that text is empty.
    if (!result) {
        // The window stays idle; the link has printed its line, the user reads why here.
        QString text = result.error;
        if (text.isEmpty())
            text = QStringLiteral("Error on open serial port: %1").arg(port.systemLocation);
        show_message_box(m_showMessageBox, text, QStringLiteral("Error"), QMessageBox::Critical);
    }
}

void App::disconnectSequence()
{
    // The link announces the closed port (onConnectedChanged).
    serial_handler->disconnectUSB();
}

// The window shows the link's state, whoever opened or closed it: the window itself, a dialog
// (the firmware update closes the link before it flashes) or the link on its own (device
// unplugged, or the queue gave up).
void App::onConnectedChanged(bool connected)
{
    if (connected)
        showConnected();
    else
        showIdle();
}

void App::showConnected()
{
    // Clears the table and queues a GET for every front-page parameter, so the rows fill in as the
    // device answers.
    reset_parameter_table(true);
    statusBar()->clearMessage(); // an earlier "... was disconnected" is over
    statusBarSerial->setText(QStringLiteral("Connected to ") + serial_handler->port().name);
    // The combo names the open port, also when the link opened it by itself (an automatic
    // reconnect finds the combo back at "Select Device").
    if (serialDeviceMenu->currentText() != portEntry(serial_handler->port()))
        fillPortMenu({serial_handler->port()});
    // The combo stays disabled while connected, so the port cannot change until a disconnect.
    serialDeviceMenu->setEnabled(false);
    connectButton->setText(QStringLiteral("Disconnect"));
    connectButton->setIcon(icon_disconnect);
}

// The window returns to idle and forgets what the device showed.
void App::showIdle()
{
    // The combo goes back to the placeholder alone; the port list is fetched again the next time
    // it is opened.
    serialDeviceMenu->clear();
    serialDeviceMenu->addItem(SELECT_DEVICE);
    serialDeviceMenu->setEnabled(true);

    connectButton->setText(QStringLiteral("Connect"));
    connectButton->setIcon(icon_connect);
    statusBarSerial->setText(NO_DEVICE_CONNECTED);
    // Everything shown from the device is dropped: the plot, the table values, the readouts, the
    // live samples, and the CRC error count that the raw readout displays.
    visualizeTab->clear_plot();
    reset_parameter_table(false);
    readouts->clear();
    liveIntake->reset();
    serial_handler->reset_crc_error_count();
}

void App::onCommandFailed(const QString &internal_name)
{
    // An open dialog shows its own error.
    if (QApplication::activeModalWidget())
        return;
    // The text tells the user the connection was closed; this slot itself closes nothing.
    show_message_box(
        m_showMessageBox, QStringLiteral("The device did not confirm %1. The connection was closed.").arg(internal_name),
        QStringLiteral("Error"), QMessageBox::Critical);
}

void App::reset_parameter_table(bool repopulate)
{
    // Values are always cleared. Reads are queued only when repopulating, which needs a connected
    // link.
    paramTable->clear_values();
    if (repopulate)
        serial_handler->add_GET_cmds(front_page_params());
}

// ---- Incoming messages ------------------------------------------------------------------------

void App::receiveSerialEvent(const MessageRecord &new_serial_msg)
{
    // Only messages of CLASS_MESSAGE are handled; other classes and unlisted ids are ignored.
    if (new_serial_msg.msgClass() != CLASS_MESSAGE)
        return;
    switch (new_serial_msg.msgId()) {
    case ACK_CONFIG:
        paramTable->show_acknowledgement(new_serial_msg);
        break;
    case STATUS:
        readouts->show_status(new_serial_msg);
        break;
    case SENSOR_STREAM:
        // show_stream returns the values it decoded, or nothing, and only decoded samples reach
        // the live graphs.
        if (const auto m = readouts->show_stream(new_serial_msg))
            liveIntake->intake(new_serial_msg, m->low_g, m->gyro, m->mag);
        break;
    case SENSOR_UNCALIBRATED:
        // Raw readouts also show the link's CRC error count, which showIdle resets.
        readouts->show_raw(new_serial_msg, serial_handler->crc_error_count());
        break;
    default:
        break;
    }
}

// ---- Dialogs and commands ---------------------------------------------------------------------

void App::open_configuration_dialog()
{
    if (!serial_handler->is_connected())
        return;
    // The dialog opens only when every row of the table has a value; otherwise nothing happens and
    // no message is shown.
    const std::optional<ParameterValueMap> current_settings = collect_current_settings(*paramTable);
    if (!current_settings)
        return; // a row the device has not answered yet
    ConfigureDialog dialog(*serial_handler, *current_settings, this);
    dialog.set_message_box_handler(m_showMessageBox);
    // After a new configuration is applied, the table's values are cleared but not requested
    // again.
    connect(&dialog, &ConfigureDialog::new_configuration_applied_signal, this,
            [this] { reset_parameter_table(false); });
    runDeviceDialog(dialog, m_showMessageBox);
}

void App::open_calibration_dialog()
{
    if (!serial_handler->is_connected())
        return;
    CalibrationDialog dialog(*serial_handler, this);
    dialog.set_message_box_handler(m_showMessageBox);
    // A backup folder from the hooks is passed only when one is set; otherwise the dialog keeps
    // its own.
    if (!m_calibrationHooks.backup_folder.isEmpty())
        dialog.set_backup_folder(m_calibrationHooks.backup_folder);
    connect(&dialog, &CalibrationDialog::apply, this, [this] { reset_parameter_table(false); });
    runDeviceDialog(dialog, m_showMessageBox);
}

void App::open_firmware_dialog()
{
    if (!serial_handler->is_connected())
        return;
    UpdateFirmwareDialog dialog(*serial_handler, this);
    // The dialog closes the link before it flashes; the window follows the link back to idle.
    runDeviceDialog(dialog, m_showMessageBox);
}

void App::open_batch_exporter()
{
    // Needs no device, so there is no connection check; it runs with exec rather than through
    // runDeviceDialog.
    BatchExporterDialog dialog(this);
    dialog.set_message_box_handler(m_showMessageBox);
    dialog.exec();
}

// Both ask first, save the device's calibration to a backup file, write and say how it went.
CalibrationWriter *App::calibrationWriter()
{
    // The hooks are copied, so the writer gets the current message box handler while the stored
    // hooks stay unchanged.
    CalibrationWriter::Hooks hooks = m_calibrationHooks;
    hooks.show_box = m_showMessageBox;
    auto *writer = new CalibrationWriter(*serial_handler, this, hooks);
    // The writer is parented to this window and deletes itself after finished; no pointer to it is
    // kept, and each command makes a new one.
    connect(writer, &CalibrationWriter::finished, writer, &QObject::deleteLater);
    return writer;
}

void App::reset_calibration()
{
    calibrationWriter()->reset_magnetometer();
}

void App::restore_calibration()
{
    calibrationWriter()->restore();
}

// File > Open Recent: a file that is gone is said so and taken off the list.
void App::open_recent_file(const QString &path)
{
    // Checked just before opening; a path that is now a folder also counts as gone.
    if (!QFileInfo(path).isFile()) {
        recentMenu->remove(path);
        show_message_box(m_showMessageBox,
                         QStringLiteral("The file %1 no longer exists. It has been removed from the recent files.")
                             .arg(QDir::toNativeSeparators(path)),
                         QStringLiteral("Notice"), QMessageBox::Information);
        return;
    }
    visualizeTab->open_file(path);
}

void App::showTextDialog(const QString &title, const QString &text_file)
{
    TextDialog dialog(title, text_file, this);
    dialog.exec();
}

// ---- Dropping log files -----------------------------------------------------------------------

void App::dragEnterEvent(QDragEnterEvent *event)
{
    // Without accepting here Qt delivers no drop, so only drags that carry a local .txt file can
    // reach dropEvent.
    if (!droppedLogFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void App::dropEvent(QDropEvent *event)
{
    const QString path = droppedLogFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // Only the first .txt file among those dropped is opened.
    visualizeTab->open_file(path);
}
