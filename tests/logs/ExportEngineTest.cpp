/*
 * Tests the engine that turns device log files into one CSV file per channel inside an output
 * folder. Most tests write small logs into a temporary folder, run an export through runExport or
 * an ExportEngine built from an ExportConfig, and then compare two things: the folder tree,
 * captured by tree() with every file's bytes, and the per-file and per-channel results. The tests
 * cover how file stems are planned and deduplicated, how failures are reported and counted, and
 * that parallel workers deliver in list order. They also check that a cancelled run leaves no
 * partial file, and that the path and save-file helpers keep names that are not UTF-8 byte for
 * byte.
 */
#include "logs/CsvChannelWriter.h"
#include "logs/ExportEngine.h"
#include "logs/LocalPath.h"
#include "logs/LocalSaveFile.h"
#include "logs/LogReader.h"
#include "support/SimProcess.h"
#include "support/TempFile.h"

#include "EveryChannelLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Built from data() and size() so the line end can be appended to QByteArray literals when writing
// expected file contents, without relying on a terminating zero.
const QByteArray LE(CSV_LINE_END.data(), qsizetype(CSV_LINE_END.size()));

// An unreadable path yields the marker "<missing>" rather than an empty array, so a missing file
// never compares equal to an expected empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file and folder below `root` (hidden ones too), relative, with the files' contents.
QMap<QString, QByteArray> tree(const QString &root)
{
    // QMap keeps its keys sorted, so two trees compare equal regardless of the order in which
    // QDirIterator walks the folders.
    QMap<QString, QByteArray> entries;
    // Hidden and System entries are included so that a temporary file left behind by a writer
    // shows up as an extra key and fails the comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Paths are made relative to root, so trees written under different roots (the serial and
        // parallel folders below) can be compared directly.
        const QString relative = QDir(root).relativeFilePath(path);
        // Folders get the marker "<folder>", so an empty stem folder still appears and cannot be
        // mistaken for a file with that content.
        entries.insert(relative, it.fileInfo().isDir() ? QByteArray("<folder>") : readFile(path));
    }
    return entries;
}

QStringList names(const QMap<QString, QByteArray> &entries)
{
    // The keys come back sorted by UTF-16 code unit, which is why the expected lists put
    // "a/a_Battery.csv" before "a_2": '/' sorts below '_'.
    return entries.keys();
}

// Workers default to 1 and chunk size to the walker's default. run() is called without callbacks,
// so nothing can stop the run partway.
ExportRun runExport(const QStringList &files, const QString &output, int workers = 1,
                    std::size_t chunk = ChunkedLogWalker::DEFAULT_CHUNK_BYTES)
{
    ExportConfig config;
    config.files = files;
    config.output_folder = output;
    config.workers = workers;
    config.chunk_bytes = chunk;
    return ExportEngine(config).run();
}

// Rebuilds one CSV row from a record independently of the writer: each column's value at `row` is
// printed with "%f", joined by commas and ended with the CSV line end.
std::string printfRow(const ChannelRecord &record, std::size_t row)
{
    std::string line;
    // 400 bytes hold any finite double under "%f": the largest, about 1.8e308, prints as 309
    // digits plus sign, point and six decimals, 317 characters.
    char text[400];
    for (std::size_t k = 0; k < record.column_count(); ++k) {
        std::snprintf(text, sizeof text, "%f", record.column(k)[row]);
        line += (k ? "," : "") + std::string(text);
    }
    return line + std::string(CSV_LINE_END);
}

} // namespace

