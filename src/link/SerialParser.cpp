#include "SerialParser.h"

#include "FrameCodec.h"
#include "common/Diagnostics.h"
#include "common/Number.h"

#include <QDateTime>
#include <QSerialPort>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int BAUD_RATE = 115200;
// Longest the disconnect waits for the stream-off frame to leave before the port closes.
constexpr int FINAL_WRITE_TIMEOUT_MS = 500;

int type_code_of(const Parameter &param)
{
    return param.type_code();
}

// The config index as the frame builders take it; anything outside 0-65535 stays outside.
int frame_index(const Parameter &param)
{
    return int(std::clamp<qint64>(param.config_index(), -1, 0x10000));
}

// Whether a write of `set_value` is confirmed by the device reporting `reported`.
bool set_matches(double set_value, double reported)
{
    if (reported != 0)
        return std::fabs(set_value - reported) / std::fabs(reported) < 0.001;
    return std::fabs(set_value) < 0.001;
}

// A write value as printed: whole numbers for the whole-number types, the shortest form otherwise.
QString set_value_text(const Command &command)
{
    const int code = type_code_of(command.param);
    return code >= 0 && code <= 5 ? whole_or_shortest_text(command.set_value) : shortest_text(command.set_value);
}

// Throws ValueEncodingError, naming the parameter, for a command that cannot be sent.
void check_sendable(const Command &command)
{
    const Parameter &p = command.param;
    const int code = type_code_of(p);
    if (code < 0)
        throw ValueEncodingError(QStringLiteral("%1: unknown data type \"%2\"")
                                     .arg(p.internal_name(), p.data_type())
                                     .toStdString());
    if (p.config_index() < 0 || p.config_index() > 0xFFFF)
        throw ValueEncodingError(QStringLiteral("%1: the config index %2 does not fit a configuration frame (0 to 65535)")
                                     .arg(p.internal_name())
                                     .arg(p.config_index())
                                     .toStdString());
    if (command.action == CommandAction::SET) {
        try {
            encode_value_field(code, command.set_value);
        } catch (const ValueEncodingError &e) {
            throw ValueEncodingError(QStringLiteral("%1: %2").arg(p.internal_name(), QString::fromStdString(e.what())).toStdString());
        }
    }
}

} // namespace

SerialParser::SerialParser(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(COMMAND_SEND_INTERVAL_MS);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &SerialParser::send_command);
}

SerialParser::~SerialParser()
{
    if (m_serial)
        m_serial->disconnect(this);
}

// ---- Link --------------------------------------------------------------------------------------

void SerialParser::connectUSB(const PortDescription &port)
{
    // Bytes of an earlier connection never mix with the new one.
    m_scanner.clear();

    if (m_serial) {
        m_serial->disconnect(this);
        if (m_serial->isOpen())
            m_serial->close();
        m_serial.release()->deleteLater(); // it may be the object whose signal led here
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
        return;
    }
    m_portErrorText.clear();
    send_ENBL_STREAM_on();
    serial->setDataTerminalReady(true);
    if (!m_timer.isActive())
        m_timer.start();
}

void SerialParser::portClosedByItself(QSerialPort *port)
{
    if (port != m_serial.get() || !port->isOpen())
        return; // an old port, or already closed: the window has been told
    port->close();
    emit link_closed_signal();
}

void SerialParser::disconnectUSB()
{
    if (!is_connected())
        return;
    send_ENBL_STREAM_off();
    if (m_serial->bytesToWrite() > 0)
        m_serial->waitForBytesWritten(FINAL_WRITE_TIMEOUT_MS);
    m_serial->close();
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
    writeFrame(frame_GET_CONFIG(type_code_of(param), frame_index(param)));
}

void SerialParser::send_SET_CONFIG(const Parameter &param, double value)
{
    writeFrame(frame_SET_CONFIG(type_code_of(param), frame_index(param), value));
    send_SAVE_CONFIG();
}

// ---- Command queue -----------------------------------------------------------------------------

