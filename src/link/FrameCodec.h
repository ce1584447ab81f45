#pragma once

#include "MessageCatalogue.h"
#include "MessageRecord.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

// 8-bit Fletcher checksum (sums modulo 256) over class, id, length and payload.
std::pair<std::uint8_t, std::uint8_t> fletcherCRC(QByteArrayView bytes);

// SYNC, class, id, length (u16 big-endian), payload, ck_A, ck_B.
QByteArray build_frame(std::uint8_t msgClass, std::uint8_t msgId, QByteArrayView payload);

// A write value that cannot travel in its type's value field (not finite or out of range).
class ValueEncodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The 4-byte value field for data-type `code` (0..6). Codes 0-5 round half to even and throw
// ValueEncodingError for a value that is not finite or out of the type's range; code 6 writes the
// nearest f32, NaN as 0.12345.
QByteArray encode_value_field(int code, double value);

QByteArray frame_ENBL_STREAM(bool on);
QByteArray frame_SAVE_CONFIG();
QByteArray frame_GET_CONFIG(int typeCode, int configIndex);
QByteArray frame_SET_CONFIG(int typeCode, int configIndex, double value); // throws ValueEncodingError

// Decodes a checksum-verified payload into a message record, printing the protocol's
// diagnostic lines for status/stream/uncalibrated payloads of unexpected length.
MessageRecord decode_payload(std::uint8_t msgClass, std::uint8_t msgId, QByteArrayView payload);

// Encodes the fields of `layout` from `values` (missing entries are 0): the device side of the
// protocol, used by the simulator and by tests.
QByteArray encode_layout(std::span<const Field> layout, const MessageRecord &values);

// Decodes one value field of data-type `code`; the bytes behind the value are not looked at.
Number decode_value_field(int code, QByteArrayView field);

// The fields of a GET_CONFIG or SET_CONFIG payload, as the device reads them: the data-type code,
// the config index and, for SET_CONFIG with a known data-type code, the value. nullopt for another
// command or a payload whose length is not the command's (4 and 8 bytes).
struct ConfigCommandFields
{
    int code = 0;
    int config_index = 0;
    std::optional<Number> value;
};
std::optional<ConfigCommandFields> decode_config_command(int msg_id, QByteArrayView payload);
