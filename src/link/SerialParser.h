#pragma once

#include "CommandQueue.h"
#include "FrameScanner.h"
#include "MessageRecord.h"
#include "ParameterRegistry.h"
#include "PortDescription.h"

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>

class QSerialPort;

// How long after a connect the device has to send its first verified frame before the link reports
// that it does not answer (device_not_answering_signal). A device streams from the connect on and
// answers the first read within a tick.
inline constexpr int DEVICE_ANSWER_TIMEOUT_MS = 3000;

// The application's one link to the device: owns the serial port, switches the stream on and
// off, cuts incoming bytes into verified frames and publishes each as a MessageRecord, and runs
// the command queue of parameter reads and writes: a 100 ms timer ticks it while the port is open,
// acknowledgements from the device are offered to it, and when it gives up the link closes.
class SerialParser : public QObject
{
    Q_OBJECT

public:
    // What connectUSB met: the port open, or the error text the port gave when it would not open.
    struct ConnectResult
    {
        bool connected = false;
        QString error; // empty when connected
        explicit operator bool() const { return connected; }
    };

    explicit SerialParser(QObject *parent = nullptr);
    ~SerialParser() override;

    // Link. Every opening and closing of the port is announced by connected_changed.
    ConnectResult connectUSB(const PortDescription &port);
    void disconnectUSB();
    bool is_connected() const;
    QString port_name() const;        // system name of the current port ("" before any connect)
    PortDescription port() const;     // the port given to the latest connectUSB
    QString port_error_text() const;  // error text of the last failed open ("" after a good one)
    int crc_error_count() const;
    void reset_crc_error_count();
    qsizetype receive_buffer_size() const;
    // Runs the receive path on `bytes` as if they had arrived from the port (tools and tests).
    void receive_bytes(QByteArrayView bytes);

    // Frame writers; each hands its frame to the open port in one write.
    void send_ENBL_STREAM_on();
    void send_ENBL_STREAM_off();
    void send_SAVE_CONFIG();
    void send_GET_CONFIG(const Parameter &param);
    void send_SET_CONFIG(const Parameter &param, double value);

    // Command queue (see CommandQueue; each add throws ValueEncodingError before queuing anything
    // that cannot be sent).
    void add(const QList<Command> &commands);
    void add_GET_cmds(const QList<Parameter> &params);
    void add_SET_cmds(const ParameterValueMap &values);
    int drop_unconfirmed(CommandAction action, const QStringList &internal_names)
    {
        return m_queue.drop_unconfirmed(action, internal_names);
    }
    const QList<Command> &buffer() const { return m_queue.commands(); }
    QTimer &timer() { return m_timer; }

public Q_SLOTS:
    void receive_data();
    void send_command();
    void acknowledge_param(const QString &internal_parameter_name, double value);

Q_SIGNALS:
    void new_serial_packet_signal(const MessageRecord &record);
    // The share of queued commands the device has confirmed; 100 once all are.
    void percent_buffer_acknowledged_signal(int percent);
    // The port opened (connectUSB) or closed (disconnectUSB, or by itself).
    void connected_changed(bool connected);
    // An acknowledgement confirmed `command`, reporting `reported`; emitted before the progress.
    void command_acknowledged_signal(const Command &command, const Number &reported);
    // The port closed without a caller asking for it: the device went away (resource error) or
    // the command queue gave up. Follows connected_changed(false).
    void link_closed_signal();
    // The port went away under the open link (device unplugged, simulator ended); follows
    // link_closed_signal. `port_name` is the port's name as the window lists it ("COM5").
    void port_disconnected_signal(const QString &port_name);
    // The device did not confirm `internal_name` within its attempts; the queue was dropped.
    void command_failed_signal(const QString &internal_name);
    // No frame with the protocol's sync bytes and a correct checksum arrived in the
    // DEVICE_ANSWER_TIMEOUT_MS after the connect to `port_name` (a device in its boot loader, another
    // kind of device, a wrong line speed). The link stays open; what to do is the caller's choice.
    void device_not_answering_signal(const QString &port_name);

private:
    void writeFrame(const QByteArray &frame);
    void drainFrames();
    void handleAcknowledgement(const MessageRecord &record);
    void acknowledgeValue(const QString &internal_parameter_name, const Number &value);
    void giveUp(const Command &command);
    void portClosedByItself(QSerialPort *port);

    std::unique_ptr<QSerialPort> m_serial;
    FrameScanner m_scanner;
    CommandQueue m_queue;
    QTimer m_timer;
    QTimer m_answerTimer;         // from a connect to the device's first verified frame
    bool m_deviceAnswered = false; // a verified frame arrived since the latest connect
    QString m_portName;
    PortDescription m_port;
    QString m_portErrorText;
};
