#include "logs/ChunkedLogWalker.h"
#include "logs/LogFileBytes.h"
#include "logs/LogLineWalker.h"
#include "logs/RecordLineParser.h"
#include "support/TempFile.h"

#include "LineRecorder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Random log-like text: record lines of every channel, near misses, all three line breaks, UTF-8
// text, long lines of both kinds (some longer than any record line can be), empty lines; optionally
// one undecodable byte.
std::string randomLog(std::mt19937 &random, bool spoil)
{
    const std::vector<std::string> starts{"GYRO,", "ACCHG,", "ACCLG,", "BATTV,", "BARO,", "GPS,", "GPSEXT,",
                                          "MAG,", "GPSX,", "gyro,", " MAG,", "MAG", "", "caf\xc3\xa9 \xe2\x82\xac,",
                                          "B", "GP"};
    const std::vector<std::string> breaks{"\n", "\r\n", "\r"};
    std::string text;
    const int lines = int(random() % 60);
    for (int i = 0; i < lines; ++i) {
        text += starts[random() % starts.size()];
        const int values = int(random() % 12);
        for (int v = 0; v < values; ++v)
            text += std::to_string(int(random() % 100000) - 500) + (v + 1 < values ? "," : "");
        if (random() % 15 == 0)
            text += std::string(std::size_t(random() % 300), random() % 2 ? '7' : ' ');
        if (random() % 40 == 0)
            text += std::string(std::size_t(8000 + random() % 30000), random() % 2 ? '7' : ',');
        if (random() % 10 == 0)
            text += "\xf0\x9f\x98\x80";
        text += breaks[random() % breaks.size()];
    }
    if (random() % 3 == 0 && !text.empty())
        text.pop_back(); // no line break at the end
    if (spoil && !text.empty())
        text.insert(random() % text.size(), 1, "\xff\xc3\x80"[random() % 3]);
    return text;
}

} // namespace

TEST(ExportChunkedWalk, AnyChunkSizeHandsOverWhatTheWholeTextWalkDoes)
{
    QTemporaryDir dir;
    std::mt19937 random(77);
    for (int round = 0; round < 300; ++round) {
        const std::string text = randomLog(random, round % 4 == 3);
        const QString path = write_test_file(dir.filePath(QStringLiteral("log.txt")), text);
        LineRecorder whole;
        const LogWalkResult expected = LogLineWalker::walk(text, whole.table);
        for (const std::size_t chunk : {std::size_t(1), std::size_t(16), std::size_t(17), std::size_t(23),
                                        std::size_t(64), std::size_t(4096)}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", chunk " << chunk);
            LineRecorder pieces;
            const ChunkedLogWalker::Result result = ChunkedLogWalker::walk_file(path, pieces.table, chunk);
            EXPECT_EQ(result.walk.decodable, expected.decodable);
            if (!expected.decodable) {
                EXPECT_EQ(result.walk.bad_offset, expected.bad_offset);
                EXPECT_EQ(result.walk.bad_line, expected.bad_line);
                EXPECT_EQ(result.walk.bad_byte, expected.bad_byte);
                // The walk stops at the bad byte: the lines before it were handed over in both.
                ASSERT_EQ(pieces.seen, whole.seen);
                continue;
            }
            EXPECT_EQ(result.walk.line_count, expected.line_count);
            EXPECT_EQ(result.bytes_read, text.size());
            ASSERT_EQ(pieces.seen, whole.seen);
        }
    }
}

TEST(ExportChunkedWalk, CrLfSplitByAChunkEndIsOneLineBreak)
{
    QTemporaryDir dir;
    const std::string text = "head\r\nMAG,1\r\nMAG,2\r\nMAG,3\r\n";
    const QString path = write_test_file(dir.filePath(QStringLiteral("log.txt")), text);
    for (std::size_t chunk = 1; chunk <= text.size(); ++chunk) {
        LineRecorder pieces;
        const ChunkedLogWalker::Result result = ChunkedLogWalker::walk_file(path, pieces.table, chunk);
        ASSERT_EQ(pieces.seen.size(), 3u) << chunk;
        EXPECT_EQ(pieces.seen[2].line, 4u) << chunk; // "MAG,3" is on line 4, not line 7
        EXPECT_EQ(result.walk.line_count, 5u) << chunk;
    }
}

