/*
 * Describes the eight channels as constexpr tables indexed by ChannelTag. Each channel has one
 * array of column names and one of scale factors, joined by tag text in SENSOR_LOG_FIELDS and
 * SENSOR_LOG_SCALE. The lookup helpers index these tables by the enum's value, so the enum order,
 * CHANNEL_COUNT and the table order must match. tables_agree() checks at compile time that each
 * index carries the same tag in both tables, one factor per column, at most MAX_CHANNEL_COLUMNS
 * columns and time first.
 */
#pragma once

// The device log channels as data: per channel tag, the column names in the order the device writes
// them (SENSOR_LOG_FIELDS) and the factor each raw value is multiplied by (SENSOR_LOG_SCALE). The
// log reader, the channel records and the exporter are driven by these tables. The factors are the
// decimal constants the device documents: 0.06097561 is not 1/16.4, 0.04901961 is not 1/20.4.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The eight channels of a log file, in the order the exporter writes them.
enum class ChannelTag : std::uint8_t { GYRO, ACCHG, ACCLG, BATTV, BARO, GPS, GPSEXT, MAG };
// Must equal the number of ChannelTag values; it sizes both tables and bounds every loop over
// tags.
inline constexpr std::size_t CHANNEL_COUNT = 8;

// The reader's result code.
enum class ZephlinParserEnum { PARSED = 1, FAIL_NO_DATA = 2, FAIL_UNICODE = 3, FAIL_OTHER = 4 };

namespace sensor_log_columns {
inline constexpr std::array<std::string_view, 8> GYRO{
    "time", "hs_ticks", "raw_x", "raw_y", "raw_z", "filt_x", "filt_y", "filt_z"};
// Each factor multiplies the raw value of the column at the same index; time is scaled by 0.001 in
// every channel.
inline constexpr std::array<double, 8> GYRO_SCALE{
    0.001, 1.0, 0.06097561, 0.06097561, 0.06097561, 0.06097561, 0.06097561, 0.06097561};

inline constexpr std::array<std::string_view, 9> ACCHG{
    "time", "timestamp_slow", "hs_ticks", "x_g", "y_g", "z_g", "x_g_filt", "y_g_filt", "z_g_filt"};
// hs_ticks is scaled by 1e-06 here, while GYRO, ACCLG, BARO, GPS and MAG keep it at 1.0.
inline constexpr std::array<double, 9> ACCHG_SCALE{
    0.001, 0.001, 1e-06, 0.04901961, 0.04901961, 0.04901961, 0.04901961, 0.04901961, 0.04901961};

inline constexpr std::array<std::string_view, 9> ACCLG{
    "time", "timestamp", "hs_ticks", "x_g", "y_g", "z_g", "x_g_filt", "y_g_filt", "z_g_filt"};
inline constexpr std::array<double, 9> ACCLG_SCALE{
    0.001, 0.001, 1.0, 0.004, 0.004, 0.004, 0.004, 0.004, 0.004};

inline constexpr std::array<std::string_view, 2> BATTV{"time", "voltage"};
inline constexpr std::array<double, 2> BATTV_SCALE{0.001, 1.0};

inline constexpr std::array<std::string_view, 4> BARO{"time", "hs_ticks", "pressure_pa", "temp_C"};
inline constexpr std::array<double, 4> BARO_SCALE{0.001, 1.0, 1.0, 1.0};

// GPS and GPSEXT share their columns and factors.
inline constexpr std::array<std::string_view, 30> GPS{
    "time",
    "offset", "hs_ticks", "ieeeAddr", "counter", "time_utc_year", "time_utc_month", "time_utc_day",
    "time_utc_hour", "time_utc_minute", "time_utc_second", "time_utc_nano", "time_utc_valid",
    "time_utc_standard",
    "latitude", "longitude",
    "hMSL", "hAcc", "vAcc", "velN", "velE", "velD", "gSpeed", "sAcc",
    "heading", "cAcc",
    "pDOP",
    "numSV", "gpsFix", "GPSfixOK"};
// Example: a raw latitude of 123456789 times 1e-07 gives 12.3456789.
inline constexpr std::array<double, 30> GPS_SCALE{
    0.001,
    1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0,
    1e-07, 1e-07,
    0.001, 0.001, 0.001, 0.001, 0.001, 0.001, 0.001, 0.001,
    1e-05, 1e-05,
    0.01,
    1.0, 1.0, 1.0};

inline constexpr std::array<std::string_view, 5> MAG{"time", "hs_ticks", "x", "y", "z"};
inline constexpr std::array<double, 5> MAG_SCALE{0.001, 1.0, 1.0, 1.0, 1.0};
} // namespace sensor_log_columns

