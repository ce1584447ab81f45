/*
 * Checks the log reader both end to end and layer by layer. read_log_channel and read_log_channels
 * run on temporary files built from the shared record lines, and their codes, messages, titles and
 * columns are compared with expected values or with each other. The lower layers are also driven
 * directly: RecordLineParser's parse_value, parse and parse_plain_line are checked against
 * std::from_chars and against each other on random text. A ChannelAccumulator fed by
 * ChunkedLogWalker is checked for how often its columns grow. FifoWriter feeds a named pipe from
 * its own thread, so that a source whose size reads as 0 can be compared with the same text in a
 * regular file.
 */
#include "logs/ChannelAccumulator.h"
#include "logs/ChunkedLogWalker.h"
#include "logs/LocalPath.h"
#include "logs/LogReader.h"
#include "logs/RecordLineParser.h"
#include "support/TempFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies lfText, replacing each '\n' with lineBreak and keeping every other byte, so one LF text
// yields its CR LF and lone CR twins. For example, "a\nb\n" with "\r\n" becomes "a\r\nb\r\n".
std::string withBreaks(const std::string &lfText, const std::string &lineBreak)
{
    std::string out;
    for (char c : lfText) {
        if (c == '\n')
            out += lineBreak;
        else
            out += c;
    }
    return out;
}

const std::string GYRO_1 = "GYRO,1000,11,164,-164,0,82,-82,0";
const std::string GYRO_2 = "GYRO,1010,12,328,-328,0,164,-164,0";
const std::string GYRO_3 = "GYRO,1020,13,492,-492,0,246,-246,0";
const std::string BATTV_1 = "BATTV,1500,3.7";
const std::string BATTV_2 = "BATTV,2500,3.6";
const std::string MAG_1 = "MAG,1000,5,120.5,-40.25,410";
// GPS_LINE and GPSEXT_LINE hold the same 30 values and differ only in their tag. A test that mixes
// them shows that a tag is matched as a whole word before its comma, not as a prefix.
const std::string GPS_LINE = "GPS,1000,412,77,1234,0,2024,6,15,9,30,0,0,7,3,465196535,66322734,430000,1800,3100,"
                             "1000,-2000,30,2236,260,3500000,90000,145,12,3,1";
const std::string GPSEXT_LINE = "GPSEXT,1000,412,77,1234,0,2024,6,15,9,30,0,0,7,3,465196535,66322734,430000,1800,3100,"
                                "1000,-2000,30,2236,260,3500000,90000,145,12,3,1";

// Builds the full message expected when a channel has no data: the path, an empty line, then the
// sentence naming the tag. EdgeCases compares against it when a row's messageFirstLine is nullptr.
QString noDataMessage(const QString &path, const QString &tag)
{
    return path + QStringLiteral("\n\nNo data available for sensor channel ") + tag;
}

