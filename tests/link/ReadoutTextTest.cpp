// The texts of the status label and the readouts, record in, text out.
#include "link/MessageCatalogue.h"
#include "link/MessageRecord.h"
#include "link/ReadoutText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

using namespace ReadoutText;

namespace {

using Values = std::map<std::string, double>;

// Builds a record in the field order of a layout: fields missing from values are filled with 0, so
// every field in the layout is present, and the class and id entries are appended last.
template <typename Layout>
MessageRecord recordOf(const Layout &layout, int id, const Values &values)
{
    MessageRecord r;
    for (const Field &f : layout) {
        const std::string name(f.name);
        const auto it = values.find(name);
        const double v = it == values.end() ? 0.0 : it->second;
        // F32 fields keep the double; all other types are truncated to an integer, so only F32
        // fields can carry fractional or non-finite test values.
        if (f.type == FieldType::F32)
            r.append(name, v);
        else
            r.append(name, qint64(v));
    }
    r.append("_class", qint64(2));
    r.append("_id", qint64(id));
    return r;
}

// A sensor stream record with the given values, zeros elsewhere.
MessageRecord stream(const Values &values)
{
    return recordOf(SENSOR_STREAM_FIELDS, SENSOR_STREAM, values);
}

// An uncalibrated sensor record with the given values, zeros elsewhere.
MessageRecord raw(const Values &values)
{
    return recordOf(SENSOR_UNCALIBRATED_FIELDS, SENSOR_UNCALIBRATED, values);
}

// A status record as the decoder makes it: fields, then the error and warning flags.
MessageRecord status(bool longForm, const Values &values, quint32 errors, quint32 warnings)
{
    MessageRecord r;
    // The short form takes the first names of the long list, so this assumes the 11-field form is
    // a prefix of the 15-field one.
    const int fieldCount = longForm ? int(STATUS_15_FIELDS.size()) : int(STATUS_11_FIELDS.size());
    for (int i = 0; i < fieldCount; ++i) {
        const std::string name(STATUS_15_FIELDS[size_t(i)].name);
        const auto it = values.find(name);
        r.append(name, qint64(it == values.end() ? 0 : it->second));
    }
    // Bit n of the mask sets the n-th listed flag to true; every listed flag is appended, set or
    // not, so the record size does not depend on the masks.
    for (size_t bit = 0; bit < ERROR_BITFIELD.size(); ++bit)
        r.append(std::string(ERROR_BITFIELD[bit]), bool(errors & (1u << bit)));
    for (size_t bit = 0; bit < WARNING_BITFIELD.size(); ++bit)
        r.append(std::string(WARNING_BITFIELD[bit]), bool(warnings & (1u << bit)));
    r.append("_class", qint64(2));
    r.append("_id", qint64(2));
    return r;
}

// Expected in the texts as v1.4.2, with the date 24C07 and board Rev-2.
const Values VERSION_1_4_2 = {{"major_version", 1}, {"minor_version", 4}, {"revision", 2}, {"version_year", 24},
                              {"version_month", 3}, {"version_day", 7}, {"board_version", 2}};

// Bit positions, taken from the test cases, within the error mask (NO_GPS_EXT) and the warning
// mask (the other two).
constexpr quint32 NO_GPS_EXT = 1u << 9;
constexpr quint32 NO_GPS_LOCK = 1u << 0;
constexpr quint32 NOT_CALIBRATED = 1u << 1;

} // namespace

struct StatusCase
{
    const char *what;
    bool longForm;
    Values values;
    quint32 errors;
    quint32 warnings;
    const char *text;
};

