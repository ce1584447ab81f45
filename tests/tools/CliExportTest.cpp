#include "logs/ui/BatchExporterDialog.h"
#include "support/CliProcess.h"
#include "support/MessageBoxCapture.h"
#include "support/TempFile.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        entries.insert(QDir(root).relativeFilePath(path),
                       it.fileInfo().isDir() ? QByteArray("<folder>") : (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()));
    }
    return entries;
}

std::string everyChannel(int lines, bool externalGps)
{
    std::string text = "Zephlin data log, firmware v1.4.2\r\n";
    for (int i = 0; i < lines; ++i) {
        const std::string t = std::to_string(18500 + 5 * i);
        text += "GYRO," + t + ",3911395,35,11,0,35,11,-" + std::to_string(i % 7) + "\r\n";
        text += "ACCHG," + t + "," + t + ",3911515,2,-1,19,2,-1,19\r\n";
        text += "ACCLG," + t + "," + t + ",3911275,6,5,246,6,5,246\r\n";
        text += "BATTV," + t + ",4.152\r\n";
        text += "BARO," + t + ",3912175,96265.76,21.51\r\n";
        text += "GPS," + t + ",412,3912575,306905106,0,2024,6,15,9,29,59,980995787,7,3,465196523,66322646,430764,1800,"
                "3100,8994,6427,-393,10976,260,3480960,90000,145,12,3,1\r\n";
        if (externalGps)
            text += "GPSEXT," + t + ",412,3912575,306905106,0,2024,6,15,9,29,59,980995787,7,3,465196523,66322646,"
                    "430764,1800,3100,8994,6427,-393,10976,260,3480960,90000,145,12,3,1\r\n";
        text += "MAG," + t + ",3911875,207.1,107.6,-4.07e2\r\n";
    }
    return text;
}

// The dialog's message as zephlin-cli prints it: its lines joined by ": ", starting with the log's
// path (the no-data message starts with it already).
QString asPrinted(const QString &message, const QString &file)
{
    QStringList lines = message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.first() != file)
        lines.prepend(file);
    return lines.join(QStringLiteral(": "));
}

// The names in the folder `path` (given as the system spells it), as the system spells them.
std::set<std::string> entries(const std::string &path)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path))
        names.insert(entry.path().filename().string());
    return names;
}

// zephlin-cli export with the arguments `arguments` (a shell word list, where a name given as
// $(printf 'lat\351n.txt') reaches the program as its bytes), run in `folder`.
QStringList exportInFolder(const QString &folder, const QString &arguments)
{
    return {QStringLiteral("-c"), QStringLiteral("cd \"$1\" && exec \"$2\" export ") + arguments, QStringLiteral("sh"),
            folder, cli_program()};
}

// A temporary folder that holds names which are not UTF-8: removed by its bytes, which QTemporaryDir
// cannot do.
class ByteNamedTempDir
{
public:
    ~ByteNamedTempDir()
    {
        std::error_code error;
        std::filesystem::remove_all(root(), error);
    }
    QString path() const { return m_dir.path(); }
    std::string root() const { return QFile::encodeName(m_dir.path()).toStdString(); }

private:
    QTemporaryDir m_dir;
};

// Ignores SIGPIPE while it lives: a test that writes into a pipe whose reader it kills gets EPIPE.
class IgnoredBrokenPipe
{
public:
    IgnoredBrokenPipe() { m_previous = std::signal(SIGPIPE, SIG_IGN); }
    ~IgnoredBrokenPipe() { std::signal(SIGPIPE, m_previous); }

private:
    void (*m_previous)(int) = nullptr;
};

} // namespace