void SerialParser::add(const QList<Command> &commands)
{
    for (const Command &c : commands)
        check_sendable(c);
    m_buffer.append(commands);
}

void SerialParser::add_GET_cmds(const QList<Parameter> &params)
{
    QList<Command> commands;
    commands.reserve(params.size());
    for (const Parameter &p : params)
        commands.append(Command{p, CommandAction::GET});
    add(commands);
}

void SerialParser::add_SET_cmds(const ParameterValueMap &values)
{
    QList<Command> commands;
    commands.reserve(values.size());
    for (const auto &[param, value] : values)
        commands.append(Command{param, CommandAction::SET, value});
    add(commands);
}

int SerialParser::check_buffer()
{
    for (int i = 0; i < m_buffer.size(); ++i) {
        const Command &c = m_buffer.at(i);
        if (!c.sent)
            return i;
        if (c.acknowledged)
            continue;
        if (c.attempts <= COMMAND_MAX_ATTEMPTS)
            return i;
        giveUp(i);
        return -1;
    }
    return -1;
}

// The device never confirmed the command at `index`: the whole list is dropped and the link
// closed once, so no later tick or connect works on stale commands.
void SerialParser::giveUp(int index)
{
    diag(QStringLiteral("Too many attempts at getting a correct acknowledgement, stopping!"));
    const QString name = m_buffer.at(index).param.internal_name();
    m_buffer.clear();
    const bool wasConnected = is_connected();
    disconnectUSB();
    if (wasConnected)
        emit link_closed_signal();
    emit command_failed_signal(name);
}

void SerialParser::send_command()
{
    if (!is_connected())
        return; // sending waits for the next connect; no attempt is spent
    const int index = check_buffer();
    if (index < 0)
        return;
    Command &c = m_buffer[index];
    c.sent = true;
    c.last_transmit_time = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    ++c.attempts;
    const Command command = c; // the writes below must not depend on the list

    const QString name = command.param.internal_name();
    if (command.action == CommandAction::GET) {
        send_GET_CONFIG(command.param);
        if (command.attempts >= 2)
            diag(QStringLiteral("GET    %1    attempt=%2").arg(name).arg(command.attempts));
    } else {
        send_SET_CONFIG(command.param, command.set_value);
        send_SAVE_CONFIG();
        send_GET_CONFIG(command.param);
        if (command.attempts >= 2)
            diag(QStringLiteral("SET    %1    %2    attempt=%3").arg(name, set_value_text(command)).arg(command.attempts));
    }
}

void SerialParser::acknowledge_param(const QString &internal_parameter_name, double value)
{
    acknowledgeValue(internal_parameter_name, Number(value));
}

void SerialParser::acknowledgeValue(const QString &name, const Number &reported)
{
    diag(QStringLiteral("checking ACK %1    new_value=%2").arg(name, shown_plain(reported)));
    const double value = to_double(reported);
    for (Command &c : m_buffer) {
        if (c.acknowledged || c.param.internal_name() != name)
            continue;
        if (c.action == CommandAction::GET) {
            c.acknowledged = true;
            diag(QStringLiteral("acknowledged   GET  %1").arg(name));
        } else if (std::isnan(value)) {
            c.acknowledged = true;
            diag(QStringLiteral("acknowledged   SET  %1 - caught NaN").arg(name));
        } else if (set_matches(c.set_value, value)) {
            c.acknowledged = true;
            diag(QStringLiteral("acknowledged   SET  %1").arg(name));
        }
    }

    if (m_buffer.isEmpty())
        return;
    const auto total = m_buffer.size();
    const auto acknowledged = std::count_if(m_buffer.cbegin(), m_buffer.cend(), [](const Command &c) { return c.acknowledged; });
    if (acknowledged == total) {
        m_buffer.clear();
        emit percent_buffer_acknowledged_signal(100);
        return;
    }
    // 100 means "all confirmed": an unfinished list shows at most 99.
    const int percent = int(round_half_even(100.0 * double(acknowledged) / double(total)));
    emit percent_buffer_acknowledged_signal(std::min(percent, 99));
}
