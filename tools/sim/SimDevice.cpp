/*
 * Plays the device's side of the serial line. Bytes from the pseudo-terminal pass through the
 * frame scanner into handleFrame, which switches the stream, answers GET_CONFIG from the parameter
 * store in the chosen acknowledgement mode, and writes SET_CONFIG values into the store. While
 * streaming, two timers drive sendDueSamples and sendStatus. Every outgoing frame goes through
 * sendMessage and writeFrames, where the fault injector may change its length or bytes before
 * PseudoTerminal::write. A switch to 1200 baud puts the device into its boot-loader state, in
 * which it neither streams nor answers until the reboot control command; control lines are
 * dispatched through CONTROL_COMMANDS.
 */
#include "SimDevice.h"

#include "ParameterStore.h"
#include "PseudoTerminal.h"
#include "WireLog.h"
#include "common/Diagnostics.h"
#include "link/FrameCodec.h"
#include "link/MessageCatalogue.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

constexpr int MAX_SAMPLES_PER_TICK = 200; // after a long stall, skip ahead instead of flooding

// The value field of code `code` holding `value` as a device would when the value does not fit
// its type: the low bytes of the whole number (two's complement), left-aligned.
QByteArray wrappedValueField(int code, double value)
{
    // The byte width comes from the code's format entry, and the modulus is 2^(8·width), for
    // example 65536 for a two-byte field.
    const int width = field_width(data_format_map[code]);
    const double modulus = std::ldexp(1.0, 8 * width);
    // A non-finite value becomes 0. Otherwise the fraction is dropped and fmod keeps a remainder
    // with the value's sign, which the next step moves up by one modulus if negative: at width 2,
    // -1 gives 65535 and 70000 gives 4464.
    double wrapped = std::isfinite(value) ? std::fmod(std::trunc(value), modulus) : 0.0;
    if (wrapped < 0)
        wrapped += modulus;
    // The bits are written big-endian into the first `width` bytes, and the remaining bytes of the
    // field stay zero: 65535 at width 2 gives FF FF followed by zeros.
    const quint64 bits = quint64(wrapped);
    QByteArray field(VALUE_FIELD_LENGTH, '\0');
    for (int i = 0; i < width; ++i)
        field[i] = char((bits >> (8 * (width - 1 - i))) & 0xFF);
    return field;
}

} // namespace

// runControlLine looks up the first word of a control line here by exact name, and shows the usage
// text after a handler's error message.
const SimDevice::ControlCommand SimDevice::CONTROL_COMMANDS[] = {
    {"stream", "stream on|off", &SimDevice::controlStream},
    {"ack-mode", "ack-mode normal|none|delayed|duplicated|wrong-value", &SimDevice::controlAckMode},
    {"ack-delay", "ack-delay MS", &SimDevice::controlAckDelay},
    {"drop-acks", "drop-acks N", &SimDevice::controlDropAcks},
    {"status-warning-flags", "status-warning-flags N", &SimDevice::controlWarningFlags},
    {"status-error-flags", "status-error-flags N", &SimDevice::controlErrorFlags},
    {"pose", "pose 1..6", &SimDevice::controlPose},
    {"rotate", "rotate [SPEED]", &SimDevice::controlRotate},
    {"tilt", "tilt DEGREES", &SimDevice::controlTilt},
    {"move", "move on|off", &SimDevice::controlMove},
    {"rotate-plane", "rotate-plane x|y|z [SPEED]", &SimDevice::controlRotatePlane},
    {"magnet", "magnet on|off|after SECONDS", &SimDevice::controlMagnet},
    {"reboot", "reboot", &SimDevice::controlReboot},
    {"quit", "quit", &SimDevice::controlQuit},
};

