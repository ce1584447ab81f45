// The flashing sequence against a stand-in flash programmer (tests/firmware/fake-bossac) and
// pseudo-terminals as the serial ports present: what is run with which arguments, what is shown
// in which order, and the verdict.
#include "firmware/CommandWorker.h"
#include "firmware/FlashPlatform.h"
#include "firmware/LineSplitter.h"
#include "common/ResourcePath.h"
#include "link/TestPty.h"
#include "support/WaitUntil.h"
#include "FakeProgrammer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;


// Pseudo-terminals standing in for the serial ports present.
class Ports
{
public:
    // Creates count pseudo-terminals up front, each owned by m_ptys, so every slave path stays
    // valid for the life of the Ports object; a count of 0 gives an empty port list, which the
    // no-port-after-touch case uses.
    explicit Ports(int count)
    {
        for (int i = 0; i < count; ++i)
            m_ptys.push_back(std::make_unique<TestPty>());
    }
    // True only when every pseudo-terminal opened; with zero ports all_of over an empty range
    // yields true, so a zero-port Ports still passes the guard.
    bool ok() const
    {
        return std::all_of(m_ptys.begin(), m_ptys.end(), [](const auto &p) { return p->ok(); });
    }
    // Builds the list in creation order; the sequence test relies on this order matching both the
    // listing lines and the order of programmer runs.
    QList<PortDescription> list() const
    {
        QList<PortDescription> out;
        for (const auto &p : m_ptys)
            out.append(p->port());
        return out;
    }
    // The index goes through at(), so an out-of-range index throws instead of reading past the
    // vector.
    QString path(int i) const { return m_ptys.at(size_t(i))->slavePath(); }

private:
    // unique_ptr keeps each TestPty at a fixed address and closes it when Ports is destroyed.
    std::vector<std::unique_ptr<TestPty>> m_ptys;
};

// Bundles a platform built from the given programmer path, a lister that returns the same port
// list on every call, and the pause after the touch; the 1 ms default keeps that wait short.
CommandWorker::Settings settings_with(const QString &programmer, const QList<PortDescription> &ports,
                                      std::chrono::milliseconds pause = 1ms)
{
    // The lambda captures ports by value, so the list outlives the caller's temporary from
    // Ports::list().
    return {FlashPlatform(programmer), [ports] { return ports; }, pause};
}

// Runs the whole sequence on the calling thread and returns every record it emitted.
QList<CommandLineStream> run_sequence(CommandWorker &worker)
{
    QList<CommandLineStream> records;
    // The worker is the context object and lives on this thread, so each stream signal is
    // delivered directly and records grows while run() executes; capturing the local by reference
    // holds only because run() returns before records goes out of scope.
    QObject::connect(&worker, &CommandWorker::stream, &worker, [&](const CommandLineStream &r) { records.append(r); });
    worker.run();
    return records;
}

// Keeps only plain records and drops the success or error verdict, so a comparison checks exactly
// the text shown to the user.
QString plain_text(const QList<CommandLineStream> &records)
{
    QString text;
    for (const CommandLineStream &r : records) {
        if (r.is_plain())
            text += r.message;
    }
    return text;
}

// The order the programmer must receive: options, the port as a single --port= argument, the image
// path as a single argument, then -R last.
QStringList expected_arguments(const QString &port, const QString &image)
{
    return {"-e", "-w", "-v", "-b", "--port=" + port, image, "-R"};
}

// The image's name holds a blank: it reaches the programmer as one argument.
const QString IMAGE_NAME = QStringLiteral("zephlin 1.6.bin");
// 53280 is a multiple of 4 and above 1024, so image_problem accepts it; it also matches the "Write
// 53280 bytes" line in SUCCESS_LINES.
constexpr qint64 IMAGE_BYTES = 53280;
// The verdict of a run that failed after the touch.
const QString FAILED_AFTER_TOUCH = QStringLiteral(
    "Error Encountered\nThe device is now in its boot loader: it neither streams nor answers until it is "
    "flashed or restarted. To flash it again, choose the image again and press Apply. To restart it, unplug "
    "it and plug it back in: it runs the firmware it had, unless the programmer had already erased it (then "
    "only flashing it again brings it back).");