TEST(CliExport, WritesTheTreeTheDialogWritesAndReportsItsMessages)
{
    QTemporaryDir dir;
    QStringList logs{
        write_test_file(dir.filePath(QStringLiteral("a/flight.txt")), everyChannel(300, true)),
        write_test_file(dir.filePath(QStringLiteral("b/flight.txt")), everyChannel(40, false)),
        write_test_file(dir.filePath(QStringLiteral("b/short.txt")), "h\nBATTV,1,2\nMAG,1,2,3,4,5\nMAG,1,2,3,4,5\nGYRO,1,x,3,4,5,6,7,8\nGYRO,1,2,3,4,5,6,7,8\n"),
        write_test_file(dir.filePath(QStringLiteral("b/latin.txt")), everyChannel(5, true) + "d\xe9j\xe0 vu\n"),
        dir.filePath(QStringLiteral("b/missing.txt")),
        write_test_file(dir.filePath(QStringLiteral("c/nothing.log.txt")), ""),
    };
    logs << logs.at(0); // listed twice, exported once
    const QString fromDialog = dir.filePath(QStringLiteral("dialog"));
    const QString fromCli = dir.filePath(QStringLiteral("cli"));
    QDir().mkdir(fromDialog);
    QDir().mkdir(fromCli);

    QStringList expectedErrors;
    {
        BatchExporterDialog dialog;
        dialog.choose_files = [&](QWidget *) { return logs; };
        dialog.add();
        dialog.batchExporterOutputDirectoryLineEdit->setText(fromDialog);
        MessageBoxCapture capture;
        dialog.set_message_box_handler(capture.handler());
        dialog.run();
        for (const auto &[message, title, icon] : capture.shown()) {
            // Which log a message is about: the first one it names, or else the one before it.
            QString about;
            for (const QString &log : logs) {
                if (message.contains(log)) {
                    about = log;
                    break;
                }
            }
            if (about.isEmpty())
                about = message.startsWith(QStringLiteral("Unicode")) ? logs.at(3) : logs.at(2);
            expectedErrors << asPrinted(message, about);
        }
    }
    ASSERT_FALSE(expectedErrors.isEmpty());
    // The dialog shows the missing log's open failure once per channel; the CLI reports it once.
    const QString openFailure = asPrinted(QStringLiteral("Cannot open the log file %1: No such file or directory").arg(logs.at(4)), logs.at(4));
    EXPECT_EQ(expectedErrors.count(openFailure), 8);
    expectedErrors.removeDuplicates();

    const CliRun run = run_cli(QStringList{QStringLiteral("export"), QStringLiteral("-o"), fromCli, QStringLiteral("-j"),
                                          QStringLiteral("3")} + logs);
    EXPECT_EQ(run.exit_code, 1) << qPrintable(run.err);
    EXPECT_EQ(run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expectedErrors);
    EXPECT_FALSE(run.err.contains(QStringLiteral("Exporting:"))); // no progress line: not a terminal
    EXPECT_EQ(run.err.count(openFailure), 1);
    // Of the six logs (the seventh is the first again), three got CSV files.
    EXPECT_EQ(run.out, QStringLiteral("16 CSV files written for 3 of 6 logs; 3 logs failed\n"));

    const QMap<QString, QByteArray> dialogTree = tree(fromDialog);
    EXPECT_EQ(dialogTree, tree(fromCli));
    EXPECT_EQ(dialogTree.keys(), (QStringList{"flight",
                                              "flight/flight_16_G_Accelerometer.csv",
                                              "flight/flight_200_G_Accelerometer.csv",
                                              "flight/flight_Barometer.csv",
                                              "flight/flight_Battery.csv",
                                              "flight/flight_External_GPS.csv",
                                              "flight/flight_GPS.csv",
                                              "flight/flight_Gyroscope.csv",
                                              "flight/flight_Magnetometer.csv",
                                              "flight_2",
                                              "flight_2/flight_2_16_G_Accelerometer.csv",
                                              "flight_2/flight_2_200_G_Accelerometer.csv",
                                              "flight_2/flight_2_Barometer.csv",
                                              "flight_2/flight_2_Battery.csv",
                                              "flight_2/flight_2_GPS.csv",
                                              "flight_2/flight_2_Gyroscope.csv",
                                              "flight_2/flight_2_Magnetometer.csv",
                                              "latin",
                                              "missing",
                                              "nothing.log",
                                              "short",
                                              "short/short_Magnetometer.csv"}));
}

