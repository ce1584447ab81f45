#include "App.h"

#include "LiveGraphs.h"
#include "LiveSampleIntake.h"
#include "ParameterTable.h"
#include "ZephlinApplication.h"
#include "calibration/ui/CalibrationDialog.h"
#include "common/Config.h"
#include "common/Diagnostics.h"
#include "common/ResourcePath.h"
#include "configure/ui/ConfigureDialog.h"
#include "configure/ui/CurrentSettings.h"
#include "firmware/ui/UpdateFirmwareDialog.h"
#include "link/MessageCatalogue.h"
#include "link/MessageRecord.h"
#include "link/ParameterRegistry.h"
#include "link/ReadoutText.h"
#include "link/SerialParser.h"
#include "logs/ui/BatchExporterDialog.h"
#include "logs/ui/VisualizeTab.h"
#include "widgets/HLineCustom.h"
#include "widgets/MessageBox.h"
#include "widgets/QComboBoxCustom.h"
#include "widgets/TextDialog.h"
#include "widgets/VLineCustom.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const QString SELECT_DEVICE = QStringLiteral("Select Device");
const QString NO_DEVICE_CONNECTED = QStringLiteral("No device connected");
// How long the status bar tells that the port went away.
constexpr int PORT_DISCONNECTED_MESSAGE_MS = 5000;

const QString READOUT_STYLE = QStringLiteral(
    "color: #ADD1FF; border-color: #006DFE; border-width: 1px; border-style: solid; font-family: Roboto Mono");
const QString RAW_READOUT_STYLE = QStringLiteral(
    "color: #ADD1FF; border-color: #204060; border-width: 1px; border-style: dashed; font-family: Roboto Mono");

// The first local .txt file among dropped URLs, or an empty text.
QString droppedLogFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
            return url.toLocalFile();
    }
    return {};
}

// Runs a device dialog modal; an error that escapes its run is shown and the window carries on.
void runDeviceDialog(QDialog &dialog)
{
    const std::exception_ptr error = ZephlinApplication::run_modal_guarded(dialog);
    if (!error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        show_message_box(QString::fromUtf8(e.what()), QStringLiteral("Error"), QMessageBox::Critical);
    } catch (...) {
        show_message_box(QStringLiteral("Unknown error"), QStringLiteral("Error"), QMessageBox::Critical);
    }
}
} // namespace

App::App(QWidget *parent)
    : QMainWindow(parent)
    , m_portLister(&available_ports)
{
    setWindowIcon(QIcon(resource_path(QStringLiteral("window_icon.svg"))));
    setWindowTitle(QStringLiteral("Zephlin"));
    setAcceptDrops(true);

    serial_handler = std::make_unique<SerialParser>();
    connect(serial_handler.get(), &SerialParser::new_serial_packet_signal, this, &App::receiveSerialEvent);
    connect(serial_handler.get(), &SerialParser::connected_changed, this, &App::onConnectedChanged);
    connect(serial_handler.get(), &SerialParser::command_failed_signal, this, &App::onCommandFailed);
    connect(serial_handler.get(), &SerialParser::port_disconnected_signal, this, [this](const QString &port_name) {
        statusBar()->showMessage(QStringLiteral("%1 was disconnected").arg(port_name), PORT_DISCONNECTED_MESSAGE_MS);
    });

    // The state of the Visualize tab and of the live graphs (empty ring buffers).
    visualizeTab = new VisualizeTab;
    graphs = new LiveGraphs;
    liveIntake = std::make_unique<LiveSampleIntake>(graphs);

    createStatusBar();
    createMenus();
    createTabs();
    createDeviceToolBar();
    createReadouts();

    threeDLayout->addWidget(graphs, 1, 0);

    visualizeLayout->addWidget(visualizeTab, 0, 0, 2, 1);
    connect(visualizeTab, &VisualizeTab::file_status_changed, statusBarFile, &QLabel::setText);
    connect(visualizeTab, &VisualizeTab::plot_status_changed, statusBarPlot, &QLabel::setText);
    connect(visualizeTab, &VisualizeTab::show_requested, this, [this] { tabs->setCurrentWidget(tabVisualize); });

    createLeftPanel();
    createCentralWidget();

    reset_parameter_table(false);
    paramTable->show();
    showMaximized();
}

