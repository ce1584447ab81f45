/*
 * Turns message records into the status and readout label texts. Private helpers fetch a named
 * field from a MessageRecord and format it through format_real or format_int with a printf format;
 * sensorLines stacks a heading, three axis lines and a magnitude line. status_identity picks the
 * status form from the record's entry count, and status_text builds on it and on health_list. The
 * stream and raw texts expect the caller to have checked the record with has_stream_fields or
 * has_raw_fields first.
 */
#include "ReadoutText.h"

#include "common/Config.h"
#include "common/PressureAltitude.h"
#include "link/MessageCatalogue.h"
#include "link/MessageRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ReadoutText {

namespace {

// Field width of a printf conversion such as "% 7.2f" (0 when none is given).
int fieldWidth(const char *format)
{
    // Skips to the first '%', then over flag characters, then reads the digits: "% 7.2f" gives 7,
    // while "%.3f" gives 0 because the scan stops at '.'.
    const char *p = format;
    while (*p && *p != '%')
        ++p;
    if (*p == '%')
        ++p;
    while (*p == ' ' || *p == '+' || *p == '-' || *p == '0' || *p == '#')
        ++p;
    int width = 0;
    while (*p >= '0' && *p <= '9')
        width = width * 10 + (*p++ - '0');
    return width;
}

QString real(const MessageRecord &r, const char *field, const char *format)
{
    return format_real(format, r.number(field));
}

QString whole(const MessageRecord &r, const char *field, const char *format)
{
    return format_int(format, r.integer(field));
}

double norm(const MessageRecord &r, const char *x, const char *y, const char *z)
{
    const double a = r.number(x), b = r.number(y), c = r.number(z);
    // For axes (3, 4, 0) this gives 5.
    return std::sqrt(a * a + b * b + c * c);
}

// "X: {x} [unit]" ... for the three axes of a sensor.
QStringList axisLines(const MessageRecord &r, const char *prefix, const char *format, const QString &unit)
{
    QStringList lines;
    for (const char *axis : {"x", "y", "z"}) {
        // Field names are the prefix plus the axis, e.g. "gyro_" + "x" gives "gyro_x", labelled
        // "X".
        const QByteArray field = QByteArray(prefix) + axis;
        lines << QStringLiteral("%1: %2 [%3]")
                     .arg(QString::fromLatin1(axis).toUpper(), real(r, field.constData(), format), unit);
    }
    return lines;
}

// One sensor's block: its heading, its three axes and its magnitude "M: ... [unit]".
QStringList sensorLines(const QString &heading, const MessageRecord &r, const char *prefix, const char *axisFormat,
                        const QString &unit, double magnitude)
{
    // The magnitude line always uses "%7.2f", whatever format the axes use.
    return QStringList{heading} + axisLines(r, prefix, axisFormat, unit)
           + QStringList{QStringLiteral("M: %1 [%2]").arg(format_real("%7.2f", magnitude), unit)};
}

} // namespace

QString format_real(const char *format, double value)
{
    char buf[128];
    if (std::isnan(value)) {
        const QString nan = QStringLiteral("nan");
        // With "% 7.2f" this gives "    nan"; the max with the word's length means a width under 3
        // never cuts it.
        return nan.rightJustified(std::max<int>(fieldWidth(format), nan.size()), QLatin1Char(' '));
    }
    // Output longer than 127 characters is cut off by snprintf.
    std::snprintf(buf, sizeof buf, format, value);
    return QString::fromLatin1(buf);
}

QString format_int(const char *format, qint64 value)
{
    char buf[64];
    // The value is passed as int to match the "%d" conversions used with this function.
    std::snprintf(buf, sizeof buf, format, int(value));
    return QString::fromLatin1(buf);
}

Magnitudes magnitudes(const MessageRecord &r)
{
    Magnitudes m;
    m.high_g = norm(r, "high_g_x", "high_g_y", "high_g_z");
    m.low_g = norm(r, "low_g_x", "low_g_y", "low_g_z");
    m.gyro = norm(r, "gyro_x", "gyro_y", "gyro_z");
    m.mag = norm(r, "mag_x", "mag_y", "mag_z");
    return m;
}

QStringList health_list(const MessageRecord &status)
{
    QStringList names;
    // Set error flags come first, then set warnings, each in bitfield order.
    for (std::string_view name : ERROR_BITFIELD) {
        if (!status.flag(name))
            continue;
        // When IGNORE_ERROR_NO_EXT_GPS is set, errors listed in ERRORS_IGNORE are left out;
        // warnings are never filtered.
        if (IGNORE_ERROR_NO_EXT_GPS && std::find(ERRORS_IGNORE.begin(), ERRORS_IGNORE.end(), name) != ERRORS_IGNORE.end())
            continue;
        names << QString::fromLatin1(name.data(), qsizetype(name.size()));
    }
    for (std::string_view name : WARNING_BITFIELD) {
        if (status.flag(name))
            names << QString::fromLatin1(name.data(), qsizetype(name.size()));
    }
    return names;
}