struct SensorLogFields
{
    std::string_view tag;
    // A span over one of the column arrays, so two channels can share an array, as GPS and GPSEXT
    // do.
    std::span<const std::string_view> fields;
};

struct SensorLogScale
{
    std::string_view tag;
    std::span<const double> scale;
};

// Indexed by ChannelTag.
inline constexpr std::array<SensorLogFields, CHANNEL_COUNT> SENSOR_LOG_FIELDS{{
    {"GYRO", sensor_log_columns::GYRO},
    {"ACCHG", sensor_log_columns::ACCHG},
    {"ACCLG", sensor_log_columns::ACCLG},
    {"BATTV", sensor_log_columns::BATTV},
    {"BARO", sensor_log_columns::BARO},
    {"GPS", sensor_log_columns::GPS},
    {"GPSEXT", sensor_log_columns::GPS},
    {"MAG", sensor_log_columns::MAG},
}};

inline constexpr std::array<SensorLogScale, CHANNEL_COUNT> SENSOR_LOG_SCALE{{
    {"GYRO", sensor_log_columns::GYRO_SCALE},
    {"ACCHG", sensor_log_columns::ACCHG_SCALE},
    {"ACCLG", sensor_log_columns::ACCLG_SCALE},
    {"BATTV", sensor_log_columns::BATTV_SCALE},
    {"BARO", sensor_log_columns::BARO_SCALE},
    {"GPS", sensor_log_columns::GPS_SCALE},
    {"GPSEXT", sensor_log_columns::GPS_SCALE},
    {"MAG", sensor_log_columns::MAG_SCALE},
}};

// The widest channel, GPS, has 30 columns. tables_agree() rejects any table wider than this, and
// the 64-bit column masks rely on it.
inline constexpr std::size_t MAX_CHANNEL_COLUMNS = 30;

constexpr std::size_t channel_index(ChannelTag tag)
{
    // The enum's underlying value is the table index, which holds because both tables list the
    // tags in enum order.
    return static_cast<std::size_t>(tag);
}

constexpr std::string_view channel_tag_text(ChannelTag tag)
{
    return SENSOR_LOG_FIELDS[channel_index(tag)].tag;
}

constexpr std::span<const std::string_view> channel_fields(ChannelTag tag)
{
    return SENSOR_LOG_FIELDS[channel_index(tag)].fields;
}

constexpr std::span<const double> channel_scale(ChannelTag tag)
{
    return SENSOR_LOG_SCALE[channel_index(tag)].scale;
}

// The channel whose tag is exactly `text` (case counts).
constexpr std::optional<ChannelTag> channel_tag_from_text(std::string_view text)
{
    for (std::size_t i = 0; i < CHANNEL_COUNT; ++i) {
        // A linear search over eight entries; it can run at compile time, as the checks below
        // show.
        if (SENSOR_LOG_FIELDS[i].tag == text)
            return static_cast<ChannelTag>(i);
    }
    return std::nullopt;
}

// Index of `name` among the columns of `tag`.
constexpr std::optional<std::size_t> channel_column_index(ChannelTag tag, std::string_view name)
{
    const auto fields = channel_fields(tag);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] == name)
            return i;
    }
    // Example: (BATTV, "voltage") gives 1, while (BATTV, "x") gives no value.
    return std::nullopt;
}

namespace sensor_log_checks {
constexpr bool tables_agree()
{
    for (std::size_t i = 0; i < CHANNEL_COUNT; ++i) {
        if (SENSOR_LOG_FIELDS[i].tag != SENSOR_LOG_SCALE[i].tag)
            return false;
        if (SENSOR_LOG_FIELDS[i].fields.size() != SENSOR_LOG_SCALE[i].scale.size())
            return false;
        if (SENSOR_LOG_FIELDS[i].fields.size() > MAX_CHANNEL_COLUMNS)
            return false;
        // Checking for an empty span first keeps fields[0] from reading past it.
        if (SENSOR_LOG_FIELDS[i].fields.empty() || SENSOR_LOG_FIELDS[i].fields[0] != "time")
            return false;
    }
    return true;
}
static_assert(tables_agree(), "every channel has one factor per column and starts with time");
// GPSEXT shares GPS's column arrays but has its own tag text, so a lookup by text still tells them
// apart.
static_assert(channel_tag_from_text("GPSEXT") == ChannelTag::GPSEXT);
static_assert(!channel_tag_from_text("gps").has_value());
} // namespace sensor_log_checks
