/*
 * Checks the link's frame codec. It covers the two-byte checksum, command frames byte for byte,
 * and encoding a value into a four-byte field with rounding and range checks. It also covers
 * decoding payloads by class and id into a MessageRecord of ordered, named entries, and sensor
 * layouts that round-trip through encode_layout. Diagnostics printed while decoding are captured
 * and compared where a layout does not fit.
 */
#include "link/FrameCodec.h"

#include "common/Diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text)); // blanks between bytes are skipped
}

// Both sides of each comparison go through this, so they compare as upper-case, blank-separated
// text and a failure prints readable frames.
std::string hexOf(const QByteArray &bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

// Entry names in record order, so tests check the order of decoded fields as well as their
// presence.
std::vector<std::string> namesOf(const MessageRecord &record)
{
    std::vector<std::string> names;
    for (const auto &e : record.entries())
        names.push_back(e.first);
    return names;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

// The first byte is the plain sum and the second the sum of the running first sums, both mod 256.
// For 01 04 00 01 01 that is 1+4+0+1+1 = 7, and 1+5+5+6+7 = 24 = 0x18.
TEST(FrameCodec, ChecksumSumsModulo256)
{
    EXPECT_EQ(fletcherCRC(hex("01 04 00 01 01")), std::make_pair(std::uint8_t(0x07), std::uint8_t(0x18)));
    // An empty view leaves both sums at zero.
    EXPECT_EQ(fletcherCRC(QByteArrayView()), std::make_pair(std::uint8_t(0), std::uint8_t(0)));
    // 255 + 255 wraps to 254, not to 0 as a modulo-255 Fletcher sum would give.
    EXPECT_EQ(fletcherCRC(hex("FF FF")), std::make_pair(std::uint8_t(0xFE), std::uint8_t(0xFD)));
}

TEST(FrameCodec, CommandFramesMatchTheWorkedExamples)
{
    struct Case
    {
        const char *what;
        QByteArray frame;
        const char *expected;
    };
    // uint32 and uint32_t map to the same code and give identical frames; these bytes match the
    // frames the command queue tests expect.
    const Case cases[] = {
        {"stream on", frame_ENBL_STREAM(true), "7E 2A 01 03 00 01 01 06 14"},
        {"stream off", frame_ENBL_STREAM(false), "7E 2A 01 03 00 01 00 05 13"},
        {"save", frame_SAVE_CONFIG(), "7E 2A 01 04 00 01 01 07 18"},
        {"get uint32 #7", frame_GET_CONFIG(data_type_code("uint32"), 7), "7E 2A 01 02 00 04 00 04 00 07 12 3D"},
        {"get uint32_t #7", frame_GET_CONFIG(data_type_code("uint32_t"), 7), "7E 2A 01 02 00 04 00 04 00 07 12 3D"},
        {"set float32 #12 1.5", frame_SET_CONFIG(data_type_code("float32"), 12, 1.5),
         "7E 2A 01 01 00 08 00 06 00 0C 3F C0 00 00 1B 01"},
        {"set int16 #3 -2", frame_SET_CONFIG(data_type_code("int16"), 3, -2),
         "7E 2A 01 01 00 08 00 03 00 03 FF FE 00 00 0D 79"},
        {"set int8 #5 -5", frame_SET_CONFIG(data_type_code("int8"), 5, -5),
         "7E 2A 01 01 00 08 00 01 00 05 FB 00 00 00 0B 6B"},
        {"set float32 #20 NaN", frame_SET_CONFIG(data_type_code("float32"), 20, kNaN),
         "7E 2A 01 01 00 08 00 06 00 14 3D FC D3 5B 8B D6"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hexOf(c.frame), hexOf(hex(c.expected))) << c.what;
}

TEST(FrameCodec, ValueFieldRoundsHalfToEvenAndKeepsTheValueLeftAligned)
{
    struct Case
    {
        int code;
        double value;
        const char *field;
    };
    // Half-way values round to even: 2.5 → 2, 3.5 → 4, and -0.5 → -0, which fits uint8 as 0. Whole
    // types are big-endian and left-aligned in the four bytes, so uint16 0x1234 is 12 34 00 00.
    // Code 6 holds an IEEE binary32, so 0.1 becomes 3D CC CC CD and values beyond range become
    // infinities.
    const Case cases[] = {
        {0, 2.5, "02 00 00 00"},          {0, 3.5, "04 00 00 00"},          {0, 255, "FF 00 00 00"},
        {0, -0.5, "00 00 00 00"},         {1, -128, "80 00 00 00"},         {1, 127.4, "7F 00 00 00"},
        {2, 65535, "FF FF 00 00"},        {2, 0x1234, "12 34 00 00"},       {3, -32768.4, "80 00 00 00"},
        {3, -2, "FF FE 00 00"},           {4, 4294967295.0, "FF FF FF FF"}, {4, 0x01020304, "01 02 03 04"},
        {5, -1, "FF FF FF FF"},           {5, -2147483648.0, "80 00 00 00"}, {6, 0.1, "3D CC CC CD"},
        {6, kNaN, "3D FC D3 5B"},         {6, kInf, "7F 80 00 00"},         {6, -1e300, "FF 80 00 00"},
        {6, 3.4028235e38, "7F 7F FF FF"},  // above the largest float, nearer to it than to 2^128
        {6, 3.4028235677973366e38, "7F 80 00 00"}, // halfway to 2^128: the tie goes to the even infinity
    };
    for (const Case &c : cases)
        EXPECT_EQ(hexOf(encode_value_field(c.code, c.value)), hexOf(hex(c.field))) << c.code << " " << c.value;
}

TEST(FrameCodec, ValueThatDoesNotFitItsTypeIsRefusedWithAClearText)
{
    struct Case
    {
        int code;
        double value;
        const char *text;
    };
    // Range is checked after rounding: 255.5 rounds to 256 and is refused, and -0.6 rounds to -1
    // for uint32. 2147483647.5 rounds to the even 2147483648, one past the int32 maximum.
    const Case cases[] = {
        {0, 256, "The value 256 does not fit uint8 (0 to 255)"},
        {0, 255.5, "The value 255.5 does not fit uint8 (0 to 255)"}, // rounds to 256
        {0, -1, "The value -1 does not fit uint8 (0 to 255)"},
        {1, 128, "The value 128 does not fit int8 (-128 to 127)"},
        {2, 65536, "The value 65536 does not fit uint16 (0 to 65535)"},
        {3, -32769, "The value -32769 does not fit int16 (-32768 to 32767)"},
        {4, -0.6, "The value -0.6 does not fit uint32 (0 to 4294967295)"},
        {5, 2147483647.5, "The value 2147483647.5 does not fit int32 (-2147483648 to 2147483647)"},
        {0, kNaN, "The value nan cannot be written as uint8: only a finite number fits"},
        {5, -kInf, "The value -inf cannot be written as int32: only a finite number fits"},
        {7, 1, "Unknown data-type code 7: the value 1 cannot be written"},
    };
    for (const Case &c : cases) {
        try {
            encode_value_field(c.code, c.value);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const ValueEncodingError &e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
    }
    // The frame builders check their inputs as well: a value that does not fit, a config index
    // outside 0 to 65535, and a negative type code all throw.
    EXPECT_THROW(frame_SET_CONFIG(0, 1, 300), ValueEncodingError);
    EXPECT_THROW(frame_GET_CONFIG(0, -1), ValueEncodingError);
    EXPECT_THROW(frame_GET_CONFIG(0, 65536), ValueEncodingError);
    EXPECT_THROW(frame_GET_CONFIG(-1, 3), ValueEncodingError);
}

TEST(FrameCodec, StatusPayloadDecodesFieldsThenFlagsThenClassAndId)
{
    // A well-formed status payload prints nothing.
    DiagnosticCapture capture;
    const MessageRecord r = decode_payload(2, 2, hex("01 05 02 00 00 02 00 00 00 00 02 18 03 05 02"));
    EXPECT_TRUE(capture.lines().isEmpty());
    // The 15-byte form gives every status field, then one boolean per error and warning bit, then
    // _class and _id, in that order.
    ASSERT_EQ(r.size(), 27);
    EXPECT_EQ(r.integer("major_version"), 1);
    EXPECT_EQ(r.integer("minor_version"), 5);
    EXPECT_EQ(r.integer("revision"), 2);
    EXPECT_EQ(r.integer("version_year"), 24);
    EXPECT_EQ(r.integer("version_month"), 3);
    EXPECT_EQ(r.integer("version_day"), 5);
    EXPECT_EQ(r.integer("board_version"), 2);
    // Exactly one error bit and one warning bit are set in this payload.
    for (const auto name : ERROR_BITFIELD)
        EXPECT_EQ(r.flag(name), name == "ERROR_NO_GPS_EXT") << name;
    for (const auto name : WARNING_BITFIELD)
        EXPECT_EQ(r.flag(name), name == "WARNING_NOT_CALIBRATED") << name;
    // Flags are stored as bool, not as whole numbers.
    EXPECT_TRUE(std::holds_alternative<bool>(*r.find("ERROR_NO_GPS_EXT")));

    std::vector<std::string> expected;
    for (const Field &f : STATUS_15_FIELDS)
        expected.emplace_back(f.name);
    for (const auto name : ERROR_BITFIELD)
        expected.emplace_back(name);
    for (const auto name : WARNING_BITFIELD)
        expected.emplace_back(name);
    expected.insert(expected.end(), {"_class", "_id"});
    EXPECT_EQ(namesOf(r), expected);

    // The 11-byte form has four entries fewer and no version_year, while its flag bytes still
    // decode.
    const MessageRecord shortForm = decode_payload(2, 2, hex("01 05 02 00 00 00 01 00 00 00 1F"));
    EXPECT_EQ(shortForm.size(), 23);
    EXPECT_TRUE(shortForm.flag("ERROR_HIGH_G_ACCEL"));
    EXPECT_TRUE(shortForm.flag("WARNING_NO_EXT_GPS_LOCK"));
    EXPECT_FALSE(shortForm.contains("version_year"));
}

TEST(FrameCodec, AcknowledgementDecodesTheValueFieldByItsCode)
{
    struct Case
    {
        const char *payload;
        MessageRecord::Value data_buffer;
    };
    // The alternative follows the code: code 6 gives a double holding the f32 exactly, and the
    // others a qint64, signed for codes 1, 3 and 5.
    const Case cases[] = {
        {"00 06 00 0C 3D CC CC CD", 0.10000000149011612}, // the f32 0.1, exactly
        {"00 00 00 02 2A FF FF FF", qint64(42)},          // bytes behind the value are not looked at
        {"00 01 00 05 FB 00 00 00", qint64(-5)},
        {"00 02 00 05 12 34 56 78", qint64(0x1234)},
        {"00 03 00 03 FF FE 00 00", qint64(-2)},
        {"00 04 00 07 FF FF FF FF", qint64(4294967295)},
        {"00 05 00 07 FF FF FF FF", qint64(-1)},
    };
    for (const Case &c : cases) {
        const MessageRecord r = decode_payload(2, 1, hex(c.payload));
        EXPECT_EQ(namesOf(r), (std::vector<std::string>{"data_type", "config_index", "data_buffer", "_class", "_id"}));
        EXPECT_EQ(*r.find("data_buffer"), c.data_buffer) << c.payload;
        // Every index here fits one byte, so the decoded config_index equals byte 3 of the
        // payload.
        EXPECT_EQ(r.integer("config_index"), hex(c.payload).at(3));
    }
    // decode_value_field reads only as many bytes as the type needs: one byte for the int8 -128.
    EXPECT_EQ(decode_value_field(6, hex("3F C0 00 00")), Number(1.5));
    EXPECT_EQ(decode_value_field(1, hex("80")), Number(qint64(-128)));
}

TEST(FrameCodec, PayloadsThatDoNotFitTheirLayoutKeepOnlyClassAndId)
{
    struct Case
    {
        int msgClass;
        int msgId;
        int length;
        const char *line; // nullptr: nothing printed
    };
    // Wrong status lengths are reported as incomplete, and 2/3 and 2/4 print a testing line. Other
    // mismatched or unknown class and id pairs are dropped silently, and each case keeps only
    // _class and _id.
    const Case cases[] = {
        {2, 3, 120, "Testing: 2/3 has length: 120"},
        {2, 4, 76, "Testing: 2/4 has length: 76"},
        {2, 2, 13, "Incomplete/corrupt packet of class/ID: 2/2 with length: 13"},
        {2, 2, 0, "Incomplete/corrupt packet of class/ID: 2/2 with length: 0"},
        {2, 1, 9, nullptr},
        {2, 1, 7, nullptr},
        {2, 5, 8, nullptr},
        {2, 0, 8, nullptr},
        {1, 1, 8, nullptr},
        {1, 3, 138, nullptr},
        {7, 2, 15, nullptr},
    };
    for (const Case &c : cases) {
        DiagnosticCapture capture;
        // Each payload is c.length bytes of 0x01, so only class, id and length decide the outcome.
        const MessageRecord r = decode_payload(std::uint8_t(c.msgClass), std::uint8_t(c.msgId), QByteArray(c.length, '\1'));
        EXPECT_EQ(namesOf(r), (std::vector<std::string>{"_class", "_id"})) << c.msgClass << "/" << c.msgId;
        EXPECT_EQ(r.msgClass(), c.msgClass);
        EXPECT_EQ(r.msgId(), c.msgId);
        EXPECT_EQ(capture.lines(), c.line ? QStringList{QString::fromLatin1(c.line)} : QStringList{});
    }
    // An acknowledgement naming a code outside 0-6 is not decoded either, silently.
    DiagnosticCapture capture;
    EXPECT_EQ(decode_payload(2, 1, hex("00 07 00 01 00 00 00 01")).size(), 2);
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(FrameCodec, SensorLayoutsRoundTripThroughTheDeviceSideEncoder)
{
    struct Case
    {
        MessageId id;
        std::span<const Field> layout;
        int entries;
    };
    const Case cases[] = {
        {SENSOR_STREAM, SENSOR_STREAM_FIELDS, 43},
        {SENSOR_UNCALIBRATED, SENSOR_UNCALIBRATED_FIELDS, 22},
    };
    for (const Case &c : cases) {
        MessageRecord values;
        int i = 0;
        for (const Field &f : c.layout) {
            ++i;
            // F32 fields get -1.25 × i and the others 3 × i. Both are exact in their field types
            // for these small i, so the decoded values must equal them exactly.
            if (f.type == FieldType::F32)
                values.append(std::string(f.name), -1.25 * i);
            else
                values.append(std::string(f.name), qint64(i * 3));
        }
        const QByteArray payload = encode_layout(c.layout, values);
        // encode_layout writes the whole layout, whose length layout_length gives.
        ASSERT_EQ(payload.size(), layout_length(c.layout));
        const MessageRecord r = decode_payload(2, c.id, payload);
        ASSERT_EQ(r.size(), c.entries);
        // The decoded record lists the layout's fields first, in layout order, so positions line
        // up with the values appended above.
        for (int k = 0; k < int(c.layout.size()); ++k) {
            EXPECT_EQ(r.entries()[std::size_t(k)].first, c.layout[std::size_t(k)].name);
            EXPECT_EQ(r.entries()[std::size_t(k)].second, values.entries()[std::size_t(k)].second)
                << c.layout[std::size_t(k)].name;
        }
        EXPECT_EQ(r.integer("_class"), 2);
        EXPECT_EQ(r.integer("_id"), c.id);
    }
    // The offsets of the stream fields: latitude at 83, counter last at 137.
    MessageRecord one;
    // Only two fields are given, yet the offsets checked below stay those of the full layout.
    one.append("latitude", 1.0);
    one.append("counter", qint64(0xAB));
    const QByteArray stream = encode_layout(SENSOR_STREAM_FIELDS, one);
    EXPECT_EQ(hexOf(stream.mid(83, 4)), "3F 80 00 00");
    EXPECT_EQ(std::uint8_t(stream.at(137)), 0xAB);
}

TEST(FrameCodec, BuildFrameCoversClassIdLengthAndPayload)
{
    // 300 bytes of 0x7E give a length above 255 and payload bytes equal to the first header byte;
    // the frame is 300 + 8 bytes, so they are written unescaped.
    const QByteArray payload(300, '\x7E');
    const QByteArray frame = build_frame(2, 3, payload);
    ASSERT_EQ(frame.size(), 308);
    // The header carries class 2, id 3 and the length 300 as 01 2C, high byte first.
    EXPECT_EQ(hexOf(frame.first(6)), "7E 2A 02 03 01 2C");
    // The checksum covers the 304 bytes from class through payload and fills the last two bytes.
    const auto [a, b] = fletcherCRC(QByteArrayView(frame).sliced(2, 304));
    EXPECT_EQ(std::uint8_t(frame.at(306)), a);
    EXPECT_EQ(std::uint8_t(frame.at(307)), b);
}

// An f32 field can hold any binary32 value; read as a whole number (as the readouts read fields)
// it is truncated, saturates beyond qint64 and gives 0 for NaN instead of an undefined cast.
TEST(FrameCodec, RealFieldsReadAsWholeNumbersTruncateAndSaturate)
{
    struct Case
    {
        float value;
        qint64 whole;
    };
    // Truncation goes toward zero. Beyond qint64 the result sticks at the nearer limit, as
    // infinities do, and NaN gives 0.
    const Case cases[] = {
        {2.75f, 2},
        {-2.75f, -2},
        {1e30f, std::numeric_limits<qint64>::max()},
        {-3.4e38f, std::numeric_limits<qint64>::min()},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<qint64>::max()},
        {-std::numeric_limits<float>::infinity(), std::numeric_limits<qint64>::min()},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-9.223372e18f, -9223372036854775807 - 1}, // -2^63 itself fits
    };
    for (const Case &c : cases) {
        MessageRecord values;
        values.append("low_g_x", double(c.value));
        // Each value passes through an f32 field of the uncalibrated layout before it is read as a
        // whole number.
        const MessageRecord r = decode_payload(2, SENSOR_UNCALIBRATED, encode_layout(SENSOR_UNCALIBRATED_FIELDS, values));
        ASSERT_EQ(r.size(), 22);
        EXPECT_EQ(r.integer("low_g_x"), c.whole) << c.value;
        // integer_of applied to the same value as a plain double must agree with the decoded
        // record.
        EXPECT_EQ(MessageRecord::integer_of(MessageRecord::Value(double(c.value))), c.whole) << c.value;
    }
}