// Feeds `text` into the FIFO `path` from a thread of its own, a piece at a time, as a logger that is
// still writing would: the reader sees the text grow while it reads.
class FifoWriter
{
public:
    // m_thread is declared after every other member, so the path, the text and both flags exist
    // before feed starts running on the new thread.
    FifoWriter(const QString &path, const std::string &text)
        : m_path(QFile::encodeName(path))
        , m_text(text)
        , m_thread([this] { feed(); })
    {}
    // When no reader ever opened the FIFO, the writer thread is still blocked in its open. Setting
    // m_stop first and then opening a nonblocking read end lets that open return and the write
    // loop end at once, so join does not hang. The read end is closed only after join, so it stays
    // in place for all of the writer's open and writes.
    ~FifoWriter()
    {
        int reader = -1;
        if (!m_opened.load()) { // nobody opened it to read: let the writer's open return
            m_stop = true;
            reader = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        m_thread.join();
        if (reader >= 0)
            ::close(reader);
    }

private:
    // Runs on the writer thread. It opens the FIFO for writing, then writes m_text in pieces until
    // everything is written, m_stop is set or a write fails. A write interrupted by a signal
    // (EINTR) is retried; a zero-byte or otherwise failed write ends the loop.
    void feed()
    {
        // SIGPIPE is blocked for this thread only. A reader that closes its end early then ends
        // the write loop through a failed write rather than taking the test process down.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr); // a reader that stops early gives EPIPE here
        const int fd = ::open(m_path.constData(), O_WRONLY | O_CLOEXEC); // waits for the reader
        // Set whether or not open succeeded, so the destructor knows the open is no longer waiting
        // and needs no read end of its own.
        m_opened = true;
        if (fd < 0)
            return;
        for (std::size_t at = 0; at < m_text.size() && !m_stop.load();) {
            // Capping each write at 64 KiB makes the text arrive in many pieces, so the reader
            // keeps finding more data after each read.
            const ssize_t written = ::write(fd, m_text.data() + at, std::min<std::size_t>(64 * 1024, m_text.size() - at));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            at += std::size_t(written);
        }
        ::close(fd);
    }

    // The path in the local 8-bit file-name encoding, as ::open takes it.
    QByteArray m_path;
    // A member copy of the text, so the caller's string need not outlive the writer.
    std::string m_text;
    // Becomes true once feed's open has returned; read by the destructor on the other thread.
    std::atomic<bool> m_opened{false};
    // Asks the write loop to stop; set only by the destructor when no reader came.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// One row of the EdgeCases table. samples is checked only when code is PARSED. On a failure,
// messageFirstLine picks one of three checks. nullptr expects the whole no-data message with title
// "Error". An empty string expects neither message nor title. Any other text must be the first of
// exactly two message lines.
struct ReadCase
{
    // Shown through SCOPED_TRACE, so a failing row can be found in the output.
    const char *name;
    std::string content;
    // Converted with QString::fromLatin1 and passed as the channel asked for, whether or not it is
    // one of the known tags.
    const char *tag;
    ZephlinParserEnum code;
    std::size_t samples;           // when PARSED
    const char *messageFirstLine;  // nullptr: the no-data message; "" no message at all
};

} // namespace

// Two rows with traced counts. In "last line dropped though others follow", GYRO_2 is GYRO's last
// line even though BATTV and MAG lines come after it, so GYRO_1 alone is kept. In "longest line a
// channel can take", 8191 digits, a comma and "2" make exactly 8193 characters of values, the most
// BATTV takes, and that line is still parsed.
TEST(LogReader, EdgeCases)
{
    // The first line of a log is skipped whatever it holds, so most contents start with this
    // header.
    const std::string head = "Zephlin data log\n";
    // Three GYRO lines give two samples, because the last line of each channel is dropped
    // unchecked.
    const std::string three = head + GYRO_1 + "\n" + GYRO_2 + "\n" + GYRO_3 + "\n";
    // The rules these rows pin down are as follows. A channel's last line is dropped without being
    // parsed, so garbage, a trailing comma or an overlong value there still gives PARSED, and a
    // channel with one line has no data. A tag matches only in the same case, at the very start of
    // a line, directly before a comma. GPSEXT without data is silent, while the other channels
    // give the no-data message. One undecodable byte anywhere, even in the header or another
    // channel's line, gives FAIL_UNICODE and wins over a parse failure. A tag outside the eight
    // channels is an unknown error.
    const ReadCase cases[] = {
        {"three lines give the first two", three, "GYRO", ZephlinParserEnum::PARSED, 2, ""},
        {"CR LF line breaks", withBreaks(three, "\r\n"), "GYRO", ZephlinParserEnum::PARSED, 2, ""},
        {"lone CR line breaks", withBreaks(three, "\r"), "GYRO", ZephlinParserEnum::PARSED, 2, ""},
        {"mixed line breaks and empty lines", head + GYRO_1 + "\r\n\r" + GYRO_2 + "\r\r\n" + GYRO_3, "GYRO",
         ZephlinParserEnum::PARSED, 2, ""},
        {"no final line break", head + GYRO_1 + "\n" + GYRO_2 + "\n" + GYRO_3, "GYRO", ZephlinParserEnum::PARSED, 2, ""},
        {"only record line is the first line", GYRO_1 + "\n" + BATTV_1 + "\n", "GYRO", ZephlinParserEnum::FAIL_NO_DATA, 0,
         nullptr},
        {"first line is never a record line", GYRO_1 + "\n" + GYRO_2 + "\n" + GYRO_3 + "\n", "GYRO",
         ZephlinParserEnum::PARSED, 1, ""},
        {"one record line", head + GYRO_1 + "\n", "GYRO", ZephlinParserEnum::FAIL_NO_DATA, 0, nullptr},
        {"last line dropped though others follow",
         head + GYRO_1 + "\n" + GYRO_2 + "\n" + BATTV_1 + "\n" + MAG_1 + "\n" + BATTV_2 + "\n", "GYRO",
         ZephlinParserEnum::PARSED, 1, ""},
        {"empty file", "", "GYRO", ZephlinParserEnum::FAIL_NO_DATA, 0, nullptr},
        {"header only", head, "MAG", ZephlinParserEnum::FAIL_NO_DATA, 0, nullptr},
        {"lower-case tag", head + "gyro,1,2,3,4,5,6,7,8\ngyro,1,2,3,4,5,6,7,8\ngyro,1,2,3,4,5,6,7,8\n", "GYRO",
         ZephlinParserEnum::FAIL_NO_DATA, 0, nullptr},
        {"blank before the tag", head + " " + GYRO_1 + "\n " + GYRO_2 + "\n " + GYRO_3 + "\n", "GYRO",
         ZephlinParserEnum::FAIL_NO_DATA, 0, nullptr},
        {"blank between tag and comma", head + "GYRO ,1,2,3,4,5,6,7,8\nGYRO ,1,2,3,4,5,6,7,8\nGYRO ,1,2,3,4,5,6,7,8\n",
         "GYRO", ZephlinParserEnum::FAIL_NO_DATA, 0, nullptr},
        {"tag without comma", head + "GYRO\nGYRO\nGYRO\n", "GYRO", ZephlinParserEnum::FAIL_NO_DATA, 0, nullptr},
        {"GPS lines are not GPSEXT lines", head + GPS_LINE + "\n" + GPS_LINE + "\n" + GPS_LINE + "\n", "GPSEXT",
         ZephlinParserEnum::FAIL_NO_DATA, 0, ""},
        {"GPSEXT lines are not GPS lines", head + GPSEXT_LINE + "\n" + GPSEXT_LINE + "\n" + GPSEXT_LINE + "\n", "GPS",
         ZephlinParserEnum::FAIL_NO_DATA, 0, nullptr},
        {"GPS among GPSEXT", head + GPSEXT_LINE + "\n" + GPS_LINE + "\n" + GPSEXT_LINE + "\n" + GPS_LINE + "\n" + GPS_LINE
                                 + "\n" + GPSEXT_LINE + "\n",
         "GPS", ZephlinParserEnum::PARSED, 2, ""},
        {"GPSEXT among GPS", head + GPSEXT_LINE + "\n" + GPS_LINE + "\n" + GPSEXT_LINE + "\n" + GPS_LINE + "\n"
                                 + GPS_LINE + "\n" + GPSEXT_LINE + "\n",
         "GPSEXT", ZephlinParserEnum::PARSED, 2, ""},
        {"GPSEXT with a single line is silent", head + GPSEXT_LINE + "\n", "GPSEXT", ZephlinParserEnum::FAIL_NO_DATA, 0, ""},
        {"other channel without data shows the message", head + GPSEXT_LINE + "\n" + GPSEXT_LINE + "\n", "BATTV",
         ZephlinParserEnum::FAIL_NO_DATA, 0, nullptr},
        {"trailing comma", head + GYRO_1 + ",\n" + GYRO_2 + "\n" + GYRO_3 + "\n", "GYRO", ZephlinParserEnum::FAIL_OTHER, 0,
         "File Parsing Failed on arg: [GYRO]"},
        {"trailing comma on the dropped last line", head + GYRO_1 + "\n" + GYRO_2 + "\n" + GYRO_3 + ",\n", "GYRO",
         ZephlinParserEnum::PARSED, 2, ""},
        {"garbage on the dropped last line", head + BATTV_1 + "\n" + BATTV_2 + "\nBATTV,12", "BATTV",
         ZephlinParserEnum::PARSED, 2, ""},
        {"overlong dropped last line", head + BATTV_1 + "\n" + BATTV_2 + "\nBATTV," + std::string(9000, '1'), "BATTV",
         ZephlinParserEnum::PARSED, 2, ""},
        {"longest line a channel can take", head + "BATTV," + std::string(8191, '1') + ",2\n" + BATTV_2 + "\n" + BATTV_2,
         "BATTV", ZephlinParserEnum::PARSED, 2, ""},
        {"one value too many", head + GYRO_1 + "\n" + GYRO_2 + ",7\n" + GYRO_3 + "\n", "GYRO",
         ZephlinParserEnum::FAIL_OTHER, 0, "File Parsing Failed on arg: [GYRO]"},
        {"one value too few", head + GYRO_1 + "\nGYRO,1,2,3,4,5,6,7\n" + GYRO_3 + "\n" + GYRO_3 + "\n", "GYRO",
         ZephlinParserEnum::FAIL_OTHER, 0, "File Parsing Failed on arg: [GYRO]"},
        {"not a number", head + "GYRO,1000,11,abc,-164,0,82,-82,0\n" + GYRO_2 + "\n", "GYRO",
         ZephlinParserEnum::FAIL_OTHER, 0, "File Parsing Failed on arg: [GYRO]"},
        {"empty value inside", head + "BATTV,,3.7\n" + BATTV_2 + "\n", "BATTV", ZephlinParserEnum::FAIL_OTHER, 0,
         "File Parsing Failed on arg: [BATTV]"},
        {"undecodable byte in a record line", head + "GYRO,1000,11,1\xff" "4,-164,0,82,-82,0\n" + GYRO_2 + "\n" + GYRO_3,
         "GYRO", ZephlinParserEnum::FAIL_UNICODE, 0, "Unicode Error on arg: [GYRO]"},
        {"undecodable byte after all records, other channel",
         head + GYRO_1 + "\n" + GYRO_2 + "\n" + GYRO_3 + "\nnote \xc3\x28\n",
         "MAG", ZephlinParserEnum::FAIL_UNICODE, 0, "Unicode Error on arg: [MAG]"},
        {"undecodable byte in the first line", "Zephlin \xfe log\n" + GYRO_1 + "\n" + GYRO_2 + "\n", "GYRO",
         ZephlinParserEnum::FAIL_UNICODE, 0, "Unicode Error on arg: [GYRO]"},
        {"surrogate", head + GYRO_1 + "\n" + GYRO_2 + "\n\xed\xa0\x80\n", "GYRO", ZephlinParserEnum::FAIL_UNICODE, 0,
         "Unicode Error on arg: [GYRO]"},
        {"sequence cut off at the end", head + GYRO_1 + "\n" + GYRO_2 + "\n\xe2\x82", "GYRO",
         ZephlinParserEnum::FAIL_UNICODE, 0, "Unicode Error on arg: [GYRO]"},
        {"unicode beats parsing failure", head + "GYRO,x\nGYRO,y\n\xff", "GYRO", ZephlinParserEnum::FAIL_UNICODE, 0,
         "Unicode Error on arg: [GYRO]"},
        {"GPSEXT undecodable is not silent", head + "\x80\n", "GPSEXT", ZephlinParserEnum::FAIL_UNICODE, 0,
         "Unicode Error on arg: [GPSEXT]"},
        {"UTF-8 text elsewhere is fine",
         "Zephlin \xc2\xb0" "C \xe2\x82\xac \xf0\x9f\x98\x80 log\n" + BATTV_1 + "\n# r\xc3\xa9sum\xc3\xa9\n"
                                             + BATTV_2 + "\n" + BATTV_1 + "\n",
         "BATTV", ZephlinParserEnum::PARSED, 2, ""},
        {"tag outside the eight", three, "FOO", ZephlinParserEnum::FAIL_OTHER, 0, "Unknown Error Encountered on arg: [FOO]"},
        {"lower-case tag asked for", three, "gyro", ZephlinParserEnum::FAIL_OTHER, 0,
         "Unknown Error Encountered on arg: [gyro]"},
    };

    // A PARSED result must carry a record with the asked tag, sample_count rows, columns of that
    // length and no message. Any other code must carry no record.
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile file(c.content);
        const ChannelReadResult result = read_log_channel(file.path(), QString::fromLatin1(c.tag));
        EXPECT_EQ(result.code, c.code);
        if (c.code == ZephlinParserEnum::PARSED) {
            ASSERT_TRUE(result.record);
            EXPECT_EQ(result.record->tag_text(), c.tag);
            EXPECT_EQ(result.record->sample_count(), c.samples);
            for (std::size_t i = 0; i < result.record->column_count(); ++i)
                EXPECT_EQ(result.record->column(i).size(), c.samples);
            EXPECT_TRUE(result.message.isEmpty());
            continue;
        }
        EXPECT_FALSE(result.record);
        if (!c.messageFirstLine) {
            EXPECT_EQ(result.message, noDataMessage(file.path(), QString::fromLatin1(c.tag)));
            EXPECT_EQ(result.title, QStringLiteral("Error"));
        } else if (*c.messageFirstLine == '\0') {
            EXPECT_TRUE(result.message.isEmpty());
            EXPECT_TRUE(result.title.isEmpty());
        } else {
            // A failure message is two lines: the kind of error with the tag, then a non-empty
            // detail that FailureDescriptionsNameTheLineAndTheProblem checks word for word.
            const QStringList lines = result.message.split(QLatin1Char('\n'));
            ASSERT_EQ(lines.size(), 2) << result.message.toStdString();
            EXPECT_EQ(lines[0].toStdString(), c.messageFirstLine);
            EXPECT_FALSE(lines[1].isEmpty());
            EXPECT_EQ(result.title, QStringLiteral("Error"));
        }
    }
}

