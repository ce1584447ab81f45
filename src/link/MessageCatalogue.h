#pragma once

// The device protocol as data: frame constants, command and message ids, the data-type codes of
// the configuration frames, the payload layouts of the device's messages and the status flags.
// The encoder and decoder in FrameCodec walk these tables.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr std::uint8_t SYNC_1 = 0x7E;
inline constexpr std::uint8_t SYNC_2 = 0x2A;
inline constexpr int FRAME_HEADER_LENGTH = 6;   // sync, sync, class, id, length (u16)
inline constexpr int FRAME_OVERHEAD = 8;        // header + two check bytes

// Largest payload the device ever sends is the 138-byte sensor stream. A header announcing more
// than this cannot be a real frame: the receive path treats it as a false sync. 1024 leaves room
// for protocol growth while keeping a false sync from holding up decoding for long.
inline constexpr int MAX_PAYLOAD_LENGTH = 1024;

enum MessageClass : std::uint8_t { CLASS_COMMAND = 1, CLASS_MESSAGE = 2 };
enum CommandId : std::uint8_t { SET_CONFIG = 1, GET_CONFIG = 2, ENBL_STREAM = 3, SAVE_CONFIG = 4 };
enum MessageId : std::uint8_t { ACK_CONFIG = 1, STATUS = 2, SENSOR_STREAM = 3, SENSOR_UNCALIBRATED = 4 };

enum class FieldType : std::uint8_t { U8, I8, U16, I16, U32, I32, F32 };

constexpr int field_width(FieldType t)
{
    switch (t) {
    case FieldType::U8:
    case FieldType::I8:
        return 1;
    case FieldType::U16:
    case FieldType::I16:
        return 2;
    default:
        return 4;
    }
}

struct Field
{
    std::string_view name;
    FieldType type;
};

constexpr int layout_length(std::span<const Field> layout)
{
    int n = 0;
    for (const Field &f : layout)
        n += field_width(f.type);
    return n;
}

// data_type_map: type name of a parameter -> code carried in the configuration frames.
struct DataTypeName
{
    std::string_view name;
    int code;
};
inline constexpr std::array<DataTypeName, 8> data_type_map{{
    {"uint8", 0},
    {"int8", 1},
    {"uint16", 2},
    {"int16", 3},
    {"uint32", 4},
    {"uint32_t", 4},
    {"int32", 5},
    {"float32", 6},
}};

// data_format_map: code -> layout of the value at the start of the 4-byte value field.
inline constexpr std::array<FieldType, 7> data_format_map{
    FieldType::U8, FieldType::I8, FieldType::U16, FieldType::I16, FieldType::U32, FieldType::I32, FieldType::F32,
};

// Code of a type name, or -1 for a name the protocol does not know.
constexpr int data_type_code(std::string_view name)
{
    for (const auto &t : data_type_map)
        if (t.name == name)
            return t.code;
    return -1;
}

inline constexpr int VALUE_FIELD_LENGTH = 4;
inline constexpr int ACK_CONFIG_LENGTH = 8;
inline constexpr float NAN_SET_SUBSTITUTE = 0.12345f; // a NaN write travels as this value

inline constexpr std::array<Field, 2> ACK_CONFIG_FIELDS{{
    {"data_type", FieldType::U16},
    {"config_index", FieldType::U16},
}};

inline constexpr std::array<Field, 9> STATUS_15_FIELDS{{
    {"major_version", FieldType::U8},
    {"minor_version", FieldType::U8},
    {"revision", FieldType::U8},
    {"error_bitfield", FieldType::U32},
    {"warning_bitfield", FieldType::U32},
    {"version_year", FieldType::U8},
    {"version_month", FieldType::U8},
    {"version_day", FieldType::U8},
    {"board_version", FieldType::U8},
}};
inline constexpr std::span<const Field> STATUS_11_FIELDS{STATUS_15_FIELDS.data(), 5};
inline constexpr int STATUS_11_LENGTH = 11;
inline constexpr int STATUS_15_LENGTH = 15;