SimDevice::SimDevice(const SimOptions &options, PseudoTerminal &port, ParameterStore &store, WireLog &wireLog,
                     QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_port(port)
    , m_store(store)
    , m_wireLog(wireLog)
    , m_model(options.seed, options.errors)
    , m_faults(FaultInjector::Settings{options.noise, options.corruptCrcEvery, options.unknownFrames, options.badLengths},
               options.seed)
    , m_ackMode(options.ackMode)
    , m_ackDelayMs(options.ackDelayMs)
    , m_dropAcks(options.dropAcks)
    , m_errorFlags(options.errorFlags)
    , m_warningFlags(options.warningFlags)
{
    // The clock is started first, because setStreaming below and every sample time are measured
    // against it.
    m_clock.start();

    m_sampleTimer.setTimerType(Qt::PreciseTimer);
    // Sets one tick every 1000/rate ms, held between 1 and 20 ms. At 50 Hz that is 20 ms. At 10 Hz
    // it is also 20 ms, and ticks with no sample due send nothing. At 5000 Hz it is 1 ms, with
    // several samples per tick. How many samples go out is decided from the clock, not from the
    // tick count.
    m_sampleTimer.setInterval(std::clamp(int(1000.0 / options.rate), 1, 20));
    connect(&m_sampleTimer, &QTimer::timeout, this, &SimDevice::sendDueSamples);
    m_statusTimer.setInterval(STATUS_INTERVAL_MS);
    connect(&m_statusTimer, &QTimer::timeout, this, &SimDevice::sendStatus);

    // Every byte from the application and every line-speed change reach the device only through
    // these two signals.
    connect(&m_port, &PseudoTerminal::bytesReceived, this, &SimDevice::onBytes);
    connect(&m_port, &PseudoTerminal::baudRateChanged, this, &SimDevice::onBaudRate);

    if (options.streamAtStart)
        setStreaming(true);
}

void SimDevice::setStreaming(bool on)
{
    // The boot-loader state overrides any request to stream, so streaming can only resume after
    // reboot clears the flag.
    if (m_bootloader)
        on = false;
    // A repeated request changes nothing, so a second ENBL_STREAM on does not restart the sample
    // count.
    if (on == m_streaming)
        return;
    m_streaming = on;
    if (!on) {
        m_sampleTimer.stop();
        m_statusTimer.stop();
        return;
    }
    // A new stream counts its samples from zero at the current time. m_counter is not reset and
    // carries on from where the last stream stopped.
    m_streamStartMs = elapsedMs();
    m_samplesSent = 0;
    // The status and the first sample go out at once rather than after the first timer interval.
    sendStatus();
    sendDueSamples();
    m_sampleTimer.start();
    m_statusTimer.start();
}

// --- incoming -------------------------------------------------------------------------------

void SimDevice::onBytes(const QByteArray &bytes)
{
    // Incoming bytes may end in the middle of a frame; the scanner keeps the remainder for the
    // next call.
    m_scanner.append(bytes);
    for (;;) {
        // The scanner's checksum-error count is compared before and after each next(), so each
        // failure met while searching is logged once. These failures are logged before the frame
        // that follows them, together with the number of frames sent so far.
        const int errorsBefore = m_scanner.crcErrors();
        const auto frame = m_scanner.next();
        for (int i = errorsBefore; i < m_scanner.crcErrors(); ++i)
            m_wireLog.logChecksumError(elapsedMs(), m_framesSent);
        // Stops once no complete frame is left in the scanner's buffer.
        if (!frame)
            break;
        m_wireLog.logFrame(*frame, elapsedMs(), m_framesSent);
        handleFrame(*frame);
    }
}

void SimDevice::handleFrame(const FrameScanner::Frame &frame)
{
    // Frames that get here have already been written to the wire log, whether or not they are
    // acted on.
    if (m_bootloader || frame.msgClass != CLASS_COMMAND)
        return; // the boot loader speaks another protocol; the device ignores what it does not know
    const QByteArray &p = frame.payload;
    switch (frame.msgId) {
    case ENBL_STREAM:
        // Only a payload of exactly one byte counts: any nonzero byte switches the stream on and 0
        // switches it off. Other payload lengths are ignored.
        if (p.size() == 1)
            setStreaming(p[0] != 0);
        break;
    case GET_CONFIG:
        handleGetConfig(p);
        break;
    case SET_CONFIG:
        handleSetConfig(p);
        break;
    case SAVE_CONFIG:
        break; // stored; the device does not answer
    default:
        break;
    }
}

void SimDevice::handleGetConfig(const QByteArray &payload)
{
    // A payload that does not decode gets no answer.
    const std::optional<ConfigCommandFields> fields = decode_config_command(GET_CONFIG, payload);
    if (!fields)
        return;
    const int code = fields->code;
    const int index = fields->config_index;
    const auto stored = m_store.value(index);
    // Checking the code against data_format_map here also keeps the table lookup in
    // wrappedValueField within range.
    if (code >= int(data_format_map.size()) || !stored)
        return; // an unknown parameter gets no answer
    // Requests are counted per config index before the ack mode is consulted. With drop-acks 2,
    // the first two requests for an index go unanswered and the third is answered; the count also
    // grows in mode none.
    if (m_getRequests[index]++ < m_dropAcks)
        return;

    double value = *stored;
    switch (m_ackMode) {
    case AckMode::None:
        return;
    case AckMode::WrongValue:
        // For example, a stored 5 is answered as 11. A result too large for the field's type is
        // wrapped by ackFrame.
        value = value * 2 + 1;
        break;
    default:
        break;
    }
    const QByteArray frame = ackFrame(code, index, value);
    switch (m_ackMode) {
    case AckMode::Delayed:
        // The frame is copied into the timer. If the device has entered the boot loader in the
        // meantime, nothing is sent when the timer fires. The timer is tied to this object, so it
        // is discarded if the device is destroyed first.
        QTimer::singleShot(m_ackDelayMs, this, [this, frame] {
            if (!m_bootloader)
                writeFrames({frame});
        });
        break;
    case AckMode::Duplicated:
        // Both copies go out in one write, and each passes through the fault injector separately.
        writeFrames({frame, frame});
        break;
    default:
        writeFrames({frame});
        break;
    }
}

void SimDevice::handleSetConfig(const QByteArray &payload)
{
    const std::optional<ConfigCommandFields> fields = decode_config_command(SET_CONFIG, payload);
    if (!fields || !fields->value)
        return;
    // SET_CONFIG is never acknowledged. The value only changes what later GET_CONFIG answers and
    // calibrations read from the store.
    m_store.setValue(fields->config_index, to_double(*fields->value));
}

void SimDevice::onBaudRate(int baud)
{
    // Only exactly 1200 baud counts, and only once: further speed changes in the boot loader are
    // ignored until reboot.
    if (baud != 1200 || m_bootloader)
        return;
    setStreaming(false);
    m_bootloader = true;
    diag(QStringLiteral("bootloader"));
}

// --- outgoing -------------------------------------------------------------------------------

QByteArray SimDevice::ackFrame(int code, int configIndex, double value)
{
    MessageRecord head;
    head.append("data_type", qint64(code));
    head.append("config_index", qint64(configIndex));
    QByteArray payload = encode_layout(ACK_CONFIG_FIELDS, head);
    try {
        // encode_value_field throws ValueEncodingError for a value the code's type cannot hold.
        // The ack then carries the wrapped low bytes instead of being dropped.
        payload.append(encode_value_field(code, value));
    } catch (const ValueEncodingError &) {
        payload.append(wrappedValueField(code, value));
    }
    return build_frame(CLASS_MESSAGE, ACK_CONFIG, payload);
}

void SimDevice::sendDueSamples()
{
    if (!m_streaming)
        return;
    const qint64 sinceStart = elapsedMs() - m_streamStartMs;
    // This is the number of samples that should exist by now, counting one at the stream's start.
    // At 50 Hz, 0 ms gives 1 and 105 ms gives floor(5.25) + 1 = 6.
    const qint64 due = qint64(std::floor(double(sinceStart) * m_options.rate / 1000.0)) + 1;
    // After a 10 s stall at 50 Hz with one sample sent, due is 501, so m_samplesSent jumps to 301.
    // Only the newest 200 samples go out and the older ones are skipped.
    if (due - m_samplesSent > MAX_SAMPLES_PER_TICK)
        m_samplesSent = due - MAX_SAMPLES_PER_TICK;
    QList<QByteArray> frames;
    while (m_samplesSent < due) {
        // Each sample is stamped with its scheduled time rather than its sending time: sample 3 at
        // 50 Hz falls 60 ms after the stream start. deviceMs then adds the 12000 ms clock start
        // and keeps the result as a 32-bit value.
        const qint64 at = m_streamStartMs + qint64(std::llround(double(m_samplesSent) * 1000.0 / m_options.rate));
        const std::uint32_t ms = deviceMs(at);
        const DeviceModel::Reading raw = m_model.sample(ms);
        // The calibration is rebuilt only when the store's generation has moved or none was built
        // yet. This is how stored calibration parameters reach the calibrated stream from the next
        // sample on.
        if (m_calibrationGeneration != m_store.generation() || !m_calibration) {
            m_calibration = DeviceModel::calibrationOf(m_store);
            m_calibrationGeneration = m_store.generation();
        }
        const DeviceModel::Reading cal = DeviceModel::calibrated(raw, *m_calibration);
        // Each sample yields two frames from the same raw reading, timestamp and counter: the
        // calibrated stream frame and the uncalibrated one.
        sendMessage(SENSOR_STREAM, encode_layout(SENSOR_STREAM_FIELDS, m_model.streamRecord(cal, ms, m_counter)));
        sendMessage(SENSOR_UNCALIBRATED,
                    encode_layout(SENSOR_UNCALIBRATED_FIELDS, DeviceModel::uncalibratedRecord(raw, ms, m_counter)));
        // The fault injector may add an unknown frame after a sample; an empty array means none
        // this time.
        if (const QByteArray unknown = m_faults.unknownFrame(); !unknown.isEmpty())
            writeFrames({unknown});
        // The per-sample counter runs from 0 to 255 and then wraps.
        m_counter = (m_counter + 1) % 256;
        ++m_samplesSent;
    }
}

void SimDevice::sendStatus()
{
    MessageRecord r;
    r.append("major_version", qint64(m_options.versionMajor));
    r.append("minor_version", qint64(m_options.versionMinor));
    r.append("revision", qint64(m_options.versionRevision));
    r.append("error_bitfield", qint64(m_errorFlags));
    r.append("warning_bitfield", qint64(m_warningFlags));
    r.append("version_year", qint64(m_options.dateYear));
    r.append("version_month", qint64(m_options.dateMonth));
    r.append("version_day", qint64(m_options.dateDay));
    r.append("board_version", qint64(m_options.board));
    // Only STATUS_11_LENGTH selects the short layout. Any other form, 15 by default, uses the long
    // layout, which is where the date and board fields go.
    if (m_options.statusForm == STATUS_11_LENGTH)
        sendMessage(STATUS, encode_layout(STATUS_11_FIELDS, r));
    else
        sendMessage(STATUS, encode_layout(STATUS_15_FIELDS, r));
}

void SimDevice::sendMessage(int msgId, QByteArray payload)
{
    // A negative length leaves the payload as built. Otherwise the payload is cut to, or
    // zero-padded up to, the length the injector chose.
    const int length = m_faults.replacementLength(msgId);
    if (length >= 0) {
        if (length < payload.size())
            payload.truncate(length);
        else
            payload.append(QByteArray(length - payload.size(), '\0'));
    }
    writeFrames({build_frame(CLASS_MESSAGE, std::uint8_t(msgId), payload)});
}

void SimDevice::writeFrames(const QList<QByteArray> &frames)
{
    QByteArray bytes;
    for (const QByteArray &f : frames)
        bytes.append(m_faults.onWire(f));
    // Frames are counted as they are handed over, whatever the injector did to them, so wire-log
    // entries line up with sends even when frames were corrupted or lost.
    m_framesSent += frames.size();
    m_port.write(bytes);
}

// --- control --------------------------------------------------------------------------------

void SimDevice::runControlLine(const QString &line)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Splitting on any run of whitespace makes extra blanks harmless. The first word names the
    // command and the rest are its arguments.
    QStringList words = line.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const QString name = words.takeFirst();
    for (const ControlCommand &c : CONTROL_COMMANDS) {
        if (name != QLatin1String(c.name))
            continue;
        // A handler returns an empty text on success, and the ok line then echoes the trimmed
        // control line.
        const QString problem = (this->*c.handler)(words);
        if (problem.isEmpty())
            diag(QStringLiteral("ok: %1").arg(line.trimmed()));
        else
            diag(QStringLiteral("error: %1 (usage: %2)").arg(problem, QLatin1String(c.usage)));
        return;
    }
    // Command names are matched exactly and are case-sensitive.
    diag(QStringLiteral("error: unknown command \"%1\"").arg(name));
}

