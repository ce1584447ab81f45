/*
 * Tests the conversion between a parameter's raw device value and its shown value. Periods in us
 * or ms convert to and from frequencies in Hz, and the result is rounded half to even into a whole
 * number. A value with no unit to convert comes back unchanged, and every other case throws a
 * ConversionError whose text says why. Each test builds one parameter with the unit pair under
 * test through with_units. It runs the conversion in the chosen Direction through convert, or
 * through error_of when it expects a failure. Cases sit in tables that are looped over, with the
 * input printed on failure.
 */
#include "link/ParamConversion.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

// Every case uses this same ranged uint32 parameter, changing only the unit pair and the shown
// name. The shown name appears in error texts, and when it is empty the texts name "gyro_ODR"
// instead.
Parameter with_units(const QString &internal, const QString &external, const QString &name = QStringLiteral("Gyro Rate"))
{
    return Parameter({
        .internal_name = "gyro_ODR",
        .external_name = name,
        .internal_unit = internal,
        .external_unit = external,
        .show_in_front_page = true,
        .show_in_config_page = true,
        .is_ranged = true,
        .minimum = 1,
        .maximum = 1000,
        .data_type = "uint32",
        .config_index = 4,
    });
}

enum class Direction { FromRaw, ToRaw };

Number convert(Direction direction, const Parameter &p, const Number &value)
{
    return direction == Direction::FromRaw ? param_convert_from_raw(p, value) : param_convert_to_raw(p, value);
}

// The conversion's error text, or nothing when it converts.
std::optional<QString> error_of(Direction direction, const Parameter &p, const Number &value)
{
    try {
        convert(direction, p, value);
    } catch (const ConversionError &e) {
        // This checks that what() and text() carry the same message, so the error reads the same
        // whichever accessor a caller uses.
        EXPECT_EQ(QString::fromStdString(e.what()), e.text());
        return e.text();
    }
    // A conversion that succeeds gives nullopt, and its result is thrown away.
    return std::nullopt;
}

// These non-finite inputs must pass through unchanged when no unit applies, and must be refused
// when a conversion is attempted.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

} // namespace

TEST(ParamConversion, PeriodsAndFrequenciesRoundHalfToEven)
{
    struct Case
    {
        Direction direction;
        const char *internal;
        const char *external;
        Number value;
        qint64 result;
    };
    // Worked numbers: 1e6 us / 40000 gives 25 Hz, and 1e6 / 400000 gives 2.5, which rounds to 2.
    // For ms, 1000 / 3 is 333.3, giving 333, and 1000 / 2000 is 0.5, giving 0. Going back, 1e6 / 7
    // Hz is 142857.14, giving 142857 us. For the largest qint64, 1e6 / 9.22e18 is far below 0.5,
    // so it rounds to 0.
    const Case cases[] = {
        {Direction::FromRaw, "us", "Hz", qint64(40000), 25},
        {Direction::FromRaw, "us", "Hz", qint64(400000), 2}, // 2.5 rounds to even
        {Direction::FromRaw, "ms", "Hz", qint64(3), 333},
        {Direction::FromRaw, "ms", "Hz", qint64(2000), 0}, // 0.5 rounds to even
        {Direction::ToRaw, "us", "Hz", qint64(25), 40000},
        {Direction::ToRaw, "us", "Hz", qint64(7), 142857},
        {Direction::ToRaw, "ms", "Hz", qint64(7), 143},
        {Direction::ToRaw, "ms", "Hz", qint64(400), 2}, // 2.5 rounds to even
        // Real inputs give whole results as well.
        {Direction::FromRaw, "us", "Hz", 2500.0, 400},
        {Direction::FromRaw, "ms", "Hz", 0.5, 2000},
        {Direction::ToRaw, "us", "Hz", 2.5, 400000},
        {Direction::ToRaw, "ms", "Hz", 7.0, 143},
        {Direction::FromRaw, "us", "Hz", qint64(-40000), -25},
        {Direction::FromRaw, "us", "Hz", qint64(6000000), 0}, // 0.1666 Hz
        {Direction::FromRaw, "us", "Hz", std::numeric_limits<qint64>::max(), 0},
    };
    for (const Case &c : cases) {
        const Number result = convert(c.direction, with_units(c.internal, c.external), c.value);
        // Even a double input must come back as the qint64 alternative.
        ASSERT_TRUE(std::holds_alternative<qint64>(result)) << shown_plain(c.value).toStdString();
        EXPECT_EQ(std::get<qint64>(result), c.result) << shown_plain(c.value).toStdString();
    }
}

TEST(ParamConversion, WithoutAUnitTheValueComesBackAsItWas)
{
    struct Case
    {
        Direction direction;
        const char *internal;
        const char *external;
    };
    // An empty device unit leaves the value as it is both ways. An empty shown unit does so only
    // toward raw, because from raw us with an empty unit is refused (see the error cases).
    const Case cases[] = {
        {Direction::FromRaw, "", ""},
        {Direction::FromRaw, "", "Hz"}, // shown unchanged
        {Direction::FromRaw, "", "mV"},
        {Direction::ToRaw, "", ""},
        {Direction::ToRaw, "us", ""}, // converts to raw unchanged, though not from raw
        {Direction::ToRaw, "ms", ""},
        {Direction::ToRaw, "s", ""},
    };
    // These values cover both alternatives of Number. Checking index() makes sure a qint64 stays a
    // qint64 and a double stays a double.
    const Number values[] = {qint64(5), qint64(0), qint64(-7), 0.1, 5.0, 0.0, NaN, Inf};
    for (const Case &c : cases) {
        for (const Number &value : values) {
            const Number result = convert(c.direction, with_units(c.internal, c.external), value);
            EXPECT_EQ(result.index(), value.index()) << c.internal << "/" << c.external;
            // Comparing shown_plain texts lets NaN match itself, which == on doubles would not.
            EXPECT_EQ(shown_plain(result), shown_plain(value)) << c.internal << "/" << c.external;
        }
    }
}