App::~App()
{
    // The link goes first, and tells this half-destroyed window nothing on its way out.
    if (serial_handler) {
        disconnect(serial_handler.get(), nullptr, this, nullptr);
        serial_handler.reset();
    }
}

void App::set_port_lister(PortLister lister)
{
    m_portLister = std::move(lister);
}

bool App::is_window_connected() const
{
    return !serialDeviceMenu->isEnabled();
}

void App::createStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setStyleSheet(QStringLiteral("QStatusBar::item {border: none;}"));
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
    fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    toolsMenu = menuBar()->addMenu(QStringLiteral("&Tools"));
    aboutMenu = menuBar()->addMenu(QStringLiteral("&About"));

    openAction = fileMenu->addAction(QStringLiteral("&Open..."));
    openAction->setShortcut(QKeySequence::Open);
    connect(openAction, &QAction::triggered, visualizeTab, &VisualizeTab::open_file_signal);
    exitAction = fileMenu->addAction(QStringLiteral("&Exit"));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    exporterAction = toolsMenu->addAction(QStringLiteral("&Batch Exporter..."));
    connect(exporterAction, &QAction::triggered, this, &App::open_batch_exporter);
    calibrateAction = toolsMenu->addAction(QStringLiteral("&Calibrate Device..."));
    connect(calibrateAction, &QAction::triggered, this, &App::open_calibration_dialog);
    configureAction = toolsMenu->addAction(QStringLiteral("&Configure Device..."));
    connect(configureAction, &QAction::triggered, this, &App::open_configuration_dialog);
    firmwareAction = toolsMenu->addAction(QStringLiteral("&Update Firmware..."));
    connect(firmwareAction, &QAction::triggered, this, &App::open_firmware_dialog);
    resetCalibrationAction = toolsMenu->addAction(QStringLiteral("&Reset Calibration..."));
    connect(resetCalibrationAction, &QAction::triggered, this, &App::reset_calibration);

    aboutAction = aboutMenu->addAction(QStringLiteral("&About Zephlin"));
    connect(aboutAction, &QAction::triggered, this,
            [this] { showTextDialog(QStringLiteral("About Zephlin"), QStringLiteral("about_notes.txt")); });
    releaseAction = aboutMenu->addAction(QStringLiteral("&Release Notes"));
    connect(releaseAction, &QAction::triggered, this,
            [this] { showTextDialog(QStringLiteral("Release Notes"), QStringLiteral("release_notes.txt")); });
    licensesAction = aboutMenu->addAction(QStringLiteral("&Licenses"));
    connect(licensesAction, &QAction::triggered, this,
            [this] { showTextDialog(QStringLiteral("Licenses"), QStringLiteral("license_notes.txt")); });
}

void App::createTabs()
{
    tabs = new QTabWidget;

    tabDevice = new QWidget;
    deviceLayout = new QGridLayout(tabDevice);

    tabThreeD = new QWidget;
    threeDLayout = new QGridLayout(tabThreeD);
    threeDLayout->setContentsMargins(0, 0, 0, 0);
    threeDLayout->setSpacing(0);

    tabVisualize = new QWidget;
    visualizeLayout = new QGridLayout(tabVisualize);
    visualizeLayout->setContentsMargins(0, 0, 0, 0);
    visualizeLayout->setSpacing(0);

    tabs->addTab(tabDevice, QStringLiteral("Device Data"));
    tabs->addTab(tabThreeD, QStringLiteral("Live Graphs"));
    tabs->addTab(tabVisualize, QStringLiteral("Visualize"));
    tabs->setCurrentIndex(0);
}