TEST(LogReader, FailureDescriptionsNameTheLineAndTheProblem)
{
    const std::string head = "Zephlin data log\n";
    struct Case
    {
        std::string content;
        const char *tag;
        const char *message;
    };
    const Case cases[] = {
        {head + GYRO_1 + ",\n" + GYRO_2 + "\n", "GYRO",
         "File Parsing Failed on arg: [GYRO]\nline 2: 9 values where channel GYRO has 8 (the line ends with a comma)"},
        {head + BATTV_1 + "\n" + BATTV_2 + ",1\n" + BATTV_1 + "\n", "BATTV",
         "File Parsing Failed on arg: [BATTV]\nline 3: 3 values where channel BATTV has 2"},
        {head + "MAG,1000,5,12.5.1,3,4\n" + MAG_1 + "\n", "MAG",
         "File Parsing Failed on arg: [MAG]\nline 2: value 3 (x) is not a number: \"12.5.1\""},
        {head + MAG_1 + "\n" + MAG_1 + "\n\xff\n", "MAG",
         "Unicode Error on arg: [MAG]\nbyte 0xFF at offset 73 (line 4) does not decode as UTF-8 text"},
        // Longer than the channel's values can be (two values of at most 4096 characters): refused as it
        // stands, by its number of values or else by its length.
        {head + BATTV_1 + "\nBATTV," + std::string(8200, ',') + "\n" + BATTV_1 + "\n", "BATTV",
         "File Parsing Failed on arg: [BATTV]\nline 3: 8201 values where channel BATTV has 2"},
        {head + "BATTV,1" + std::string(8200, '0') + ",3.7\n" + BATTV_1 + "\n", "BATTV",
         "File Parsing Failed on arg: [BATTV]\nline 2: 8205 characters of values, more than the 8193 that the 2 "
         "values of channel BATTV can take"},
    };
    // The whole message is compared, both lines together, so any change to its wording fails here.
    for (const Case &c : cases) {
        const TempFile file(c.content);
        const ChannelReadResult result = read_log_channel(file.path(), QString::fromLatin1(c.tag));
        EXPECT_EQ(result.message.toStdString(), c.message);
    }
}

