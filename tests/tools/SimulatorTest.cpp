// zephlin-sim against a raw serial port: what it streams, how it answers configuration reads and
// writes, what its wire log records, and the faults it injects on request.
#include "support/SimProcess.h"
#include "support/WaitUntil.h"

#include "common/Diagnostics.h"
#include "common/ResourcePath.h"
#include "link/FrameCodec.h"
#include "link/FrameScanner.h"
#include "link/MessageCatalogue.h"
#include "link/ParameterRegistry.h"
#include "logs/LogReader.h"

#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <algorithm>
#include <functional>
#include <numbers>

#include <Eigen/Dense>

namespace {

// The application's end of the line: a plain QSerialPort whose bytes are cut into frames.
class AppEnd
{
public:
    // Opens the port at once and records whether it succeeded; callers check isOpen() before
    // sending. Complete frames pile up in m_frames from the first byte on, so every later check
    // sees everything received since construction.
    explicit AppEnd(const QString &path)
    {
        m_port.setPortName(path);
        m_port.setBaudRate(115200);
        m_open = m_port.open(QIODevice::ReadWrite);
        // The port itself is the context object, so the connection ends when the port is
        // destroyed. readyRead is only delivered while Qt events are processed, so frames
        // accumulate only during waits that process events.
        QObject::connect(&m_port, &QSerialPort::readyRead, &m_port, [this] {
            m_scanner.append(m_port.readAll());
            // The scanner keeps partial bytes between reads, and this loop drains every frame it
            // can complete, so one burst of bytes may yield several frames or none.
            while (auto f = m_scanner.next())
                m_frames.append(*f);
        });
    }

    bool isOpen() const { return m_open; }
    QString errorText() const { return m_port.errorString(); }
    QSerialPort &port() { return m_port; }

    void send(const QByteArray &bytes)
    {
        m_port.write(bytes);
        // Blocks up to one second so that bytes leave before the test starts waiting on an answer;
        // the result is not checked, and a timeout shows up later as a failed wait.
        m_port.waitForBytesWritten(1000);
    }

    const QList<FrameScanner::Frame> &frames() const { return m_frames; }
    int crcErrors() const { return m_scanner.crcErrors(); }

    // Linear scan over everything received, returning copies in arrival order; cheap enough for
    // the few thousand frames a test collects.
    QList<FrameScanner::Frame> framesOf(int cls, int id) const
    {
        QList<FrameScanner::Frame> out;
        for (const auto &f : m_frames)
            if (f.msgClass == cls && f.msgId == id)
                out.append(f);
        return out;
    }

    // data_buffer of every acknowledgement of `configIndex`, in arrival order.
    QList<double> acks(int configIndex) const
    {
        QList<double> out;
        // Every call decodes each acknowledgement again, so the result always reflects frames
        // received up to this moment.
        for (const auto &f : framesOf(CLASS_MESSAGE, ACK_CONFIG)) {
            const MessageRecord r = decode_payload(f.msgClass, f.msgId, f.payload);
            // The -1 default means a record without config_index never matches, since tests only
            // ask about real, non-negative indexes.
            if (r.integer("config_index", -1) == configIndex)
                out.append(r.number("data_buffer"));
        }
        return out;
    }

private:
    QSerialPort m_port;
    FrameScanner m_scanner;
    QList<FrameScanner::Frame> m_frames;
    bool m_open = false;
};

// Looks a parameter up by its internal name. On a miss it records a non-fatal failure and returns
// a default-constructed Parameter, so the test goes on and fails on later checks instead of
// crashing.
const Parameter &param(const QList<Parameter> &params, const char *name)
{
    for (const Parameter &p : params)
        if (p.internal_name() == QLatin1String(name))
            return p;
    // Function-local static, so the returned reference stays valid after this function returns.
    static const Parameter none;
    ADD_FAILURE() << "no parameter " << name;
    return none;
}

QList<Parameter> deviceParams()
{
    // Reads the parameter table from the resource directory each time it is called; tests keep the
    // list alive because param() returns references into it.
    return load_parameter_mappings(resource_path(QStringLiteral("parameter_mappings.csv")));
}

QByteArray getFrame(const Parameter &p)
{
    // The data type text is mapped to its wire code, so each request is encoded with that
    // parameter's own type.
    return frame_GET_CONFIG(data_type_code(p.data_type().toStdString()), int(p.config_index()));
}

QByteArray setFrame(const Parameter &p, double value)
{
    return frame_SET_CONFIG(data_type_code(p.data_type().toStdString()), int(p.config_index()), value);
}

// A negative configIndex matches entries of that name with any index; a missing config_index reads
// as -1 and so never matches a real index.
int countNamed(const QList<QJsonObject> &log, const QString &name, int configIndex = -1)
{
    int n = 0;
    for (const QJsonObject &o : log)
        if (o.value(QLatin1String("name")).toString() == name
            && (configIndex < 0 || o.value(QLatin1String("config_index")).toInt(-1) == configIndex))
            ++n;
    return n;
}

// Declares `sim` and `app` in the caller's scope, so it can appear once per scope and only inside
// a test body, because ASSERT_TRUE returns from the enclosing void function on failure. `app` is
// declared last and therefore destroyed first, closing the port before the process object goes.
#define START_SIM(sim, ...)                                                                           \
    SimProcess sim{__VA_ARGS__};                                                                    \
    ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();                                         \
    AppEnd app(sim.devicePath());                                                                   \
    ASSERT_TRUE(app.isOpen()) << app.errorText().toStdString()

} // namespace