QString SimDevice::controlStream(const QStringList &args)
{
    if (args.size() != 1 || (args[0] != QLatin1String("on") && args[0] != QLatin1String("off")))
        return QStringLiteral("expected on or off");
    // Reported as an error rather than accepted, because setStreaming would keep the stream off
    // anyway while in the boot loader.
    if (m_bootloader)
        return QStringLiteral("the device is in its boot loader");
    setStreaming(args[0] == QLatin1String("on"));
    return {};
}

QString SimDevice::controlAckMode(const QStringList &args)
{
    // parse_ack_mode leaves m_ackMode unchanged when the word is not a mode name.
    if (args.size() != 1 || !parse_ack_mode(args[0], &m_ackMode))
        return QStringLiteral("unknown mode");
    return {};
}

QString SimDevice::controlAckDelay(const QStringList &args)
{
    const auto v = args.size() == 1 ? parse_whole_number(args[0], 0, 1000000) : std::nullopt;
    if (!v)
        return QStringLiteral("expected a delay in ms");
    // The new delay applies to delayed acks queued from now on; timers already waiting keep the
    // delay they were started with.
    m_ackDelayMs = int(*v);
    return {};
}

QString SimDevice::controlDropAcks(const QStringList &args)
{
    const auto v = args.size() == 1 ? parse_whole_number(args[0], 0, 1000000) : std::nullopt;
    if (!v)
        return QStringLiteral("expected a count");
    m_dropAcks = int(*v);
    // Forgetting the per-index counts makes the new N apply afresh: after drop-acks 1, the next
    // request for every index is dropped again.
    m_getRequests.clear();
    return {};
}