// Each channel has its own factor per column, and the same column name can scale differently from
// channel to channel. hs_ticks of 1500000 becomes 1.5 in ACCHG, while 777 stays 777 in ACCLG and
// 11 stays 11 in GYRO. Times are read in thousandths, so 1000 gives 1.0 and 1010 gives 1.01.
TEST(LogReader, ScalesEveryColumnWithItsDecimalFactor)
{
    // GYRO gets two kept lines and every other channel one, since each channel's closing line
    // further down is dropped.
    const std::string content = "Zephlin data log\n"
                                + GYRO_1 + "\n" + GYRO_2 + "\n"
                                + "ACCHG,2000,1990,1500000,204,-204,20.4,102,-102,0\n"
                                + "ACCLG,3000,2990,777,250,-250,1000,125,-125,0\n"
                                + BATTV_1 + "\n"
                                + "BARO,4000,88,96512.25,21.5\n"
                                + GPS_LINE + "\n"
                                + MAG_1 + "\n"
                                // the closing line of each channel, dropped
                                + GYRO_3 + "\nACCHG,0,0,0,0,0,0,0,0,0\nACCLG,0,0,0,0,0,0,0,0,0\n" + BATTV_2
                                + "\nBARO,0,0,0,0\n" + GPS_LINE + "\n" + MAG_1 + "\n";
    const TempFile file(content);

    const auto gyro = read_log_channel(file.path(), QStringLiteral("GYRO"));
    ASSERT_EQ(gyro.code, ZephlinParserEnum::PARSED);
    // Vector equality compares doubles exactly, so 1010 times the time factor must give the same
    // double as the literal 1.01.
    EXPECT_EQ(gyro.record->column("time"), (std::vector<double>{1.0, 1.01}));
    EXPECT_EQ(gyro.record->column("hs_ticks"), (std::vector<double>{11.0, 12.0}));
    // 164 counts are 10.00000004 deg/s with the device's factor, not the 10.0 of 1/16.4.
    EXPECT_NEAR(gyro.record->column("raw_x")[0], 10.00000004, 1e-12);
    // raw_y of the second line comes from -328, which is twice the first line's 164 with its sign
    // turned, so the expected value is twice raw_x negated.
    EXPECT_NEAR(gyro.record->column("raw_y")[1], -20.00000008, 1e-12);
    EXPECT_EQ(gyro.record->column("raw_z")[0], 0.0);
    // filt_x comes from 82, half of 164, and so is half the raw_x value.
    EXPECT_NEAR(gyro.record->column("filt_x")[0], 5.00000002, 1e-12);

    const auto highG = read_log_channel(file.path(), QStringLiteral("ACCHG"));
    ASSERT_EQ(highG.code, ZephlinParserEnum::PARSED);
    EXPECT_EQ(highG.record->sample_count(), 1u);
    EXPECT_DOUBLE_EQ(highG.record->column("time")[0], 2.0);
    EXPECT_DOUBLE_EQ(highG.record->column("timestamp_slow")[0], 1.99);
    // Here hs_ticks is scaled by one millionth: 1500000 gives 1.5.
    EXPECT_DOUBLE_EQ(highG.record->column("hs_ticks")[0], 1.5);
    EXPECT_NEAR(highG.record->column("x_g")[0], 10.00000044, 1e-12); // 204 * 0.04901961
    EXPECT_NEAR(highG.record->column("z_g")[0], 1.000000044, 1e-12);   // 20.4 * 0.04901961
    EXPECT_NEAR(highG.record->column("y_g_filt")[0], -5.00000022, 1e-12);

    const auto lowG = read_log_channel(file.path(), QStringLiteral("ACCLG"));
    ASSERT_EQ(lowG.code, ZephlinParserEnum::PARSED);
    // ACCLG's time and timestamp are read in thousandths too, so 2990 gives 2.99.
    EXPECT_DOUBLE_EQ(lowG.record->column("timestamp")[0], 2.99);
    EXPECT_EQ(lowG.record->column("hs_ticks")[0], 777.0);
    // x_g of 250 gives 1.0 and z_g of 1000 gives 4.0, a factor of 0.004. The filtered 125 gives
    // 0.5.
    EXPECT_DOUBLE_EQ(lowG.record->column("x_g")[0], 1.0);
    EXPECT_DOUBLE_EQ(lowG.record->column("y_g")[0], -1.0);
    EXPECT_DOUBLE_EQ(lowG.record->column("z_g")[0], 4.0);
    EXPECT_DOUBLE_EQ(lowG.record->column("x_g_filt")[0], 0.5);

    const auto battery = read_log_channel(file.path(), QStringLiteral("BATTV"));
    ASSERT_EQ(battery.code, ZephlinParserEnum::PARSED);
    // BATTV has one sample because BATTV_2 is its closing line; the voltage is taken as written.
    EXPECT_EQ(battery.record->column("time"), (std::vector<double>{1.5}));
    EXPECT_EQ(battery.record->column("voltage"), (std::vector<double>{3.7}));

    const auto baro = read_log_channel(file.path(), QStringLiteral("BARO"));
    ASSERT_EQ(baro.code, ZephlinParserEnum::PARSED);
    // BARO's pressure and temperature keep their written values.
    EXPECT_EQ(baro.record->column("pressure_pa")[0], 96512.25);
    EXPECT_EQ(baro.record->column("temp_C")[0], 21.5);

    const auto gps = read_log_channel(file.path(), QStringLiteral("GPS"));
    ASSERT_EQ(gps.code, ZephlinParserEnum::PARSED);
    const ChannelRecord &g = *gps.record;
    // One column for each of GPS_LINE's 30 values.
    EXPECT_EQ(g.column_count(), 30u);
    EXPECT_DOUBLE_EQ(g.column("time")[0], 1.0);
    EXPECT_EQ(g.column("ieeeAddr")[0], 1234.0);
    EXPECT_EQ(g.column("time_utc_year")[0], 2024.0);
    // latitude 465196535 gives 46.5196535, and likewise hMSL 430000 gives 430, gSpeed 2236 gives
    // 2.236, heading 3500000 gives 35, cAcc 90000 gives 0.9 and pDOP 145 gives 1.45. ieeeAddr, the
    // year and GPSfixOK stay as written.
    EXPECT_NEAR(g.column("latitude")[0], 46.5196535, 1e-12);
    EXPECT_NEAR(g.column("longitude")[0], 6.6322734, 1e-12);
    EXPECT_DOUBLE_EQ(g.column("hMSL")[0], 430.0);
    EXPECT_DOUBLE_EQ(g.column("velE")[0], -2.0);
    EXPECT_DOUBLE_EQ(g.column("gSpeed")[0], 2.236);
    EXPECT_DOUBLE_EQ(g.column("heading")[0], 35.0);
    EXPECT_DOUBLE_EQ(g.column("cAcc")[0], 0.9);
    EXPECT_DOUBLE_EQ(g.column("pDOP")[0], 1.45);
    EXPECT_EQ(g.column("GPSfixOK")[0], 1.0);

    const auto mag = read_log_channel(file.path(), QStringLiteral("MAG"));
    ASSERT_EQ(mag.code, ZephlinParserEnum::PARSED);
    // MAG's x, y and z keep their written values.
    EXPECT_EQ(mag.record->column("x")[0], 120.5);
    EXPECT_EQ(mag.record->column("y")[0], -40.25);
    EXPECT_EQ(mag.record->column("z")[0], 410.0);
}

