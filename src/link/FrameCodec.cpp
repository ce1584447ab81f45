/*
 * Encodes and decodes the device protocol's frames by walking the tables of MessageCatalogue.
 * build_frame wraps a payload in the sync pair, class, id and big-endian length, then appends a
 * Fletcher checksum over everything after the sync pair. The command frames are built on that:
 * GET_CONFIG carries a 4-byte header of data-type code and config index, and SET_CONFIG adds a
 * 4-byte value field that encode_value_field range-checks, rounds and pads. In the other
 * direction, decode_payload turns a checksum-verified payload into a MessageRecord by reading a
 * fixed field layout, and encode_layout writes such a layout back for the device side.
 */
#include "FrameCodec.h"

#include "common/Diagnostics.h"

#include <QString>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Range of the whole-number layouts of the value field (codes 0 to 5).
struct WholeRange
{
    double minimum;
    double maximum;
};

// Only the whole layouts have a range: the one caller asks for it on the whole-number branch
// alone, so the {0, 0} of F32 is never used as a limit.
constexpr WholeRange whole_range(FieldType type)
{
    switch (type) {
    case FieldType::U8:
        return {0, 255};
    case FieldType::I8:
        return {-128, 127};
    case FieldType::U16:
        return {0, 65535};
    case FieldType::I16:
        return {-32768, 32767};
    case FieldType::U32:
        return {0, 4294967295.0};
    case FieldType::I32:
        return {-2147483648.0, 2147483647.0};
    case FieldType::F32:
        break;
    }
    return {0, 0};
}

// The type name that names a code in messages (the first name of data_type_map with that code).
QString type_name_of_code(int code)
{
    // The first name with the code wins, so code 4 is reported as "uint32", never "uint32_t"; a
    // code in no entry is reported by its number.
    for (const auto &t : data_type_map)
        if (t.code == code)
            return QString::fromLatin1(t.name.data(), qsizetype(t.name.size()));
    return QStringLiteral("code %1").arg(code);
}

// The nearest binary32 value, ties to even, without relying on an out-of-range conversion.
float nearest_f32(double value)
{
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    const double maxFloat = double(std::numeric_limits<float>::max());
    // Halfway between the largest float and 2^128: from there on (a tie goes to the even
    // neighbour, which is infinity) the nearest binary32 value is infinity.
    const double overflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    const double magnitude = std::fabs(value);
    if (magnitude >= overflow)
        return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    // Between the largest float and the halfway point the nearest binary32 value is the largest
    // float itself; a plain cast of such a value would be out of range, so it is not used here.
    if (magnitude > maxFloat)
        return value < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

void put_whole(QByteArray &out, FieldType type, qint64 value)
{
    // The value is cut to the field's width by an unsigned cast, which is two's complement, and
    // written big-endian: -1 as I16 gives FF FF, and 300 as U16 gives 01 2C.
    switch (field_width(type)) {
    case 1:
        out.append(char(std::uint8_t(value)));
        break;
    case 2: {
        char b[2];
        qToBigEndian(std::uint16_t(value), b);
        out.append(b, 2);
        break;
    }
    default: {
        char b[4];
        qToBigEndian(std::uint32_t(value), b);
        out.append(b, 4);
        break;
    }
    }
}

void put_f32(QByteArray &out, float value)
{
    char b[4];
    qToBigEndian(std::bit_cast<std::uint32_t>(value), b);
    out.append(b, 4);
}

// Reads one field of `type` at the start of `bytes` (which holds at least its width).
MessageRecord::Value read_field(FieldType type, const char *bytes)
{
    switch (type) {
    case FieldType::U8:
        // The signed cases sign-extend and the unsigned ones do not: the byte FF reads as 255 for
        // U8 and as -1 for I8.
        return qint64(std::uint8_t(bytes[0]));
    case FieldType::I8:
        return qint64(std::int8_t(bytes[0]));
    case FieldType::U16:
        return qint64(qFromBigEndian<std::uint16_t>(bytes));
    case FieldType::I16:
        return qint64(qFromBigEndian<std::int16_t>(bytes));
    case FieldType::U32:
        return qint64(qFromBigEndian<std::uint32_t>(bytes));
    case FieldType::I32:
        return qint64(qFromBigEndian<std::int32_t>(bytes));
    case FieldType::F32:
        return double(std::bit_cast<float>(qFromBigEndian<std::uint32_t>(bytes)));
    }
    return qint64(0);
}

// Appends the fields of `layout`, read in order from `payload` (which is exactly the layout long).
void decode_layout(std::span<const Field> layout, QByteArrayView payload, MessageRecord &record)
{
    // There is no bounds check here: each caller has already matched the payload length to
    // layout_length of the same layout.
    const char *p = payload.data();
    for (const Field &f : layout) {
        record.append(std::string(f.name), read_field(f.type, p));
        p += field_width(f.type);
    }
}

template <std::size_t N>
void decode_flags(const std::array<std::string_view, N> &names, qint64 bitfield, MessageRecord &record)
{
    // Bit i sets the flag names[i], so an error_bitfield of 0x5 sets ERROR_HIGH_G_ACCEL and
    // ERROR_GYRO. Bits at or above N are ignored, and every name gets an entry, true or false.
    for (std::size_t bit = 0; bit < N; ++bit)
        record.append(std::string(names[bit]), bool((std::uint64_t(bitfield) >> bit) & 1u));
}

} // namespace

