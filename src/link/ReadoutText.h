#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class MessageRecord;

// The texts of the device status label and the six readout labels, made from message records.
// Pure functions: a record in, the label's whole text out.
namespace ReadoutText {

// The status label before any status message and after a disconnect.
inline constexpr const char *IDLE_STATUS_TEXT = "Model: \nFirmware: \nCalibration: \nStatus: ";

// Entry counts of the two status forms (fields, 11 error flags, 5 warning flags, _class, _id).
inline constexpr int STATUS_11_ENTRIES = 23;
inline constexpr int STATUS_15_ENTRIES = 27;

// printf-style formatting of one value. A NaN is written "nan" whatever its sign bit, right-aligned
// in the format's field width; infinities keep printf's "inf" with its sign.
QString format_real(const char *format, double value);
QString format_int(const char *format, qint64 value);

// Euclidean magnitudes of the calibrated stream's four vector sensors, in double precision.
struct Magnitudes
{
    double high_g = 0;
    double low_g = 0;
    double gyro = 0;
    double mag = 0;
};
Magnitudes magnitudes(const MessageRecord &stream);

// Status message (class 2, id 2)
QStringList health_list(const MessageRecord &status);
// The status label's text, or nullopt for a record of neither status form.
std::optional<QString> status_text(const MessageRecord &status);
// The device's model ("Zephlin Rev-2") and firmware ("v1.5.2 / 24C05") as the status label names
// them, or nullopt for a record of neither status form. The short form names no model.
struct StatusIdentity
{
    QString model;
    QString firmware;
};
std::optional<StatusIdentity> status_identity(const MessageRecord &status);
QString unexpected_status_length_line(int entries);

// Calibrated sensor stream (class 2, id 3); false for a record without the stream's fields.
bool has_stream_fields(const MessageRecord &stream);
QString accel_text(const MessageRecord &stream, const Magnitudes &m);
QString mag_text(const MessageRecord &stream, const Magnitudes &m);
QString gyro_text(const MessageRecord &stream, const Magnitudes &m);
QString baro_text(const MessageRecord &stream);
QString gps_text(const MessageRecord &stream);

// Standard-atmosphere pressure altitude from a pressure in pascal; 0 for 100 Pa or less.
double pressure_altitude_feet(double pascal);
double pressure_altitude_metres(double pascal);

// Uncalibrated sensor message (class 2, id 4); false for a record without its fields.
bool has_raw_fields(const MessageRecord &raw);
QString raw_text(const MessageRecord &raw, int crc_error_count);

} // namespace ReadoutText
