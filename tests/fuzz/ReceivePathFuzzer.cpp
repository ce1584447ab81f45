// The receive path: a byte stream, arriving in pieces, cut into frames by FrameScanner, each
// decoded into a message record and read as the readouts read it.
//
// Input: one byte that chooses how the stream is cut into pieces (0: all at once), then the stream.
//
// Checks: the frames and the checksum failures are those that the scanner's rules give for the
// whole stream at once (a reference scan written from the rules), however it is cut; the bytes
// left buffered are those the rules keep; each record has the entries its message has (by class,
// id and length), `_class` and `_id` last, no name twice; encoding a record's fields again gives a
// record that decodes to the same values; every entry can be read as a number, a whole number and
// a flag; the readout texts can be made from every record. From the input's first bytes, a write
// value: the SET_CONFIG frame holds it as the device reads it back (rounded half to even, the
// nearest f32, NaN as 0.12345) or it is refused for not fitting its type.

#include "FuzzSupport.h"

#include "common/Number.h"
#include "link/FrameCodec.h"
#include "link/FrameScanner.h"
#include "link/MessageCatalogue.h"
#include "link/MessageRecord.h"
#include "link/ReadoutText.h"

#include <QtEndian>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace {

struct ScannedFrame
{
    int msgClass = 0;
    int msgId = 0;
    QByteArray payload;
    bool operator==(const ScannedFrame &other) const = default;
};

struct Scan
{
    std::vector<ScannedFrame> frames;
    int crcErrors = 0;
    qsizetype buffered = 0;
};

// The scanner's rules on the whole stream: find a sync pair; wait for a header; a length beyond
// MAX_PAYLOAD_LENGTH is a false sync (look again one byte on); wait for the whole frame; a failed
// checksum is counted and the search goes on one byte on; a good frame is taken whole. Without a sync
// pair only a trailing first sync byte is kept.
Scan reference_scan(const QByteArray &stream)
{
    Scan scan;
    const qsizetype size = stream.size();
    qsizetype at = 0;
    while (true) {
        qsizetype sync = -1;
        for (qsizetype i = at; i + 1 < size; ++i) {
            if (std::uint8_t(stream[i]) == SYNC_1 && std::uint8_t(stream[i + 1]) == SYNC_2) {
                sync = i;
                break;
            }
        }
        if (sync < 0) {
            scan.buffered = (size > at && std::uint8_t(stream[size - 1]) == SYNC_1) ? 1 : 0;
            return scan;
        }
        if (size - sync < FRAME_HEADER_LENGTH) {
            scan.buffered = size - sync;
            return scan;
        }
        const int length = (int(std::uint8_t(stream[sync + 4])) << 8) | int(std::uint8_t(stream[sync + 5]));
        if (length > MAX_PAYLOAD_LENGTH) {
            at = sync + 1;
            continue;
        }
        if (size - sync < length + FRAME_OVERHEAD) {
            scan.buffered = size - sync;
            return scan;
        }
        std::uint8_t a = 0;
        std::uint8_t b = 0;
        for (qsizetype i = sync + 2; i < sync + 6 + length; ++i) {
            a = std::uint8_t(a + std::uint8_t(stream[i]));
            b = std::uint8_t(b + a);
        }
        if (std::uint8_t(stream[sync + 6 + length]) != a || std::uint8_t(stream[sync + 7 + length]) != b) {
            ++scan.crcErrors;
            at = sync + 1;
            continue;
        }
        scan.frames.push_back({int(std::uint8_t(stream[sync + 2])), int(std::uint8_t(stream[sync + 3])),
                               stream.mid(sync + FRAME_HEADER_LENGTH, length)});
        at = sync + length + FRAME_OVERHEAD;
    }
}

// The entries a record of this frame has.
int expected_entries(const ScannedFrame &frame)
{
    if (frame.msgClass != CLASS_MESSAGE)
        return 2;
    const qsizetype length = frame.payload.size();
    switch (frame.msgId) {
    case ACK_CONFIG:
        return length == ACK_CONFIG_LENGTH && qFromBigEndian<std::uint16_t>(frame.payload.constData()) <= 6 ? 5 : 2;
    case STATUS:
        return length == STATUS_11_LENGTH ? 23 : length == STATUS_15_LENGTH ? 27 : 2;
    case SENSOR_STREAM:
        return length == SENSOR_STREAM_LENGTH ? 43 : 2;
    case SENSOR_UNCALIBRATED:
        return length == SENSOR_UNCALIBRATED_LENGTH ? 22 : 2;
    default:
        return 2;
    }
}