// The device must send nothing until streaming is switched on, and then a status frame followed by
// well-formed sensor frames; after switching off, nothing but answers.
TEST(Simulator, StreamsStatusAndSensorFramesOnlyOnceSwitchedOn)
{
    START_SIM(sim);
    // Something it answers while not streaming proves the line works and nothing else arrived.
    const QList<Parameter> params = deviceParams();
    const Parameter &skew = param(params, "mag_skew_matrix_1");
    app.send(getFrame(skew));
    ASSERT_TRUE(waitUntil([&] { return !app.acks(int(skew.config_index())).isEmpty(); }));
    // Exactly one frame so far: the acknowledgement. Any unsolicited stream frame before the
    // enable would make this two or more.
    EXPECT_EQ(app.frames().size(), 1);

    app.send(frame_ENBL_STREAM(true));
    ASSERT_TRUE(waitUntil([&] {
        return app.framesOf(2, STATUS).size() >= 1 && app.framesOf(2, SENSOR_STREAM).size() >= 20
            && app.framesOf(2, SENSOR_UNCALIBRATED).size() >= 20;
    }));
    // Index 1 is the first frame after the acknowledgement received at index 0.
    EXPECT_EQ(app.frames().at(1).msgId, STATUS) << "the status comes first when the stream starts";
    EXPECT_EQ(app.crcErrors(), 0);

    // The 27 entries are the status form the simulator uses when no --status-form is given, as the
    // next test's default row also expects.
    const MessageRecord status = decode_payload(2, STATUS, app.framesOf(2, STATUS).first().payload);
    EXPECT_EQ(status.size(), 27);

    std::optional<qint64> lastStamp;
    std::optional<qint64> lastCounter;
    // Checks plausible resting values (flat, z up, about 22 degrees) and that timestamps rise
    // strictly while both sensors share one stamp.
    for (const auto &f : app.framesOf(2, SENSOR_STREAM)) {
        ASSERT_EQ(f.payload.size(), SENSOR_STREAM_LENGTH);
        const MessageRecord r = decode_payload(f.msgClass, f.msgId, f.payload);
        ASSERT_EQ(r.size(), 43);
        EXPECT_NEAR(r.number("low_g_x"), 0.0, 0.1);
        EXPECT_NEAR(r.number("low_g_z"), 1.0, 0.1);
        EXPECT_NEAR(r.number("high_g_z"), 1.0, 0.5);
        EXPECT_NEAR(r.number("gyro_y"), 0.0, 2.0);
        EXPECT_NEAR(r.number("mag_x"), 200.0, 50.0);
        EXPECT_NEAR(r.number("mag_z"), 400.0, 50.0);
        EXPECT_NEAR(r.number("pressure"), 95000.0, 100.0);
        EXPECT_NEAR(r.number("temperature"), 22.0, 1.0);
        EXPECT_GE(r.integer("utc_year"), 2024);
        EXPECT_GT(r.integer("numsv"), 3);
        const qint64 stamp = r.integer("low_g_timestamp");
        EXPECT_GT(stamp, 5000);
        EXPECT_EQ(r.integer("gyro_timestamp"), stamp);
        if (lastStamp) {
            EXPECT_GT(stamp, *lastStamp);
        }
        if (lastCounter) {
            // The counter is one byte and wraps: after 255 the next frame must carry 0, since (255
            // + 1) % 256 = 0.
            EXPECT_EQ(r.integer("counter"), (*lastCounter + 1) % 256);
        }
        lastStamp = stamp;
        lastCounter = r.integer("counter");
    }
    for (const auto &f : app.framesOf(2, SENSOR_UNCALIBRATED)) {
        ASSERT_EQ(f.payload.size(), SENSOR_UNCALIBRATED_LENGTH);
        EXPECT_EQ(decode_payload(f.msgClass, f.msgId, f.payload).size(), 22);
    }

    // Switched off, it falls silent: what arrives after the next answer is only that answer.
    app.send(frame_ENBL_STREAM(false));
    // Waits until the simulator has logged both enable commands, on and off, so any stream frame
    // sent later would have been sent after it obeyed the off.
    ASSERT_TRUE(sim.waitForWire([](const auto &log) { return countNamed(log, QStringLiteral("ENBL_STREAM")) == 2; }));
    app.send(getFrame(skew));
    ASSERT_TRUE(waitUntil([&] { return app.acks(int(skew.config_index())).size() == 2; }));
    // Frames still in flight from before the off have arrived by the time the second answer is in;
    // from here the count is taken as settled.
    const auto settled = app.frames().size();
    app.send(getFrame(skew));
    ASSERT_TRUE(waitUntil([&] { return app.acks(int(skew.config_index())).size() == 3; }));
    // The third read must add exactly one frame, its own answer, so any stream frame arriving
    // between the two reads fails this.
    EXPECT_EQ(app.frames().size(), settled + 1);
}