TEST(CliExport, ExitStatus)
{
    QTemporaryDir dir;
    const QString good = write_test_file(dir.filePath(QStringLiteral("good.txt")), everyChannel(3, true));
    const QString noExternal = write_test_file(dir.filePath(QStringLiteral("noext.txt")), everyChannel(3, false));
    const QString noMag = write_test_file(dir.filePath(QStringLiteral("nomag.txt")), "h\nBATTV,1,2\nBATTV,1,2\n");
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkdir(out);

    struct Case
    {
        QStringList arguments;
        int exit_code;
        QString error; // a line that standard error holds; empty: it is empty
    };
    const QString usage = QStringLiteral("Usage: zephlin-cli export -o DIR [-j N] [--quiet] LOG...");
    const Case cases[] = {
        {{"export", "-o", out, "--quiet", good, noExternal}, 0, QString()},
        {{"export", "--output=" + out, "-j1", "-q", noExternal}, 0, QString()},
        {{"export", "-o", out, "-q", good, noMag}, 1, noMag + ": No data available for sensor channel GYRO"},
        {{}, 2, "zephlin-cli: no command given"},
        {{"convert", "-o", out, good}, 2, "zephlin-cli: unknown command \"convert\""},
        {{"export", good}, 2, "zephlin-cli: no output folder given (-o DIR)"},
        {{"export", "-o", out}, 2, "zephlin-cli: no log files given"},
        {{"export", "-o"}, 2, "zephlin-cli: -o needs a value"},
        {{"export", "-o", out, "-j", "0", good}, 2, "zephlin-cli: the number of jobs must be a whole number of 1 or more, not \"0\""},
        {{"export", "-o", out, "--jobs=many", good}, 2, "zephlin-cli: the number of jobs must be a whole number of 1 or more, not \"many\""},
        {{"export", "-o", out, "--fast", good}, 2, "zephlin-cli: unknown option \"--fast\""},
        {{"export", "-o", dir.filePath("none"), good}, 2,
         QStringLiteral("zephlin-cli: The output folder %1 does not exist.").arg(dir.filePath("none"))},
        {{"export", "-o", good, good}, 2, QStringLiteral("zephlin-cli: The output folder %1 is not a folder.").arg(good)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.arguments.join(QLatin1Char(' '))));
        QDir(out).removeRecursively();
        QDir().mkdir(out);
        const CliRun run = run_cli(c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code) << qPrintable(run.err);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(run.err.isEmpty()) << qPrintable(run.err);
        } else {
            EXPECT_TRUE(run.err.split(QLatin1Char('\n')).contains(c.error)) << qPrintable(run.err);
        }
        if (c.exit_code == 2) {
            EXPECT_TRUE(tree(out).isEmpty());
            // A bad command line is followed by the usage line; an unusable output folder is not.
            EXPECT_EQ(run.err.contains(usage), !run.err.contains(QStringLiteral("The output folder")))
                << qPrintable(run.err);
        } else {
            EXPECT_TRUE(run.out.isEmpty()); // --quiet
            EXPECT_FALSE(tree(out).isEmpty());
        }
    }
}

TEST(CliExport, HelpDocumentsTheCommand)
{
    for (const QStringList &arguments : {QStringList{"--help"}, QStringList{"export", "-h"}}) {
        const CliRun run = run_cli(arguments);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_TRUE(run.err.isEmpty());
        for (const char *text : {"Usage: zephlin-cli export -o DIR [-j N] [--quiet] LOG...", "-j, --jobs N",
                                 "--quiet", "Exit status:", "External_GPS"})
            EXPECT_TRUE(run.out.contains(QLatin1String(text))) << text;
    }
}