std::pair<std::uint8_t, std::uint8_t> fletcherCRC(QByteArrayView bytes)
{
    // Both sums wrap at 256. For the bytes 01 02: after the first byte a=1 and b=1, after the
    // second a=3 and b=4.
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    for (const char c : bytes) {
        a = std::uint8_t(a + std::uint8_t(c));
        b = std::uint8_t(b + a);
    }
    return {a, b};
}

QByteArray build_frame(std::uint8_t msgClass, std::uint8_t msgId, QByteArrayView payload)
{
    Q_ASSERT(payload.size() <= 0xFFFF);
    QByteArray frame;
    frame.reserve(payload.size() + FRAME_OVERHEAD);
    frame.append(char(SYNC_1));
    frame.append(char(SYNC_2));
    frame.append(char(msgClass));
    frame.append(char(msgId));
    put_whole(frame, FieldType::U16, qint64(payload.size()));
    frame.append(payload);
    // The checksum skips the two sync bytes and covers class, id, length and payload. FrameScanner
    // recomputes exactly this span, frame+2 for 4+length bytes, before it accepts a frame.
    const auto [ckA, ckB] = fletcherCRC(QByteArrayView(frame).sliced(2));
    frame.append(char(ckA));
    frame.append(char(ckB));
    return frame;
}

QByteArray encode_value_field(int code, double value)
{
    // The code is checked before data_format_map is indexed, so a bad code throws
    // ValueEncodingError rather than reading outside the table.
    if (code < 0 || code >= int(data_format_map.size()))
        throw ValueEncodingError(QStringLiteral("Unknown data-type code %1: the value %2 cannot be written")
                                     .arg(code)
                                     .arg(whole_or_shortest_text(value))
                                     .toStdString());
    const FieldType type = data_format_map[std::size_t(code)];
    QByteArray field;
    field.reserve(VALUE_FIELD_LENGTH);
    if (type == FieldType::F32) {
        put_f32(field, std::isnan(value) ? NAN_SET_SUBSTITUTE : nearest_f32(value));
    } else {
        const WholeRange range = whole_range(type);
        const QString typeName = type_name_of_code(code);
        if (!std::isfinite(value))
            throw ValueEncodingError(QStringLiteral("The value %1 cannot be written as %2: only a finite number fits")
                                         .arg(whole_or_shortest_text(value), typeName)
                                         .toStdString());
        // Rounding comes before the range check. For U8, 255.4 becomes 255 and fits, while 255.5
        // rounds half to even to 256 and throws.
        const double rounded = round_half_even(value);
        if (rounded < range.minimum || rounded > range.maximum)
            throw ValueEncodingError(QStringLiteral("The value %1 does not fit %2 (%3 to %4)")
                                         .arg(whole_or_shortest_text(value), typeName)
                                         .arg(qint64(range.minimum))
                                         .arg(qint64(range.maximum))
                                         .toStdString());
        put_whole(field, type, qint64(rounded));
    }
    // The field is always VALUE_FIELD_LENGTH bytes, with the value at its start and zeros behind
    // it: U8 7 becomes 07 00 00 00, and U16 300 becomes 01 2C 00 00.
    field.append(QByteArray(VALUE_FIELD_LENGTH - field.size(), '\0'));
    return field;
}