TEST(ParamConversion, ConversionsWithoutAResultReportWhy)
{
    struct Case
    {
        Direction direction;
        const char *internal;
        const char *external;
        Number value;
        const char *error;
    };
    // The last three cases overflow qint64. 1e6 / 1e-20 is 1e26. 1e6 / 5e-324, the smallest
    // denormal, overflows to inf. 1e6 / -1e-14 Hz is -1e20, below the qint64 minimum. The -0.0
    // input is shown as "0".
    const Case cases[] = {
        // The unit pair has no conversion.
        {Direction::FromRaw, "us", "", qint64(40000), "No external unit for us"},
        {Direction::FromRaw, "ms", "kHz", qint64(40), "No external unit for ms"},
        {Direction::ToRaw, "", "Hz", qint64(25), "No external unit for "},
        {Direction::ToRaw, "s", "Hz", qint64(25), "No external unit for s"},
        {Direction::FromRaw, "s", "Hz", qint64(1),
         "No conversion from the device unit \"s\" of \"Gyro Rate\": only us and ms are converted"},
        {Direction::ToRaw, "us", "kHz", qint64(1),
         "No conversion to the device unit from \"kHz\" of \"Gyro Rate\": only Hz is converted"},
        // A period or frequency of 0.
        {Direction::FromRaw, "us", "Hz", qint64(0), "Cannot convert 0 us of \"Gyro Rate\" to Hz: a period of 0 has no frequency"},
        {Direction::FromRaw, "ms", "Hz", -0.0, "Cannot convert 0 ms of \"Gyro Rate\" to Hz: a period of 0 has no frequency"},
        {Direction::ToRaw, "us", "Hz", 0.0, "Cannot convert 0 Hz of \"Gyro Rate\" to us: a frequency of 0 has no period"},
        {Direction::ToRaw, "ms", "Hz", qint64(0), "Cannot convert 0 Hz of \"Gyro Rate\" to ms: a frequency of 0 has no period"},
        // Values that are not finite.
        {Direction::FromRaw, "us", "Hz", NaN, "Cannot convert nan us of \"Gyro Rate\" to Hz: the value is not a finite number"},
        {Direction::FromRaw, "ms", "Hz", -Inf, "Cannot convert -inf ms of \"Gyro Rate\" to Hz: the value is not a finite number"},
        {Direction::ToRaw, "us", "Hz", Inf, "Cannot convert inf Hz of \"Gyro Rate\" to us: the value is not a finite number"},
        // Results beyond the whole numbers.
        {Direction::FromRaw, "us", "Hz", 1e-20,
         "Cannot convert 1e-20 us of \"Gyro Rate\" to Hz: the result 1e+26 is too large for a whole number"},
        {Direction::FromRaw, "us", "Hz", 5e-324,
         "Cannot convert 5e-324 us of \"Gyro Rate\" to Hz: the result inf is too large for a whole number"},
        {Direction::ToRaw, "us", "Hz", -1e-14,
         "Cannot convert -1e-14 Hz of \"Gyro Rate\" to us: the result -1e+20 is too large for a whole number"},
    };
    for (const Case &c : cases) {
        const std::optional<QString> error = error_of(c.direction, with_units(c.internal, c.external), c.value);
        ASSERT_TRUE(error.has_value()) << c.error;
        // The whole message must match, not just its start.
        EXPECT_EQ(error->toStdString(), c.error);
    }
}

TEST(ParamConversion, ErrorsNameTheDeviceNameWhenThereIsNoShownName)
{
    const Parameter p = with_units("us", "Hz", QString());
    EXPECT_EQ(error_of(Direction::FromRaw, p, qint64(0)).value_or(QString()).toStdString(),
              "Cannot convert 0 us of \"gyro_ODR\" to Hz: a period of 0 has no frequency");
}

TEST(ParamConversion, LargestWholeResultsStillFit)
{
    // 1e6 / (1e6 / 2^63) is exactly 2^63, one past the largest whole number; 2^62 fits.
    const std::optional<QString> error = error_of(Direction::ToRaw, with_units("us", "Hz"), 1e6 / 9223372036854775808.0);
    ASSERT_TRUE(error.has_value());
    // 2^63 is one past the qint64 maximum of 2^63 - 1. Its shortest round-tripping text is
    // 9.223372036854776e+18.
    EXPECT_TRUE(error->endsWith("the result 9.223372036854776e+18 is too large for a whole number")) << error->toStdString();
    const Number fits = param_convert_to_raw(with_units("us", "Hz"), 1e6 / 4611686018427387904.0); // 2^62
    ASSERT_TRUE(std::holds_alternative<qint64>(fits));
    EXPECT_EQ(std::get<qint64>(fits), qint64(1) << 62);
}
