#include "SerialParser.h"

#include "FrameCodec.h"
#include "common/Diagnostics.h"
#include "common/Number.h"

#include <QSerialPort>

namespace {

constexpr int BAUD_RATE = 115200;
// Longest the disconnect waits for the stream-off frame to leave before the port closes.
constexpr int FINAL_WRITE_TIMEOUT_MS = 500;

} // namespace

SerialParser::SerialParser(QObject *parent)
    : QObject(parent)
    , m_queue([this](const QByteArray &frame) { writeFrame(frame); })
{
    m_timer.setInterval(COMMAND_SEND_INTERVAL_MS);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &SerialParser::send_command);
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(DEVICE_ANSWER_TIMEOUT_MS);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        receive_data(); // bytes that a busy event loop has not announced yet count
        if (is_connected() && !m_deviceAnswered)
            emit device_not_answering_signal(m_port.name);
    });
}

SerialParser::~SerialParser()
{
    if (m_serial)
        m_serial->disconnect(this);
}

// ---- Link --------------------------------------------------------------------------------------

SerialParser::ConnectResult SerialParser::connectUSB(const PortDescription &port)
{
    // Bytes of an earlier connection never mix with the new one.
    m_scanner.clear();
    m_answerTimer.stop();

    if (m_serial) {
        m_serial->disconnect(this);
        const bool wasOpen = m_serial->isOpen();
        if (wasOpen)
            m_serial->close();
        m_serial.release()->deleteLater(); // it may be the object whose signal led here
        if (wasOpen)
            emit connected_changed(false);
    }

    m_port = port;
    m_serial = std::make_unique<QSerialPort>();
    QSerialPort *serial = m_serial.get();
    serial->setPortName(port.systemLocation);
    serial->setBaudRate(BAUD_RATE);
    m_portName = serial->portName();
    connect(serial, &QSerialPort::readyRead, this, &SerialParser::receive_data);
    connect(serial, &QSerialPort::errorOccurred, this, [this, serial](QSerialPort::SerialPortError error) {
        // Setting DTR on a pseudo-terminal reports an unsupported operation: that is no reason to
        // close. A port that went away (device unplugged, simulator ended) ends the link: reading
        // it then fails, reported as a resource error or, when the read just found the end of the
        // line, as a read error (whose notifier would otherwise fire again and again).
        if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError)
            portClosedByItself(serial);
    });

    if (!serial->open(QIODevice::ReadWrite)) {
        m_portErrorText = serial->errorString();
        diag(QStringLiteral("Error on open serial port: ") + m_portErrorText);
        return {false, m_portErrorText};
    }
    m_portErrorText.clear();
    m_deviceAnswered = false;
    m_answerTimer.start();
    send_ENBL_STREAM_on();
    serial->setDataTerminalReady(true);
    if (!m_timer.isActive())
        m_timer.start();
    emit connected_changed(true);
    return {true, {}};
}

void SerialParser::portClosedByItself(QSerialPort *port)
{
    if (port != m_serial.get() || !port->isOpen())
        return; // an old port, or already closed: that has been announced
    port->close();
    m_answerTimer.stop();
    emit connected_changed(false);
    emit link_closed_signal();
    emit port_disconnected_signal(m_port.name);
}

void SerialParser::disconnectUSB()
{
    if (!is_connected())
        return;
    send_ENBL_STREAM_off();
    if (m_serial->bytesToWrite() > 0)
        m_serial->waitForBytesWritten(FINAL_WRITE_TIMEOUT_MS);
    m_serial->close();
    m_answerTimer.stop();
    emit connected_changed(false);
}

bool SerialParser::is_connected() const
{
    return m_serial && m_serial->isOpen();
}

QString SerialParser::port_name() const
{
    return m_portName;
}

PortDescription SerialParser::port() const
{
    return m_port;
}

QString SerialParser::port_error_text() const
{
    return m_portErrorText;
}

int SerialParser::crc_error_count() const
{
    return m_scanner.crcErrors();
}

void SerialParser::reset_crc_error_count()
{
    m_scanner.resetCrcErrors();
}