// Output of one successful run, expected after that run's "Device found on" line.
const QString SUCCESS_LINES = QStringLiteral("Erase flash\ndone in 0.8 seconds\n\nWrite 53280 bytes to flash (833 pages)\n"
                                             "[==============================] 100% (833/833 pages)\n"
                                             "Verify successful\nSet boot flash true\nCPU reset.\n");

} // namespace

// ---- Pure pieces -----------------------------------------------------------------------------

TEST(FlashPlatform, HandsTheImagePathOverInTheSystemsForm)
{
    // Each case pairs a chosen path and system with the exact string handed over: newlines
    // anywhere are removed, Windows turns slashes into backslashes, and a leading dash gets a "./"
    // or ".\" prefix. For example "\n-e.bin" loses its newline, then starts with a dash and
    // becomes "./-e.bin", while "fw/-R.bin" starts with "f" and stays unchanged.
    struct Case { QString chosen; FlashPlatform::System system; QString handed; };
    const Case cases[] = {
        {"C:/fw/image.bin", FlashPlatform::System::Windows, "C:\\fw\\image.bin"},
        {"C:/fw/image.bin\n", FlashPlatform::System::Windows, "C:\\fw\\image.bin"},
        {"//server/share/a b/fw.bin", FlashPlatform::System::Windows, "\\\\server\\share\\a b\\fw.bin"},
        {"/home/u/fw/image.bin", FlashPlatform::System::Other, "/home/u/fw/image.bin"},
        {"/home/u/f\nw/image.bin\n", FlashPlatform::System::Other, "/home/u/fw/image.bin"},
        // A path the programmer could take for an option is handed over as one that names a file.
        {"-R.bin", FlashPlatform::System::Other, "./-R.bin"},
        {"--port=x.bin", FlashPlatform::System::Other, "./--port=x.bin"},
        {"\n-e.bin", FlashPlatform::System::Other, "./-e.bin"},
        {"-R.bin", FlashPlatform::System::Windows, ".\\-R.bin"},
        {"fw/-R.bin", FlashPlatform::System::Other, "fw/-R.bin"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FlashPlatform::image_path(c.chosen, c.system), c.handed) << c.chosen.toStdString();
}

TEST(FlashPlatform, BuildsTheTouchAndProgrammerArguments)
{
    // The touch argument is the port followed by the 1200 baud, no parity, 8 data bits, 1 stop bit
    // settings.
    EXPECT_EQ(FlashPlatform::mode_touch_argument("COM5"), "COM5:1200,n,8,1");
    EXPECT_EQ(FlashPlatform::programmer_arguments("COM7", "C:\\fw\\image.bin"),
              QStringList({"-e", "-w", "-v", "-b", "--port=COM7", "C:\\fw\\image.bin", "-R"}));

    // On Windows the programmer gets the port name "COM7", not the system path; on other systems
    // it gets the path itself.
    const PortDescription com{"COM7", "USB Serial Device", "\\\\.\\COM7", {}, {}, {}};
    EXPECT_EQ(FlashPlatform::programmer_port(com, FlashPlatform::System::Windows), "COM7");
    const PortDescription link = PortDescription::fromPath("/tmp/zephlin");
    EXPECT_EQ(FlashPlatform::programmer_port(link, FlashPlatform::System::Other), "/tmp/zephlin");
}

TEST(FlashPlatform, FindsTheProgrammerBesideTheResourcesOrSaysWhereItLooked)
{
    FakeProgrammer fake;
    ASSERT_TRUE(fake.ok());
    // The override makes a default-constructed platform search the programmer's directory;
    // clearing it afterwards keeps later tests from seeing it.
    set_resource_dir_override(fake.dir());
    EXPECT_EQ(FlashPlatform().programmer(), fake.path());
    set_resource_dir_override({});

    // An explicit path that does not exist yields an empty programmer() and a search text of
    // exactly that path, while the default platform's search text includes the resource location.
    const QString missing = fake.dir() + "/nowhere/bossac";
    const FlashPlatform explicitMissing(missing);
    EXPECT_TRUE(explicitMissing.programmer().isEmpty());
    EXPECT_EQ(explicitMissing.programmer_search_text(), missing);
    EXPECT_TRUE(FlashPlatform().programmer_search_text().contains(resource_path("bossac")));
}

TEST(FlashPlatform, RefusesAnImageThatCannotBeAFirmware)
{
    FakeProgrammer fake;
    ASSERT_TRUE(fake.ok());
    struct Case { qint64 bytes; QString problem; }; // "%1" stands for the image's path
    // The sizes cover the boundaries: 1024 is the smallest accepted, 1023 the largest rejected as
    // too small, 1026 and 53281 fail only the 4-byte word check. 1020 is a multiple of 4 yet gets
    // the "only" message, so the size minimum is checked before word alignment, and 0 has its own
    // message.
    const Case cases[] = {
        {0, "The firmware image \"%1\" is empty (0 bytes)"},
        {4, "The firmware image \"%1\" holds only 4 bytes; a firmware image holds at least 1024"},
        {1020, "The firmware image \"%1\" holds only 1020 bytes; a firmware image holds at least 1024"},
        {1023, "The firmware image \"%1\" holds only 1023 bytes; a firmware image holds at least 1024"},
        {1024, ""},
        {1026, "The firmware image \"%1\" holds 1026 bytes, not a whole number of 4-byte words: it is not a "
               "complete firmware image"},
        {1028, ""},
        {53281, "The firmware image \"%1\" holds 53281 bytes, not a whole number of 4-byte words: it is not a "
                "complete firmware image"},
        {262144, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        // A distinct name per size gives each case its own path, which the expected message then
        // substitutes for "%1".
        const QString path = fake.writeImage(QStringLiteral("image-%1.bin").arg(c.bytes), c.bytes);
        ASSERT_FALSE(path.isEmpty());
        // An empty problem string means the image is accepted, so the result must be a null
        // QString.
        EXPECT_EQ(FlashPlatform::image_problem(path), c.problem.isEmpty() ? QString() : c.problem.arg(path));
    }
}

TEST(LineSplitter, KeepsLineEndsAndReplacesInvalidUtf8)
{
    // Holds partial lines and incomplete UTF-8 sequences between appends.
    LineSplitter splitter;
    // No line end has arrived, so nothing is returned and the text is held.
    EXPECT_EQ(splitter.append("Erase fl"), QStringList());
    // The completed line keeps its "\r\n"; the incomplete sequence at the end is held, not
    // replaced, since its remaining byte may come in the next read.
    EXPECT_EQ(splitter.append("ash\r\nGr\xC3"), QStringList({"Erase flash\r\n"}));
    // The two bytes of "ü" arrive in different reads.
    EXPECT_EQ(splitter.append("\xBC\xC3\x9F" "e\nbad \xFF\xFE byte\n\nrest"),
              QStringList({QString::fromUtf8("Grüße\n"), QString::fromUtf8("bad \uFFFD\uFFFD byte\n"), "\n"}));
    // flush returns the held text without a line end and clears it, so a second flush returns an
    // empty string.
    EXPECT_EQ(splitter.flush(), "rest");
    EXPECT_EQ(splitter.flush(), "");
}

// ---- The sequence ----------------------------------------------------------------------------

TEST(CommandWorker, RunsTheProgrammerOncePerPortAndShowsEverythingInOrder)
{
    FakeProgrammer fake;
    Ports ports(3);
    ASSERT_TRUE(fake.ok() && ports.ok());
    const QString image = fake.writeImage(IMAGE_NAME, IMAGE_BYTES);
    ASSERT_FALSE(image.isEmpty());

    // The worker touches only ports.path(0) but runs the programmer on every listed port.
    CommandWorker worker(ports.path(0), image, settings_with(fake.path(), ports.list()));
    EXPECT_EQ(worker.port(), ports.path(0));
    EXPECT_EQ(worker.src(), image);
    const QList<CommandLineStream> records = run_sequence(worker);

    // One run per listed port, in list order.
    ASSERT_EQ(fake.runs().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fake.runs().at(i), expected_arguments(ports.path(i), image));

    // The touch line, the port listing, the touch, five dots, then each run's output in port order.
    QString expected = "Touch serial port\n";
    for (const PortDescription &p : ports.list())
        expected += FlashPlatform::port_listing_line(p);
    // Only the touched port is described, after the listing of all ports.
    expected += ports.path(0) + ": 1200 baud, no parity, 8 data bits, 1 stop bit\n";
    // Four dots and then a fifth that ends the line: five dots in all during the pause.
    expected += "....";
    expected += ".\n";
    for (int i = 0; i < 3; ++i)
        expected += "Device found on " + ports.path(i) + "\n" + SUCCESS_LINES;
    EXPECT_EQ(plain_text(records), expected);

    // The dots are records of their own, and the verdict comes last.
    const qsizetype firstDot = records.indexOf(CommandLineStream::line("."));
    ASSERT_GE(firstDot, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(records.at(firstDot + i).message, ".");
    EXPECT_EQ(records.at(firstDot + 4).message, ".\n");
    EXPECT_EQ(records.last(), CommandLineStream::success(
                                  "Update Complete. Please disconnect, turn off, and turn on your Zephlin"));
    // Exactly one non-plain record, the final success, so no error was emitted along the way.
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto &r) { return !r.is_plain(); }), 1);
}