QByteArray frame_ENBL_STREAM(bool on)
{
    // The payload is a single byte, 1 to turn the stream on and 0 to turn it off.
    const char payload = on ? 1 : 0;
    return build_frame(CLASS_COMMAND, ENBL_STREAM, QByteArrayView(&payload, 1));
}

QByteArray frame_SAVE_CONFIG()
{
    const char payload = 1;
    return build_frame(CLASS_COMMAND, SAVE_CONFIG, QByteArrayView(&payload, 1));
}

namespace {
// Both checks run before any byte is written, so no frame is built around a header that cannot be
// encoded. Code 6 with index 300 gives the payload 00 06 01 2C.
QByteArray config_header(int typeCode, int configIndex)
{
    if (typeCode < 0 || typeCode >= int(data_format_map.size()))
        throw ValueEncodingError(QStringLiteral("Unknown data-type code %1").arg(typeCode).toStdString());
    if (configIndex < 0 || configIndex > 0xFFFF)
        throw ValueEncodingError(QStringLiteral("The config index %1 does not fit a configuration frame (0 to 65535)")
                                     .arg(configIndex)
                                     .toStdString());
    QByteArray payload;
    put_whole(payload, FieldType::U16, typeCode);
    put_whole(payload, FieldType::U16, configIndex);
    return payload;
}
} // namespace

QByteArray frame_GET_CONFIG(int typeCode, int configIndex)
{
    return build_frame(CLASS_COMMAND, GET_CONFIG, config_header(typeCode, configIndex));
}

QByteArray frame_SET_CONFIG(int typeCode, int configIndex, double value)
{
    // The 4-byte header followed by the 4-byte value field makes the 8-byte payload that
    // decode_config_command expects for SET_CONFIG.
    QByteArray payload = config_header(typeCode, configIndex);
    payload.append(encode_value_field(typeCode, value));
    return build_frame(CLASS_COMMAND, SET_CONFIG, payload);
}

Number decode_value_field(int code, QByteArrayView field)
{
    if (code < 0 || code >= int(data_format_map.size()))
        throw std::invalid_argument("decode_value_field: unknown data-type code");
    const FieldType type = data_format_map[std::size_t(code)];
    // Only the type's own width is required and read, so a 4-byte field of U16 type uses its first
    // two bytes alone.
    if (field.size() < field_width(type))
        throw std::invalid_argument("decode_value_field: value field too short");
    const MessageRecord::Value v = read_field(type, field.data());
    // F32 comes back as a double, and every whole layout as a qint64 within the Number.
    if (const auto *d = std::get_if<double>(&v))
        return *d;
    return std::get<qint64>(v);
}