// Each channel's last record line is dropped by the reader, so of the two BATTV lines only the
// first becomes a row: 1500 is written as 1.500000 and 3.7 as 3.700000.
TEST(ExportEngine, TheBatteryExample)
{
    QTemporaryDir dir;
    const QString log = write_test_file(dir.filePath(QStringLiteral("logs/flight.txt")),
                                  "Zephlin data log\nBATTV,1500,3.7\nBATTV,2500,3.6\n");
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkdir(out);
    const ExportRun run = runExport({log}, out);
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_EQ(tree(out), (QMap<QString, QByteArray>{{QStringLiteral("flight"), "<folder>"},
                                                     {QStringLiteral("flight/flight_Battery.csv"),
                                                      "time,voltage" + LE + "1.500000,3.700000" + LE}}));

    // One result per channel in channel order: the battery written, the external GPS silent, every
    // other channel with the reader's no-data message.
    const ExportFileResult &file = run.files.front();
    // Results come in EXPORT_CHANNELS order, and `number` is the 1-based position in that list.
    ASSERT_EQ(file.channels.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
        const ExportChannelResult &channel = file.channels[k];
        const QString tag = QString::fromLatin1(channel_tag_text(EXPORT_CHANNELS[k].tag).data());
        SCOPED_TRACE(qPrintable(tag));
        EXPECT_EQ(channel.tag, EXPORT_CHANNELS[k].tag);
        EXPECT_EQ(channel.number, int(k) + 1);
        if (channel.tag == ChannelTag::BATTV) {
            EXPECT_EQ(channel.code, ZephlinParserEnum::PARSED);
            EXPECT_EQ(channel.written_path, QDir(out).filePath(QStringLiteral("flight/flight_Battery.csv")));
            EXPECT_EQ(channel.sample_count, 1u);
            EXPECT_TRUE(channel.message.isEmpty());
        } else if (channel.tag == ChannelTag::GPSEXT) {
            EXPECT_EQ(channel.code, ZephlinParserEnum::FAIL_NO_DATA);
            EXPECT_TRUE(channel.message.isEmpty());
        } else {
            EXPECT_EQ(channel.code, ZephlinParserEnum::FAIL_NO_DATA);
            EXPECT_EQ(channel.message, log + QStringLiteral("\n\nNo data available for sensor channel ") + tag);
            EXPECT_EQ(channel.title, QStringLiteral("Error"));
        }
    }
    // The run as a whole reports failure even though the one channel that has data was written.
    EXPECT_TRUE(run.any_failure());
}

TEST(ExportEngine, ChannelNamesOrderAndHeaders)
{
    QTemporaryDir dir;
    // The stem keeps the space and the inner dot; only the last extension ".txt" is removed.
    const QString log = write_test_file(dir.filePath(QStringLiteral("run 3.final.txt")), every_channel_log(true));
    const ExportRun run = runExport({log}, dir.path());
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_FALSE(run.any_failure());
    const QString folder = dir.filePath(QStringLiteral("run 3.final"));
    const QStringList expected{"run 3.final_Gyroscope.csv",     "run 3.final_200_G_Accelerometer.csv",
                               "run 3.final_16_G_Accelerometer.csv", "run 3.final_Battery.csv",
                               "run 3.final_Barometer.csv",     "run 3.final_GPS.csv",
                               "run 3.final_External_GPS.csv",  "run 3.final_Magnetometer.csv"};
    const std::vector<ExportChannelResult> &channels = run.files.front().channels;
    ASSERT_EQ(channels.size(), 8u);
    const QByteArray headers[] = {
        "time,hs_ticks,raw_x,raw_y,raw_z,filt_x,filt_y,filt_z",
        "time,timestamp_slow,hs_ticks,x_g,y_g,z_g,x_g_filt,y_g_filt,z_g_filt",
        "time,timestamp,hs_ticks,x_g,y_g,z_g,x_g_filt,y_g_filt,z_g_filt",
        "time,voltage",
        "time,hs_ticks,pressure_pa,temp_C",
        "time,offset,hs_ticks,ieeeAddr,counter,time_utc_year,time_utc_month,time_utc_day,time_utc_hour,"
        "time_utc_minute,time_utc_second,time_utc_nano,time_utc_valid,time_utc_standard,latitude,longitude,hMSL,"
        "hAcc,vAcc,velN,velE,velD,gSpeed,sAcc,heading,cAcc,pDOP,numSV,gpsFix,GPSfixOK",
        "",
        "time,hs_ticks,x,y,z",
    };
    for (std::size_t k = 0; k < 8; ++k) {
        const QString path = QDir(folder).filePath(expected[qsizetype(k)]);
        EXPECT_EQ(channels[k].written_path, path);
        const QByteArray header = k == 6 ? headers[5] : headers[k];
        EXPECT_TRUE(readFile(path).startsWith(header + LE)) << qPrintable(path);
        // Two newlines mean a header plus exactly one data row, since each channel has two record
        // lines and the last is dropped.
        EXPECT_EQ(readFile(path).count('\n'), 2) << qPrintable(path);
    }
    EXPECT_EQ(readFile(QDir(folder).filePath(expected[7])), "time,hs_ticks,x,y,z" + LE + "1.000000,5.000000,120.500000,-40.250000,410.000000" + LE);
    // Listing with Hidden and comparing with the exact eight names proves that nothing else, such
    // as a leftover temporary file, sits in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), [&] {
        QStringList sorted = expected;
        sorted.sort();
        return sorted;
    }());
}