TEST(ReadoutText, StatusTextByForm)
{
    // The month cases show the month printed as the character '@' plus the month (0 gives @, 3
    // gives C, 12 gives L), with year and day padded to two digits. The last case shows set flags
    // listed errors first, each group in bit order, with bit 9 of the errors left out; the short
    // form reports a firmware update in place of the model and has no date.
    const StatusCase cases[] = {
        {"all clear", true, VERSION_1_4_2, 0, 0,
         "Model: Zephlin Rev-2\nFirmware: v1.4.2 / 24C07\nCalibration: Calibrated.\nStatus: Healthy"},
        {"external GPS error is ignored", true, VERSION_1_4_2, NO_GPS_EXT, 0,
         "Model: Zephlin Rev-2\nFirmware: v1.4.2 / 24C07\nCalibration: Calibrated.\nStatus: Healthy"},
        {"short form with two warnings", false, {{"major_version", 1}, {"minor_version", 3}, {"revision", 0}}, 0,
         NO_GPS_LOCK | NOT_CALIBRATED,
         "Model: Firmware Update Available\nFirmware: v1.3.0\nCalibration: Not calibrated.\n"
         "Status:\nWARNING_NO_GPS_LOCK\nWARNING_NOT_CALIBRATED"},
        {"month 0 is the at sign", true,
         {{"major_version", 1}, {"minor_version", 5}, {"revision", 2}, {"version_year", 5}, {"version_month", 0},
          {"version_day", 9}, {"board_version", 3}},
         0, 0, "Model: Zephlin Rev-3\nFirmware: v1.5.2 / 05@09\nCalibration: Calibrated.\nStatus: Healthy"},
        {"month 12 is L", true,
         {{"major_version", 2}, {"minor_version", 0}, {"revision", 11}, {"version_year", 25}, {"version_month", 12},
          {"version_day", 31}, {"board_version", 10}},
         0, 0, "Model: Zephlin Rev-10\nFirmware: v2.0.11 / 25L31\nCalibration: Calibrated.\nStatus: Healthy"},
        {"errors before warnings, in bit order, names as listed", true, VERSION_1_4_2,
         (1u << 5) | (1u << 0) | NO_GPS_EXT | (1u << 10), (1u << 4) | (1u << 2),
         "Model: Zephlin Rev-2\nFirmware: v1.4.2 / 24C07\nCalibration: Calibrated.\nStatus:\n"
         "ERROR_HIGH_G_ACCEL\nERROR__VOLTAGE_LOW\nERROR_LOG\nWARNING_PRESSURE_BAD\nWARNING_NO_EXT_GPS_LOCK"},
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.what);
        const MessageRecord r = status(c.longForm, c.values, c.errors, c.warnings);
        // Checks the helper built a record of the size the text function expects for that form
        // before judging the text.
        ASSERT_EQ(r.size(), c.longForm ? STATUS_15_ENTRIES : STATUS_11_ENTRIES);
        const auto text = status_text(r);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->toStdString(), c.text);
    }
}

TEST(ReadoutText, StatusOfNeitherFormHasNoText)
{
    MessageRecord twoEntries;
    twoEntries.append("_class", qint64(2));
    twoEntries.append("_id", qint64(2));
    // A record of neither size gives no text; the separate line names the size it was given.
    EXPECT_FALSE(status_text(twoEntries).has_value());
    EXPECT_EQ(unexpected_status_length_line(2).toStdString(),
              "Unexepected length (23 or 27) of new_serial_msg, which is: 2");
}

struct FormatCase
{
    const char *format;
    double value;
    const char *text;
};

TEST(ReadoutText, NumberFormats)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The cases follow printf rounding of the stored binary value: 1.005 gives 1.00 because the
    // double lies just below it, and 2.5 and 3.5 round to even. NaN prints as nan with no sign
    // whatever its sign bit or the + and space flags, while the width still pads it; infinity
    // keeps a minus sign.
    const FormatCase cases[] = {
        {"%7.2f", 1.005, "   1.00"},     {"%7.2f", -12.5, " -12.50"},   {"% 7.2f", 1234.5, " 1234.50"},
        {"% 7.2f", -3.0, "  -3.00"},     {"%+7.6f", 51.5, "+51.500000"},  {"%+7.6f", -0.1, "-0.100000"},
        {"%.3f", 2.0, "2.000"},          {"%3.0f", 2.5, "  2"},           {"%3.0f", 3.5, "  4"},
        {"%7.2f", nan, "    nan"},       {"%7.2f", -nan, "    nan"},      {"%+7.6f", -nan, "    nan"},
        {"%.3f", nan, "nan"},            {"% 7.2f", -nan, "    nan"},     {"%7.2f", inf, "    inf"},
        {"%7.2f", -inf, "   -inf"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.text);
        EXPECT_EQ(format_real(c.format, c.value).toStdString(), c.text);
    }
    // Zero padding, plain width and the space flag for integers.
    EXPECT_EQ(format_int("%02d", 7).toStdString(), "07");
    EXPECT_EQ(format_int("%4d", 24).toStdString(), "  24");
    EXPECT_EQ(format_int("%2d", 5).toStdString(), " 5");
    EXPECT_EQ(format_int("% d", 42).toStdString(), " 42");
}