qsizetype SerialParser::receive_buffer_size() const
{
    return m_scanner.buffered();
}

// ---- Receive path ------------------------------------------------------------------------------

void SerialParser::receive_data()
{
    // The port does not announce bytes that arrive while a slot of this path runs a nested event
    // loop; they are taken up here before returning.
    do {
        if (is_connected() && m_serial->bytesAvailable() > 0)
            m_scanner.append(m_serial->readAll());
        drainFrames();
    } while (is_connected() && m_serial->bytesAvailable() > 0);
}

void SerialParser::receive_bytes(QByteArrayView bytes)
{
    m_scanner.append(bytes);
    drainFrames();
}

// The scanner's state is complete after every next(), so a slot that runs a nested event loop
// (and so this path again) leaves nothing stale behind: each frame comes out exactly once.
void SerialParser::drainFrames()
{
    while (const auto frame = m_scanner.next()) {
        if (!m_deviceAnswered) {
            m_deviceAnswered = true;
            m_answerTimer.stop();
        }
        const MessageRecord record = decode_payload(frame->msgClass, frame->msgId, frame->payload);
        emit new_serial_packet_signal(record);
        if (record.is(CLASS_MESSAGE, ACK_CONFIG))
            handleAcknowledgement(record);
    }
}

void SerialParser::handleAcknowledgement(const MessageRecord &record)
{
    const auto index = record.numeric("config_index");
    const auto value = record.numeric("data_buffer");
    if (!index || !value)
        return; // an acknowledgement that did not fit its layout
    const QList<Parameter> matches = params_with_config_index(std::get<qint64>(*index));
    for (const Parameter &p : matches)
        acknowledgeValue(p.internal_name(), *value);
}

// ---- Frame writers -----------------------------------------------------------------------------

void SerialParser::writeFrame(const QByteArray &frame)
{
    if (!is_connected())
        return; // a closed port refuses the write
    m_serial->write(frame);
    m_serial->flush();
}

void SerialParser::send_ENBL_STREAM_on()
{
    writeFrame(frame_ENBL_STREAM(true));
}

void SerialParser::send_ENBL_STREAM_off()
{
    writeFrame(frame_ENBL_STREAM(false));
}

void SerialParser::send_SAVE_CONFIG()
{
    writeFrame(frame_SAVE_CONFIG());
}

void SerialParser::send_GET_CONFIG(const Parameter &param)
{
    writeFrame(frame_GET_CONFIG(param));
}

void SerialParser::send_SET_CONFIG(const Parameter &param, double value)
{
    writeFrame(frame_SET_CONFIG(param, value));
    send_SAVE_CONFIG();
}

// ---- Command queue -----------------------------------------------------------------------------

void SerialParser::add(const QList<Command> &commands)
{
    m_queue.add(commands);
}

void SerialParser::add_GET_cmds(const QList<Parameter> &params)
{
    m_queue.add_GET_cmds(params);
}

void SerialParser::add_SET_cmds(const ParameterValueMap &values)
{
    m_queue.add_SET_cmds(values);
}

void SerialParser::send_command()
{
    if (!is_connected())
        return; // sending waits for the next connect; no attempt is spent
    const CommandQueue::TickResult tick = m_queue.tick();
    if (tick.kind == CommandQueue::TickResult::Kind::GaveUp)
        giveUp(tick.command);
}

// The device never confirmed `command`: the queue has dropped its list; the link closes.
void SerialParser::giveUp(const Command &command)
{
    const bool wasConnected = is_connected();
    disconnectUSB();
    if (wasConnected)
        emit link_closed_signal();
    emit command_failed_signal(command.param.internal_name());
}

void SerialParser::acknowledge_param(const QString &internal_parameter_name, double value)
{
    acknowledgeValue(internal_parameter_name, Number(value));
}

void SerialParser::acknowledgeValue(const QString &name, const Number &reported)
{
    const CommandQueue::AckResult ack = m_queue.acknowledge(name, reported);
    for (const Command &c : ack.confirmed)
        emit command_acknowledged_signal(c, reported);
    if (ack.percent)
        emit percent_buffer_acknowledged_signal(*ack.percent);
}