TEST(ExportEngine, EveryValueIsTheReadersSamplePrintedAsPercentF)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("drive.txt"));
    QProcess sim;
    // The simulator writes a 12-second log; a minute is allowed for it to finish before the test
    // gives up.
    sim.start(SimProcess::program(), {QStringLiteral("--write-log"), log, QStringLiteral("--seconds"), QStringLiteral("12")});
    ASSERT_TRUE(sim.waitForFinished(60000)) << qPrintable(sim.errorString());
    ASSERT_EQ(sim.exitCode(), 0);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkdir(out);
    // Small chunks: many record lines straddle two of them.
    const ExportRun run = runExport({log}, out, 1, 64 * 1024 + 7);
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_FALSE(run.any_failure()) << qPrintable(run.files.front().messages().join(QLatin1Char('|')));
    for (const ExportChannelResult &channel : run.files.front().channels) {
        const std::string_view tag = channel_tag_text(channel.tag);
        SCOPED_TRACE(std::string(tag));
        // The reader's own result for the same channel is the reference that each written file
        // must match byte for byte.
        ChannelReadResult read = read_log_channel(log, QString::fromLatin1(tag.data(), qsizetype(tag.size())));
        ASSERT_EQ(read.code, ZephlinParserEnum::PARSED);
        ASSERT_EQ(channel.code, ZephlinParserEnum::PARSED);
        EXPECT_EQ(channel.sample_count, read.record->sample_count());
        std::string expected = CsvChannelWriter::header(channel.tag).toStdString();
        for (std::size_t row = 0; row < read.record->sample_count(); ++row)
            expected += printfRow(*read.record, row);
        const QByteArray written = readFile(channel.written_path);
        // Sizes are asserted first so that a mismatch reports two lengths instead of printing
        // megabytes of file content.
        ASSERT_EQ(written.size(), qsizetype(expected.size()));
        EXPECT_TRUE(written == QByteArray::fromStdString(expected));
    }
}

TEST(ExportEngine, FileStems)
{
    // Only the last extension is removed. A name that starts with a dot is kept whole (".hidden"),
    // "..x.txt" keeps "..x", a trailing dot is dropped ("trail."), and dots in folder names
    // ("logs.d") do not count.
    const std::pair<const char *, const char *> cases[] = {
        {"flight.txt", "flight"}, {"/logs/a.b.txt", "a.b"}, {"noext", "noext"}, {".hidden", ".hidden"},
        {"logs.d/run", "run"},    {"..x.txt", "..x"},       {"trail.", "trail"},
    };
    for (const auto &[file, stem] : cases)
        EXPECT_EQ(ExportEngine::file_stem(QString::fromLatin1(file)), QString::fromLatin1(stem)) << file;
}