TEST(Simulator, StatusCarriesTheConfiguredFormVersionAndFlags)
{
    // One row per command line: the expected status entry count, version triple and three flags.
    struct Row
    {
        QStringList args;
        int entries;
        qint64 major, minor, revision;
        bool notCalibrated;
        bool noGpsExt;
    };
    const Row rows[] = {
        {{}, 27, 1, 5, 2, false, false},
        {{"--status-form", "11", "--version", "1.3.0", "--warning-flags", "3", "--error-flags", "0x200"}, 23, 1, 3, 0,
         true, true},
    };
    for (const Row &row : rows) {
        // Labels each failure with the row's arguments so the two runs can be told apart.
        SCOPED_TRACE(row.args.join(QLatin1Char(' ')).toStdString());
        // A new process and port per row, because the macro's variables live in the loop body's
        // scope.
        START_SIM(sim, row.args);
        app.send(frame_ENBL_STREAM(true));
        ASSERT_TRUE(waitUntil([&] { return !app.framesOf(2, STATUS).isEmpty(); }));
        const MessageRecord s = decode_payload(2, STATUS, app.framesOf(2, STATUS).first().payload);
        EXPECT_EQ(s.size(), row.entries);
        EXPECT_EQ(s.integer("major_version"), row.major);
        EXPECT_EQ(s.integer("minor_version"), row.minor);
        EXPECT_EQ(s.integer("revision"), row.revision);
        EXPECT_EQ(s.flag("WARNING_NOT_CALIBRATED"), row.notCalibrated);
        EXPECT_EQ(s.flag("WARNING_NO_GPS_LOCK"), row.notCalibrated);
        EXPECT_EQ(s.flag("ERROR_NO_GPS_EXT"), row.noGpsExt);
        // The date and board fields are only checked in the 27-entry form.
        if (row.entries == 27) {
            EXPECT_EQ(s.integer("version_year"), 24);
            EXPECT_EQ(s.integer("version_month"), 3);
            EXPECT_EQ(s.integer("version_day"), 5);
            EXPECT_EQ(s.integer("board_version"), 2);
        }
    }
}

TEST(Simulator, AnswersReadsWithTheStoredValueAndKeepsWrites)
{
    START_SIM(sim);
    const QList<Parameter> params = deviceParams();
    const Parameter &skew1 = param(params, "low_g_accel_skew_matrix_1");
    const Parameter &skew2 = param(params, "low_g_accel_skew_matrix_2");
    const Parameter &bias = param(params, "gyro_bias_2");
    const Parameter &rate = param(params, "low_g_accel_ODR");

    // A fresh device: identity calibration, 25 Hz rates.
    for (const Parameter *p : {&skew1, &skew2, &bias, &rate})
        app.send(getFrame(*p));
    // Waits only for the last request's answer; the earlier three were sent first and are expected
    // to be in by then, since answers keep request order.
    ASSERT_TRUE(waitUntil([&] { return app.acks(int(rate.config_index())).size() == 1; }));
    EXPECT_EQ(app.acks(int(skew1.config_index())), QList<double>{1.0});
    EXPECT_EQ(app.acks(int(skew2.config_index())), QList<double>{0.0});
    EXPECT_EQ(app.acks(int(bias.config_index())), QList<double>{0.0});
    // The rate parameter's stored value for the 25 Hz default named above.
    EXPECT_EQ(app.acks(int(rate.config_index())), QList<double>{40000.0});

    // SET, SAVE, GET as the application writes: the read returns the new value.
    app.send(setFrame(bias, -0.25) + frame_SAVE_CONFIG() + frame_SAVE_CONFIG() + getFrame(bias));
    app.send(setFrame(rate, 2500) + frame_SAVE_CONFIG() + getFrame(rate));
    ASSERT_TRUE(waitUntil([&] { return app.acks(int(rate.config_index())).size() == 2; }));
    // value(1) is the second answer for that index, the one after the write; a missing answer
    // reads as 0.0 and fails the comparison.
    EXPECT_EQ(app.acks(int(bias.config_index())).value(1), -0.25);
    EXPECT_EQ(app.acks(int(rate.config_index())).value(1), 2500.0);

    // An unknown config index gets no answer; the next read is answered in turn.
    app.send(frame_GET_CONFIG(4, 999) + getFrame(skew1));
    ASSERT_TRUE(waitUntil([&] { return app.acks(int(skew1.config_index())).size() == 2; }));
    EXPECT_TRUE(app.acks(999).isEmpty());
}

TEST(Simulator, WireLogRecordsEveryReceivedFrameExactly)
{
    START_SIM(sim);
    // Five hand-made frames sent one by one; the log must hold each with its exact bytes echoed as
    // hex and its decoded fields.
    app.send(QByteArray::fromHex("7E2A01030001010614"));
    app.send(QByteArray::fromHex("7E2A0102000400040007123D"));
    app.send(QByteArray::fromHex("7E2A010100080006000C3FC000001B01"));
    app.send(QByteArray::fromHex("7E2A01040001010718"));
    app.send(QByteArray::fromHex("7E2A01030001000513"));
    // Waits for at least five entries, then the next assertion requires exactly five, so any extra
    // entry fails.
    ASSERT_TRUE(sim.waitForWire([](const auto &log) { return log.size() >= 5; }));
    const QList<QJsonObject> log = sim.wireLog();
    ASSERT_EQ(log.size(), 5);

    const auto str = [](const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); };
    // -1 stands for a missing key, which no expected value here equals.
    const auto num = [](const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toDouble(-1); };
    EXPECT_EQ(str(log[0], "hex"), QStringLiteral("7E2A01030001010614"));
    EXPECT_EQ(str(log[0], "name"), QStringLiteral("ENBL_STREAM"));
    EXPECT_TRUE(log[0].value(QLatin1String("on")).toBool(false));

    EXPECT_EQ(str(log[1], "hex"), QStringLiteral("7E2A0102000400040007123D"));
    EXPECT_EQ(str(log[1], "name"), QStringLiteral("GET_CONFIG"));
    EXPECT_EQ(num(log[1], "class"), 1);
    EXPECT_EQ(num(log[1], "id"), 2);
    EXPECT_EQ(num(log[1], "data_type"), 4);
    EXPECT_EQ(num(log[1], "config_index"), 7);

    EXPECT_EQ(str(log[2], "hex"), QStringLiteral("7E2A010100080006000C3FC000001B01"));
    EXPECT_EQ(str(log[2], "name"), QStringLiteral("SET_CONFIG"));
    EXPECT_EQ(num(log[2], "data_type"), 6);
    EXPECT_EQ(num(log[2], "config_index"), 12);
    EXPECT_EQ(num(log[2], "value"), 1.5);

    EXPECT_EQ(str(log[3], "name"), QStringLiteral("SAVE_CONFIG"));
    EXPECT_EQ(str(log[3], "hex"), QStringLiteral("7E2A01040001010718"));
    EXPECT_EQ(str(log[4], "name"), QStringLiteral("ENBL_STREAM"));
    EXPECT_FALSE(log[4].value(QLatin1String("on")).toBool(true));
    // Every entry is also stamped with a time field.
    for (const QJsonObject &o : log)
        EXPECT_TRUE(o.contains(QLatin1String("t_ms")));
}

