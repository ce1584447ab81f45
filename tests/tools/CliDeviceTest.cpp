// zephlin-cli against the simulated device: the ports it lists, the messages it prints, the
// parameters it reads and writes, and what it refuses before anything goes on the wire.
#include "link/TestPty.h"
#include "support/CliProcess.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// Runs zephlin-cli with `environment`.
CliRun runCli(const QStringList &arguments, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    // The callback sets the environment on the process before run_cli starts it.
    return run_cli(arguments, [&](QProcess &process) { process.setProcessEnvironment(environment); });
}

QStringList lines(const QString &text)
{
    // Empty lines, including the one after a final newline, are dropped.
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<QJsonObject> named(const QList<QJsonObject> &wire, const char *name)
{
    // Keeps the wire log entries whose "name" matches, in their logged order.
    QList<QJsonObject> found;
    for (const QJsonObject &line : wire) {
        if (line.value(QStringLiteral("name")).toString() == QLatin1String(name))
            found << line;
    }
    return found;
}

QList<int> setIndices(const QList<QJsonObject> &wire)
{
    // Lists the config_index of each SET_CONFIG in wire order, repeats included, so a caller can
    // slice off earlier writes and fold the rest into a set.
    QList<int> indices;
    for (const QJsonObject &line : named(wire, "SET_CONFIG"))
        indices << line.value(QStringLiteral("config_index")).toInt();
    return indices;
}

// The simulated device on a link path that the CLI is given as its port.
class CliDeviceTest : public ::testing::Test
{
protected:
    void startSim(const QStringList &extra = {})
    {
        // An ASSERT here ends only this helper, not the calling test.
        ASSERT_TRUE(m_dir.isValid());
        // The simulator is told to expose its port at this path inside the test's folder, and the
        // CLI is given this path as its port.
        linkPath = m_dir.filePath(QStringLiteral("zephlin"));
        sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--link"), linkPath} + extra);
        ASSERT_TRUE(sim->ok()) << sim->errorText().toStdString();
    }
    QString file(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // Prepends the params command and the link path to the given arguments.
    CliRun params(const QStringList &arguments) { return runCli(QStringList{QStringLiteral("params"), linkPath} + arguments); }

    QTemporaryDir m_dir;
    QString linkPath;
    std::unique_ptr<SimProcess> sim;
};

} // namespace

TEST_F(CliDeviceTest, PortsListsTheExtraPortsAsTheWindowDoes)
{
    startSim();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The extra port is passed to the CLI through its environment.
    environment.insert(QStringLiteral("ZEPHLIN_EXTRA_PORTS"), linkPath);

    const CliRun text = runCli({QStringLiteral("ports")}, environment);
    EXPECT_EQ(text.exit_code, 0) << text.err.toStdString();
    ASSERT_FALSE(lines(text.out).isEmpty());
    // The line holds name, location and description, then "-" for vendor ID and serial number; it
    // must be the last line, after the system's ports.
    EXPECT_EQ(lines(text.out).last(),
              QStringLiteral("zephlin\t%1\tZephlin simulator (%1)\t-\t-").arg(linkPath)); // after the system's ports

    const CliRun json = runCli({QStringLiteral("ports"), QStringLiteral("--json")}, environment);
    EXPECT_EQ(json.exit_code, 0);
    const QJsonArray ports = QJsonDocument::fromJson(json.out.toUtf8()).array();
    // Text and JSON must list the same ports, so the counts are compared.
    ASSERT_EQ(ports.size(), lines(text.out).size());
    const QJsonObject last = ports.last().toObject();
    EXPECT_EQ(last.value(QStringLiteral("name")).toString(), QStringLiteral("zephlin"));
    EXPECT_EQ(last.value(QStringLiteral("location")).toString(), linkPath);
    // In JSON, the fields that print as "-" in text are null.
    EXPECT_TRUE(last.value(QStringLiteral("vendor_id")).isNull());
    EXPECT_TRUE(last.value(QStringLiteral("serial_number")).isNull());
}

// Each format prints one line per message with the catalogue's field names; a CSV header comes
// before the first message of each type.
TEST_F(CliDeviceTest, MonitorPrintsEachMessageOnALine)
{
    startSim();
    // Without --format, the output is one JSON object per line.
    const CliRun jsonl = runCli({QStringLiteral("monitor"), linkPath, QStringLiteral("--count"), QStringLiteral("9")});
    EXPECT_EQ(jsonl.exit_code, 0) << jsonl.err.toStdString();
    ASSERT_EQ(lines(jsonl.out).size(), 9);
    QStringList types;
    for (const QString &line : lines(jsonl.out)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        types << o.value(QStringLiteral("type")).toString();
        // Every message is expected to carry class 2.
        EXPECT_EQ(o.value(QStringLiteral("class")).toInt(), 2);
        EXPECT_TRUE(o.value(QStringLiteral("host_time")).toString().endsWith(QLatin1Char('Z')));
        if (types.last() == QLatin1String("stream")) {
            EXPECT_EQ(o.value(QStringLiteral("id")).toInt(), 3);
            // Four keys, type, host_time, class and id, come before the 41 other keys of the
            // stream message.
            EXPECT_EQ(o.size(), 4 + 41);
            EXPECT_TRUE(o.value(QStringLiteral("low_g_z")).isDouble());
        } else if (types.last() == QLatin1String("status")) {
            EXPECT_EQ(o.value(QStringLiteral("major_version")).toInt(), 1);
            EXPECT_FALSE(o.value(QStringLiteral("WARNING_NOT_CALIBRATED")).toBool(true));
        }
    }
    EXPECT_EQ(types.first(), QStringLiteral("status")); // the device greets the stream with its status
    EXPECT_TRUE(types.contains(QStringLiteral("uncalibrated")));
    // The closing summary on standard error reports the printed messages and the failed frames.
    EXPECT_TRUE(lines(jsonl.err).last().startsWith(QStringLiteral("zephlin-cli: 9 messages printed, 0 frames failed")));

    const CliRun csv = runCli({QStringLiteral("monitor"), linkPath, QStringLiteral("--format"), QStringLiteral("csv"),
                               QStringLiteral("--messages"), QStringLiteral("uncalibrated"), QStringLiteral("--count"),
                               QStringLiteral("3")});
    EXPECT_EQ(csv.exit_code, 0) << csv.err.toStdString();
    const QStringList rows = lines(csv.out);
    // One header row, then the three requested messages.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows.at(0).startsWith(QStringLiteral("type,host_time,class,id,low_g_x,low_g_y,low_g_z,low_g_timestamp,")));
    EXPECT_TRUE(rows.at(0).endsWith(QStringLiteral(",baro_timestamp,counter")));
    for (int i = 1; i < rows.size(); ++i) {
        EXPECT_TRUE(rows.at(i).startsWith(QStringLiteral("uncalibrated,")));
        // Each row has as many commas as the header, so an empty field still takes its column.
        EXPECT_EQ(rows.at(i).count(QLatin1Char(',')), rows.at(0).count(QLatin1Char(',')));
    }
}

// At 2,000 messages a second, stopped by Ctrl+C or a termination request: the stream is switched
// off, every message the device sent until then is printed, none is lost, and the exit is clean.
TEST_F(CliDeviceTest, MonitorKeepsUpAndStopsCleanlyWhenInterrupted)
{
    // Both signals must give the same clean shutdown; each pass starts its own simulator.
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        startSim({QStringLiteral("--rate"), QStringLiteral("1000")});
        QProcess monitor;
        monitor.start(cli_program(), {QStringLiteral("monitor"), linkPath});
        ASSERT_TRUE(monitor.waitForStarted(10000));
        QByteArray out;
        // Waits until 3000 complete lines have arrived, allowing up to 60 s, so the stream is well
        // under way before the signal.
        ASSERT_TRUE(waitUntil([&] {
            out += monitor.readAllStandardOutput();
            return out.count('\n') >= 3000;
        }, 60000));
        ::kill(pid_t(monitor.processId()), signalNumber);
        ASSERT_TRUE(monitor.waitForFinished(30000));
        // Reads whatever the monitor printed between the last poll and its exit.
        out += monitor.readAllStandardOutput();
        EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(monitor.exitCode(), 0) << monitor.readAllStandardError().toStdString();

        // The first switch must turn the stream on and the last must turn it off, which the CLI
        // has to send before exiting.
        const QList<QJsonObject> switches = named(sim->wireLog(), "ENBL_STREAM");
        ASSERT_GE(switches.size(), 2);
        EXPECT_TRUE(switches.first().value(QStringLiteral("on")).toBool());
        EXPECT_FALSE(switches.last().value(QStringLiteral("on")).toBool(true));
        // The frames_sent value the simulator logged with the second switch is compared with the
        // number of printed lines, so no sent message may go unprinted.
        const qint64 sent = switches.at(1).value(QStringLiteral("frames_sent")).toInteger();
        // The empty piece after the last newline parses as an empty object and is skipped as not
        // "stream".
        const QList<QByteArray> printed = out.split('\n');
        EXPECT_EQ(out.count('\n'), sent);
        int previous = -1;
        int gaps = 0;
        for (const QByteArray &line : printed) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("type")).toString() != QLatin1String("stream"))
                continue;
            const int counter = o.value(QStringLiteral("counter")).toInt();
            // The counter wraps at 256, so 255 followed by 0 is no gap.
            gaps += previous >= 0 && counter != (previous + 1) % 256;
            previous = counter;
        }
        EXPECT_EQ(gaps, 0);
        // startSim() below builds the new SimProcess before assigning it, so the old simulator is
        // stopped here first and the two never share the link path.
        sim.reset();
    }
}