void App::createDeviceToolBar()
{
    icon_connect = QIcon(resource_path(QStringLiteral("connect.svg")));
    icon_disconnect = QIcon(resource_path(QStringLiteral("disconnect.svg")));

    deviceToolBar = new QToolBar;
    deviceToolBar->setObjectName(QStringLiteral("deviceToolBar"));

    auto *banner = new QLabel;
    banner->setObjectName(QStringLiteral("banner"));
    banner->setPixmap(QPixmap(resource_path(QStringLiteral("banner.svg"))));
    deviceToolBar->addWidget(banner);
    deviceToolBar->addSeparator();

    serialDeviceMenu = new QComboBoxCustom;
    serialDeviceMenu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    serialDeviceMenu->addItem(SELECT_DEVICE);
    connect(serialDeviceMenu, &QComboBoxCustom::customPopupSignal, this, &App::serialDeviceMenuOpened);
    deviceToolBar->addWidget(serialDeviceMenu);

    connectButton = new QToolButton;
    connectButton->setText(QStringLiteral("Connect"));
    connectButton->setIcon(icon_connect);
    connectButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(connectButton, &QToolButton::clicked, this, &App::serialComsToggle);
    deviceToolBar->addWidget(connectButton);
    deviceToolBar->addSeparator();
}

void App::createReadouts()
{
    const auto makeReadout = [](const QString &style) {
        auto *label = new QLabel;
        label->setAlignment(Qt::AlignTop);
        label->setStyleSheet(style);
        return label;
    };
    sensorReadoutAccel = makeReadout(READOUT_STYLE);
    sensorReadoutMag = makeReadout(READOUT_STYLE);
    sensorReadoutGyro = makeReadout(READOUT_STYLE);
    sensorReadoutBaro = makeReadout(READOUT_STYLE);
    sensorReadoutGPS = makeReadout(READOUT_STYLE);
    sensorReadoutRaw = makeReadout(RAW_READOUT_STYLE);

    deviceLayout->addWidget(sensorReadoutAccel, 0, 0);
    deviceLayout->addWidget(sensorReadoutMag, 0, 1);
    deviceLayout->addWidget(sensorReadoutBaro, 0, 2);
    deviceLayout->addWidget(sensorReadoutGPS, 1, 0);
    deviceLayout->addWidget(sensorReadoutGyro, 1, 1);
    deviceLayout->addWidget(sensorReadoutRaw, 1, 2);
}

void App::createLeftPanel()
{
    widgetLeft = new QWidget;
    layoutLeft = new QVBoxLayout(widgetLeft);

    statusLabel = new QLabel(QString::fromLatin1(ReadoutText::IDLE_STATUS_TEXT));
    statusLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layoutLeft->addWidget(statusLabel);

    paramTable = new ParameterTable(front_page_params());
    layoutLeft->addWidget(paramTable);

    pushButtonConfig = new QPushButton(QStringLiteral("Configure Settings"));
    connect(pushButtonConfig, &QPushButton::clicked, this, &App::open_configuration_dialog);
    layoutLeft->addWidget(pushButtonConfig);

    pushButtonCalib = new QPushButton(QStringLiteral("Calibrate Device"));
    connect(pushButtonCalib, &QPushButton::clicked, this, &App::open_calibration_dialog);
    layoutLeft->addWidget(pushButtonCalib);
}

void App::createCentralWidget()
{
    mainWidget = new QWidget;
    layoutMaster = new QVBoxLayout(mainWidget);
    layoutMaster->addWidget(deviceToolBar);
    layoutMaster->addWidget(new HLineCustom);

    layoutSplitter = new QSplitter(Qt::Horizontal);
    layoutSplitter->addWidget(widgetLeft);
    layoutSplitter->addWidget(tabs);
    layoutSplitter->setStretchFactor(0, 1);
    layoutSplitter->setStretchFactor(1, 2);
    layoutMaster->addWidget(layoutSplitter);

    setCentralWidget(mainWidget);
}

// ---- Port list and connection ----------------------------------------------------------------