TEST(ExportChunkedWalk, LongLinesThatAreNotRecordsAreNotKept)
{
    QTemporaryDir dir;
    // A first line and a comment line far longer than the chunk, then records.
    const std::string text = std::string(100000, 'h') + "\n" + std::string(50000, 'x') + "\xc3\xa9" +
                             std::string(50000, 'y') + "\nBATTV,1,2\nBATTV," + std::string(3000, '1') + ",3\nBATTV,5,6\n";
    const QString path = write_test_file(dir.filePath(QStringLiteral("log.txt")), text);
    LineRecorder whole;
    LogLineWalker::walk(text, whole.table);
    LineRecorder pieces;
    const ChunkedLogWalker::Result result = ChunkedLogWalker::walk_file(path, pieces.table, 1024);
    EXPECT_TRUE(result.walk.decodable);
    EXPECT_EQ(pieces.seen, whole.seen); // the 3000-digit record line arrives whole
    ASSERT_EQ(pieces.seen.size(), 3u);
}

TEST(ExportChunkedWalk, ARecordLineLongerThanItsChannelCanBeIsCountedNotKept)
{
    QTemporaryDir dir;
    // BATTV takes two values, so at most 8193 characters: one line of 6000 values (in CR LF), one of two
    // values 9002 characters long, one of 8193 characters that is still taken whole, and one without a
    // line end (at the end of the text) of 5000 values.
    std::string many;
    for (int i = 0; i < 6000; ++i)
        many += i ? ",1" : "1";
    const std::string longest = std::string(8191, '2') + ",3";
    ASSERT_EQ(longest.size(), RecordLineParser::max_values_length(ChannelTag::BATTV));
    const std::string text = "head\nBATTV,1,2\nBATTV," + many + "\r\nMAG,1,2,3,4,5\nBATTV," + std::string(9000, '9') +
                             ",8\nBATTV," + longest + "\nBATTV," + many.substr(0, 9999);
    const QString path = write_test_file(dir.filePath(QStringLiteral("log.txt")), text);
    LineRecorder whole;
    LogLineWalker::walk(text, whole.table);
    const std::vector<SeenLine> expected{
        {ChannelTag::BATTV, "1,2", 2, 5},
        {ChannelTag::BATTV, "", 3, 15, 6000, 11999},
        {ChannelTag::MAG, "1,2,3,4,5", 4, 15 + 6 + 11999 + 2},
        {ChannelTag::BATTV, "", 5, 15 + 6 + 11999 + 2 + 14, 2, 9002},
        {ChannelTag::BATTV, longest, 6, 15 + 6 + 11999 + 2 + 14 + 6 + 9002 + 1},
        {ChannelTag::BATTV, "", 7, 15 + 6 + 11999 + 2 + 14 + 6 + 9002 + 1 + 6 + 8193 + 1, 5000, 9999},
    };
    EXPECT_EQ(whole.seen, expected);
    // Small chunks grow to take a record line whole; from 8200 bytes on the overlong lines are cut.
    for (const std::size_t chunk : {std::size_t(16), std::size_t(4096), std::size_t(8200), std::size_t(9000),
                                    std::size_t(1) << 20}) {
        SCOPED_TRACE(chunk);
        LineRecorder pieces;
        const ChunkedLogWalker::Result result = ChunkedLogWalker::walk_file(path, pieces.table, chunk);
        EXPECT_TRUE(result.walk.decodable);
        EXPECT_EQ(result.walk.line_count, 7u);
        EXPECT_EQ(pieces.seen, expected);
    }
}

TEST(ExportChunkedWalk, TheProgressCallbackCanStopTheWalk)
{
    QTemporaryDir dir;
    std::string text = "head\n";
    for (int i = 0; i < 1000; ++i)
        text += "MAG,1,2,3,4,5\n";
    const QString path = write_test_file(dir.filePath(QStringLiteral("log.txt")), text);
    LineRecorder pieces;
    std::vector<std::uint64_t> reported;
    const ChunkedLogWalker::Result result = ChunkedLogWalker::walk_file(path, pieces.table, 1000, [&](std::uint64_t bytes) {
        reported.push_back(bytes);
        return reported.size() < 3;
    });
    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0], 1000u);
    EXPECT_LT(reported[0], reported[1]);
    EXPECT_LT(reported[1], reported[2]);
    EXPECT_LT(pieces.seen.size(), 300u);
}

TEST(ExportChunkedWalk, AFileThatCannotBeOpenedThrowsTheReadersError)
{
    QTemporaryDir dir;
    LineRecorder pieces;
    EXPECT_THROW(ChunkedLogWalker::walk_file(dir.filePath(QStringLiteral("gone.txt")), pieces.table), LogOpenError);
    EXPECT_THROW(ChunkedLogWalker::walk_file(dir.path(), pieces.table), LogOpenError);
}
