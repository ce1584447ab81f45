#pragma once

#include "link/PortDescription.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>

#include <functional>
#include <memory>

class HLineCustom;
class LiveGraphs;
class LiveSampleIntake;
class MessageRecord;
class ParameterTable;
class QAction;
class QGridLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QComboBoxCustom;
class SerialParser;
class VisualizeTab;

// The main window: menus, device toolbar, status bar, the left panel (device status and
// front-page parameters) and three tabs (device readouts, live graphs, log visualisation). It
// owns the one link to the device. The window is connected exactly while its port combo box is
// disabled.
class App : public QMainWindow
{
    Q_OBJECT

public:
    using PortLister = std::function<QList<PortDescription>()>;

    explicit App(QWidget *parent = nullptr);
    ~App() override;

    // The source of the port list (available_ports by default).
    void set_port_lister(PortLister lister);

    SerialParser &link() { return *serial_handler; }
    bool is_window_connected() const;

    // Empties the Value and Unit cells; with `repopulate` also queues a read of every front-page
    // parameter.
    void reset_parameter_table(bool repopulate = false);
    // Empties the fifteen live-graph buffers.
    void reset_live_graph_data();

    // Widgets and state, named as the window's parts refer to them.
    std::unique_ptr<SerialParser> serial_handler;
    QList<PortDescription> PORTS_LIST;
    QComboBoxCustom *serialDeviceMenu = nullptr;
    QToolButton *connectButton = nullptr;
    QIcon icon_connect;
    QIcon icon_disconnect;
    QLabel *statusBarFile = nullptr;
    QLabel *statusBarPlot = nullptr;
    QLabel *statusBarSerial = nullptr;
    QLabel *statusLabel = nullptr;
    ParameterTable *paramTable = nullptr;
    QLabel *sensorReadoutAccel = nullptr;
    QLabel *sensorReadoutMag = nullptr;
    QLabel *sensorReadoutGyro = nullptr;
    QLabel *sensorReadoutBaro = nullptr;
    QLabel *sensorReadoutGPS = nullptr;
    QLabel *sensorReadoutRaw = nullptr;
    LiveGraphs *graphs = nullptr;
    std::unique_ptr<LiveSampleIntake> liveIntake;
    VisualizeTab *visualizeTab = nullptr;

    QTabWidget *tabs = nullptr;
    QWidget *tabDevice = nullptr;
    QWidget *tabThreeD = nullptr;
    QWidget *tabVisualize = nullptr;
    QGridLayout *deviceLayout = nullptr;
    QGridLayout *threeDLayout = nullptr;
    QGridLayout *visualizeLayout = nullptr;
    QToolBar *deviceToolBar = nullptr;
    QWidget *widgetLeft = nullptr;
    QVBoxLayout *layoutLeft = nullptr;
    QPushButton *pushButtonConfig = nullptr;
    QPushButton *pushButtonCalib = nullptr;
    QWidget *mainWidget = nullptr;
    QVBoxLayout *layoutMaster = nullptr;
    QSplitter *layoutSplitter = nullptr;

    QMenu *fileMenu = nullptr;
    QMenu *toolsMenu = nullptr;
    QMenu *aboutMenu = nullptr;
    QAction *openAction = nullptr;
    QAction *exitAction = nullptr;
    QAction *exporterAction = nullptr;
    QAction *calibrateAction = nullptr;
    QAction *configureAction = nullptr;
    QAction *firmwareAction = nullptr;
    QAction *resetCalibrationAction = nullptr;
    QAction *aboutAction = nullptr;
    QAction *releaseAction = nullptr;
    QAction *licensesAction = nullptr;

public Q_SLOTS:
    void receiveSerialEvent(const MessageRecord &new_serial_msg);
    void serialDeviceMenuOpened();
    void serialComsToggle();
    void open_configuration_dialog();
    void open_calibration_dialog();
    void open_firmware_dialog();
    void open_batch_exporter();
    void reset_calibration();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createStatusBar();
    void createMenus();
    void createTabs();
    void createDeviceToolBar();
    void createReadouts();
    void createLeftPanel();
    void createCentralWidget();

    void connectSequence();
    void disconnectSequence();
    void onConnectedChanged(bool connected);
    void onCommandFailed(const QString &internal_name);
    void showTextDialog(const QString &title, const QString &text_file);

    void showStatus(const MessageRecord &record);
    void showStream(const MessageRecord &record);
    void showRaw(const MessageRecord &record);

    PortLister m_portLister;
};