// How reads are answered under each acknowledgement fault. After the probed requests the mode is
// set back to normal and another parameter is read until answered; everything the device was
// going to say about the probed one has been said by then (answers keep their order), apart from
// the delayed mode's answer, which is waited for.
TEST(Simulator, AcknowledgementFaults)
{
    // requests is how many reads of the probe are sent; answers is how many acknowledgements of it
    // are expected in the end; wrongValue marks the mode whose answers carry a different number.
    struct Row
    {
        const char *name;
        QStringList args;
        int requests;
        int answers;
        bool wrongValue;
    };
    // Drop counts apply to acknowledgements in order: with three reads and two dropped, one answer
    // is left; five dropped exceeds the three sent, so none comes back.
    const Row rows[] = {
        {"normal", {}, 1, 1, false},
        {"none", {"--ack-mode", "none"}, 2, 0, false},
        {"duplicated", {"--ack-mode", "duplicated"}, 1, 2, false},
        {"delayed", {"--ack-mode", "delayed", "--ack-delay", "100"}, 1, 1, false},
        {"wrong value", {"--ack-mode", "wrong-value"}, 1, 1, true},
        {"drop two", {"--drop-acks", "2"}, 3, 1, false},
        {"drop more than sent", {"--drop-acks", "5"}, 3, 0, false},
    };
    const QList<Parameter> params = deviceParams();
    const Parameter &probe = param(params, "battery_cutoff");
    const Parameter &other = param(params, "log_file_size");
    const int probeIndex = int(probe.config_index());
    const int otherIndex = int(other.config_index());
    constexpr double stored = 3456;

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        START_SIM(sim, row.args);
        // Stores a known value first, so every answer can be checked against it.
        app.send(setFrame(probe, stored) + frame_SAVE_CONFIG()); // writes are never answered
        for (int i = 0; i < row.requests; ++i)
            app.send(getFrame(probe));
        // Switching modes before the simulator has seen every probe read would let late reads be
        // answered under normal mode and spoil the counts.
        ASSERT_TRUE(sim.waitForWire(
            [&](const auto &log) { return countNamed(log, QStringLiteral("GET_CONFIG"), probeIndex) == row.requests; }));
        // Both fault settings are reset, since each row sets at most one of them and the other
        // must not linger.
        ASSERT_TRUE(sim.control(QStringLiteral("ack-mode normal")));
        ASSERT_TRUE(sim.control(QStringLiteral("drop-acks 0")));
        int polls = 0;
        ASSERT_TRUE(waitUntil([&] {
            // Resends the other read on polls 1, 21, 41 and so on, until it is answered, in case a
            // request lands before the reset takes effect.
            if (app.acks(otherIndex).isEmpty() && ++polls % 20 == 1)
                app.send(getFrame(other));
            // Also waits for the expected number of probe answers, which is what lets the delayed
            // answer come in before the count is checked.
            return !app.acks(otherIndex).isEmpty() && app.acks(probeIndex).size() >= row.answers;
        }));
        const QList<double> answers = app.acks(probeIndex);
        EXPECT_EQ(answers.size(), row.answers);
        for (double v : answers)
            EXPECT_EQ(v, row.wrongValue ? stored * 2 + 1 : stored);
    }
}

TEST(Simulator, LineFaultsReachTheApplicationAndValidFramesStillArrive)
{
    // Every line fault at once at 100 Hz, so enough bad frames arrive in a short time.
    START_SIM(sim, {"--noise", "--corrupt-crc", "7", "--unknown-frames", "--bad-lengths", "--rate", "100"});
    app.send(frame_ENBL_STREAM(true));
    // Counts class 2 frames of one id whose payload has exactly the given length.
    const auto lengthsSeen = [&](int id, int length) {
        int n = 0;
        for (const auto &f : app.framesOf(2, id))
            n += f.payload.size() == length;
        return n;
    };
    // Counts frames whose class is not CLASS_MESSAGE or whose id lies outside the ACK_CONFIG to
    // SENSOR_UNCALIBRATED range.
    const auto unknownSeen = [&] {
        int n = 0;
        for (const auto &f : app.frames())
            n += f.msgClass != CLASS_MESSAGE || f.msgId < ACK_CONFIG || f.msgId > SENSOR_UNCALIBRATED;
        return n;
    };
    // Valid frames must keep flowing among the faults: at least 50 full-length sensor frames
    // beside each kind of bad frame and three checksum errors.
    ASSERT_TRUE(waitUntil([&] {
        return lengthsSeen(SENSOR_STREAM, SENSOR_STREAM_LENGTH) >= 50 && lengthsSeen(SENSOR_STREAM, 120) >= 1
            && lengthsSeen(SENSOR_UNCALIBRATED, 70) >= 1 && unknownSeen() >= 1 && app.crcErrors() >= 3;
    })) << "frames " << app.frames().size() << ", checksum errors " << app.crcErrors();

    // Created just before the decode whose diagnostic line the last check looks for.
    DiagnosticCapture capture;
    for (const auto &f : app.framesOf(2, SENSOR_STREAM))
        if (f.payload.size() == 120) {
            // A 120-byte sensor payload decodes to only two entries; only the first such frame is
            // checked.
            EXPECT_EQ(decode_payload(f.msgClass, f.msgId, f.payload).size(), 2);
            break;
        }
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("Testing: 2/3 has length: 120")));
}