QString SimDevice::controlWarningFlags(const QStringList &args)
{
    const auto v = args.size() == 1 ? parse_whole_number(args[0], 0, 0xFFFFFFFFll) : std::nullopt;
    if (!v)
        return QStringLiteral("expected a bitfield 0 to 4294967295");
    m_warningFlags = std::uint32_t(*v);
    return {};
}

QString SimDevice::controlErrorFlags(const QStringList &args)
{
    const auto v = args.size() == 1 ? parse_whole_number(args[0], 0, 0xFFFFFFFFll) : std::nullopt;
    if (!v)
        return QStringLiteral("expected a bitfield 0 to 4294967295");
    m_errorFlags = std::uint32_t(*v);
    return {};
}

QString SimDevice::controlPose(const QStringList &args)
{
    const auto v = args.size() == 1 ? parse_whole_number(args[0], 1, 6) : std::nullopt;
    // setPose may also refuse the number; both failures give the same message.
    if (!v || !m_model.setPose(int(*v)))
        return QStringLiteral("expected an orientation 1 to 6");
    return {};
}

namespace {

// An optional speed factor above 0 and at most 100 (1 without one); false for a bad one.
bool parseSpeed(const QStringList &args, qsizetype at, double *speed)
{
    *speed = 1.0;
    // With no argument at position `at`, the default factor of 1 stays.
    if (args.size() <= at)
        return true;
    const auto v = parse_real_number(args[at]);
    // Zero, negative values, values above 100 and non-numbers are refused, and the caller then
    // reports its own message.
    if (!v || *v <= 0 || *v > 100)
        return false;
    *speed = *v;
    return true;
}

} // namespace