void App::serialDeviceMenuOpened()
{
    serialDeviceMenu->setEnabled(false);
    serialDeviceMenu->clear();

    PORTS_LIST = m_portLister ? m_portLister() : QList<PortDescription>();
    for (const PortDescription &port : std::as_const(PORTS_LIST))
        serialDeviceMenu->addItem(port.description + QStringLiteral(" (") + port.name + QLatin1Char(')'));
    if (PORTS_LIST.isEmpty())
        diag(QStringLiteral("No serial ports found."));

    serialDeviceMenu->setEnabled(true);
}

void App::serialComsToggle()
{
    if (is_window_connected())
        disconnectSequence();
    else
        connectSequence();
}

void App::connectSequence()
{
    const int index = serialDeviceMenu->currentIndex();
    if (serialDeviceMenu->currentText() == SELECT_DEVICE || PORTS_LIST.isEmpty() || index < 0
        || index >= PORTS_LIST.size())
        return;

    const PortDescription port = PORTS_LIST.at(index);
    // On success the link announces the open port (onConnectedChanged).
    const SerialParser::ConnectResult result = serial_handler->connectUSB(port);
    if (!result) {
        // The window stays idle; the link has printed its line, the user reads why here.
        QString text = result.error;
        if (text.isEmpty())
            text = QStringLiteral("Error on open serial port: %1").arg(port.systemLocation);
        show_message_box(text, QStringLiteral("Error"), QMessageBox::Critical);
    }
}

void App::onConnectedChanged(bool connected)
{
    if (!connected) {
        // The link closed: asked for by the window or a dialog, or by itself (device unplugged,
        // or the queue gave up). The window follows it back to idle.
        if (is_window_connected())
            disconnectSequence();
        return;
    }
    reset_parameter_table(true);
    statusBar()->clearMessage(); // an earlier "... was disconnected" is over
    statusBarSerial->setText(QStringLiteral("Connected to ") + serial_handler->port().name);
    serialDeviceMenu->setEnabled(false);
    connectButton->setText(QStringLiteral("Disconnect"));
    connectButton->setIcon(icon_disconnect);
}

void App::disconnectSequence()
{
    serialDeviceMenu->clear();
    serialDeviceMenu->addItem(SELECT_DEVICE);
    serialDeviceMenu->setEnabled(true);

    connectButton->setText(QStringLiteral("Connect"));
    connectButton->setIcon(icon_connect);
    statusBarSerial->setText(NO_DEVICE_CONNECTED);
    statusLabel->setText(QString::fromLatin1(ReadoutText::IDLE_STATUS_TEXT));
    visualizeTab->clear_plot();
    serial_handler->disconnectUSB();
    reset_parameter_table(false);
    for (QLabel *readout : {sensorReadoutAccel, sensorReadoutMag, sensorReadoutGyro, sensorReadoutBaro,
                            sensorReadoutGPS, sensorReadoutRaw})
        readout->setText(QString());
    reset_live_graph_data();
    serial_handler->reset_crc_error_count();
}

void App::onCommandFailed(const QString &internal_name)
{
    // An open dialog shows its own error.
    if (QApplication::activeModalWidget())
        return;
    show_message_box(
        QStringLiteral("The device did not confirm %1. The connection was closed.").arg(internal_name),
        QStringLiteral("Error"), QMessageBox::Critical);
}

void App::reset_parameter_table(bool repopulate)
{
    paramTable->clear_values();
    if (repopulate)
        serial_handler->add_GET_cmds(front_page_params());
}

void App::reset_live_graph_data()
{
    liveIntake->reset();
}

// ---- Incoming messages ------------------------------------------------------------------------

void App::receiveSerialEvent(const MessageRecord &new_serial_msg)
{
    if (new_serial_msg.msgClass() != CLASS_MESSAGE)
        return;
    switch (new_serial_msg.msgId()) {
    case ACK_CONFIG:
        paramTable->show_acknowledgement(new_serial_msg);
        break;
    case STATUS:
        showStatus(new_serial_msg);
        break;
    case SENSOR_STREAM:
        showStream(new_serial_msg);
        break;
    case SENSOR_UNCALIBRATED:
        showRaw(new_serial_msg);
        break;
    default:
        break;
    }
}