std::optional<StatusIdentity> status_identity(const MessageRecord &status)
{
    const int entries = status.size();
    // The entry count alone decides the form; any other length gives nullopt.
    if (entries != STATUS_11_ENTRIES && entries != STATUS_15_ENTRIES)
        return std::nullopt;
    const bool longForm = entries == STATUS_15_ENTRIES;
    StatusIdentity identity;
    // Only the long form carries a board version, so the short form leaves model empty, which
    // status_text shows as "Firmware Update Available".
    if (longForm)
        identity.model = QStringLiteral("Zephlin Rev-%1").arg(status.integer("board_version"));
    identity.firmware = QStringLiteral("v%1.%2.%3")
                            .arg(status.integer("major_version"))
                            .arg(status.integer("minor_version"))
                            .arg(status.integer("revision"));
    if (longForm) {
        // The date suffix is the year, a month letter (64 + month, so 3 gives 'C') and the day:
        // year 24, month 3, day 5 gives "24C05".
        identity.firmware += QStringLiteral(" / ") + whole(status, "version_year", "%02d")
                             + QChar(char16_t(64 + status.integer("version_month")))
                             + whole(status, "version_day", "%02d");
    }
    return identity;
}

std::optional<QString> status_text(const MessageRecord &status)
{
    const std::optional<StatusIdentity> identity = status_identity(status);
    if (!identity)
        return std::nullopt;

    const QString calibration = status.flag("WARNING_NOT_CALIBRATED") ? QStringLiteral("Not calibrated.")
                                                                      : QStringLiteral("Calibrated.");
    const QString model = identity->model.isEmpty() ? QStringLiteral("Model: Firmware Update Available")
                                                    : QStringLiteral("Model: ") + identity->model;
    const QString firmware = QStringLiteral("Firmware: ") + identity->firmware;

    QStringList lines{model, firmware, QStringLiteral("Calibration: ") + calibration};
    const QStringList health = health_list(status);
    // No set flags give the single line "Status: Healthy"; otherwise "Status:" is followed by one
    // flag name per line.
    if (health.isEmpty()) {
        lines << QStringLiteral("Status: Healthy");
    } else {
        lines << QStringLiteral("Status:");
        lines << health;
    }
    return lines.join(QLatin1Char('\n'));
}

QString unexpected_status_length_line(int entries)
{
    return QStringLiteral("Unexepected length (23 or 27) of new_serial_msg, which is: %1").arg(entries);
}

bool has_stream_fields(const MessageRecord &stream)
{
    // The record must hold exactly two entries more than the stream's field list and include
    // "counter".
    return stream.size() == int(SENSOR_STREAM_FIELDS.size()) + 2 && stream.contains("counter");
}

QString accel_text(const MessageRecord &r, const Magnitudes &m)
{
    const QString g = QStringLiteral("G");
    // The empty string becomes a blank line between the two accelerometer blocks.
    return (sensorLines(QStringLiteral("200-G Accelerometer"), r, "high_g_", "%7.2f", g, m.high_g) + QStringList{QString()}
            + sensorLines(QStringLiteral("16-G Accelerometer"), r, "low_g_", "%7.2f", g, m.low_g))
        .join(QLatin1Char('\n'));
}

QString mag_text(const MessageRecord &r, const Magnitudes &m)
{
    return sensorLines(QStringLiteral("Magnetic Field"), r, "mag_", "%7.2f", QStringLiteral("mG"), m.mag)
        .join(QLatin1Char('\n'));
}

QString gyro_text(const MessageRecord &r, const Magnitudes &m)
{
    // The space flag gives positive rates a leading blank where negative ones have a minus sign.
    return sensorLines(QStringLiteral("Rotational Speed"), r, "gyro_", "% 7.2f", QStringLiteral("deg/s"), m.gyro)
        .join(QLatin1Char('\n'));
}

double pressure_altitude_feet(double pascal)
{
    // The :: prefix reaches the global function that this namespace's function of the same name
    // would otherwise hide.
    return pascal > 100 ? ::pressure_altitude_feet(pascal) : 0;
}

double pressure_altitude_metres(double pascal)
{
    return pascal > 100 ? ::pressure_altitude_metres(pascal) : 0;
}