TEST(Simulator, TwelveHundredBaudTouchRestartsIntoTheBootLoader)
{
    START_SIM(sim);
    const QList<Parameter> params = deviceParams();
    const Parameter &p = param(params, "gps_ODR");
    const int index = int(p.config_index());
    app.send(frame_ENBL_STREAM(true));
    ASSERT_TRUE(waitUntil([&] { return !app.framesOf(2, SENSOR_STREAM).isEmpty(); }));

    // Setting 1200 baud on the open port is the touch; the simulator reports the restart on its
    // standard output.
    ASSERT_TRUE(app.port().setBaudRate(1200));
    ASSERT_TRUE(waitUntil([&] { return sim.stdoutText().contains(QStringLiteral("bootloader\n")); }));

    // The boot loader does not answer and cannot be made to stream; the wire log still records
    // what arrives. Restarted normally, the device answers again.
    app.send(getFrame(p));
    // The read is not answered, but the wire log still records it, which is what this waits for.
    ASSERT_TRUE(sim.waitForWire([&](const auto &log) { return countNamed(log, QStringLiteral("GET_CONFIG"), index) == 1; }));
    EXPECT_FALSE(sim.control(QStringLiteral("stream on")));
    ASSERT_TRUE(sim.control(QStringLiteral("reboot")));
    app.send(getFrame(p));
    ASSERT_TRUE(waitUntil([&] { return !app.acks(index).isEmpty(); }));
    // Exactly one answer: the read sent to the boot loader never got one.
    EXPECT_EQ(app.acks(index).size(), 1);
}

TEST(Simulator, PosesAndTheStoredCalibrationShapeTheSensorValues)
{
    START_SIM(sim);
    const QList<Parameter> params = deviceParams();
    const Parameter &biasX = param(params, "low_g_accel_bias_1");
    // Decodes the newest frame of that id, or yields an empty record when none has arrived yet.
    const auto latest = [&](int id) {
        const auto frames = app.framesOf(2, id);
        return frames.isEmpty() ? MessageRecord() : decode_payload(2, std::uint8_t(id), frames.last().payload);
    };
    app.send(frame_ENBL_STREAM(true));
    // Pose 1 puts the X axis up, so about 1 g moves from z to x in the raw stream.
    ASSERT_TRUE(sim.control(QStringLiteral("pose 1"))); // X up
    ASSERT_TRUE(waitUntil([&] { return latest(SENSOR_UNCALIBRATED).number("low_g_x") > 0.9; }));
    EXPECT_NEAR(latest(SENSOR_UNCALIBRATED).number("low_g_z"), 0.0, 0.1);

    // The device corrects its calibrated stream with what is stored, the raw values stay raw.
    app.send(setFrame(biasX, 1.0) + frame_SAVE_CONFIG());
    // The 1.0 default keeps a missing field from passing; only a calibrated x near zero after the
    // stored bias of 1.0 does.
    ASSERT_TRUE(waitUntil([&] { return std::abs(latest(SENSOR_STREAM).number("low_g_x", 1.0)) < 0.1; }));
    EXPECT_GT(latest(SENSOR_UNCALIBRATED).number("low_g_x"), 0.9);
}