TEST(ExportEngine, SameStemsGoToNumberedFoldersAndTheSameFileIsExportedOnce)
{
    QTemporaryDir dir;
    const QString x = write_test_file(dir.filePath(QStringLiteral("x/a.txt")), "h\nBATTV,1000,1\nBATTV,2000,2\n");
    const QString y = write_test_file(dir.filePath(QStringLiteral("y/a.txt")), "h\nBATTV,1000,2\nBATTV,2000,3\n");
    const QString z = write_test_file(dir.filePath(QStringLiteral("z/a_2.txt")), "h\nBATTV,1000,3\nBATTV,2000,4\n");
    // The path goes through y and back into x, so it names the same file as x; the plan must see
    // through ".." and ".".
    const QString xAgain = dir.filePath(QStringLiteral("y/../x/./a.txt"));
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkdir(out);

    const std::vector<ExportTarget> plan = ExportEngine::plan({x, y, z, xAgain}, out);
    ASSERT_EQ(plan.size(), 4u);
    // x and y share the stem "a": the first keeps it, and the second becomes "a_2". z's own stem
    // "a_2" is then taken, so z becomes "a_2_2".
    EXPECT_EQ(plan[0].output_stem, QStringLiteral("a"));
    EXPECT_FALSE(plan[0].renamed());
    EXPECT_EQ(plan[1].output_stem, QStringLiteral("a_2"));
    EXPECT_TRUE(plan[1].renamed());
    EXPECT_EQ(plan[2].output_stem, QStringLiteral("a_2_2"));
    // Rows are 1-based (this fourth entry is row 4), and duplicate_of names row 1, x's row.
    EXPECT_EQ(plan[3].duplicate_of, 1);
    EXPECT_EQ(plan[3].row, 4);

    const ExportRun run = runExport({x, y, z, xAgain}, out);
    ASSERT_EQ(run.files.size(), 4u);
    // The duplicate is listed in the results but exported nothing: no channels, no messages and no
    // folder of its own in the tree below.
    EXPECT_TRUE(run.files[3].channels.empty());
    EXPECT_TRUE(run.files[3].messages().isEmpty());
    const QMap<QString, QByteArray> written = tree(out);
    EXPECT_EQ(names(written), (QStringList{"a", "a/a_Battery.csv", "a_2", "a_2/a_2_Battery.csv", "a_2_2",
                                           "a_2_2/a_2_2_Battery.csv"}));
    EXPECT_EQ(written.value(QStringLiteral("a/a_Battery.csv")), "time,voltage" + LE + "1.000000,1.000000" + LE);
    EXPECT_EQ(written.value(QStringLiteral("a_2/a_2_Battery.csv")), "time,voltage" + LE + "1.000000,2.000000" + LE);
    EXPECT_EQ(written.value(QStringLiteral("a_2_2/a_2_2_Battery.csv")), "time,voltage" + LE + "1.000000,3.000000" + LE);
}

TEST(ExportEngine, FailedChannelsWriteNothingAndLeaveNoTemporaryFile)
{
    QTemporaryDir dir;
    // Several megabytes of gyroscope lines (the CSV is well under way in its temporary file), then an
    // unreadable one that is not the last; the magnetometer is fine.
    std::string text = "head\n";
    for (int i = 0; i < 60000; ++i)
        text += "GYRO," + std::to_string(1000 + i) + ",11,164,-164,0,82,-82,0\nMAG,1,2,3,4,5\n";
    // The two good GYRO lines after the bad one make sure that the bad line is not the last one,
    // which the reader would drop unread.
    std::string unreadable = text + "GYRO,1,2,3,4,5,6,7,oops\nGYRO,1,2,3,4,5,6,7,8\nGYRO,1,2,3,4,5,6,7,8\n";
    // The byte 0xE9 after "caf" is not valid UTF-8, so decoding fails for the whole file.
    std::string undecodable = text + "caf\xe9\n";
    const QString bad = write_test_file(dir.filePath(QStringLiteral("logs/bad.txt")), unreadable);
    const QString latin = write_test_file(dir.filePath(QStringLiteral("logs/latin.txt")), undecodable);
    const QString out = dir.filePath(QStringLiteral("out"));
    // Output of an earlier run: a failed channel leaves it untouched.
    write_test_file(QDir(out).filePath(QStringLiteral("bad/bad_Gyroscope.csv")), "earlier");
    write_test_file(QDir(out).filePath(QStringLiteral("latin/latin_Magnetometer.csv")), "earlier");

    // Two workers, so the two logs may be processed at the same time.
    const ExportRun run = runExport({bad, latin}, out, 2);
    ASSERT_EQ(run.files.size(), 2u);
    const ExportFileResult &first = run.files[0];
    ASSERT_EQ(first.channels.size(), 8u);
    EXPECT_EQ(first.channels[0].code, ZephlinParserEnum::FAIL_OTHER);
    // "oops" is the eighth value of the line, which is why the message names value 8 and its
    // column filt_z.
    EXPECT_EQ(first.channels[0].message,
              QStringLiteral("File Parsing Failed on arg: [GYRO]\nline 120002: value 8 (filt_z) is not a number: \"oops\""));
    EXPECT_EQ(first.channels[7].code, ZephlinParserEnum::PARSED);
    const ExportFileResult &second = run.files[1];
    // An undecodable file yields a single channel result, the first channel's, instead of one
    // result for each of the eight.
    ASSERT_EQ(second.channels.size(), 1u);
    EXPECT_EQ(second.channels[0].code, ZephlinParserEnum::FAIL_UNICODE);
    EXPECT_TRUE(second.channels[0].message.startsWith(QStringLiteral("Unicode Error on arg: [GYRO]\n")));

    const QMap<QString, QByteArray> written = tree(out);
    // Only the magnetometer of bad.txt gains a new file; the earlier files keep the text
    // "earlier", and latin.txt gains nothing.
    EXPECT_EQ(names(written), (QStringList{"bad", "bad/bad_Gyroscope.csv", "bad/bad_Magnetometer.csv", "latin",
                                           "latin/latin_Magnetometer.csv"}));
    EXPECT_EQ(written.value(QStringLiteral("bad/bad_Gyroscope.csv")), "earlier");
    EXPECT_EQ(written.value(QStringLiteral("latin/latin_Magnetometer.csv")), "earlier");
}