bool same_value(const MessageRecord::Value &a, const MessageRecord::Value &b)
{
    if (a.index() != b.index())
        return false;
    if (const auto *d = std::get_if<double>(&a))
        return same_double(*d, std::get<double>(b));
    return a == b;
}

void check_record(const ScannedFrame &frame, const MessageRecord &record)
{
    const std::string where = "frame " + std::to_string(frame.msgClass) + "/" + std::to_string(frame.msgId) + ", payload " +
                              describe(std::string_view(frame.payload.constData(), std::size_t(frame.payload.size())));
    FUZZ_CHECK(record.size() == expected_entries(frame)) << where << ": " << record.size() << " entries";
    const auto &entries = record.entries();
    FUZZ_CHECK(entries[entries.size() - 2].first == "_class" && entries.back().first == "_id") << where;
    FUZZ_CHECK(record.msgClass() == frame.msgClass && record.msgId() == frame.msgId) << where;
    std::set<std::string> names;
    for (const auto &[name, value] : entries) {
        FUZZ_CHECK(names.insert(name).second) << where << ": " << name << " twice";
        // Every consumer reads entries in these forms.
        (void)record.number(name);
        (void)record.integer(name);
        (void)record.flag(name);
        (void)record.numeric(name);
        (void)MessageRecord::number_of(value);
        (void)MessageRecord::integer_of(value);
    }

    if (frame.msgClass != CLASS_MESSAGE)
        return;
    std::span<const Field> layout;
    if (frame.msgId == SENSOR_STREAM && record.size() == 43)
        layout = SENSOR_STREAM_FIELDS;
    else if (frame.msgId == SENSOR_UNCALIBRATED && record.size() == 22)
        layout = SENSOR_UNCALIBRATED_FIELDS;
    else if (frame.msgId == STATUS && record.size() == 23)
        layout = STATUS_11_FIELDS;
    else if (frame.msgId == STATUS && record.size() == 27)
        layout = STATUS_15_FIELDS;
    if (!layout.empty()) {
        // The device side encodes the same fields from the record: the same values come back.
        const QByteArray again = encode_layout(layout, record);
        FUZZ_CHECK(again.size() == frame.payload.size()) << where;
        const MessageRecord decoded = decode_payload(std::uint8_t(frame.msgClass), std::uint8_t(frame.msgId), again);
        FUZZ_CHECK(decoded.size() == record.size()) << where;
        for (int i = 0; i < record.size(); ++i) {
            FUZZ_CHECK(decoded.entries()[std::size_t(i)].first == entries[std::size_t(i)].first
                       && same_value(decoded.entries()[std::size_t(i)].second, entries[std::size_t(i)].second))
                << where << ": " << entries[std::size_t(i)].first << " does not survive encoding";
        }
    }
    if (frame.msgId == STATUS && !layout.empty()) {
        const auto errors = std::uint64_t(record.integer("error_bitfield"));
        const auto warnings = std::uint64_t(record.integer("warning_bitfield"));
        for (std::size_t bit = 0; bit < ERROR_BITFIELD.size(); ++bit)
            FUZZ_CHECK(record.flag(ERROR_BITFIELD[bit]) == (((errors >> bit) & 1) != 0)) << where << ": error bit " << bit;
        for (std::size_t bit = 0; bit < WARNING_BITFIELD.size(); ++bit)
            FUZZ_CHECK(record.flag(WARNING_BITFIELD[bit]) == (((warnings >> bit) & 1) != 0)) << where << ": warning bit " << bit;
    }
    if (frame.msgId == ACK_CONFIG && record.size() == 5) {
        const int code = int(record.integer("data_type"));
        FUZZ_CHECK(record.integer("config_index") == qFromBigEndian<std::uint16_t>(frame.payload.constData() + 2)) << where;
        const Number value = decode_value_field(code, QByteArrayView(frame.payload).last(VALUE_FIELD_LENGTH));
        const MessageRecord::Value *buffer = record.find("data_buffer");
        FUZZ_CHECK(buffer && same_value(*buffer, std::visit([](auto v) { return MessageRecord::Value(v); }, value)))
            << where;
    }
}

// What the window makes of a record (the status label, the readouts).
void read_as_readouts(const MessageRecord &record)
{
    (void)ReadoutText::status_text(record);
    (void)ReadoutText::health_list(record);
    if (ReadoutText::has_stream_fields(record)) {
        const ReadoutText::Magnitudes m = ReadoutText::magnitudes(record);
        (void)ReadoutText::accel_text(record, m);
        (void)ReadoutText::mag_text(record, m);
        (void)ReadoutText::gyro_text(record, m);
        (void)ReadoutText::baro_text(record);
        (void)ReadoutText::gps_text(record);
    }
    if (ReadoutText::has_raw_fields(record))
        (void)ReadoutText::raw_text(record, 3);
}