// Two lines per channel leave one sample each. The record's dynamic type follows the channel: GPS
// gives a GPS, GPSEXT gives a GPSEXT, and the GPSEXT record is not a GPS.
TEST(LogReader, RecordTypesAreNamedAfterTheirChannels)
{
    const std::string content = "head\n" + GPS_LINE + "\n" + GPS_LINE + "\n" + GPSEXT_LINE + "\n" + GPSEXT_LINE + "\n";
    const TempFile file(content);
    auto gps = read_log_channel(file.path(), QStringLiteral("GPS"));
    auto ext = read_log_channel(file.path(), QStringLiteral("GPSEXT"));
    ASSERT_TRUE(gps.record && ext.record);
    EXPECT_NE(dynamic_cast<GPS *>(gps.record.get()), nullptr);
    EXPECT_NE(dynamic_cast<GPSEXT *>(ext.record.get()), nullptr);
    EXPECT_EQ(dynamic_cast<GPS *>(ext.record.get()), nullptr);

    // Walking the columns gives the channel's names in order.
    std::vector<std::string_view> names;
    // Each pair's values must hold the one sample, and the names must match
    // sensor_log_columns::GPS in number and order.
    for (const auto &[name, values] : gps.record->named_columns()) {
        names.push_back(name);
        EXPECT_EQ(values.size(), 1u);
    }
    EXPECT_TRUE(std::equal(names.begin(), names.end(), sensor_log_columns::GPS.begin(), sensor_log_columns::GPS.end()));
    // The two accessors treat an unknown name differently: find_column gives nullptr, while column
    // throws std::out_of_range.
    EXPECT_EQ(gps.record->find_column(QStringLiteral("nope")), nullptr);
    EXPECT_THROW(gps.record->column("nope"), std::out_of_range);
}

// Each file's third line is BATTV's closing line and is dropped, leaving two samples. 1.5e3 and
// 1500 must both become time 1.5, and 37E-1 must give the very double that 3.7 does.
TEST(LogReader, ExponentNotationReadsLikeFixedPoint)
{
    const TempFile fixed("h\nBATTV,1500,3.7\nBATTV,2000,0.0042\nBATTV,0,0\n");
    const TempFile exponent("h\nBATTV,1.5e3,37E-1\nBATTV,2e+3,4.2e-3\nBATTV,0,0\n");
    const auto a = read_log_channel(fixed.path(), QStringLiteral("BATTV"));
    const auto b = read_log_channel(exponent.path(), QStringLiteral("BATTV"));
    ASSERT_EQ(a.code, ZephlinParserEnum::PARSED);
    ASSERT_EQ(b.code, ZephlinParserEnum::PARSED);
    EXPECT_EQ(a.record->column("time"), b.record->column("time"));
    EXPECT_EQ(a.record->column("voltage"), b.record->column("voltage"));
}

// Fifty GYRO lines and fifty BATTV lines interleave, so each channel keeps 49 samples. Columns are
// compared by index across the LF, CR LF and lone CR files, with exact double equality.
TEST(LogReader, LineBreakStylesReadAlike)
{
    std::string lf = "Zephlin data log\n";
    for (int i = 0; i < 50; ++i)
        lf += "GYRO," + std::to_string(1000 + 10 * i) + ",1," + std::to_string(i * 7 - 100) + ",2,3,4,5,6\nBATTV,"
              + std::to_string(i) + ",3.9" + std::to_string(i) + "\n";
    const TempFile a(lf);
    const TempFile b(withBreaks(lf, "\r\n"));
    const TempFile c(withBreaks(lf, "\r"));
    for (const char *tag : {"GYRO", "BATTV"}) {
        const auto ra = read_log_channel(a.path(), QString::fromLatin1(tag));
        const auto rb = read_log_channel(b.path(), QString::fromLatin1(tag));
        const auto rc = read_log_channel(c.path(), QString::fromLatin1(tag));
        ASSERT_EQ(ra.code, ZephlinParserEnum::PARSED);
        ASSERT_EQ(rb.code, ZephlinParserEnum::PARSED);
        ASSERT_EQ(rc.code, ZephlinParserEnum::PARSED);
        EXPECT_EQ(ra.record->sample_count(), 49u);
        for (std::size_t k = 0; k < ra.record->column_count(); ++k) {
            EXPECT_EQ(ra.record->column(k), rb.record->column(k));
            EXPECT_EQ(ra.record->column(k), rc.record->column(k));
        }
    }
}