// The bad calibration sessions that the simulator makes on demand, each seen in the uncalibrated
// stream that follows its control command.
TEST(Simulator, MakesBadCalibrationSessionsOnDemand)
{
    // 100 Hz so each scenario's samples arrive quickly.
    START_SIM(sim, QStringList{QStringLiteral("--rate"), QStringLiteral("100")});
    app.send(frame_ENBL_STREAM(true));
    using Vec = Eigen::Vector3d;
    const auto vec = [](const MessageRecord &r, const char *sensor) {
        const std::string s(sensor);
        return Vec(r.number(s + "_x"), r.number(s + "_y"), r.number(s + "_z"));
    };
    // The next `n` uncalibrated records after the command has been obeyed (those in flight skipped).
    const auto next = [&](int n) {
        // Skips five frames past what has already arrived, as frames possibly sent before the
        // command took effect.
        const qsizetype from = app.framesOf(CLASS_MESSAGE, SENSOR_UNCALIBRATED).size() + 5;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a lambda returning a value;
        // on timeout fewer than n records come back.
        EXPECT_TRUE(waitUntil([&] { return app.framesOf(CLASS_MESSAGE, SENSOR_UNCALIBRATED).size() >= from + n; }));
        QList<MessageRecord> records;
        const auto frames = app.framesOf(CLASS_MESSAGE, SENSOR_UNCALIBRATED);
        for (qsizetype i = from; i < std::min(frames.size(), from + n); ++i)
            records << decode_payload(CLASS_MESSAGE, SENSOR_UNCALIBRATED, frames[i].payload);
        return records;
    };
    // Population standard deviation: both passes divide by the count, so the mean is built as the
    // sum of x / n.
    const auto spread = [](const QList<double> &v) {
        double mean = 0, sq = 0;
        for (double x : v)
            mean += x / double(v.size());
        for (double x : v)
            sq += (x - mean) * (x - mean) / double(v.size());
        return std::sqrt(sq);
    };
    // Maximum minus minimum; needs a non-empty list.
    const auto range = [](const QList<double> &v) {
        return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
    };
    const auto column = [&](const QList<MessageRecord> &records, const std::function<double(const MessageRecord &)> &f) {
        QList<double> values;
        for (const MessageRecord &r : records)
            values << f(r);
        return values;
    };

    {
        SCOPED_TRACE("a wrong resting orientation: tilted 40 degrees");
        ASSERT_TRUE(sim.control(QStringLiteral("pose 6")));
        ASSERT_TRUE(sim.control(QStringLiteral("tilt 40")));
        Vec mean = Vec::Zero();
        for (const MessageRecord &r : next(50))
            mean += vec(r, "low_g") / 50.0;
        // The angle between the mean acceleration and the z axis in degrees: tilted 40 degrees,
        // acos(cos 40°) gives 40, within 2.
        EXPECT_NEAR(std::acos(mean.normalized().z()) * 180.0 / std::numbers::pi, 40.0, 2.0) << mean.transpose();
    }
    {
        SCOPED_TRACE("movement while resting");
        ASSERT_TRUE(sim.control(QStringLiteral("pose 6")));
        ASSERT_TRUE(sim.control(QStringLiteral("move on")));
        const QList<MessageRecord> moving = next(100);
        // While moving, both the acceleration magnitude and gyro x must vary; once still, the next
        // block requires them nearly constant.
        EXPECT_GT(spread(column(moving, [&](const MessageRecord &r) { return vec(r, "low_g").norm(); })), 0.05);
        EXPECT_GT(spread(column(moving, [](const MessageRecord &r) { return r.number("gyro_x"); })), 10.0);
        ASSERT_TRUE(sim.control(QStringLiteral("move off")));
        const QList<MessageRecord> still = next(100);
        EXPECT_LT(spread(column(still, [&](const MessageRecord &r) { return vec(r, "low_g").norm(); })), 0.01);
        EXPECT_LT(spread(column(still, [](const MessageRecord &r) { return r.number("gyro_x"); })), 0.1);
    }
    {
        SCOPED_TRACE("rotation in one plane");
        ASSERT_TRUE(sim.control(QStringLiteral("rotate-plane z 4")));
        // 120 records at 100 Hz span 1.2 s, which is 432 degrees at 360 deg/s, so x of the field
        // sweeps widely while z, on the rotation axis, barely changes.
        const QList<MessageRecord> turning = next(120); // more than a full turn at 360 deg/s
        EXPECT_GT(range(column(turning, [](const MessageRecord &r) { return r.number("mag_x"); })), 300.0);
        EXPECT_LT(range(column(turning, [](const MessageRecord &r) { return r.number("mag_z"); })), 20.0);
        EXPECT_NEAR(column(turning, [](const MessageRecord &r) { return r.number("gyro_z"); }).first(), 360.0 + 0.12, 1.0);
    }
    {
        SCOPED_TRACE("a magnet nearby, at once and then after a while");
        ASSERT_TRUE(sim.control(QStringLiteral("pose 6")));
        const auto strength = [&](const QList<MessageRecord> &records) {
            double sum = 0;
            for (const MessageRecord &r : records)
                sum += vec(r, "mag").norm() / double(records.size());
            return sum;
        };
        // Mean field magnitude over 30 records at rest, the baseline the magnet is measured
        // against.
        const double without = strength(next(30));
        ASSERT_TRUE(sim.control(QStringLiteral("magnet on")));
        const double with = strength(next(30));
        EXPECT_GT(std::abs(with - without), 80.0);
        ASSERT_TRUE(sim.control(QStringLiteral("magnet off")));
        // With the magnet removed, the field must return to within 5 of the baseline.
        EXPECT_NEAR(strength(next(30)), without, 5.0);

        // After 0.5 s of device time: no sample before then reads the magnet.
        const qint64 sentAt = next(1).value(0).integer("mag_timestamp");
        ASSERT_TRUE(sim.control(QStringLiteral("magnet after 0.5")));
        const QList<MessageRecord> records = next(100);
        qint64 firstDisturbed = -1;
        for (const MessageRecord &r : records) {
            if (std::abs(vec(r, "mag").norm() - without) > 40.0) {
                firstDisturbed = r.integer("mag_timestamp");
                break;
            }
        }
        ASSERT_GE(firstDisturbed, 0);
        // Timestamps are compared in units where 0.5 s is 500, so no disturbed sample may come
        // sooner than 500 after the stamp taken before the command.
        EXPECT_GE(firstDisturbed, sentAt + 500);
    }
    // Each malformed or out-of-range control command must be refused.
    for (const char *bad : {"tilt 91", "move maybe", "rotate-plane w", "rotate-plane x 0", "magnet after -1", "magnet"})
        EXPECT_FALSE(sim.control(QString::fromLatin1(bad))) << bad;
}