QString SimDevice::controlRotate(const QStringList &args)
{
    double speed = 1.0;
    // Extra arguments are checked here because parseSpeed only looks at the position it is given.
    if (args.size() > 1)
        return QStringLiteral("takes at most one argument");
    if (!parseSpeed(args, 0, &speed))
        return QStringLiteral("expected a speed factor above 0 and at most 100");
    m_model.setRotating(true, speed);
    return {};
}

QString SimDevice::controlTilt(const QStringList &args)
{
    const auto v = args.size() == 1 ? parse_real_number(args[0]) : std::nullopt;
    // The bounds are inclusive, so -90 and 90 are accepted.
    if (!v || *v < -90 || *v > 90)
        return QStringLiteral("expected an angle -90 to 90 degrees");
    m_model.setTilt(*v);
    return {};
}

QString SimDevice::controlMove(const QStringList &args)
{
    if (args.size() != 1 || (args[0] != QLatin1String("on") && args[0] != QLatin1String("off")))
        return QStringLiteral("expected on or off");
    m_model.setMoving(args[0] == QLatin1String("on"));
    return {};
}

QString SimDevice::controlRotatePlane(const QStringList &args)
{
    static const QStringList AXES = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    // The axis becomes 0, 1 or 2; a missing or unknown axis gives -1, which fails the check below.
    const qsizetype axis = args.isEmpty() ? -1 : AXES.indexOf(args[0]);
    double speed = 1.0;
    if (axis < 0 || args.size() > 2 || !parseSpeed(args, 1, &speed))
        return QStringLiteral("expected an axis x, y or z and a speed factor above 0 and at most 100");
    m_model.setRotatingInPlane(int(axis), speed);
    return {};
}