// parse_value reads one value's text on its own. It accepts an optional sign, digits with at most
// one point (which may lead or trail), an optional exponent, "inf" and "nan", with blanks and tabs
// allowed around the value. Magnitudes beyond a double give infinity or zero, with the sign kept,
// rather than a failure. It refuses empty text, a lone or doubled sign, hexadecimal, underscores,
// inner blanks, trailing letters, and an exponent with no digits before it.
TEST(LogReader, OneValueSyntax)
{
    struct Case
    {
        std::string text;
        bool ok;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::string zeros(400, '0');
    const Case cases[] = {
        {"164", true, 164},
        {"-164", true, -164},
        {"+5", true, 5},
        {"3.7", true, 3.7},
        {"-0.0042", true, -0.0042},
        {"1.5e3", true, 1500},
        {"1E-3", true, 0.001},
        {"2e+3", true, 2000},
        {".5", true, 0.5},
        {"5.", true, 5},
        {" 7\t", true, 7},
        {"123456789012345", true, 123456789012345.0},
        {"12345678901234567890", true, 12345678901234567890.0},
        {"1e999", true, inf},
        {"-1e999", true, -inf},
        {"1e-999", true, 0.0},
        // Beyond a double: its size decides between infinity and zero, not the exponent's sign.
        {"0." + zeros + "1", true, 0.0},
        {"-0." + zeros + "1", true, -0.0},
        {"0." + zeros + "1e+20", true, 0.0},
        {"1" + zeros, true, inf},
        {"1" + zeros + "e-5", true, inf},
        {"-1" + zeros + "e-5", true, -inf},
        {"0.001" + zeros + "e-330", true, 0.0},
        {"inf", true, inf},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"abc", false, 0},
        {"1.2.3", false, 0},
        {"--1", false, 0},
        {"+-1", false, 0},
        {"0x10", false, 0},
        {"1_000", false, 0},
        {"1 2", false, 0},
        {"12a", false, 0},
        {"e5", false, 0},
    };
    for (const Case &c : cases) {
        // No case expects -99, so a success that leaves value untouched would show.
        double value = -99.0;
        EXPECT_EQ(RecordLineParser::parse_value(c.text, &value), c.ok) << '"' << c.text << '"';
        // Failed parses are not checked for what they wrote.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
    double value = 0;
    // EXPECT_EQ cannot tell -0.0 from 0.0, nor compare NaN with anything. The sign bit of "-0" and
    // the NaN from "nan" are therefore checked here on their own.
    ASSERT_TRUE(RecordLineParser::parse_value("-0", &value));
    EXPECT_TRUE(std::signbit(value));
    ASSERT_TRUE(RecordLineParser::parse_value("nan", &value));
    EXPECT_TRUE(std::isnan(value));
}

// Every number reads to the double that from_chars gives (correctly rounded), times the column's
// scale factor, whatever its length, sign, point or exponent: whole numbers of 1 to 18 digits,
// decimals of up to 17 digits with the point anywhere, exponents, leading zeros.
TEST(LogReader, NumbersReadBitForBitAsFromCharsGivesThem)
{
    // A fixed seed keeps the 20000 lines the same on every run, so a failure can be reproduced.
    std::mt19937_64 random(17);
    auto digitsText = [&](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += char('0' + random() % 10);
        return text;
    };
    // Builds random value text: a minus sign one time in three and 1 to 18 digits, then one of
    // four shapes. It is left whole (1 in 4), gets a point inserted anywhere including first or
    // last place (2 in 4), or gets an exponent from -20 to 19 with either letter case (1 in 4).
    // For example, digits "407" with the point at 0 give ".407".
    auto numberText = [&]() {
        std::string text = random() % 3 == 0 ? "-" : "";
        const int digits = 1 + int(random() % 18);
        std::string body = digitsText(digits);
        switch (random() % 4) {
        case 0: // whole
            break;
        case 1: // decimal, the point anywhere
        case 2:
            body.insert(std::size_t(random() % (body.size() + 1)), ".");
            break;
        default: // exponent
            body += (random() % 2 ? "e" : "E") + std::to_string(int(random() % 40) - 20);
            break;
        }
        return text + body;
    };
    // Computes the reference value. from_chars reads the text after any minus sign, and the sign
    // is then applied by negation, so "-000" gives -0.0. The pointer check makes sure from_chars
    // took the whole text.
    auto reference = [](const std::string &text) {
        const char *b = text.data();
        const bool negative = *b == '-';
        double magnitude = 0.0;
        const auto result = std::from_chars(b + (negative ? 1 : 0), text.data() + text.size(), magnitude);
        EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
        return negative ? -magnitude : magnitude;
    };

    const RecordLineParser parser(ChannelTag::GYRO);
    // One factor per GYRO column. Each line gets one random value per factor, so its value count
    // fits the channel.
    const std::span<const double> scale = channel_scale(ChannelTag::GYRO);
    for (int line = 0; line < 20000; ++line) {
        std::vector<std::string> texts;
        std::string values;
        for (std::size_t k = 0; k < scale.size(); ++k) {
            texts.push_back(numberText());
            values += (k > 0 ? "," : "") + texts.back();
        }
        // Sized for the widest channel and zeroed before each parse.
        double row[MAX_CHANNEL_COLUMNS] = {};
        QString failure;
        ASSERT_TRUE(parser.parse(values, 1, row, &failure)) << values << ": " << failure.toStdString();
        for (std::size_t k = 0; k < scale.size(); ++k) {
            const double expected = reference(texts[k]);
            double alone = 0.0;
            ASSERT_TRUE(RecordLineParser::parse_value(texts[k], &alone)) << texts[k];
            // Compared as bit patterns, so -0.0 and 0.0 count as different here.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(alone), std::bit_cast<std::uint64_t>(expected)) << texts[k];
            // The column value must equal the correctly rounded value times its factor: one
            // multiplication, with no other rounding in between.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(row[k]), std::bit_cast<std::uint64_t>(expected * scale[k]))
                << texts[k] << " in " << values;
        }
    }
}

// A file that cannot be opened does not become a result code. read_log_channel and
// read_log_channels throw LogOpenError, carrying the path and a text that starts with the path and
// then gives a reason after ": ". A directory given as the path throws in the same way.
TEST(LogReader, AFileThatCannotBeOpenedGoesToTheCaller)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    try {
        read_log_channel(missing, QStringLiteral("GYRO"));
        // Reached only when read_log_channel returned without throwing.
        FAIL() << "no error raised";
    } catch (const LogOpenError &error) {
        EXPECT_EQ(error.path(), missing);
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("Cannot open the log file ") + missing + QStringLiteral(": ")))
            << error.text().toStdString();
    }
    EXPECT_THROW(read_log_channel(dir.path(), QStringLiteral("GYRO")), LogOpenError);
    const std::array<ChannelTag, 1> tags{ChannelTag::GYRO};
    EXPECT_THROW(read_log_channels(missing, tags), LogOpenError);
}

// Each of the 40 rounds adds a GYRO and an ACCLG line, plus a BATTV line every fourth round and a
// GPS line every fifth; ACCHG and GPSEXT get none. Reading all eight tags in one pass must match
// eight single reads in code, message, title and every column.
TEST(LogReader, ReadingSeveralChannelsInOnePassGivesWhatSingleReadsGive)
{
    std::string content = "Zephlin data log\n";
    for (int i = 0; i < 40; ++i) {
        content += "GYRO," + std::to_string(i) + ",1,2,3,4,5,6,7\n";
        content += "ACCLG," + std::to_string(i) + ",1,2,3,4,5,6,7,8\n";
        if (i % 4 == 0)
            content += "BATTV," + std::to_string(i) + ",4.1\n";
        if (i % 5 == 0)
            content += GPS_LINE + "\n";
    }
    content += "BARO,1,2,3\nBARO,1,2,3,4\n"; // a bad line and the dropped one
    content += MAG_1 + "\n";                   // a single line: no data
    const TempFile file(content);

    // Results come back in the order of the tags asked for, so index 0 is GYRO, 4 is BARO, 6 is
    // GPSEXT and 7 is MAG.
    const std::array<ChannelTag, CHANNEL_COUNT> all{ChannelTag::GYRO, ChannelTag::ACCHG, ChannelTag::ACCLG,
                                                    ChannelTag::BATTV, ChannelTag::BARO, ChannelTag::GPS,
                                                    ChannelTag::GPSEXT, ChannelTag::MAG};
    const std::vector<ChannelReadResult> together = read_log_channels(file.path(), all);
    ASSERT_EQ(together.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const QString tag = QString::fromLatin1(channel_tag_text(all[i]).data());
        SCOPED_TRACE(tag.toStdString());
        const ChannelReadResult single = read_log_channel(file.path(), tag);
        EXPECT_EQ(together[i].code, single.code);
        EXPECT_EQ(together[i].message, single.message);
        EXPECT_EQ(together[i].title, single.title);
        ASSERT_EQ(bool(together[i].record), bool(single.record));
        if (single.record) {
            for (std::size_t k = 0; k < single.record->column_count(); ++k)
                EXPECT_EQ(together[i].record->column(k), single.record->column(k));
        }
    }
    // GYRO keeps its 40 lines minus the dropped one. BARO fails on its 3-value line, GPSEXT has no
    // lines, and MAG has only its dropped one.
    EXPECT_EQ(together[0].record->sample_count(), 39u);
    EXPECT_EQ(together[4].code, ZephlinParserEnum::FAIL_OTHER);
    EXPECT_EQ(together[6].code, ZephlinParserEnum::FAIL_NO_DATA);
    EXPECT_EQ(together[7].code, ZephlinParserEnum::FAIL_NO_DATA);

    const std::array<ChannelTag, 2> twice{ChannelTag::GPS, ChannelTag::GPS};
    // Asking for the same channel twice in one pass is refused with std::invalid_argument.
    EXPECT_THROW(read_log_channels(file.path(), twice), std::invalid_argument);
}