QString baro_text(const MessageRecord &r)
{
    const double pressure = r.number("pressure");
    QString text;
    text += QStringLiteral("Barometer\n");
    // The pressure in pascal is divided by 1000: 101325 Pa prints as " 101.325".
    text += QStringLiteral("Pressure:%1 [kPa]\n").arg(format_real("% 7.3f", pressure / 1000));
    text += QStringLiteral("Pressure Alt: %1 [feet]\n").arg(format_real("%.3f", pressure_altitude_feet(pressure)));
    text += QStringLiteral("Pressure Alt: %1 [m]\n").arg(format_real("%.3f", pressure_altitude_metres(pressure)));
    text += QStringLiteral("Temperature:%1 [C]\n").arg(real(r, "temperature", "% 7.2f"));
    return text;
}

QString gps_text(const MessageRecord &r)
{
    QString text;
    text += QStringLiteral("GPS\n");
    text += QStringLiteral("UTC Date: %1/%2/%3 \n")
                .arg(whole(r, "utc_day", "%02d"), whole(r, "utc_month", "%02d"), whole(r, "utc_year", "%4d"));
    text += QStringLiteral("UTC Time: %1:%2:%3\n")
                .arg(whole(r, "utc_hour", "%02d"), whole(r, "utc_minute", "%02d"), whole(r, "utc_second", "%02d"));
    text += QStringLiteral("Latitude:  %1 [deg]\n").arg(real(r, "latitude", "%+7.6f"));
    text += QStringLiteral("Longitude: %1 [deg]\n").arg(real(r, "longitude", "%+7.6f"));
    text += QStringLiteral("Height MSL: %1 [m]\n").arg(real(r, "hmsl", "%7.3f"));
    text += QStringLiteral("Hor Accuracy: %1 [m]\n").arg(real(r, "hacc", "%.3f"));
    text += QStringLiteral("Vert Accuracy: %1 [m]\n").arg(real(r, "vacc", "%.3f"));
    text += QStringLiteral("Ground speed: %1 +/- %2 [m/s]\n").arg(real(r, "gspeed", "%.3f"), real(r, "sacc", "%.3f"));
    text += QStringLiteral("Heading: %1 +/- %2 [deg N]\n")
                .arg(real(r, "heading", "%3.0f"), format_real("%3.0f", r.number("cacc") / 100));
    text += QStringLiteral("Satelites: %1\n").arg(whole(r, "numsv", "%2d"));
    return text;
}

bool has_raw_fields(const MessageRecord &raw)
{
    // The same size-and-counter rule as has_stream_fields, against the uncalibrated field list.
    return raw.size() == int(SENSOR_UNCALIBRATED_FIELDS.size()) + 2 && raw.contains("counter");
}

QString raw_text(const MessageRecord &r, int crc_error_count)
{
    struct Line
    {
        const char *field;
        const char *unit;
        bool timestamp;
    };
    // Entries flagged as timestamps are divided by 1000 before printing, so 12345 shows as "
    // 12.345 [s]"; the others print unscaled.
    static constexpr Line RAW_LINES[] = {
        {"low_g_x", " [G]", false},      {"low_g_y", " [G]", false},      {"low_g_z", " [G]", false},
        {"low_g_timestamp", " [s]", true},
        {"high_g_x", " [G]", false},     {"high_g_y", " [G]", false},     {"high_g_z", " [G]", false},
        {"high_g_timestamp", " [s]", true},
        {"mag_x", " [mG]", false},       {"mag_y", " [mG]", false},       {"mag_z", " [mG]", false},
        {"mag_timestamp", " [s]", true},
        {"gyro_x", " [deg/s]", false},   {"gyro_y", " [deg/s]", false},   {"gyro_z", " [deg/s]", false},
        {"gyro_timestamp", " [s]", true},
        {"pressure", " [Pa]", false},    {"temperature", " [C]", false},
        {"baro_timestamp", " [s]", true},
    };

    QStringList lines{QStringLiteral("RAW data")};
    for (const Line &line : RAW_LINES) {
        const double value = line.timestamp ? r.number(line.field) / 1000 : r.number(line.field);
        lines << QString::fromLatin1(line.field) + QLatin1Char(':') + format_real("% 7.3f", value)
                     + QString::fromLatin1(line.unit);
    }
    lines << QStringLiteral("counter:") + whole(r, "counter", "% d");
    // The CRC error count comes from the caller, not from the record.
    lines << QStringLiteral("CRC Errors: %1").arg(crc_error_count);
    return lines.join(QLatin1Char('\n'));
}

} // namespace ReadoutText