inline constexpr std::array<Field, 41> SENSOR_STREAM_FIELDS{{
    {"low_g_x", FieldType::F32},       {"low_g_y", FieldType::F32},       {"low_g_z", FieldType::F32},
    {"low_g_timestamp", FieldType::U32},
    {"high_g_x", FieldType::F32},      {"high_g_y", FieldType::F32},      {"high_g_z", FieldType::F32},
    {"high_g_timestamp", FieldType::U32},
    {"mag_x", FieldType::F32},         {"mag_y", FieldType::F32},         {"mag_z", FieldType::F32},
    {"mag_timestamp", FieldType::U32},
    {"gyro_x", FieldType::F32},        {"gyro_y", FieldType::F32},        {"gyro_z", FieldType::F32},
    {"gyro_timestamp", FieldType::U32},
    {"pressure", FieldType::F32},      {"temperature", FieldType::F32},
    {"baro_timestamp", FieldType::U32},
    {"utc_year", FieldType::U16},      {"utc_month", FieldType::U8},      {"utc_day", FieldType::U8},
    {"utc_hour", FieldType::U8},       {"utc_minute", FieldType::U8},     {"utc_second", FieldType::U8},
    {"latitude", FieldType::F32},      {"longitude", FieldType::F32},     {"hmsl", FieldType::F32},
    {"hacc", FieldType::F32},          {"vacc", FieldType::F32},
    {"veln", FieldType::F32},          {"vele", FieldType::F32},          {"veld", FieldType::F32},
    {"gspeed", FieldType::F32},        {"sacc", FieldType::F32},
    {"heading", FieldType::F32},       {"cacc", FieldType::F32},
    {"numsv", FieldType::U8},          {"gpsfix", FieldType::U8},
    {"gps_timestamp", FieldType::U32},
    {"counter", FieldType::U8},
}};
inline constexpr int SENSOR_STREAM_LENGTH = 138;

inline constexpr std::array<Field, 20> SENSOR_UNCALIBRATED_FIELDS{{
    {"low_g_x", FieldType::F32},       {"low_g_y", FieldType::F32},       {"low_g_z", FieldType::F32},
    {"low_g_timestamp", FieldType::U32},
    {"high_g_x", FieldType::F32},      {"high_g_y", FieldType::F32},      {"high_g_z", FieldType::F32},
    {"high_g_timestamp", FieldType::U32},
    {"mag_x", FieldType::F32},         {"mag_y", FieldType::F32},         {"mag_z", FieldType::F32},
    {"mag_timestamp", FieldType::U32},
    {"gyro_x", FieldType::F32},        {"gyro_y", FieldType::F32},        {"gyro_z", FieldType::F32},
    {"gyro_timestamp", FieldType::U32},
    {"pressure", FieldType::F32},      {"temperature", FieldType::F32},
    {"baro_timestamp", FieldType::U32},
    {"counter", FieldType::U8},
}};
inline constexpr int SENSOR_UNCALIBRATED_LENGTH = 77;

static_assert(layout_length(SENSOR_STREAM_FIELDS) == SENSOR_STREAM_LENGTH);
static_assert(layout_length(SENSOR_UNCALIBRATED_FIELDS) == SENSOR_UNCALIBRATED_LENGTH);
static_assert(layout_length(STATUS_15_FIELDS) == STATUS_15_LENGTH);
static_assert(layout_length(STATUS_11_FIELDS) == STATUS_11_LENGTH);
static_assert(SENSOR_STREAM_LENGTH + FRAME_OVERHEAD < MAX_PAYLOAD_LENGTH);

// Status flags, bit 0 first.
inline constexpr std::array<std::string_view, 11> ERROR_BITFIELD{
    "ERROR_HIGH_G_ACCEL", "ERROR_LOW_G_ACCEL", "ERROR_GYRO", "ERROR_BARO",
    "ERROR_NO_GPS", "ERROR__VOLTAGE_LOW", "ERROR_CONFIG", "ERROR_SPI",
    "ERROR_MAG", "ERROR_NO_GPS_EXT", "ERROR_LOG",
};
inline constexpr std::array<std::string_view, 5> WARNING_BITFIELD{
    "WARNING_NO_GPS_LOCK", "WARNING_NOT_CALIBRATED", "WARNING_PRESSURE_BAD",
    "WARNING_TEMP_BAD", "WARNING_NO_EXT_GPS_LOCK",
};
// Flags the status display leaves out while IGNORE_ERROR_NO_EXT_GPS is set.
inline constexpr std::array<std::string_view, 1> ERRORS_IGNORE{"ERROR_NO_GPS_EXT"};