TEST(CliExport, EveryReportStartsWithTheLogsPathAndShowsControlBytes)
{
    // A log named "a", given as it stands: its reports used to lose their path whenever they held
    // the letter a, and the NUL byte of a quoted record line cut the report short.
    QTemporaryDir dir;
    write_test_file(dir.filePath(QStringLiteral("a")),
                    std::string("h\nGYRO,1,2,x") + '\0' + "y,4,5,6,7,8\nGYRO,1,2,3,4,5,6,7,8\nGYRO,1,2,3,4,5,6,7,8\n"
                        "BATTV,1,2\nBATTV,1,2\nMAG,1,2,3,4,5\nMAG,1,2,3,4,5\n");
    QDir().mkdir(dir.filePath(QStringLiteral("out")));
    const CliRun run = run_cli({"export", "-o", "out", "-q", "a"},
                              [&](QProcess &process) { process.setWorkingDirectory(dir.path()); });
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err_bytes.split('\n'),
              (QList<QByteArray>{
                  "a: File Parsing Failed on arg: [GYRO]: line 2: value 3 (raw_x) is not a number: \"x\\x00y\"",
                  "a: No data available for sensor channel ACCHG",
                  "a: No data available for sensor channel ACCLG",
                  "a: No data available for sensor channel BARO",
                  "a: No data available for sensor channel GPS",
                  "",
              }));
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("out/a")).toStdString()),
              (std::set<std::string>{"a_Battery.csv", "a_Magnetometer.csv"}));
}

TEST(CliExport, ALogWhoseNameIsNotUtf8IsReadAndNamesItsOutputs)
{
    // Names in Latin-1 bytes, as an old card may hold them: the program must open them by their bytes
    // and name the folders and files of their output with the same bytes.
    const ByteNamedTempDir dir;
    const std::string root = dir.root();
    std::ofstream(root + "/lat\xe9n.txt", std::ios::binary) << everyChannel(5, true);
    std::ofstream(root + "/d\xfcnn.txt", std::ios::binary) << "h\nBATTV,1500,3.7\nBATTV,1,2\n";
    std::filesystem::create_directory(root + "/\xf6ut");
    // The names go to the program as bytes (QProcess would pass them as UTF-8 text).
    const QString script = QString::fromLatin1(
        R"sh(cd "$1" && exec "$2" export -q -o "$(printf '\366ut')" "$(printf 'lat\351n.txt')" "$(printf 'd\374nn.txt')")sh");
    const CliRun run = run_program(QStringLiteral("/bin/sh"), {"-c", script, "sh", dir.path(), cli_program()});
    EXPECT_EQ(run.exit_code, 1) << run.err_bytes.constData();
    QByteArray expected;
    for (const char *tag : {"GYRO", "ACCHG", "ACCLG", "BARO", "GPS", "MAG"})
        expected += QByteArray("d\xfcnn.txt: No data available for sensor channel ") + tag + '\n';
    EXPECT_EQ(run.err_bytes, expected);

    const std::string out = root + "/\xf6ut";
    EXPECT_EQ(entries(out), (std::set<std::string>{"lat\xe9n", "d\xfcnn"}));
    std::set<std::string> csvFiles;
    for (const char *channel : {"Gyroscope", "200_G_Accelerometer", "16_G_Accelerometer", "Battery", "Barometer", "GPS",
                                "External_GPS", "Magnetometer"})
        csvFiles.insert(std::string("lat\xe9n_") + channel + ".csv");
    EXPECT_EQ(entries(out + "/lat\xe9n"), csvFiles);
    EXPECT_EQ(entries(out + "/d\xfcnn"), std::set<std::string>{"d\xfcnn_Battery.csv"});
    std::ifstream battery(out + "/d\xfcnn/d\xfcnn_Battery.csv", std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(battery)), std::istreambuf_iterator<char>());
    EXPECT_EQ(csv, "time,voltage\n1.500000,3.700000\n");
}