QString SimDevice::controlMagnet(const QStringList &args)
{
    if (args.size() == 1 && (args[0] == QLatin1String("on") || args[0] == QLatin1String("off"))) {
        m_model.setMagnet(args[0] == QLatin1String("on"));
        return {};
    }
    const auto seconds = args.size() == 2 && args[0] == QLatin1String("after") ? parse_real_number(args[1]) : std::nullopt;
    if (!seconds || *seconds < 0)
        return QStringLiteral("expected on, off or after a number of seconds");
    // The delay is added to the model's last sample time, so it is counted in device time rather
    // than wall time.
    m_model.setMagnetFrom(m_model.lastSampleSeconds() + *seconds);
    return {};
}

QString SimDevice::controlReboot(const QStringList &args)
{
    if (!args.isEmpty())
        return QStringLiteral("takes no argument");
    // The stream is stopped first, and then the boot-loader flag is cleared. The device answers
    // again but streams only after a new ENBL_STREAM or stream on.
    setStreaming(false);
    m_bootloader = false;
    return {};
}

QString SimDevice::controlQuit(const QStringList &args)
{
    if (!args.isEmpty())
        return QStringLiteral("takes no argument");
    // Only emits the signal; whatever is connected to quitRequested ends the program.
    Q_EMIT quitRequested();
    return {};
}