namespace {

// exitCode stays -1 when the process did not finish or did not exit normally.
struct SimRun
{
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Runs zephlin-sim to its end (a log writer's or a refusal's run).
SimRun runSim(const QStringList &args)
{
    QProcess sim;
    sim.start(SimProcess::program(), args);
    SimRun run;
    // Waits up to 60 s; on timeout records a failure and returns the run with exit code -1 and no
    // output.
    if (!sim.waitForFinished(60000)) {
        ADD_FAILURE() << "zephlin-sim did not end: " << sim.errorString().toStdString();
        return run;
    }
    run.exitCode = sim.exitStatus() == QProcess::NormalExit ? sim.exitCode() : -1;
    run.out = sim.readAllStandardOutput();
    // Trimmed so tests can compare the whole error text without its trailing newline.
    run.err = QString::fromUtf8(sim.readAllStandardError()).trimmed();
    return run;
}

// The samples of the z axis above gravity by more than half a count, as (seconds into the log, g).
std::vector<std::pair<double, double>> pulseSamples(const ChannelRecord &record, double gPerCount)
{
    // Times are taken relative to the first sample, so a pulse peaking 1 s into the log reads 1.0.
    const auto &time = record.column("time");
    const auto &z = record.column("z_g");
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 0; i < z.size(); ++i)
        if (z[i] - 1.0 > gPerCount / 2.0)
            out.emplace_back(time[i] - time.front(), z[i]);
    return out;
}

} // namespace

// The log writer's shock logs from the command line, the README's example first: both
// accelerometers at 1000 Hz on one clock of whole milliseconds, a 50 g, 11 ms half-sine every 2 s
// from 1 s on, the 16-G one flat at its range while the pulse is beyond it.
TEST(Simulator, WritesShockLogsOfBothAccelerometers)
{
    struct Row
    {
        QStringList extra;
        double seconds;
        int pulses;
        double range;
    };
    // Default: 10 s holds pulses peaking at 1, 3, 5, 7 and 9 s, five in all; 4 s holds those at 1
    // and 3 s, two, with the low-g channel limited to 4 g.
    const Row rows[] = {
        {{}, 10.0, 5, 16.0},
        {{"--low-g-range", "4"}, 4.0, 2, 4.0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.extra.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shock.txt"));
        const SimRun run = runSim(QStringList{"--write-log", path, "--seconds", QString::number(row.seconds), "--shock",
                                              "50@11", "--shock-every", "2", "--low-g-rate", "1000", "--high-g-rate", "1000"}
                                  + row.extra);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

        // The gyro tag is asked for too, and must come back with no data, since a shock log holds
        // only the two accelerometers.
        constexpr std::array<ChannelTag, 3> tags{ChannelTag::ACCLG, ChannelTag::ACCHG, ChannelTag::GYRO};
        const std::vector<ChannelReadResult> read = read_log_channels(path, tags);
        ASSERT_EQ(read[0].code, ZephlinParserEnum::PARSED) << read[0].message.toStdString();
        ASSERT_EQ(read[1].code, ZephlinParserEnum::PARSED) << read[1].message.toStdString();
        EXPECT_EQ(read[2].code, ZephlinParserEnum::FAIL_NO_DATA) << "only the accelerometers";
        const ChannelRecord &lowG = *read[0].record;
        const ChannelRecord &highG = *read[1].record;
        // For 10 s the high-g channel must hold 10 * 1000 - 1 = 9999 samples.
        EXPECT_EQ(highG.sample_count(), std::size_t(row.seconds * 1000) - 1);

        // The 200-G one: 11 samples of each pulse above gravity, its peak 50 g plus 1 g to a count.
        const auto pulse = pulseSamples(highG, 0.04901961);
        ASSERT_EQ(pulse.size(), std::size_t(11 * row.pulses));
        for (int k = 0; k < row.pulses; ++k) {
            SCOPED_TRACE(k);
            // An 11 ms pulse peaking at 2k + 1 s, sampled each millisecond, spans 2k + 0.995 to 2k
            // + 1.005, with its sixth sample (index 5) at the peak.
            EXPECT_NEAR(pulse[std::size_t(11 * k)].first, 2.0 * k + 0.995, 1e-9);
            EXPECT_NEAR(pulse[std::size_t(11 * k + 10)].first, 2.0 * k + 1.005, 1e-9);
            EXPECT_NEAR(pulse[std::size_t(11 * k + 5)].first, 2.0 * k + 1.0, 1e-9);
            // Peak is 50 g on top of gravity, 51 g, within one count.
            EXPECT_NEAR(pulse[std::size_t(11 * k + 5)].second, 51.0, 0.04901961);
        }
        // The 16-G one: never beyond its range, flat at it while the pulse is, and at rest 1 g.
        const auto &lowZ = lowG.column("z_g");
        // The default 16 g range caps the 51 g peak at 16; with --low-g-range 4 the cap is 4.
        EXPECT_EQ(*std::max_element(lowZ.begin(), lowZ.end()), row.range);
        EXPECT_EQ(lowZ.front(), 1.0);
        const auto lowPulse = pulseSamples(lowG, 0.004);
        ASSERT_EQ(lowPulse.size(), pulse.size());
        for (std::size_t i = 0; i < pulse.size(); ++i) {
            EXPECT_EQ(lowPulse[i].first, pulse[i].first) << "one clock";
            // The low-g pulse follows the high-g one clipped to the range: min(51, 16) = 16 at the
            // peak.
            EXPECT_NEAR(lowPulse[i].second, std::min(pulse[i].second, row.range), 0.05);
        }
        for (const char *axis : {"x_g", "y_g"}) {
            const auto &v = highG.column(axis);
            // The pulse lies on z only, so both other high-g axes read exactly zero throughout.
            EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](double g) { return g == 0.0; })) << axis;
        }
        // Stamps: the device's whole milliseconds, the same on both.
        EXPECT_EQ(lowG.column("time"), highG.column("time"));
        for (double t : highG.column("time"))
            ASSERT_NEAR(t * 1000.0, std::round(t * 1000.0), 1e-6);
    }
}