TEST(LogReader, LargeChannelsKeepEveryLineButTheLast)
{
    // Enough lines to make the columns grow several times by their estimate.
    std::string content = "Zephlin data log\n";
    // ACCLG gets one line per round and keeps 59999. BATTV appears in even rounds above 30000,
    // that is 30002 to 59998: 14999 lines with 14998 kept, which equals lines / 4 - 2.
    const int lines = 60000;
    for (int i = 0; i < lines; ++i) {
        content += "ACCLG," + std::to_string(i) + ",0,0," + std::to_string(i % 1000) + ",0,250,0,0,250\n";
        if (i % 3 == 0)
            content += "GYRO,1,2,3,4,5,6,7,8\n";
        if (i > lines / 2 && i % 2 == 0) // denser in the second half: the estimate is too low at first
            content += "BATTV," + std::to_string(i) + ",4\n";
    }
    const TempFile file(content);
    const auto lowG = read_log_channel(file.path(), QStringLiteral("ACCLG"));
    ASSERT_EQ(lowG.code, ZephlinParserEnum::PARSED);
    const auto &time = lowG.record->column("time");
    ASSERT_EQ(time.size(), std::size_t(lines - 1));
    for (int i = 0; i < lines - 1; ++i) {
        // Exact equality: time for round i must be the double i * 0.001, and x_g must be (i %
        // 1000) * 0.004.
        ASSERT_EQ(time[std::size_t(i)], i * 0.001);
        ASSERT_EQ(lowG.record->column("x_g")[std::size_t(i)], (i % 1000) * 0.004);
    }
    const auto battery = read_log_channel(file.path(), QStringLiteral("BATTV"));
    ASSERT_EQ(battery.code, ZephlinParserEnum::PARSED);
    EXPECT_EQ(battery.record->sample_count(), std::size_t(lines / 4 - 2));
}

TEST(LogReader, ALogThatGrowsWhileItIsReadGivesWhatTheSameFileGives)
{
    // A pipe, or a file still being written, holds more than its size said when the read began (a
    // pipe says 0): the rows beyond that size must still get their room a growing share at a time.
    std::string content = "Zephlin data log\n";
    const int lines = 30000;
    for (int i = 0; i < lines; ++i) {
        content += "GYRO," + std::to_string(1000 + i) + ",11,164,-164,0,82,-82," + std::to_string(i % 9) + "\n";
        if (i % 7 == 0)
            content += "BATTV," + std::to_string(1000 + i) + ",3." + std::to_string(i % 10) + "\n";
    }
    const TempFile file(content);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("live.txt"));
    // The FIFO lives in a temporary directory. mkfifo must succeed, or the test stops with the
    // reason taken from errno.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
    // A FIFO's recorded size is 0, which is the case the reader must cope with.
    EXPECT_EQ(local_path_status(fifo).size, 0);

    const std::array<ChannelTag, 2> tags{ChannelTag::GYRO, ChannelTag::BATTV};
    // The regular file is read first and serves as the reference.
    const std::vector<ChannelReadResult> fromFile = read_log_channels(file.path(), tags);
    std::vector<ChannelReadResult> fromFifo;
    {
        const FifoWriter writer(fifo, content);
        fromFifo = read_log_channels(fifo, tags);
    }
    ASSERT_EQ(fromFifo.size(), 2u);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        ASSERT_EQ(fromFifo[i].code, ZephlinParserEnum::PARSED) << qPrintable(fromFifo[i].message);
        ASSERT_EQ(fromFile[i].code, ZephlinParserEnum::PARSED);
        for (std::size_t k = 0; k < fromFile[i].record->column_count(); ++k)
            EXPECT_EQ(fromFifo[i].record->column(k), fromFile[i].record->column(k)) << i << ' ' << k;
    }
    // GYRO keeps 29999 of its 30000 lines.
    EXPECT_EQ(fromFifo[0].record->sample_count(), std::size_t(lines - 1));

    // How often the columns are moved to more room: a handful of times, not once per row. The size
    // taken before the read is that of the pipe (0) or of a file a tenth of the way written.
    for (const std::size_t recorded : {std::size_t(0), content.size() / 10}) {
        SCOPED_TRACE(recorded);
        // The second argument is the recorded size, which this loop varies between the two cases.
        ChannelAccumulator gyro(ChannelTag::GYRO, recorded);
        // One slot per channel, indexed by channel_index. Only GYRO's slot is set and the others
        // are left null.
        RecordLineSinks sinks{};
        sinks[channel_index(ChannelTag::GYRO)] = &gyro;
        // The recorded size 0 goes with the FIFO, and a tenth of the content goes with the regular
        // file.
        if (recorded == 0) {
            const FifoWriter writer(fifo, content);
            ChunkedLogWalker::walk_file(fifo, sinks);
        } else {
            ChunkedLogWalker::walk_file(file.path(), sinks);
        }
        // At most 12 moves to more room for 29999 rows.
        EXPECT_LE(gyro.growth_count(), 12u);
        // take_record hands over the finished columns, which must match the time column of the
        // regular-file read.
        const std::unique_ptr<ChannelRecord> record = gyro.take_record();
        EXPECT_EQ(record->column("time"), fromFile[0].record->column("time"));
    }
}

TEST(LogReader, SomeColumnsOnlyAreKeptButEveryValueIsChecked)
{
    std::string content = "Zephlin data log\n";
    for (int i = 0; i < 50; ++i)
        content += "ACCLG," + std::to_string(1000 + i) + ",1,2," + std::to_string(i) + ",5,6,7,8,9\n";
    const TempFile file(content);
    ChannelReadOptions options;
    // Bit k of the mask keeps column k.
    options.columns = (ColumnMask(1) << 0) | (ColumnMask(1) << 3); // time and x_g
    const ChannelReadResult some = read_log_channel(file.path(), QStringLiteral("ACCLG"), options);
    const ChannelReadResult all = read_log_channel(file.path(), QStringLiteral("ACCLG"));
    ASSERT_EQ(some.code, ZephlinParserEnum::PARSED);
    // 50 lines minus the dropped one.
    EXPECT_EQ(some.record->sample_count(), 49u);
    EXPECT_EQ(some.record->column("time"), all.record->column("time"));
    EXPECT_EQ(some.record->column("x_g"), all.record->column("x_g"));
    EXPECT_EQ(some.record->find_column("y_g"), nullptr);
    // Column 4 is y_g, whose bit is clear, so it is absent both by index and by name, and
    // named_columns lists only the two kept columns.
    EXPECT_FALSE(some.record->has_column(4));
    EXPECT_EQ(some.record->named_columns().size(), 2u);

    // A bad value in a column that is not kept still fails the read, with the same words.
    const TempFile bad(content.substr(0, content.size() / 2) + "ACCLG,1,2,3,4,x,6,7,8,9\n" + content.substr(content.size() / 2));
    const ChannelReadResult badSome = read_log_channel(bad.path(), QStringLiteral("ACCLG"), options);
    const ChannelReadResult badAll = read_log_channel(bad.path(), QStringLiteral("ACCLG"));
    EXPECT_EQ(badSome.code, ZephlinParserEnum::FAIL_OTHER);
    // The failure text must be word for word the same as in the full read.
    EXPECT_EQ(badSome.message, badAll.message);
}