// The values go through the window's queue whatever the device's acknowledgements do: dropped a
// few times or late, each is repeated until the device confirms it.
TEST_F(CliDeviceTest, ParametersRoundTripWithDroppedOrLateAcknowledgements)
{
    struct Case
    {
        const char *what;
        QStringList simArgs;
    };
    // One run answers at once, one drops acknowledgements, and one delays them.
    const Case cases[] = {
        {"answered at once", {}},
        {"first three reads of each parameter dropped", {QStringLiteral("--drop-acks"), QStringLiteral("3")}},
        {"answered after 250 ms", {QStringLiteral("--ack-mode"), QStringLiteral("delayed")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        startSim(c.simArgs);

        // One value is given by its display name and one by its parameter name; the output lists
        // both by parameter name.
        const CliRun set = params({QStringLiteral("set"), QStringLiteral("16-G Accel Rate=200"), QStringLiteral("log_rate=100")});
        EXPECT_EQ(set.exit_code, 0) << set.err.toStdString();
        EXPECT_EQ(lines(set.out), (QStringList{QStringLiteral("low_g_accel_ODR=200 Hz"), QStringLiteral("log_rate=100 Hz")}));
        // Each write as the Configure dialog writes it: SET, SAVE, SAVE, then the read-back.
        const QList<QJsonObject> wire = sim->wireLog();
        QStringList afterFirstSet;
        for (const QJsonObject &line : wire)
            afterFirstSet << line.value(QStringLiteral("name")).toString();
        // The check starts at the first SET_CONFIG, so any frames before it are ignored.
        const qsizetype first = afterFirstSet.indexOf(QStringLiteral("SET_CONFIG"));
        ASSERT_GE(first, 0);
        EXPECT_EQ(afterFirstSet.mid(first, 4), (QStringList{QStringLiteral("SET_CONFIG"), QStringLiteral("SAVE_CONFIG"),
                                                            QStringLiteral("SAVE_CONFIG"), QStringLiteral("GET_CONFIG")}));
        // 200 Hz is sent as a period of 1,000,000 / 200 = 5000 us.
        EXPECT_EQ(named(wire, "SET_CONFIG").first().value(QStringLiteral("value")).toInt(), 5000); // 200 Hz as a period in us

        // Reading back by the other name for each parameter shows that both names resolve to the
        // same parameter.
        const CliRun get = params({QStringLiteral("get"), QStringLiteral("low_g_accel_ODR"), QStringLiteral("Logging Rate")});
        EXPECT_EQ(get.exit_code, 0) << get.err.toStdString();
        EXPECT_EQ(lines(get.out), (QStringList{QStringLiteral("low_g_accel_ODR=200 Hz"), QStringLiteral("log_rate=100 Hz")}));

        const QString dumpFile = file("unit.json");
        const CliRun dump = params({QStringLiteral("dump"), dumpFile});
        EXPECT_EQ(dump.exit_code, 0) << dump.err.toStdString();
        QFile saved(dumpFile);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(saved.readAll()).object();
        saved.close();
        EXPECT_EQ(root.value(QStringLiteral("device")).toObject().value(QStringLiteral("model")).toString(),
                  QStringLiteral("Zephlin Rev-2"));
        EXPECT_EQ(root.value(QStringLiteral("device")).toObject().value(QStringLiteral("firmware")).toString(),
                  QStringLiteral("v1.5.2 / 24C05"));
        QJsonObject raw = root.value(QStringLiteral("parameters")).toObject();
        // The dump keeps the raw value (10000 us) under "parameters" and the converted one (100
        // Hz) under "external".
        EXPECT_EQ(raw.value(QStringLiteral("log_rate")).toDouble(), 10000);
        EXPECT_EQ(root.value(QStringLiteral("external")).toObject().value(QStringLiteral("log_rate")).toDouble(), 100);
        EXPECT_EQ(raw.value(QStringLiteral("mag_skew_matrix_1")).toDouble(), 1);

        // Restoring only the calibration of an edited copy writes the calibration's values alone,
        // each read back (new values, so that only the read-back of the value written confirms it).
        double next = 0.25;
        // Every bias and skew value is given a fresh value of 0.75, 1.25, 1.75 and so on, so that
        // no new value equals what the device already holds.
        for (const QString &name : raw.keys()) {
            if (name.contains(QLatin1String("_bias_")) || name.contains(QLatin1String("_skew_matrix_")))
                raw.insert(name, next += 0.5);
        }
        // log_rate is changed to 40000 us (25 Hz), but --only calibration must leave it unwritten,
        // which the read-back of 100 Hz below confirms.
        raw.insert(QStringLiteral("mag_bias_1"), 12.5);
        raw.insert(QStringLiteral("log_rate"), 40000);
        root.insert(QStringLiteral("parameters"), raw);
        ASSERT_TRUE(saved.open(QIODevice::WriteOnly | QIODevice::Truncate));
        saved.write(QJsonDocument(root).toJson());
        saved.close();
        // Counts earlier SET_CONFIGs so that only those sent by the restore are examined.
        const qsizetype setsBefore = named(sim->wireLog(), "SET_CONFIG").size();
        const CliRun restore = params({QStringLiteral("restore"), dumpFile, QStringLiteral("--only"), QStringLiteral("calibration")});
        EXPECT_EQ(restore.exit_code, 0) << restore.err.toStdString();
        const QList<int> restoredSends = setIndices(sim->wireLog()).mid(setsBefore);
        const QSet<int> restored(restoredSends.begin(), restoredSends.end()); // a late answer brings repeats
        // 30 distinct config indices are expected to be written by the calibration restore.
        EXPECT_EQ(restored.size(), 30);
        EXPECT_FALSE(restored.contains(1)); // log_rate is no calibration value
        const CliRun back = params({QStringLiteral("get"), QStringLiteral("mag_bias_1"), QStringLiteral("log_rate")});
        EXPECT_EQ(lines(back.out), (QStringList{QStringLiteral("mag_bias_1=12.5"), QStringLiteral("log_rate=100 Hz")}));
        sim.reset();
    }
}

// A value the device never confirms: the command runs out of attempts, the CLI names it and exits 1.
TEST_F(CliDeviceTest, AValueTheDeviceDoesNotConfirmIsNamed)
{
    // In this ack mode the simulator's acknowledgements never confirm the written value, so every
    // attempt fails.
    startSim({QStringLiteral("--ack-mode"), QStringLiteral("wrong-value")});
    const CliRun set = params({QStringLiteral("set"), QStringLiteral("gps_ODR=5")});
    EXPECT_EQ(set.exit_code, 1);
    EXPECT_TRUE(set.out.isEmpty());
    // The error names the parameter that was never confirmed.
    EXPECT_TRUE(set.err.contains(QStringLiteral("not confirmed by the device: gps_ODR"))) << set.err.toStdString();
}

// Unknown names, read-only parameters, values out of range and what the device protocol cannot do
// are refused with exit 2 before anything is written; only a limit held by the device is read
// first. A file that cannot be opened or written gives exit 1, also before the device is read.
TEST_F(CliDeviceTest, RefusalsSendNothing)
{
    startSim();
    // Writes the raw bytes as given, so the duplicate key below reaches the CLI unchanged.
    const auto writeFile = [&](const char *name, const QByteArray &bytes) {
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    writeFile("broken.json", "{\"format\": \"zephlin-parameters\", \"version\": 1, \"parameters\": {\"mag_bias_9\": 1}}");
    writeFile("twice.json", "{\"format\": \"zephlin-parameters\", \"version\": 1, \"parameters\": {\"mag_bias_1\": 1, "
                            "\"mag_bias_1\": 2}}");
    struct Case
    {
        QStringList arguments;
        const char *error;
        const char *wire; // every frame that reaches the device
        int exit_code = 2;
    };
    // All cases exit 2 unless they set exit_code. Only the lone log_rate=60 case talks to the
    // device, since its limit comes from the device's low_g_accel_ODR (25). When low_g_accel_ODR
    // is set in the same command, that new value (50) is the limit, and nothing is sent.
    const Case cases[] = {
        {{QStringLiteral("get"), QStringLiteral("nope")}, "\"nope\" is not a parameter of this device", ""},
        {{QStringLiteral("set"), QStringLiteral("nope=1")}, "\"nope\" is not a parameter of this device", ""},
        {{QStringLiteral("set"), QStringLiteral("log_rate=5000")}, "log_rate takes a whole number from 1 to 1000, not 5000", ""},
        {{QStringLiteral("set"), QStringLiteral("log_rate=2.5")}, "log_rate takes a whole number from 1 to 1000", ""},
        {{QStringLiteral("set"), QStringLiteral("log_rate=fast")}, "log_rate: \"fast\" is not a number", ""},
        {{QStringLiteral("set"), QStringLiteral("baro_ODR=8")}, "baro_ODR takes one of 1, 5, 7, 25, not 8", ""},
        {{QStringLiteral("set"), QStringLiteral("utc_offset=-721")}, "utc_offset takes a whole number from -720 to 840", ""},
        {{QStringLiteral("set"), QStringLiteral("gps_ODR=5"), QStringLiteral("log_rate=10"), QStringLiteral("--no-save")},
         "--no-save cannot be done", ""},
        {{QStringLiteral("set"), QStringLiteral("low_g_accel_ODR=50"), QStringLiteral("log_rate=60")},
         "log_rate must be less than or equal to low_g_accel_ODR (50)", ""},
        {{QStringLiteral("set"), QStringLiteral("log_rate=60")}, "log_rate must be less than or equal to low_g_accel_ODR (25)",
         "ENBL_STREAM GET_CONFIG ENBL_STREAM"},
        {{QStringLiteral("set"), QStringLiteral("serial_number=5")}, "serial_number is read-only; nothing was sent", ""},
        {{QStringLiteral("set"), QStringLiteral("Serial Number=1")}, "serial_number is read-only", ""},
        {{QStringLiteral("set"), QStringLiteral("mag_bias_2=1e39")},
         "mag_bias_2 cannot hold 1e+39 as float32 (a finite number from -3.4028235e+38 to 3.4028235e+38)", ""},
        {{QStringLiteral("restore"), file("broken.json")}, "\"mag_bias_9\" is not a parameter of this device", ""},
        {{QStringLiteral("restore"), file("twice.json")}, "the key \"mag_bias_1\" appears twice in \"parameters\"", ""},
        {{QStringLiteral("restore"), QStringLiteral("/dev/zero")}, "/dev/zero: the file is larger than 16 MB", ""},
        {{QStringLiteral("restore"), file("missing.json")}, "missing.json: ", "", 1},
        {{QStringLiteral("dump"), file("no/such/folder/unit.json")}, "unit.json: ", "", 1},
        {{QStringLiteral("dump"), m_dir.path()}, "; nothing was read", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // The wire log length before each case, so that only frames from this run are compared.
        const qsizetype before = sim->wireLog().size();
        const CliRun run = params(c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.error))) << run.err.toStdString();
        QStringList written;
        for (const QJsonObject &line : sim->wireLog().mid(before))
            written << line.value(QStringLiteral("name")).toString();
        // The frame names are joined with spaces, so an empty string means nothing reached the
        // device.
        EXPECT_EQ(written.join(QLatin1Char(' ')), QString::fromLatin1(c.wire));
    }
    // A usage error is refused the same way.
    const qsizetype before = sim->wireLog().size();
    // A format the monitor does not know must be rejected before the port produces any frame.
    const CliRun usage = runCli({QStringLiteral("monitor"), linkPath, QStringLiteral("--format"), QStringLiteral("xml")});
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_TRUE(usage.err.contains(QStringLiteral("--format takes jsonl or csv, not \"xml\"")));
    EXPECT_EQ(sim->wireLog().size(), before);
}

// restore writes only what the window would write: a file with values that the window would
// not take is refused whole, every problem named, before anything is sent; another unit's dump
// only with --force; a read-only parameter is skipped and listed.
TEST_F(CliDeviceTest, RestoreWritesOnlyWhatTheWindowWouldWrite)
{
    startSim();
    const QString dumpFile = file("unit.json");
    // This unit's own dump is the base for every edited copy below.
    const CliRun dump = params({QStringLiteral("dump"), dumpFile});
    ASSERT_EQ(dump.exit_code, 0) << dump.err.toStdString();
    QFile saved(dumpFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(saved.readAll()).object();
    const QJsonObject device = root.value(QStringLiteral("device")).toObject();
    // The simulator's serial number is "1", which appears in the mismatch messages later on.
    ASSERT_EQ(device.value(QStringLiteral("serial_number")).toString(), QStringLiteral("1"));
    // Edits a copy of the dump's device and parameters objects, writes it to the test folder and
    // returns its path.
    const auto copy = [&](const char *name, const std::function<void(QJsonObject &device, QJsonObject &values)> &edit) {
        QJsonObject edited = root;
        QJsonObject d = edited.value(QStringLiteral("device")).toObject();
        QJsonObject values = edited.value(QStringLiteral("parameters")).toObject();
        edit(d, values);
        edited.insert(QStringLiteral("device"), d);
        edited.insert(QStringLiteral("parameters"), values);
        QFile f(file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(edited).toJson());
        return file(name);
    };
    // Returns the config indices of SET_CONFIG frames logged from index from onwards.
    const auto sets = [&](qsizetype from) { return setIndices(sim->wireLog().mid(from)); };

    // Values out of their range, a period without a rate and a float32 beyond float32's range.
    const QString bad = copy("bad.json", [](QJsonObject &, QJsonObject &values) {
        values.insert(QStringLiteral("battery_cutoff"), 100);
        values.insert(QStringLiteral("log_rate"), 0);
        values.insert(QStringLiteral("mag_bias_1"), 1e300);
        // 50 ms on the device is 20 Hz, which is over gps_ODR's limit of 10.
        values.insert(QStringLiteral("gps_ODR"), 50); // 20 Hz
    });
    qsizetype before = sim->wireLog().size();
    const CliRun refused = params({QStringLiteral("restore"), bad});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_TRUE(refused.out.isEmpty());
    // All four refusals appear in one run, each on its own line after a summary line.
    EXPECT_EQ(lines(refused.err),
              (QStringList{QStringLiteral("zephlin-cli: %1: 4 values are refused; nothing was sent:").arg(bad),
                           QStringLiteral("zephlin-cli:   mag_bias_1 cannot hold 1e+300 as float32 (a finite number from "
                                          "-3.4028235e+38 to 3.4028235e+38)"),
                           QStringLiteral("zephlin-cli:   log_rate: Cannot convert 0 us of \"Logging Rate\" to Hz: a period "
                                          "of 0 has no frequency"),
                           QStringLiteral("zephlin-cli:   gps_ODR takes a whole number from 1 to 10, not 20 (50 ms on the device)"),
                           QStringLiteral("zephlin-cli:   battery_cutoff takes a whole number from 3000 to 3700, not 100")}))
        << refused.err.toStdString();
    // A limit between two values of the file.
    const QString overLimit = copy("over-limit.json", [](QJsonObject &, QJsonObject &values) {
        // A period of 10000 us is 100 Hz, and 100000 us is 10 Hz, so log_rate is above
        // low_g_accel_ODR.
        values.insert(QStringLiteral("log_rate"), 10000);         // 100 Hz
        values.insert(QStringLiteral("low_g_accel_ODR"), 100000); // 10 Hz
    });
    const CliRun limited = params({QStringLiteral("restore"), overLimit});
    EXPECT_EQ(limited.exit_code, 2);
    EXPECT_TRUE(limited.err.contains(QStringLiteral("log_rate must be less than or equal to low_g_accel_ODR (10)")))
        << limited.err.toStdString();
    // The wire log has not grown across both refused restores.
    EXPECT_EQ(sim->wireLog().size(), before); // the port was not even opened

    // Another unit's dump, by its serial number or its model: refused, naming both; with --force
    // it is written.
    const QString otherSerial = copy("other-serial.json", [](QJsonObject &d, QJsonObject &) {
        d.insert(QStringLiteral("serial_number"), QStringLiteral("10234"));
    });
    const QString otherModel = copy("other-model.json", [](QJsonObject &d, QJsonObject &) {
        d.insert(QStringLiteral("model"), QStringLiteral("Zephlin Rev-3"));
    });
    // The serial-number mismatch and the model mismatch each produce a message naming both units.
    const std::pair<QString, const char *> others[] = {
        {otherSerial, "was saved from Zephlin Rev-2 serial number 10234, not from the connected Zephlin Rev-2 serial number 1"},
        {otherModel, "was saved from Zephlin Rev-3 serial number 1, not from the connected Zephlin Rev-2 serial number 1"},
    };
    for (const auto &[path, message] : others) {
        SCOPED_TRACE(path.toStdString());
        before = sim->wireLog().size();
        const CliRun other = params({QStringLiteral("restore"), path, QStringLiteral("--only"), QStringLiteral("calibration")});
        EXPECT_EQ(other.exit_code, 2);
        EXPECT_TRUE(other.out.isEmpty());
        EXPECT_TRUE(other.err.contains(QString::fromUtf8(message))) << other.err.toStdString();
        EXPECT_TRUE(other.err.contains(QStringLiteral("nothing was written (--force writes it all the same)")));
        // No SET_CONFIG was sent for a refused file, although the device was read in order to
        // compare.
        EXPECT_TRUE(sets(before).isEmpty());
    }
    before = sim->wireLog().size();
    const CliRun forced = params({QStringLiteral("restore"), otherSerial, QStringLiteral("--only"),
                                  QStringLiteral("calibration"), QStringLiteral("--force")});
    EXPECT_EQ(forced.exit_code, 0) << forced.err.toStdString();
    const QList<int> forcedSets = sets(before);
    // With --force, the 30 calibration values are written, just as for this unit's own dump.
    EXPECT_EQ(QSet<int>(forcedSets.begin(), forcedSets.end()).size(), 30);

    // The whole dump of this unit: everything but the serial number is written.
    before = sim->wireLog().size();
    const CliRun whole = params({QStringLiteral("restore"), dumpFile});
    EXPECT_EQ(whole.exit_code, 0) << whole.err.toStdString();
    // 43 values are written and confirmed, and serial_number is reported as skipped.
    EXPECT_EQ(lines(whole.out), (QStringList{QStringLiteral("43 values from %1 written and confirmed").arg(dumpFile),
                                             QStringLiteral("skipped as read-only: serial_number")}));
    const QList<int> written = sets(before);
    EXPECT_EQ(QSet<int>(written.begin(), written.end()).size(), 43);
    // Config index 0 is serial_number, which is never sent.
    EXPECT_FALSE(written.contains(0)); // serial_number
}

TEST(CliDeviceHelp, DocumentsEveryCommand)
{
    const CliRun help = runCli({QStringLiteral("--help")});
    EXPECT_EQ(help.exit_code, 0);
    // Each command, the params sub-commands and the monitor's options must appear in the help
    // text.
    for (const char *command : {"zephlin-cli export", "zephlin-cli ports", "zephlin-cli monitor", "zephlin-cli params",
                                "get [NAME...]", "set NAME=VALUE...", "dump FILE", "restore FILE [--only calibration] [--force]",
                                "--format csv", "--messages", "--seconds", "--count"})
        EXPECT_TRUE(help.out.contains(QLatin1String(command))) << command;
    // No option that is always refused.
    EXPECT_FALSE(help.out.contains(QLatin1String("--no-save")));
    // params without arguments is a usage error, and its message must not offer --no-save either.
    const CliRun usage = runCli({QStringLiteral("params")});
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_FALSE(usage.err.contains(QLatin1String("--no-save")));
}

// Every example of the help that talks to a device works on a device as it comes (the simulator
// with its defaults), run as a shell runs it, one after the other in one folder.
TEST_F(CliDeviceTest, TheHelpExamplesWorkOnAFreshDevice)
{
    startSim();
    const CliRun help = runCli({QStringLiteral("--help")});
    // section(-1) takes the text after the last "Examples:" heading.
    const QString examples = help.out.section(QStringLiteral("\nExamples:\n"), -1);
    QStringList run;
    for (const QString &line : lines(examples)) {
        const QString example = line.trimmed();
        // Only invocations of the CLI are run, and the export examples are skipped.
        if (!example.startsWith(QLatin1String("zephlin-cli ")) || example.startsWith(QLatin1String("zephlin-cli export")))
            continue;
        SCOPED_TRACE(example.toStdString());
        QString command = example;
        // The example's port name is replaced by the simulator's link path, and the leading
        // program name by the built binary.
        command.replace(QStringLiteral("ttyACM0"), linkPath);
        command.replace(0, int(qstrlen("zephlin-cli")), cli_program());
        QProcess shell;
        // The temporary folder is the working directory, so files named in the examples are
        // written there.
        shell.setWorkingDirectory(m_dir.path());
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        ASSERT_TRUE(shell.waitForFinished(120000));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        // Records words 1 and 3 of each example: "zephlin-cli params ttyACM0 get" becomes "params
        // get", and "zephlin-cli ports" becomes "ports " with an empty third word.
        run << example.section(QLatin1Char(' '), 1, 1) + QLatin1Char(' ') + example.section(QLatin1Char(' '), 3, 3);
    }
    EXPECT_EQ(run, (QStringList{QStringLiteral("ports "), QStringLiteral("monitor --messages"), QStringLiteral("params get"),
                                QStringLiteral("params set"), QStringLiteral("params dump"), QStringLiteral("params restore")}));
    // A file the examples write into the folder must have content.
    EXPECT_GT(QFileInfo(m_dir.filePath(QStringLiteral("stream.jsonl"))).size(), 0);
}

// A port on which nothing answers: after 3 s the monitor says so on standard error and goes on
// listening; a device that sends frames, though none of the kinds asked for, is not silent.
TEST_F(CliDeviceTest, MonitorSaysSoWhenThePortSendsNoFrames)
{
    // A pseudo-terminal with nothing on the other end, so no frame ever arrives.
    TestPty silent;
    ASSERT_TRUE(silent.ok());
    const CliRun quiet = runCli({QStringLiteral("monitor"), silent.slavePath(), QStringLiteral("--seconds"), QStringLiteral("4")});
    EXPECT_EQ(quiet.exit_code, 0) << quiet.err.toStdString();
    EXPECT_TRUE(quiet.out.isEmpty());
    // The notice must be the first thing on standard error, and the exit is still 0 after 4 s.
    EXPECT_TRUE(quiet.err.startsWith(QStringLiteral("zephlin-cli: no frames from %1 in 3 s; still listening\n").arg(silent.slavePath())))
        << quiet.err.toStdString();

    startSim();
    // The simulator sends frames, but none are acks, so nothing is printed and no silence notice
    // is given.
    const CliRun talking = runCli({QStringLiteral("monitor"), linkPath, QStringLiteral("--messages"), QStringLiteral("ack"),
                                   QStringLiteral("--seconds"), QStringLiteral("4")});
    EXPECT_EQ(talking.exit_code, 0) << talking.err.toStdString();
    EXPECT_TRUE(talking.out.isEmpty());
    EXPECT_FALSE(talking.err.contains(QStringLiteral("no frames"))) << talking.err.toStdString();
}