TEST(CliExport, ARecordLineOf150MegabytesIsReportedWithin100MegabytesOfMemory)
{
    // A gyroscope record line of 150 MB without a line end between the lines of a small log. The
    // export keeps no more of it than its channel can take: it runs with its data (heap and
    // anonymous memory) limited to 100 MB and reports the line as the reader would.
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("long.txt"));
    {
        std::ofstream file(QFile::encodeName(log).toStdString(), std::ios::binary);
        file << everyChannel(20, true) << "GYRO,1";
        const std::string values = [] {
            std::string text;
            for (int i = 0; i < (1 << 19); ++i)
                text += ",1";
            return text;
        }(); // 1 MiB
        for (int i = 0; i < 150; ++i)
            file << values;
        file << "\r\n" << everyChannel(20, true);
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkdir(out);
    const CliRun run = run_cli({"export", "-q", "-j", "1", "-o", out, log}, [](QProcess &process) {
        process.setChildProcessModifier([] {
            const rlimit limit{rlim_t(100) << 20, rlim_t(100) << 20};
            ::setrlimit(RLIMIT_DATA, &limit);
        });
    });
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, QStringLiteral("%1: File Parsing Failed on arg: [GYRO]: line 162: %2 values where channel GYRO has 8\n")
                           .arg(log)
                           .arg(150 * (1 << 19) + 1));
    const QMap<QString, QByteArray> written = tree(out);
    EXPECT_EQ(written.size(), 8); // the folder and every channel but the gyroscope
    EXPECT_FALSE(written.contains(QStringLiteral("long/long_Gyroscope.csv")));
    EXPECT_EQ(written.value(QStringLiteral("long/long_Magnetometer.csv")).count('\n'), 1 + 39);
}