TEST(CommandWorker, ReadsTheVerdictFromEachRunsOwnSecondLastLine)
{
    struct Case
    {
        const char *name;
        int ports;
        const char *script;  // FAKE_BOSSAC_SCRIPT
        // -1 sets no per-port success, leaving the script alone to decide.
        int successPort;     // index of the port whose run succeeds, or -1
        bool succeeds;
    };
    const Case cases[] = {
        {"one port, flashed", 1, "success", -1, true},
        {"one port, programmer fails", 1, "fail", -1, false},
        {"first of two ports flashed, second prints other lines", 2, nullptr, 0, true},
        {"second of two ports flashed", 2, nullptr, 1, true},
        {"no port after the touch", 0, "success", -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeProgrammer fake;
        Ports ports(c.ports);
        // The touched device is not among the listed ports, so the listed ports act as what is
        // present after the touch.
        TestPty device;
        ASSERT_TRUE(fake.ok() && ports.ok() && device.ok());
        const QString image = fake.writeImage(IMAGE_NAME, IMAGE_BYTES);
        ASSERT_FALSE(image.isEmpty());
        if (c.script)
            qputenv("FAKE_BOSSAC_SCRIPT", c.script);
        if (c.successPort >= 0)
            qputenv("FAKE_BOSSAC_SUCCESS_PORT", ports.path(c.successPort).toLocal8Bit());

        CommandWorker worker(device.slavePath(), image, settings_with(fake.path(), ports.list()));
        const QList<CommandLineStream> records = run_sequence(worker);

        // Zero listed ports means zero runs, and that case must end in the failure verdict.
        EXPECT_EQ(fake.runs().size(), c.ports);
        ASSERT_FALSE(records.isEmpty());
        if (c.succeeds) {
            EXPECT_TRUE(records.last().is_successful);
        } else {
            // A failure after the touch carries the long message about the boot loader, unlike the
            // short one used before it.
            EXPECT_EQ(records.last(), CommandLineStream::error(FAILED_AFTER_TOUCH));
        }
        // The programmer's complaints on its error stream are shown too.
        if (c.successPort >= 0) {
            // With two ports, 1 - successPort picks the port whose run failed.
            EXPECT_TRUE(plain_text(records).contains("No device found on " + ports.path(1 - c.successPort) + "\n"));
        }
    }
}

TEST(CommandWorker, AMissingProgrammerEndsInTheErrorRecordBeforeTheTouch)
{
    FakeProgrammer fake;
    Ports ports(1);
    ASSERT_TRUE(fake.ok() && ports.ok());
    const QString image = fake.writeImage(IMAGE_NAME, IMAGE_BYTES);
    ASSERT_FALSE(image.isEmpty());
    // A path under the programmer's directory that does not exist.
    const QString missing = fake.dir() + "/bin/bossac";
    CommandWorker worker(ports.path(0), image, settings_with(missing, ports.list()));
    const QList<CommandLineStream> records = run_sequence(worker);

    EXPECT_TRUE(fake.runs().isEmpty());
    // Nothing else is shown: the port is neither listed nor touched, so the device stays as it was.
    EXPECT_EQ(plain_text(records), "The flash programmer was not found (looked for " + missing + ")\n");
    EXPECT_EQ(records.last(), CommandLineStream::error("Error Encountered"));
}

TEST(CommandWorker, AnImageThatCannotWorkEndsInTheErrorRecordBeforeTheTouch)
{
    // Empty, one byte under the minimum, and not a whole number of words.
    for (const qint64 bytes : {0, 1023, 1026}) {
        SCOPED_TRACE(bytes);
        FakeProgrammer fake;
        Ports ports(1);
        ASSERT_TRUE(fake.ok() && ports.ok());
        const QString image = fake.writeImage(IMAGE_NAME, bytes);
        ASSERT_FALSE(image.isEmpty());
        CommandWorker worker(ports.path(0), image, settings_with(fake.path(), ports.list()));
        const QList<CommandLineStream> records = run_sequence(worker);

        // Only the reason is shown: the port is neither listed nor touched, the programmer never runs.
        EXPECT_EQ(plain_text(records), FlashPlatform::image_problem(image) + "\n");
        EXPECT_FALSE(FlashPlatform::image_problem(image).isEmpty());
        EXPECT_EQ(records.last(), CommandLineStream::error("Error Encountered"));
        EXPECT_TRUE(fake.runs().isEmpty());
    }
}

TEST(CommandWorker, DecodesOutputAsUtf8WithInvalidBytesReplaced)
{
    FakeProgrammer fake;
    Ports ports(1);
    ASSERT_TRUE(fake.ok() && ports.ok());
    const QString image = fake.writeImage(IMAGE_NAME, IMAGE_BYTES);
    ASSERT_FALSE(image.isEmpty());
    qputenv("FAKE_BOSSAC_SCRIPT", "invalid-utf8");
    CommandWorker worker(ports.path(0), image, settings_with(fake.path(), ports.list()));
    const QList<CommandLineStream> records = run_sequence(worker);

    // The bad byte appears as U+FFFD, and the run's output follows the fifth dot directly.
    EXPECT_TRUE(plain_text(records).contains(QString::fromUtf8(".\nBad byte \uFFFD here\nGrüße\nDevice found on ")));
    EXPECT_TRUE(records.last().is_successful);
}

TEST(CommandWorker, AStopRequestEndsAPauseOrARunningProgramWithoutAVerdict)
{
    enum class StopDuring { Pause, Programmer };
    for (const StopDuring when : {StopDuring::Pause, StopDuring::Programmer}) {
        SCOPED_TRACE(when == StopDuring::Pause ? "pause" : "programmer");
        FakeProgrammer fake;
        Ports ports(1);
        ASSERT_TRUE(fake.ok() && ports.ok());
        const QString image = fake.writeImage(IMAGE_NAME, IMAGE_BYTES);
        ASSERT_FALSE(image.isEmpty());
        qputenv("FAKE_BOSSAC_SCRIPT", "slow"); // prints "Erase flash", then sleeps for a minute
        // A ten-minute pause makes the stop arrive during the wait after the touch; with 1 ms the
        // programmer starts and is stopped while it sleeps.
        const auto pause = when == StopDuring::Pause ? 10min : 1ms;

        QThread thread;
        auto *worker = new CommandWorker(ports.path(0), image, settings_with(fake.path(), ports.list(), pause));
        worker->moveToThread(&thread);
        QList<CommandLineStream> records;
        // The context object lives on this thread while the worker emits from the other, so
        // records are appended here through queued calls.
        QObject::connect(worker, &CommandWorker::stream, &thread, [&](const CommandLineStream &r) { records.append(r); });
        QObject::connect(&thread, &QThread::started, worker, &CommandWorker::run);
        // Deletes the worker on its own thread once the thread's event loop ends.
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        // Taken before start as a shared_ptr, so the flag stays usable whatever happens to the
        // worker.
        const std::shared_ptr<CancellationFlag> stop = worker->stop_flag();
        thread.start();

        const QString waitFor = when == StopDuring::Pause ? "Touch serial port\n" : "Erase flash\n";
        ASSERT_TRUE(waitUntil([&] { return plain_text(records).contains(waitFor); }, 20000));
        stop->request();
        // run() occupies the thread, so the event loop quits only after run() has returned.
        thread.quit();
        ASSERT_TRUE(thread.wait(QDeadlineTimer(20000)));

        // Processes the records the worker queued before the thread ended, so the check below sees
        // them all.
        QTest::qWait(0); // records queued before the stop
        // A stopped run emits no verdict at all, neither success nor error.
        EXPECT_TRUE(std::all_of(records.begin(), records.end(), [](const auto &r) { return r.is_plain(); }));
        if (when == StopDuring::Programmer) {
            ASSERT_GT(fake.lastPid(), 0);
            // Signal 0 sends nothing and only checks the process id; -1 means no such process
            // remains.
            EXPECT_EQ(::kill(pid_t(fake.lastPid()), 0), -1); // killed and reaped
        } else {
            // Stopped during the pause, the programmer never ran.
            EXPECT_TRUE(fake.runs().isEmpty());
        }
    }
}