TEST(LogReader, ProgressReportsTheBytesReadAndCanCancel)
{
    std::string content = "Zephlin data log\n";
    // About 10 MiB of BATTV lines, enough for the callback to be called more than once.
    while (content.size() < 10u << 20) // several chunks
        content += "BATTV,1500,3.7\n";
    const TempFile file(content);
    std::vector<std::uint64_t> reports;
    ChannelReadOptions options;
    // Receives the count of bytes read so far; returning true lets the read go on.
    options.progress = [&reports](std::uint64_t bytes) {
        reports.push_back(bytes);
        return true;
    };
    const ChannelReadResult read = read_log_channel(file.path(), QStringLiteral("BATTV"), options);
    EXPECT_EQ(read.code, ZephlinParserEnum::PARSED);
    ASSERT_GE(reports.size(), 2u);
    // The counts never decrease, and the last one equals the file's full size.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), content.size());

    // Returning false cancels the read. The result is marked cancelled and carries no record and
    // no message, unlike a failure.
    options.progress = [](std::uint64_t) { return false; };
    const ChannelReadResult cancelled = read_log_channel(file.path(), QStringLiteral("BATTV"), options);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.record, nullptr);
    EXPECT_TRUE(cancelled.message.isEmpty());
}

// The quick read of plain whole-number lines takes exactly the lines it can read as the full parse
// reads them (bit for bit, in the columns asked for) and leaves every other line to the full parse.
TEST(LogReader, QuickReadOfPlainLinesAgreesWithTheFullParse)
{
    std::mt19937_64 random(23);
    // A plain value: a minus sign one time in three, then 1 to maxDigits digits, with no point or
    // exponent.
    auto plainValue = [&](int maxDigits) {
        std::string text = random() % 3 == 0 ? "-" : "";
        const int digits = 1 + int(random() % std::uint64_t(maxDigits));
        for (int i = 0; i < digits; ++i)
            text += char('0' + random() % 10);
        return text;
    };
    // Each spoils a plain line in one way the quick read must leave to the full parse.
    const std::vector<std::pair<std::string, std::string>> spoilers = {
        {",", ",,"}, {",", ",+"}, {",", ",-,"}, {",", ",--"}, {",", ", "}, {",", ",."},
        {",", ",1e3,"}, {",", ",\xC3\xA9"}, {",", ",0x"}, {",", ",5-"}, {",", ",1234567890123456"},
        {",", ",12345678901234567890"},
    };
    // Four channels of different widths; column_count gives the number of values per line.
    for (const ChannelTag tag : {ChannelTag::ACCLG, ChannelTag::GYRO, ChannelTag::BATTV, ChannelTag::GPS}) {
        const RecordLineParser parser(tag);
        const std::size_t columns = parser.column_count();
        int quick = 0;
        // 4000 lines per channel. Odd lines use values of up to 15 digits, even lines up to 6.
        for (int line = 0; line < 4000; ++line) {
            std::string values;
            for (std::size_t k = 0; k < columns; ++k)
                values += (k > 0 ? "," : "") + plainValue(line % 2 ? 15 : 6);
            bool plain = true;
            // line % 5 picks the shape: 0 spoils the line, 1 changes its end, and 2 to 4 leave it
            // plain.
            switch (line % 5) {
            case 0: { // spoiled somewhere
                const auto &[what, with] = spoilers[std::size_t(random() % spoilers.size())];
                // The search starts at a random offset. If no comma follows that offset, the line
                // stays as built and counts as plain.
                const std::size_t at = values.find(what, std::size_t(random() % values.size()));
                if (at != std::string::npos) {
                    values.replace(at, what.size(), with);
                    plain = false;
                }
                break;
            }
            case 1: // a value too many, a value short (none for one column), a trailing comma, a CR
                switch (random() % 4) {
                case 0: values += ",5"; break;
                case 1: values.erase(std::min(values.size(), values.rfind(','))); break;
                case 2: values += ","; break;
                default: values += "\r"; break;
                }
                plain = false;
                break;
            default:
                break;
            }
            // 90 more bytes follow the line, so the quick read has text beyond the line's end; the
            // check at the end shows it declines when that text is missing.
            const std::string text = values + "\n" + std::string(90, '7');
            // needed is a bit mask of columns, all ones half the time and random bits otherwise.
            // Only set bits are compared, so columns left out may hold anything.
            const std::uint64_t needed = random() % 2 ? ~std::uint64_t(0) : random();
            double quickRow[MAX_CHANNEL_COLUMNS] = {};
            double fullRow[MAX_CHANNEL_COLUMNS] = {};
            // Returns where the line it took ends, or nullptr to leave the line to parse.
            const char *lineEnd = parser.parse_plain_line(text.data(), text.data() + text.size(), quickRow, needed);
            QString failure;
            const bool parsed = parser.parse(values, 1, fullRow, &failure);
            if (lineEnd) {
                ++quick;
                // The end returned must be the newline right after the values.
                ASSERT_EQ(lineEnd, text.data() + values.size()) << values;
                ASSERT_TRUE(parsed) << values;
                for (std::size_t k = 0; k < columns; ++k) {
                    if ((needed >> k) & 1) {
                        ASSERT_EQ(std::bit_cast<std::uint64_t>(quickRow[k]), std::bit_cast<std::uint64_t>(fullRow[k]))
                            << values << " value " << k;
                    }
                }
            } else if (plain && values.size() < 64) {
                ADD_FAILURE() << "a plain line left to the full parse: " << values;
            }
        }
        if (tag != ChannelTag::GPS) { // GPS lines are longer than the quick read takes
            // For each of the three shorter channels, more than 1000 of the 4000 lines, a quarter,
            // must go the quick way.
            EXPECT_GT(quick, 1000) << channel_tag_text(tag);
        }
    }
    // Too near the end of the text to read words past a value: the full parse decides.
    const RecordLineParser parser(ChannelTag::BATTV);
    const std::string shortText = "1500,37\n";
    double row[MAX_CHANNEL_COLUMNS] = {};
    // Called without a mask of needed columns.
    EXPECT_EQ(parser.parse_plain_line(shortText.data(), shortText.data() + shortText.size(), row), nullptr);
}