TEST(CliExport, AnExportKilledWhileWritingLeavesNoPartialFileWhateverTheLogsName)
{
    // The log is a pipe that the test fills, so the kill surely comes while the gyroscope's CSV text
    // is being written into the log's folder. Neither that run nor a later one may leave a partial
    // file there, for a name in UTF-8 as for one in Latin-1 bytes.
    const IgnoredBrokenPipe ignored;
    for (const std::string name : {"flight", "lat\xe9n"}) {
        SCOPED_TRACE(QByteArray::fromStdString(name).toHex().toStdString());
        const ByteNamedTempDir dir;
        const std::string root = dir.root();
        const std::string log = root + "/" + name + ".txt";
        ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
        std::filesystem::create_directory(root + "/out");
        const QString shellName = QStringLiteral("\"$(printf '%1.txt')\"").arg(QString::fromLatin1(name == "flight" ? "flight" : "lat\\351n"));
        const QStringList arguments = exportInFolder(dir.path(), QStringLiteral("-q -j 1 -o out ") + shellName);

        QProcess process;
        process.start(QStringLiteral("/bin/sh"), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        const std::string fds = "/proc/" + std::to_string(process.processId()) + "/fd";
        const std::string folder = root + "/out/" + name + "/";
        auto writesIntoTheFolder = [&] {
            std::error_code error;
            for (const auto &entry : std::filesystem::directory_iterator(fds, error)) {
                const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
                if (!error && target.string().rfind(folder, 0) == 0)
                    return true;
            }
            return false;
        };
        int pipe = -1;
        ASSERT_TRUE(waitUntil([&] { return (pipe = ::open(log.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
        std::string text = "Zephlin data log\n";
        for (int i = 0; i < 2000; ++i)
            text += "GYRO," + std::to_string(18500 + i) + ",3911395,35,11,0,35,11,-" + std::to_string(i % 7) + "\n";
        std::size_t at = 0;
        const bool writing = waitUntil(
            [&] {
                for (ssize_t written = 1; written > 0;) {
                    written = ::write(pipe, text.data() + at, text.size() - at);
                    if (written > 0)
                        at = (at + std::size_t(written)) % text.size();
                    if (at == 0) // the head line once, then gyroscope lines over and over
                        at = text.find('\n') + 1;
                }
                return writesIntoTheFolder();
            },
            60000);
        ::kill(pid_t(process.processId()), SIGKILL);
        EXPECT_TRUE(process.waitForFinished(10000));
        ::close(pipe);
        ASSERT_TRUE(writing);
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(entries(folder), std::set<std::string>{});

        // A later run over the same names (the log now a plain file) writes its files, and only them.
        ::unlink(log.c_str());
        std::ofstream(log, std::ios::binary) << everyChannel(5, true);
        const CliRun later = run_program(QStringLiteral("/bin/sh"), arguments);
        EXPECT_EQ(later.exit_code, 0) << later.err_bytes.constData();
        std::set<std::string> csvFiles;
        for (const char *channel : {"Gyroscope", "200_G_Accelerometer", "16_G_Accelerometer", "Battery", "Barometer",
                                    "GPS", "External_GPS", "Magnetometer"})
            csvFiles.insert(name + "_" + channel + ".csv");
        EXPECT_EQ(entries(folder), csvFiles);
    }
}

TEST(CliExport, AFileSizeLimitIsReportedWithItsCauseAndLeavesNoPartialFile)
{
    // Under a file size limit of 64 KiB the gyroscope's and the magnetometer's CSV files cannot be
    // written; the others are small. The export says why, goes on, and exits 1.
    const IgnoredBrokenPipe ignored;
    for (const std::string name : {"flight", "lat\xe9n"}) {
        SCOPED_TRACE(QByteArray::fromStdString(name).toHex().toStdString());
        const ByteNamedTempDir dir;
        const std::string root = dir.root();
        std::string text = "Zephlin data log\n";
        for (int i = 0; i < 3000; ++i) {
            text += "GYRO," + std::to_string(18500 + i) + ",3911395,35,11,0,35,11,-" + std::to_string(i % 7) + "\n";
            text += "MAG," + std::to_string(18500 + i) + ",3911875,207.1,107.6,-4.07e2\n";
        }
        text += "BATTV,1500,3.7\nBATTV,1,2\n";
        std::ofstream(root + "/" + name + ".txt", std::ios::binary) << text;
        std::filesystem::create_directory(root + "/out");
        const QString shellName = QStringLiteral("\"$(printf '%1.txt')\"").arg(QString::fromLatin1(name == "flight" ? "flight" : "lat\\351n"));
        const CliRun run = run_program(QStringLiteral("/bin/sh"), exportInFolder(dir.path(), QStringLiteral("-j 1 -o out ") + shellName),
                                       [](QProcess &process) {
                                           process.setChildProcessModifier([] {
                                               const rlimit limit{rlim_t(64) << 10, rlim_t(64) << 10};
                                               ::setrlimit(RLIMIT_FSIZE, &limit);
                                           });
                                       });
        EXPECT_EQ(run.exit_code, 1) << run.err_bytes.constData();
        const QByteArray log = QByteArray::fromStdString(name) + ".txt";
        const QByteArray csv = "out/" + QByteArray::fromStdString(name) + "/" + QByteArray::fromStdString(name);
        QByteArray expected;
        expected += log + ": Cannot write the CSV file " + csv + "_Gyroscope.csv: File too large\n";
        for (const char *tag : {"ACCHG", "ACCLG", "BARO", "GPS"})
            expected += log + ": No data available for sensor channel " + tag + "\n";
        expected += log + ": Cannot write the CSV file " + csv + "_Magnetometer.csv: File too large\n";
        EXPECT_EQ(run.err_bytes, expected);
        EXPECT_EQ(run.out, QStringLiteral("1 CSV file written for 1 of 1 log\n"));
        EXPECT_EQ(entries(root + "/out/" + name), std::set<std::string>{name + "_Battery.csv"});
    }
}