void App::showStatus(const MessageRecord &record)
{
    if (const auto text = ReadoutText::status_text(record))
        statusLabel->setText(*text);
    else
        diag(ReadoutText::unexpected_status_length_line(record.size()));
}

void App::showStream(const MessageRecord &record)
{
    if (!ReadoutText::has_stream_fields(record))
        return;
    const ReadoutText::Magnitudes m = ReadoutText::magnitudes(record);
    sensorReadoutAccel->setText(ReadoutText::accel_text(record, m));
    sensorReadoutMag->setText(ReadoutText::mag_text(record, m));
    sensorReadoutGyro->setText(ReadoutText::gyro_text(record, m));
    sensorReadoutBaro->setText(ReadoutText::baro_text(record));
    sensorReadoutGPS->setText(ReadoutText::gps_text(record));
    liveIntake->intake(record, m.low_g, m.gyro, m.mag);
}

void App::showRaw(const MessageRecord &record)
{
    if (!ReadoutText::has_raw_fields(record))
        return;
    sensorReadoutRaw->setText(ReadoutText::raw_text(record, serial_handler->crc_error_count()));
}

// ---- Dialogs and commands ---------------------------------------------------------------------

void App::open_configuration_dialog()
{
    if (!serial_handler->is_connected())
        return;
    const std::optional<ParameterValueMap> current_settings = collect_current_settings(*paramTable);
    if (!current_settings)
        return; // a row the device has not answered yet
    ConfigureDialog dialog(*serial_handler, *current_settings, this);
    connect(&dialog, &ConfigureDialog::new_configuration_applied_signal, this,
            [this] { reset_parameter_table(false); });
    runDeviceDialog(dialog);
}

void App::open_calibration_dialog()
{
    if (!serial_handler->is_connected())
        return;
    CalibrationDialog dialog(*serial_handler, this);
    connect(&dialog, &CalibrationDialog::apply, this, [this] { reset_parameter_table(false); });
    runDeviceDialog(dialog);
}

void App::open_firmware_dialog()
{
    if (!serial_handler->is_connected())
        return;
    UpdateFirmwareDialog dialog(*serial_handler, this);
    // The dialog closes the link before it flashes; the window follows the link back to idle.
    runDeviceDialog(dialog);
}

void App::open_batch_exporter()
{
    BatchExporterDialog dialog(this);
    dialog.exec();
}

void App::reset_calibration()
{
    diag(QStringLiteral("This is going to reset the calibration to the default"));

    // Identity magnetometer correction (upper triangle, row by row) and zero bias.
    static constexpr std::pair<const char *, double> IDENTITY_MAG_CALIBRATION[] = {
        {"mag_bias_1", 0},        {"mag_bias_2", 0},        {"mag_bias_3", 0},
        {"mag_skew_matrix_1", 1}, {"mag_skew_matrix_2", 0}, {"mag_skew_matrix_3", 0},
        {"mag_skew_matrix_4", 1}, {"mag_skew_matrix_5", 0}, {"mag_skew_matrix_6", 1},
    };
    ParameterValueMap requests;
    for (const auto &[name, value] : IDENTITY_MAG_CALIBRATION) {
        for (const Parameter &p : params_named(QString::fromLatin1(name)))
            requests.insert(p, value);
    }
    serial_handler->add_SET_cmds(requests);

    diag(QStringLiteral("Completed resetting of magnetic calibration matrix"));
    diag(QStringLiteral("--> Reboot the Zephlin device, please"));
}

void App::showTextDialog(const QString &title, const QString &text_file)
{
    TextDialog dialog(title, text_file, this);
    dialog.exec();
}

// ---- Dropping log files -----------------------------------------------------------------------

void App::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedLogFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void App::dropEvent(QDropEvent *event)
{
    const QString path = droppedLogFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    visualizeTab->open_file(path);
}