// The other direction, from the application: a write value in the value field of its data type, and
// the configuration commands as the device reads them.
void check_write(int code, double value)
{
    static constexpr double LOW[] = {0, -128, 0, -32768, 0, -2147483648.0};
    static constexpr double HIGH[] = {255, 127, 65535, 32767, 4294967295.0, 2147483647.0};
    const std::string where = "code " + std::to_string(code) + ", value " + describe(value);
    try {
        const QByteArray frame = frame_SET_CONFIG(code, 12, value);
        FUZZ_CHECK(code >= 0 && code <= 6) << where << ": written with an unknown code";
        const std::optional<ConfigCommandFields> fields = decode_config_command(SET_CONFIG, QByteArrayView(frame).sliced(6, 8));
        FUZZ_CHECK(fields && fields->code == code && fields->config_index == 12 && fields->value) << where;
        const double read = to_double(*fields->value);
        if (code == 6) {
            // Beyond the largest f32 the codec decides between it and infinity; within, a plain conversion.
            if (std::isnan(value) || std::fabs(value) <= double(std::numeric_limits<float>::max())) {
                const float nearest = std::isnan(value) ? NAN_SET_SUBSTITUTE : float(value);
                FUZZ_CHECK(same_double(read, double(nearest))) << where << ": reads back as " << describe(read);
            }
        } else {
            FUZZ_CHECK(std::isfinite(value) && read == round_half_even(value)) << where << ": reads back as " << describe(read);
        }
    } catch (const ValueEncodingError &) {
        FUZZ_CHECK(code < 0 || code > 6
                   || (code < 6 && (!std::isfinite(value) || round_half_even(value) < LOW[code] || round_half_even(value) > HIGH[code])))
            << where << ": refused";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    silence_diagnostics();
    FuzzInput input(data, size);
    const unsigned cut = input.byte();
    const std::string_view bytes = input.rest();
    const QByteArray stream(bytes.data(), qsizetype(bytes.size()));

    // Pieces of 1 to `cut` bytes, their lengths from a small generator seeded by `cut`.
    FrameScanner scanner;
    std::vector<ScannedFrame> frames;
    std::uint32_t state = cut * 2654435761u + 1;
    qsizetype at = 0;
    while (at < stream.size()) {
        qsizetype piece = stream.size() - at;
        if (cut != 0) {
            state = state * 1664525u + 1013904223u;
            piece = std::min<qsizetype>(piece, 1 + qsizetype((state >> 16) % cut));
        }
        scanner.append(QByteArrayView(stream.constData() + at, piece));
        at += piece;
        while (const std::optional<FrameScanner::Frame> frame = scanner.next())
            frames.push_back({frame->msgClass, frame->msgId, frame->payload});
        FUZZ_CHECK(!scanner.next()) << "a frame after the scanner said it needs more bytes";
    }

    const Scan expected = reference_scan(stream);
    FUZZ_CHECK(frames == expected.frames) << frames.size() << " frames where the rules give " << expected.frames.size();
    FUZZ_CHECK(scanner.crcErrors() == expected.crcErrors)
        << scanner.crcErrors() << " checksum failures where the rules give " << expected.crcErrors;
    FUZZ_CHECK(scanner.buffered() == expected.buffered)
        << scanner.buffered() << " bytes kept where the rules keep " << expected.buffered;

    for (const ScannedFrame &frame : frames) {
        const MessageRecord record = decode_payload(std::uint8_t(frame.msgClass), std::uint8_t(frame.msgId), frame.payload);
        check_record(frame, record);
        read_as_readouts(record);
    }
    // A write of a value made from the stream's first bytes, and the stream read as commands.
    {
        FuzzInput value(data, size);
        const int code = int(value.byte() % 8);
        check_write(code, value.bits());
        (void)decode_config_command(GET_CONFIG, stream.left(4));
        (void)decode_config_command(SET_CONFIG, stream.left(8));
    }
    // Payloads that do not come in frames decode too (a single frame's worth, any class and id).
    if (!stream.isEmpty()) {
        const MessageRecord record = decode_payload(std::uint8_t(CLASS_MESSAGE), std::uint8_t(cut % 6), stream.left(200));
        check_record({CLASS_MESSAGE, int(cut % 6), stream.left(200)}, record);
        read_as_readouts(record);
    }
    return 0;
}