MessageRecord decode_payload(std::uint8_t msgClass, std::uint8_t msgId, QByteArrayView payload)
{
    MessageRecord record;
    const auto length = payload.size();
    if (msgClass == CLASS_MESSAGE) {
        switch (msgId) {
        case ACK_CONFIG: {
            // An ACK_CONFIG payload of the wrong length, or one with an unknown code, adds no
            // fields and prints no diagnostic. The code is read first because decode_value_field
            // would otherwise throw on it.
            if (length != ACK_CONFIG_LENGTH)
                break;
            const qint64 code = qFromBigEndian<std::uint16_t>(payload.data());
            if (code >= qint64(data_format_map.size()))
                break;
            // The first four bytes give data_type and config_index; the last four are decoded by
            // that code and stored as data_buffer.
            decode_layout(ACK_CONFIG_FIELDS, payload.first(layout_length(ACK_CONFIG_FIELDS)), record);
            const Number value = decode_value_field(int(code), payload.last(VALUE_FIELD_LENGTH));
            // std::visit copies whichever alternative the Number holds into the record's Value
            // type.
            record.append("data_buffer", std::visit([](auto v) { return MessageRecord::Value(v); }, value));
            break;
        }
        case STATUS: {
            std::span<const Field> layout;
            // The 11-byte form is the first five fields of the 15-byte layout, ending at
            // warning_bitfield.
            if (length == STATUS_11_LENGTH)
                layout = STATUS_11_FIELDS;
            else if (length == STATUS_15_LENGTH)
                layout = STATUS_15_FIELDS;
            else {
                diag(QStringLiteral("Incomplete/corrupt packet of class/ID: %1/%2 with length: %3")
                         .arg(msgClass)
                         .arg(msgId)
                         .arg(length));
                break;
            }
            decode_layout(layout, payload, record);
            // The flag entries are appended after the raw fields, because they are derived from
            // the two bitfields just decoded.
            decode_flags(ERROR_BITFIELD, record.integer("error_bitfield"), record);
            decode_flags(WARNING_BITFIELD, record.integer("warning_bitfield"), record);
            break;
        }
        case SENSOR_STREAM:
        case SENSOR_UNCALIBRATED: {
            const bool stream = msgId == SENSOR_STREAM;
            const std::span<const Field> layout = stream ? std::span<const Field>(SENSOR_STREAM_FIELDS)
                                                         : std::span<const Field>(SENSOR_UNCALIBRATED_FIELDS);
            // Both stream layouts are fixed-length: 138 and 77 bytes. Any other length is reported
            // and leaves the record without fields.
            if (length != layout_length(layout)) {
                diag(QStringLiteral("Testing: %1/%2 has length: %3").arg(msgClass).arg(msgId).arg(length));
                break;
            }
            decode_layout(layout, payload, record);
            break;
        }
        default:
            break;
        }
    }
    // Added in every case, including unknown ids and rejected lengths, so a record always names
    // its message.
    record.append("_class", qint64(msgClass));
    record.append("_id", qint64(msgId));
    return record;
}

QByteArray encode_layout(std::span<const Field> layout, const MessageRecord &values)
{
    QByteArray out;
    out.reserve(layout_length(layout));
    for (const Field &f : layout) {
        const MessageRecord::Value *v = values.find(f.name);
        if (f.type == FieldType::F32) {
            // An F32 field missing from `values` is written as 0.0f; a present one goes through
            // nearest_f32, so out-of-range values become the largest float or infinity.
            put_f32(out, v ? nearest_f32(MessageRecord::number_of(*v)) : 0.0f);
            continue;
        }
        qint64 whole = 0;
        if (v) {
            if (const auto *d = std::get_if<double>(v))
                whole = std::isfinite(*d) ? qint64(std::clamp(round_half_even(*d), -9.2e18, 9.2e18)) : 0;
            else
                whole = MessageRecord::integer_of(*v);
        }
        put_whole(out, f.type, whole); // two's complement, cut to the field's width
    }
    return out;
}

std::optional<ConfigCommandFields> decode_config_command(int msg_id, QByteArrayView payload)
{
    // A message id that is neither command gets length -1, which no payload size matches, so it is
    // rejected.
    const qsizetype length = msg_id == SET_CONFIG ? 8 : msg_id == GET_CONFIG ? 4 : -1;
    if (payload.size() != length)
        return std::nullopt;
    // Reads a big-endian u16 at `at` by hand: bytes 01 2C give 300.
    const auto u16 = [&payload](qsizetype at) { return int(quint8(payload[at])) << 8 | int(quint8(payload[at + 1])); };
    ConfigCommandFields fields;
    fields.code = u16(0);
    fields.config_index = u16(2);
    // With an unknown code `value` stays empty, so the header fields are still returned rather
    // than decode_value_field throwing.
    if (msg_id == SET_CONFIG && fields.code < int(data_format_map.size()))
        fields.value = decode_value_field(fields.code, payload.sliced(4));
    return fields;
}