TEST(ExportEngine, ACsvFileThatCannotBeWrittenIsReportedAndTheRunGoesOn)
{
    QTemporaryDir dir;
    const QString log = write_test_file(dir.filePath(QStringLiteral("f.txt")), every_channel_log(true));
    const QString out = dir.filePath(QStringLiteral("out"));
    // mkpath makes "f_Battery.csv" a folder, so the battery CSV cannot be created there. The other
    // seven channels are still written.
    QDir().mkpath(QDir(out).filePath(QStringLiteral("f/f_Battery.csv"))); // a folder in the way
    const ExportRun run = runExport({log}, out);
    ASSERT_EQ(run.files.size(), 1u);
    const std::vector<ExportChannelResult> &channels = run.files.front().channels;
    ASSERT_EQ(channels.size(), 8u);
    // Index 3 is BATTV in channel order.
    EXPECT_EQ(channels[3].code, ZephlinParserEnum::FAIL_OTHER);
    EXPECT_TRUE(channels[3].message.startsWith(QStringLiteral("Cannot write the CSV file %1: ")
                                                   .arg(QDir(out).filePath(QStringLiteral("f/f_Battery.csv")))))
        << qPrintable(channels[3].message);
    EXPECT_EQ(channels[3].title, QStringLiteral("Error"));
    EXPECT_EQ(run.files.front().csv_count(), 7u);
    EXPECT_EQ(names(tree(QDir(out).filePath(QStringLiteral("f")))).size(), 8); // 7 files and the folder
    EXPECT_TRUE(run.any_failure());
}

TEST(ExportEngine, OutputFolderProblemsStopTheRunBeforeAnythingIsRead)
{
    QTemporaryDir dir;
    const QString log = write_test_file(dir.filePath(QStringLiteral("f.txt")), every_channel_log(true));
    const QString missing = dir.filePath(QStringLiteral("nowhere"));
    const QString file = write_test_file(dir.filePath(QStringLiteral("plain")), "x");
    int delivered = 0;
    // Each case is an output folder that cannot be used: one that does not exist, a plain file,
    // and an empty path. Each must be refused with its own message.
    for (const auto &[folder, message] :
         {std::pair{missing, QStringLiteral("The output folder %1 does not exist.").arg(missing)},
          std::pair{file, QStringLiteral("The output folder %1 is not a folder.").arg(file)},
          std::pair{QString(), QStringLiteral("Output path must be specified")}}) {
        ExportConfig config;
        config.files = {log};
        config.output_folder = folder;
        // The callback returns true and counts its calls; `delivered` staying 0 shows that no file
        // result was handed over for a refused folder.
        const ExportRun run = ExportEngine(config).run([&](const ExportFileResult &) { return ++delivered > 0; });
        EXPECT_EQ(run.folder_message, message);
        EXPECT_TRUE(run.files.empty());
        EXPECT_TRUE(run.any_failure());
    }
    EXPECT_EQ(delivered, 0);
    // A missing output folder is reported, not created.
    EXPECT_FALSE(QFileInfo::exists(missing));
    // Only the two inputs remain in the temporary folder, so no stem folder was made anywhere.
    EXPECT_EQ(names(tree(dir.path())), (QStringList{"f.txt", "plain"}));
}

