/*
 * Tests LogLineWalker::walk, which splits text into lines and hands each record line to the sink
 * of its channel, stopping at the first byte that is not valid UTF-8. LineRecorder gives every
 * channel a RecordingSink that appends to one shared vector, so the order of seen lines is the
 * order of hand-over. The other tests check that the word-wise and dispatching versions of
 * log_line_scan::find_line_event return the same pointer as the byte loop, and check where
 * first_invalid_utf8 stops.
 */
#include "logs/LogLineWalker.h"
#include "logs/Utf8Validator.h"

#include "LineRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

TEST(LogLineWalker, HandsEachRecordLineToItsChannel)
{
    LineRecorder recorder;
    std::vector<SeenLine> &seen = recorder.seen;
    const RecordLineSinks &table = recorder.table;
    // Only exact uppercase tags followed by a comma are handed over. The first line is not handed
    // over even though it starts with GYRO. GPSX, a bare MAG, lowercase mag, a leading space and
    // the empty line are skipped, and a lone \r ends a line just like \n.
    const std::string text = "GYRO,first line\r\n"
                             "GPS,1,2\n"
                             "GPSEXT,3\r"
                             "GPSX,no\n"
                             "ACCHG,a\n"
                             "ACCLG,b\r\n"
                             "BATTV,\n"
                             "BARO,c,d\n"
                             "MAG,e\n"
                             "MAG\n"
                             "mag,f\n"
                             " MAG,g\n"
                             "\n"
                             "GYRO,last";
    const LogWalkResult result = LogLineWalker::walk(text, table);
    EXPECT_TRUE(result.decodable);
    // The count of 14 includes the unterminated last line, and each \r\n counts as one line
    // ending.
    EXPECT_EQ(result.line_count, 14u);
    const std::vector<std::tuple<ChannelTag, std::string, std::size_t>> expected{
        {ChannelTag::GPS, "1,2", 2},   {ChannelTag::GPSEXT, "3", 3}, {ChannelTag::ACCHG, "a", 5},
        {ChannelTag::ACCLG, "b", 6},   {ChannelTag::BATTV, "", 7},   {ChannelTag::BARO, "c,d", 8},
        {ChannelTag::MAG, "e", 9},     {ChannelTag::GYRO, "last", 14},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].tag, std::get<0>(expected[i])) << i;
        EXPECT_EQ(seen[i].values, std::get<1>(expected[i])) << i;
        EXPECT_EQ(seen[i].line, std::get<2>(expected[i])) << i;
        // The offset points at the start of the tag, not at the values after the comma.
        EXPECT_EQ(text.substr(seen[i].offset, channel_tag_text(seen[i].tag).size()), channel_tag_text(seen[i].tag));
    }
}

TEST(LogLineWalker, StopsAtTheFirstUndecodableByte)
{
    std::vector<SeenLine> seen;
    // Only the MAG entry of the table has a sink.
    RecordingSink sink(ChannelTag::MAG, &seen);
    RecordLineSinks table{};
    table[channel_index(ChannelTag::MAG)] = &sink;
    const std::string text = "h\xc3\xa9\nMAG,1\nMAG,2 \xe2\x82\xac\nMAG,\xc3\n";
    const LogWalkResult result = LogLineWalker::walk(text, table);
    EXPECT_FALSE(result.decodable);
    EXPECT_EQ(result.bad_offset, text.find("\xc3\n"));
    EXPECT_EQ(result.bad_line, 4u);
}

TEST(LogLineWalker, ScanningStepsAgreeWithTheByteLoop)
{
    // Random text over an alphabet rich in the bytes the scan looks for, every start position.
    std::mt19937 random(1234);
    // The length of 14 also takes in the literal's terminating zero byte: 13 written bytes plus
    // the zero.
    const std::string alphabet = std::string("abc,0123\n\r\x80\xc3\xff", 14);
    for (int round = 0; round < 50; ++round) {
        std::string text(std::size_t(random() % 200), ' ');
        // Each character comes from the alphabet with probability 1/density, otherwise it is a
        // lowercase letter, so density 1 gives text made entirely of alphabet bytes.
        const int density = int(random() % 40) + 1;
        for (char &c : text)
            c = int(random() % density) == 0 ? alphabet[random() % alphabet.size()] : char('a' + random() % 26);
        const char *end = text.data() + text.size();
        // The bound is inclusive, so the empty range where p equals end is checked too.
        for (std::size_t start = 0; start <= text.size(); ++start) {
            const char *p = text.data() + start;
            // The byte loop is the reference; the other two must return the very same pointer.
            const char *expected = log_line_scan::find_line_event_bytes(p, end);
            ASSERT_EQ(log_line_scan::find_line_event_words(p, end), expected) << round << ' ' << start;
            ASSERT_EQ(log_line_scan::find_line_event(p, end), expected) << round << ' ' << start;
        }
    }
}

TEST(Utf8Validator, StrictDecoding)
{
    struct Case
    {
        std::string bytes;
        std::size_t firstInvalid;
    };
    // npos means the bytes hold no invalid sequence.
    const std::size_t ok = std::string_view::npos;
    const Case cases[] = {
        {"plain ascii text, long enough for the word loop", ok},
        {"\xc3\xa9", ok},                 // e acute
        {"\xe2\x82\xac", ok},             // euro sign
        {"\xf0\x9f\x98\x80", ok},         // emoji
        {"\xef\xbb\xbf" "bom", ok},       // byte order mark is text
        {"\xed\x9f\xbf", ok},             // U+D7FF
        {"\xf4\x8f\xbf\xbf", ok},         // U+10FFFF
        {"ab\x80", 2},                    // lone continuation
        {"\xc0\xaf", 0},                  // overlong
        {"\xc1\xbf", 0},                  // overlong
        {"\xe0\x80\xaf", 0},              // overlong
        {"\xf0\x80\x80\xaf", 0},          // overlong
        {"\xed\xa0\x80", 0},              // surrogate
        {"\xf4\x90\x80\x80", 0},          // above U+10FFFF
        {"\xf5\x80\x80\x80", 0},
        {"abcdefgh\xff", 8},
        {"x\xe2\x82", 1},                 // cut off at the end
        {"x\xe2\x82y", 1},                // bad continuation
        {"\xc3\xa9\xc3", 2},
    };
    // The expected index is the first byte of the bad sequence, so a sequence cut off or broken
    // mid-way reports its lead byte: "x\xe2\x82" gives 1.
    for (const Case &c : cases)
        EXPECT_EQ(first_invalid_utf8(c.bytes), c.firstInvalid) << testing::PrintToString(c.bytes);
}