TEST(ReadoutText, StreamReadouts)
{
    const MessageRecord r = stream({{"high_g_x", 3}, {"high_g_y", 4}, {"high_g_z", 0},
                                    {"low_g_x", 0}, {"low_g_y", 0}, {"low_g_z", 1},
                                    {"mag_x", 200.25}, {"mag_y", -50.5}, {"mag_z", 400},
                                    {"gyro_x", 1234.5}, {"gyro_y", -0.25}, {"gyro_z", 0},
                                    {"pressure", 95000}, {"temperature", 22.5},
                                    {"utc_year", 2024}, {"utc_month", 3}, {"utc_day", 5},
                                    {"utc_hour", 9}, {"utc_minute", 4}, {"utc_second", 0},
                                    {"latitude", 51.5}, {"longitude", -0.125}, {"hmsl", 12.5},
                                    {"hacc", 1.25}, {"vacc", 2.5}, {"gspeed", 0.5}, {"sacc", 0.25},
                                    {"heading", 182.5}, {"cacc", 1250}, {"numsv", 7}});
    ASSERT_TRUE(has_stream_fields(r));
    const Magnitudes m = magnitudes(r);
    // high_g is the length of (3, 4, 0), that is 5, and low_g of (0, 0, 1), that is 1.
    EXPECT_DOUBLE_EQ(m.high_g, 5.0);
    EXPECT_DOUBLE_EQ(m.low_g, 1.0);

    EXPECT_EQ(accel_text(r, m).toStdString(),
              "200-G Accelerometer\nX:    3.00 [G]\nY:    4.00 [G]\nZ:    0.00 [G]\nM:    5.00 [G]\n\n"
              "16-G Accelerometer\nX:    0.00 [G]\nY:    0.00 [G]\nZ:    1.00 [G]\nM:    1.00 [G]");
    // The expected magnitude is worked out here with the same two-decimal format instead of being
    // written out.
    EXPECT_EQ(mag_text(r, m).toStdString(),
              "Magnetic Field\nX:  200.25 [mG]\nY:  -50.50 [mG]\nZ:  400.00 [mG]\nM:  "
                  + QString::asprintf("%.2f", std::sqrt(200.25 * 200.25 + 50.5 * 50.5 + 400.0 * 400.0)).toStdString()
                  + " [mG]");
    const std::string gyro = gyro_text(r, m).toStdString();
    // Only the lines before the magnitude are compared; the magnitude line is checked in
    // GyroMagnitudeHasNoBlankFlag.
    EXPECT_EQ(gyro.substr(0, gyro.find("M:")),
              "Rotational Speed\nX:  1234.50 [deg/s]\nY:   -0.25 [deg/s]\nZ:    0.00 [deg/s]\n");
    // 95000 Pa shows as 95.000 kPa, and the two altitude lines agree: 1772.030 feet times 0.3048
    // is about 540.115 m.
    EXPECT_EQ(baro_text(r).toStdString(),
              "Barometer\nPressure: 95.000 [kPa]\nPressure Alt: 1772.030 [feet]\nPressure Alt: 540.115 [m]\n"
              "Temperature:  22.50 [C]\n");
    // The date reads day/month/year with a trailing space. Heading 182.5 shows as 182 by
    // round-to-even, and a course accuracy of 1250 shows as 12.
    EXPECT_EQ(gps_text(r).toStdString(),
              "GPS\nUTC Date: 05/03/2024 \nUTC Time: 09:04:00\nLatitude:  +51.500000 [deg]\n"
              "Longitude: -0.125000 [deg]\nHeight MSL:  12.500 [m]\nHor Accuracy: 1.250 [m]\n"
              "Vert Accuracy: 2.500 [m]\nGround speed: 0.500 +/- 0.250 [m/s]\nHeading: 182 +/-  12 [deg N]\n"
              "Satelites:  7\n");
}

TEST(ReadoutText, GyroMagnitudeHasNoBlankFlag)
{
    const MessageRecord r = stream({{"gyro_x", 1234.5}});
    const std::string text = gyro_text(r, magnitudes(r)).toStdString();
    EXPECT_NE(text.find("X:  1234.50 [deg/s]"), std::string::npos);
    // The axis line has a space flag and shows two blanks before 1234.50; the magnitude line has
    // one, so its format carries no blank flag and the seven-character number fills the field.
    EXPECT_NE(text.find("M: 1234.50 [deg/s]"), std::string::npos);
}

struct PressureCase
{
    double pascal;
    const char *kPa;
    const char *feet;
    const char *metres;
};