TEST(ExportEngine, AFolderThatCannotBeMadeSkipsOnlyItsFile)
{
    QTemporaryDir dir;
    const QString first = write_test_file(dir.filePath(QStringLiteral("logs/one.txt")), every_channel_log(true));
    const QString second = write_test_file(dir.filePath(QStringLiteral("logs/two.txt")), every_channel_log(true));
    const QString out = dir.filePath(QStringLiteral("out"));
    // A plain file named "one" occupies the place where the first log's stem folder would go.
    write_test_file(QDir(out).filePath(QStringLiteral("one")), "a file in the way");
    const ExportRun run = runExport({first, second}, out);
    ASSERT_EQ(run.files.size(), 2u);
    EXPECT_EQ(run.files[0].folder_message,
              QStringLiteral("Cannot create the folder %1 for the log file %2: a file of that name is in the way.")
                  .arg(QDir(out).filePath(QStringLiteral("one")), first));
    EXPECT_TRUE(run.files[0].channels.empty());
    // A file without a folder has no channel results; its only message is the folder message.
    EXPECT_EQ(run.files[0].messages(), QStringList{run.files[0].folder_message});
    EXPECT_EQ(run.files[1].csv_count(), 8u);
}

TEST(ExportEngine, AMissingLogGetsItsFolderAndOneOpenFailurePerChannel)
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone.txt"));
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkdir(out);
    const ExportRun run = runExport({gone}, out);
    ASSERT_EQ(run.files.size(), 1u);
    ASSERT_EQ(run.files[0].channels.size(), 8u);
    for (const ExportChannelResult &channel : run.files[0].channels) {
        EXPECT_EQ(channel.code, ZephlinParserEnum::FAIL_OTHER);
        EXPECT_TRUE(channel.message.startsWith(QStringLiteral("Cannot open the log file %1: ").arg(gone)));
    }
    EXPECT_EQ(names(tree(out)), QStringList{"gone"});
    // Each channel's box tells the failure; a report tells it once.
    EXPECT_EQ(run.files[0].messages().size(), 8);
    // reports() collapses the eight identical channel messages into one.
    EXPECT_EQ(run.files[0].reports(), QStringList{run.files[0].channels[0].message});
    EXPECT_EQ(run.files[0].log_message, run.files[0].channels[0].message);
    EXPECT_EQ(run.files[0].failure_summary(), QStringLiteral("cannot be read"));
}