// Given together, the tones ride on both accelerometers of the shock log.
TEST(Simulator, AddsTonesToBothAccelerometersOfAShockLog)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shock-tones.txt"));
    const SimRun run = runSim({"--write-log", path, "--seconds", "2", "--shock", "50@11", "--tone", "125@0.5",
                               "--low-g-rate", "1000", "--high-g-rate", "1000"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    constexpr std::array<ChannelTag, 2> tags{ChannelTag::ACCLG, ChannelTag::ACCHG};
    const std::vector<ChannelReadResult> read = read_log_channels(path, tags);
    for (const ChannelReadResult &channel : read) {
        ASSERT_EQ(channel.code, ZephlinParserEnum::PARSED) << channel.message.toStdString();
        const auto &time = channel.record->column("time");
        const auto &x = channel.record->column("x_g");
        // Tolerance is half the channel's count, plus a margin for rounding.
        const double gPerCount = channel.record->tag() == ChannelTag::ACCLG ? 0.004 : 0.04901961;
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(x[i], 0.5 * std::sin(2 * std::numbers::pi * 125.0 * (time[i] - time.front())), gPerCount / 2 + 1e-9)
                << channel.record->tag_text() << " " << i;
    }
}

TEST(Simulator, RefusesBadShockOptions)
{
    struct Case
    {
        QStringList args;
        const char *message;
    };
    // The shared tail of every pulse refusal, substituted for %1 below; rateText fills %2.
    const char *pulseText = "an amplitude in g (not 0, at most 1000 in size), @ and a duration in ms above 0, "
                            "optionally followed by @ and an axis x, y or z";
    const QString rateText = QStringLiteral("a rate in Hz above 0 and at most 1000");
    const Case cases[] = {
        {{"--shock", "50@-1"}, "--shock: \"50@-1\" is not %1"},
        {{"--shock", "50@11@w"}, "--shock: \"50@11@w\" is not %1"},
        {{"--shock", "0@11"}, "--shock: \"0@11\" is not %1"},
        {{"--shock=50"}, "--shock: \"50\" is not %1"},
        {{"--shock", "50@11", "--high-g-rate", "1001"}, "--high-g-rate: \"1001\" is not %2"},
        {{"--shock", "50@11", "--low-g-rate", "0"}, "--low-g-rate: \"0\" is not %2"},
        {{"--shock", "50@11", "--low-g-range", "3"}, "--low-g-range: \"3\" is not 2, 4, 8 or 16"},
        {{"--shock", "50@11", "--shock-every", "-2"},
         "--shock-every: \"-2\" is not a number of seconds above 0"},
        {{"--shock", "50@1500"}, "a shock pulse of 1500 ms does not fit in the 1000 ms from one pulse to the next"},
        {{"--shock", "50@11", "--seconds", "0.4"},
         "the log of 0.4 s ends before the first shock pulse, 11 ms long and peaking at 0.5 s, is over"},
        {{"--low-g-range", "8"}, "--low-g-range is for shock logs: give --shock as well"},
        {{"--shock", "50@11", "--tone-rate", "800"},
         "--tone-rate does not go with --shock: a shock log samples at --low-g-rate and --high-g-rate"},
        {{"--shock", "50@11", "--tone-channel", "ACCHG"},
         "--tone-channel does not go with --shock: a shock log holds both accelerometers"},
        {{"--shock", "50@11", "--tone-decimals", "0"},
         "--tone-decimals does not go with --shock: a shock log stamps its samples in whole milliseconds"},
    };
    // One path for every case; since each refusal must leave no file, none is there for the next
    // case.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("refused.txt"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const SimRun run = runSim(QStringList{"--write-log", path} + c.args);
        // Every refusal exits with code 2, writes nothing to standard output and creates no log.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        // replace fills the placeholders in the case's text before arg wraps it in the program's
        // prefix and the help hint.
        const QString message = QString::fromLatin1(c.message).replace(QLatin1String("%1"), QLatin1String(pulseText))
                                    .replace(QLatin1String("%2"), rateText);
        EXPECT_EQ(run.err, QStringLiteral("zephlin-sim: %1 (see --help)").arg(message));
        EXPECT_FALSE(QFile::exists(path));
    }
    // A shock log is a log: without --write-log the device does not start.
    const SimRun run = runSim({"--shock", "50@11"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty()) << "no device path";
    EXPECT_EQ(run.err, QStringLiteral("zephlin-sim: --shock writes a log: give --write-log FILE as well (see --help)"));
}

TEST(Simulator, HelpListsTheLogWritersOptions)
{
    const SimRun run = runSim({"--help"});
    ASSERT_EQ(run.exitCode, 0);
    const QString help = QString::fromUtf8(run.out);
    for (const char *entry : {"--write-log FILE", "--seconds N", "--tone HZ[@AMPLITUDE]", "--tone-channel TAG",
                              "--tone-rate HZ", "--tone-noise RMS", "--tone-jitter F", "--tone-decimals N",
                              "--shock AMPLITUDE_G@DURATION_MS[@AXIS]", "--shock-every S", "--low-g-rate HZ",
                              "--high-g-rate HZ", "--low-g-range 2|4|8|16"})
        EXPECT_TRUE(help.contains(QLatin1String(entry))) << entry;
    // The help also states where the pulses fall: the first at S/2, then every S.
    EXPECT_TRUE(help.contains(QLatin1String("into the log (then 3S/2, 5S/2, ...)"))) << "where the pulses fall";
}
