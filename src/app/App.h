#pragma once

#include "calibration/ui/CalibrationWriter.h"
#include "widgets/MessageBox.h"
#include "link/PortDescription.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>

#include <functional>
#include <memory>

class DeviceReadouts;
class LiveGraphs;
class LiveSampleIntake;
class MessageRecord;
class ParameterTable;
class QAction;
class QLabel;
class QSettings;
class QTabWidget;
class QToolBar;
class QToolButton;
class QComboBoxCustom;
class RecentFilesMenu;
class ReconnectWatcher;
class SerialParser;
class VisualizeTab;

// The main window: menus, device toolbar, status bar, the left panel (device status and
// front-page parameters) and three tabs (device readouts, live graphs, log visualisation). It
// owns the one link to the device and shows the link's state: connected from a successful
// connect until the link closes, by the Disconnect button or by itself.
class App : public QMainWindow
{
    Q_OBJECT

public:
    using PortLister = std::function<QList<PortDescription>()>;

    // `port_lister` is the source of the port list that opening the combo box shows.
    explicit App(PortLister port_lister = &available_ports, QWidget *parent = nullptr);
    ~App() override;

    // Where the message boxes of the window, its Visualize tab and the dialogs it opens go (the
    // real box by default).
    void set_message_box_handler(MessageBoxHandler handler);

    // The parts of the window that its tests read and drive.
    struct TestAccess;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createStatusBar();
    void createMenus();
    void createTabs();
    QToolBar *createDeviceToolBar();
    QWidget *createLeftPanel();
    void createCentralWidget(QToolBar *deviceToolBar, QWidget *widgetLeft);

    // Port list and connection
    void serialDeviceMenuOpened();
    void fillPortMenu(const QList<PortDescription> &ports);
    void createReconnection();
    void preselectLastPort();
    void serialComsToggle();
    void connectSequence();
    void disconnectSequence();
    void onConnectedChanged(bool connected);
    void showConnected();
    void showIdle();
    void onCommandFailed(const QString &internal_name);

    // Incoming messages
    void receiveSerialEvent(const MessageRecord &new_serial_msg);
    // Empties the Value and Unit cells; with `repopulate` also queues a read of every front-page
    // parameter.
    void reset_parameter_table(bool repopulate = false);

    // Dialogs and commands
    void open_configuration_dialog();
    void open_calibration_dialog();
    void open_firmware_dialog();
    void open_batch_exporter();
    void reset_calibration();
    void restore_calibration();
    CalibrationWriter *calibrationWriter();
    void showTextDialog(const QString &title, const QString &text_file);
    void open_recent_file(const QString &path);

    PortLister m_portLister;
    MessageBoxHandler m_showMessageBox;
    CalibrationWriter::Hooks m_calibrationHooks; // the backup folder, the questions and file choices
    std::unique_ptr<SerialParser> serial_handler;
    QList<PortDescription> PORTS_LIST;
    // The user's choices kept between runs: reconnecting automatically, the last port used.
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<ReconnectWatcher> m_reconnect;
    QAction *reconnectAction = nullptr;
    RecentFilesMenu *recentMenu = nullptr;

    QComboBoxCustom *serialDeviceMenu = nullptr;
    QToolButton *connectButton = nullptr;
    QIcon icon_connect;
    QIcon icon_disconnect;
    QLabel *statusBarFile = nullptr;
    QLabel *statusBarPlot = nullptr;
    QLabel *statusBarSerial = nullptr;
    ParameterTable *paramTable = nullptr;
    DeviceReadouts *readouts = nullptr;
    LiveGraphs *graphs = nullptr;
    std::unique_ptr<LiveSampleIntake> liveIntake;
    VisualizeTab *visualizeTab = nullptr;

    QTabWidget *tabs = nullptr;
    QWidget *tabVisualize = nullptr;
};

// Named access to the window's parts for its tests; the window itself never uses it.
struct App::TestAccess
{
    static SerialParser &link(App &app) { return *app.serial_handler; }
    static const QList<PortDescription> &ports(const App &app) { return app.PORTS_LIST; }
    static QComboBoxCustom &port_menu(App &app) { return *app.serialDeviceMenu; }
    static QToolButton &connect_button(App &app) { return *app.connectButton; }
    static QLabel &file_status(App &app) { return *app.statusBarFile; }
    static QLabel &plot_status(App &app) { return *app.statusBarPlot; }
    static QLabel &serial_status(App &app) { return *app.statusBarSerial; }
    static QTabWidget &tabs(App &app) { return *app.tabs; }
    static DeviceReadouts &readouts(App &app) { return *app.readouts; }
    static ParameterTable &parameter_table(App &app) { return *app.paramTable; }
    static LiveSampleIntake &live_intake(App &app) { return *app.liveIntake; }
    static CalibrationWriter::Hooks &calibration_hooks(App &app) { return app.m_calibrationHooks; }
    static QAction &reconnect_action(App &app) { return *app.reconnectAction; }
    static ReconnectWatcher &reconnect_watcher(App &app) { return *app.m_reconnect; }
    static RecentFilesMenu &recent_files(App &app) { return *app.recentMenu; }
    static VisualizeTab &visualize_tab(App &app) { return *app.visualizeTab; }
};