TEST(ExportEngine, TheSummaryCountsCsvFilesLogsAndFailedLogs)
{
    struct Case
    {
        // The fields are given in this order: CSV files, logs, logs written, logs failed. The
        // texts switch between singular and plural ("1 CSV file", "1 log").
        ExportCounts counts; // CSV files, logs, logs written, logs failed
        const char *text;
    };
    const Case cases[] = {
        {{16, 5, 2, 3}, "16 CSV files written for 2 of 5 logs; 3 logs failed"},
        {{1, 1, 1, 0}, "1 CSV file written for 1 of 1 log"},
        {{0, 1, 0, 1}, "0 CSV files written for 0 of 1 log; 1 log failed"},
        {{8, 2, 1, 1}, "8 CSV files written for 1 of 2 logs; 1 log failed"},
        {{15, 2, 2, 0}, "15 CSV files written for 2 of 2 logs"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.counts.text(), QLatin1String(c.text));

    // A run: a full log, one with one channel only, one with an unreadable line, one without data,
    // a missing one, an undecodable one, the first again.
    QTemporaryDir dir;
    const QString full = write_test_file(dir.filePath(QStringLiteral("full.txt")), every_channel_log(true));
    const QString battery = write_test_file(dir.filePath(QStringLiteral("battery.txt")), "h\nBATTV,1,2\nBATTV,3,4\n");
    const QString bad = write_test_file(dir.filePath(QStringLiteral("bad.txt")),
                                        "h\nGYRO,1,x,3,4,5,6,7,8\nGYRO,1,2,3,4,5,6,7,8\nBATTV,1,2\nBATTV,3,4\n");
    const QString empty = write_test_file(dir.filePath(QStringLiteral("empty.txt")), "h\n");
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    const QString latin = write_test_file(dir.filePath(QStringLiteral("latin.txt")), every_channel_log(true) + "caf\xe9\n");
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkdir(out);
    // full.txt appears twice, and the second copy is a duplicate, so only 6 logs are counted.
    const ExportRun run = runExport({full, battery, bad, empty, missing, latin, full}, out);
    const ExportCounts counts = run.counts();
    // 10 files: 8 from full.txt, plus the BATTV file from battery.txt and the BATTV file from
    // bad.txt.
    EXPECT_EQ(counts.csv_files, 10u);
    EXPECT_EQ(counts.logs, 6u);
    // The counts show that a log with any CSV file counts as written, even bad.txt with its failed
    // gyroscope; the failed ones are empty, missing and latin, which wrote none.
    EXPECT_EQ(counts.logs_written, 3u);
    EXPECT_EQ(counts.logs_failed, 3u);
    EXPECT_EQ(counts.text(), QStringLiteral("10 CSV files written for 3 of 6 logs; 3 logs failed"));
    ASSERT_EQ(run.files.size(), 7u);
    const QString summaries[] = {
        QString(),
        QStringLiteral("no data: Gyroscope, 200_G_Accelerometer, 16_G_Accelerometer, Barometer, GPS, Magnetometer"),
        QStringLiteral("failed: Gyroscope; no data: 200_G_Accelerometer, 16_G_Accelerometer, Barometer, GPS, Magnetometer"),
        QStringLiteral("no channel has data"),
        QStringLiteral("cannot be read"),
        QStringLiteral("its text does not decode"),
        QString(),
    };
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(run.files[i].failure_summary(), summaries[i]) << i;
}

TEST(ExportEngine, WorkersDeliverInListOrderAndWriteWhatOneWorkerWrites)
{
    QTemporaryDir dir;
    QStringList logs;
    for (int i = 0; i < 7; ++i) {
        std::string text = "head\n";
        // Log i has 2000·(7−i) line pairs, so earlier logs are larger. With three workers, later
        // files tend to finish first, and delivery must still follow list order.
        for (int n = 0; n < 2000 * (7 - i); ++n)
            text += "MAG," + std::to_string(n) + ",5," + std::to_string(i) + ".25,-40.5,410\nBATTV,1500,3." + std::to_string(n % 10) + "\n";
        logs << write_test_file(dir.filePath(QStringLiteral("logs/f%1.txt").arg(i)), text);
    }
    // A missing log is included so that a failing entry also takes its turn in the delivery order,
    // as row 8.
    logs << dir.filePath(QStringLiteral("logs/missing.txt"));
    const QString serial = dir.filePath(QStringLiteral("serial"));
    const QString parallel = dir.filePath(QStringLiteral("parallel"));
    QDir().mkdir(serial);
    QDir().mkdir(parallel);

    const ExportRun one = runExport(logs, serial, 1);
    std::vector<int> rows;
    ExportConfig config;
    config.files = logs;
    config.output_folder = parallel;
    config.workers = 3;
    config.chunk_bytes = 4096;
    const ExportRun three = ExportEngine(config).run([&](const ExportFileResult &file) {
        rows.push_back(file.target.row);
        return true;
    });
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Three workers with 4096-byte chunks must write exactly the same tree as one worker with the
    // default chunk size.
    EXPECT_EQ(tree(serial), tree(parallel));
    ASSERT_EQ(one.files.size(), three.files.size());
    for (std::size_t i = 0; i < one.files.size(); ++i) {
        EXPECT_EQ(one.files[i].messages().size(), three.files[i].messages().size());
        EXPECT_EQ(one.files[i].csv_count(), three.files[i].csv_count());
    }
}

TEST(ExportEngine, StoppingTheRunLeavesNoHalfWrittenFile)
{
    QTemporaryDir dir;
    std::string text = "head\n";
    for (int n = 0; n < 100000; ++n)
        text += "MAG," + std::to_string(n) + ",5,1.25,-40.5,410\n";
    const QString first = write_test_file(dir.filePath(QStringLiteral("first.txt")), "h\nBATTV,1,2\nBATTV,3,4\n");
    const QString big = write_test_file(dir.filePath(QStringLiteral("big.txt")), text);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkdir(out);

    for (const int workers : {1, 2}) {
        ExportConfig config;
        // The second "first" is a duplicate of the first entry, so the only file that can be cut
        // off is big.
        config.files = {first, big, first};
        config.output_folder = out;
        config.workers = workers;
        config.chunk_bytes = 64 * 1024;
        // Stop once the big file is well under way.
        const ExportRun run = ExportEngine(config).run({}, [&](const ExportProgress &progress) {
            return progress.bytes_done < std::uint64_t(text.size()) / 2;
        });
        EXPECT_TRUE(run.cancelled) << workers;
        // A file stopped midway gets no result at all.
        for (const ExportFileResult &file : run.files)
            EXPECT_NE(file.target.file, big);
        const QStringList entries = names(tree(out));
        EXPECT_FALSE(entries.contains(QStringLiteral("big/big_Magnetometer.csv"))) << workers;
        // The folder for big may exist, but it must contain neither a CSV file nor any temporary
        // file.
        EXPECT_TRUE(QDir(QDir(out).filePath(QStringLiteral("big"))).isEmpty()) << workers;
    }
}

TEST(ExportEngine, FileNamesThatAreNotUtf8ComeBackByteForByte)
{
    struct Case
    {
        QByteArray bytes;
        bool raw;
    };
    const Case cases[] = {
        {"flight.txt", false},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.txt", false}, // UTF-8
        {"lat\xe9n.txt", true},                                    // Latin-1
        {"\xff\xfe", true},
        {"\xc3", true},              // cut short
        {"\xc0\xaf", true},          // overlong form of '/'
        {"\xed\xa0\x80.txt", true},  // an encoded surrogate
        {"\xf4\x90\x80\x80", true},  // above U+10FFFF
        {"a\xe2\x82", true},         // cut short at the end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        // A round trip through the local byte form must return the exact bytes. Names that are not
        // valid UTF-8 are marked raw: Latin-1, cut short, an overlong form, an encoded surrogate,
        // and above U+10FFFF.
        const QString path = path_from_local_bytes(c.bytes);
        EXPECT_EQ(is_raw_path(path), c.raw);
        EXPECT_EQ(local_path_bytes(path), c.bytes);
        if (!c.raw) {
            EXPECT_EQ(path, QString::fromUtf8(c.bytes));
        }
    }
}

TEST(ExportEngine, ASavedFileTakesItsNameOnlyAtTheCommitWhateverTheName)
{
    // Until the commit the folder shows no new name at all, not even a temporary one (so a process
    // killed meanwhile leaves nothing); the commit replaces the earlier file, keeps its permissions
    // and writes through a link.
    for (const std::string name : {"plain.csv", "lat\xe9n.csv"}) {
        SCOPED_TRACE(QByteArray::fromStdString(name).toHex().toStdString());
        QTemporaryDir dir;
        const std::string root = QFile::encodeName(dir.path()).toStdString();
        const std::string target = root + "/" + name;
        auto content = [](const std::string &path) {
            std::ifstream file(path, std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        };
        auto listing = [&] {
            std::set<std::string> names;
            for (const auto &entry : std::filesystem::directory_iterator(root))
                names.insert(entry.path().filename().string());
            return names;
        };
        // The earlier file gets mode 0640 so that the test can check that the commit keeps the old
        // permissions instead of giving the file new ones.
        std::ofstream(target, std::ios::binary) << "earlier";
        ::chmod(target.c_str(), 0640);
        const QString path = path_from_local_bytes(QByteArray::fromStdString(target));
        {
            LocalSaveFile file(path);
            ASSERT_TRUE(file.open()) << qPrintable(file.error_string());
            ASSERT_TRUE(file.write("new text", 8));
            // Between open and commit the folder still lists only the original name, and the old
            // content is unchanged.
            EXPECT_EQ(listing(), std::set<std::string>{name});
            EXPECT_EQ(content(target), "earlier");
            ASSERT_TRUE(file.commit()) << qPrintable(file.error_string());
        }
        EXPECT_EQ(content(target), "new text");
        struct stat info;
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u);
        // One pass calls cancel() explicitly, and the other just lets the file go out of scope
        // without committing. Neither may change the target or leave a name behind.
        for (const bool cancel : {true, false}) {
            LocalSaveFile file(path);
            ASSERT_TRUE(file.open());
            ASSERT_TRUE(file.write("lost", 4));
            if (cancel)
                file.cancel();
        }
        EXPECT_EQ(content(target), "new text");
        EXPECT_EQ(listing(), std::set<std::string>{name});

        const std::string link = root + "/link to " + name;
        // The link is relative and names the target by its bare name; saving through it must keep
        // the link itself and write into the target.
        std::filesystem::create_symlink(name, link);
        {
            LocalSaveFile file(path_from_local_bytes(QByteArray::fromStdString(link)));
            ASSERT_TRUE(file.open());
            ASSERT_TRUE(file.write("through", 7));
            ASSERT_TRUE(file.commit()) << qPrintable(file.error_string());
        }
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(content(target), "through");
        EXPECT_EQ(listing(), (std::set<std::string>{name, "link to " + name}));
        std::filesystem::remove_all(root); // QTemporaryDir cannot remove names that are not UTF-8
    }
}