TEST(ReadoutText, PressureAltitude)
{
    // Low, zero and negative pressures all give an altitude of 0.000, while a pressure above
    // 101325 Pa gives a negative altitude, as checked after the loop. The kPa field is six wide,
    // so 0.100 gets a leading blank and -0.005 none.
    const PressureCase cases[] = {
        {95000, "Pressure: 95.000 [kPa]", "Pressure Alt: 1772.030 [feet]", "Pressure Alt: 540.115 [m]"},
        {101325, "Pressure: 101.325 [kPa]", "Pressure Alt: 0.000 [feet]", "Pressure Alt: 0.000 [m]"},
        {100, "Pressure:  0.100 [kPa]", "Pressure Alt: 0.000 [feet]", "Pressure Alt: 0.000 [m]"},
        {0, "Pressure:  0.000 [kPa]", "Pressure Alt: 0.000 [feet]", "Pressure Alt: 0.000 [m]"},
        {-5, "Pressure: -0.005 [kPa]", "Pressure Alt: 0.000 [feet]", "Pressure Alt: 0.000 [m]"},
    };
    for (const PressureCase &c : cases) {
        SCOPED_TRACE(c.pascal);
        const QStringList lines = baro_text(stream({{"pressure", c.pascal}})).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 6); // five lines and the final line break
        EXPECT_EQ(lines[1].toStdString(), c.kPa);
        EXPECT_EQ(lines[2].toStdString(), c.feet);
        EXPECT_EQ(lines[3].toStdString(), c.metres);
    }
    EXPECT_LT(pressure_altitude_feet(102000), 0);
    EXPECT_LT(pressure_altitude_metres(102000), 0);
}

TEST(ReadoutText, NonFiniteValuesShowAsNanAndInf)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A NaN axis makes the magnitude NaN as well, and neither shows a sign; the latitude format's
    // + flag still applies to infinity.
    const MessageRecord r = stream({{"mag_x", -nan}, {"latitude", inf}, {"pressure", nan}});
    const Magnitudes m = magnitudes(r);
    const QString mag = mag_text(r, m);
    EXPECT_TRUE(mag.contains(QStringLiteral("X:     nan [mG]"))) << mag.toStdString();
    EXPECT_TRUE(mag.contains(QStringLiteral("M:     nan [mG]"))) << mag.toStdString();
    EXPECT_FALSE(mag.contains(QStringLiteral("-nan")));
    EXPECT_TRUE(gps_text(r).contains(QStringLiteral("Latitude:     +inf [deg]"))) << gps_text(r).toStdString();
    EXPECT_TRUE(baro_text(r).contains(QStringLiteral("Pressure:    nan [kPa]"))) << baro_text(r).toStdString();
}

TEST(ReadoutText, RawReadout)
{
    // Fields left out, such as high_g_y, show as 0.000 since recordOf fills zeros. Timestamps are
    // shown divided by 1000 in seconds (12345 gives 12.345), including 4294967295, the largest
    // 32-bit unsigned value. The second argument of raw_text appears only as the CRC error count.
    const MessageRecord r = raw({{"low_g_x", 0.5}, {"low_g_y", -1}, {"low_g_z", 1.0005}, {"low_g_timestamp", 12345},
                                 {"high_g_x", 2}, {"high_g_timestamp", 12346}, {"mag_x", 210.125},
                                 {"mag_timestamp", 5}, {"gyro_z", -0.5}, {"gyro_timestamp", 4294967295.0},
                                 {"pressure", 95000.5}, {"temperature", 22.25}, {"baro_timestamp", 12000},
                                 {"counter", 42}});
    ASSERT_TRUE(has_raw_fields(r));
    EXPECT_EQ(raw_text(r, 3).toStdString(),
              "RAW data\n"
              "low_g_x:  0.500 [G]\nlow_g_y: -1.000 [G]\nlow_g_z:  1.000 [G]\nlow_g_timestamp: 12.345 [s]\n"
              "high_g_x:  2.000 [G]\nhigh_g_y:  0.000 [G]\nhigh_g_z:  0.000 [G]\nhigh_g_timestamp: 12.346 [s]\n"
              "mag_x: 210.125 [mG]\nmag_y:  0.000 [mG]\nmag_z:  0.000 [mG]\nmag_timestamp:  0.005 [s]\n"
              "gyro_x:  0.000 [deg/s]\ngyro_y:  0.000 [deg/s]\ngyro_z: -0.500 [deg/s]\n"
              "gyro_timestamp: 4294967.295 [s]\n"
              "pressure: 95000.500 [Pa]\ntemperature: 22.250 [C]\nbaro_timestamp: 12.000 [s]\n"
              "counter: 42\nCRC Errors: 3");
}

TEST(ReadoutText, RecordsWithoutTheirFieldsAreRecognised)
{
    MessageRecord bare;
    bare.append("_class", qint64(2));
    bare.append("_id", qint64(3));
    EXPECT_FALSE(has_stream_fields(bare));
    EXPECT_FALSE(has_raw_fields(bare));
    // Records made by the helpers hold every field, even when every value is zero, so recognition
    // depends on the fields being present, not on their values; a record of class and id alone has
    // none of them.
    EXPECT_TRUE(has_stream_fields(stream({})));
    EXPECT_TRUE(has_raw_fields(raw({})));
}
