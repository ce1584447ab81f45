// What may be written to a parameter and which values it takes: the Configure dialog's editors and
// the calibration values, for every writer. The dialog and the rules must agree on every editor.
#include "configure/WriteRules.h"

#include "configure/ui/ConfigureDialog.h"
#include "link/ParameterRegistry.h"
#include "link/SerialParser.h"
#include "support/ScopedParams.h"

#include <QTableWidget>

#include <gtest/gtest.h>

#include <limits>

namespace {

Parameter named(const char *internal_name)
{
    const Parameter *p = first_param_named(QString::fromLatin1(internal_name));
    EXPECT_NE(p, nullptr) << internal_name;
    return p ? *p : Parameter();
}

} // namespace

// Every parameter of the shipped table, and an optioned one without a list, gets from the rules the
// editor that the dialog gives it; only the parameters shown as text and no calibration value are
// read-only.
TEST(WriteRules, TheEditorIsTheOneTheConfigureDialogGives)
{
    const ScopedParams shipped;
    const Parameter listless({.internal_name = QStringLiteral("mode"), .external_name = QStringLiteral("Mode"),
                              .is_optioned = true, .data_type = QStringLiteral("uint8"), .config_index = 99});
    ParameterValueMap settings;
    for (const Parameter &p : PARAMS)
        settings.insert(p, 1);
    settings.insert(listless, 1);
    SerialParser link;
    const ConfigureDialog dialog(link, settings);
    QStringList readOnly;
    for (int row = 0; row < dialog.table->rowCount(); ++row) {
        const Parameter &p = dialog.row_parameter(row);
        SCOPED_TRACE(p.internal_name().toStdString());
        const ValueEditor expected = dialog.editor_kind(row) == ConfigureDialog::EditorKind::SpinBox ? ValueEditor::WholeNumberBox
                                     : dialog.editor_kind(row) == ConfigureDialog::EditorKind::List ? ValueEditor::ValueList
                                                                                                     : ValueEditor::ReadOnlyText;
        EXPECT_EQ(value_editor(p), expected);
        if (is_read_only(p))
            readOnly << p.internal_name();
    }
    EXPECT_EQ(readOnly, (QStringList{QStringLiteral("serial_number"), QStringLiteral("mode")}));
}

// Each value as a writer gives it (shown, or raw as a file holds it): refused with the reason, or
// taken with its raw form. Nothing is clamped.
TEST(WriteRules, ValuesAreCheckedAsTheEditorsTakeThem)
{
    const ScopedParams shipped;
    const double largestFloat = double(std::numeric_limits<float>::max());
    struct Case
    {
        const char *name;
        bool raw; // the value is raw (as a file holds it), else shown
        double value;
        const char *problem; // empty: taken
        double expectRaw = 0;
    };
    const Case cases[] = {
        {"serial_number", false, 5, "serial_number is read-only"},
        {"serial_number", true, 10234, "serial_number is read-only"},
        {"log_rate", false, 100, "", 10000},
        {"log_rate", false, 1001, "log_rate takes a whole number from 1 to 1000, not 1001"},
        {"log_rate", false, 2.5, "log_rate takes a whole number from 1 to 1000, not 2.5"},
        {"log_rate", true, 40000, "", 40000},
        {"log_rate", true, 0, "log_rate: Cannot convert 0 us of \"Logging Rate\" to Hz: a period of 0 has no frequency"},
        {"log_rate", true, 2000000, "log_rate takes a whole number from 1 to 1000, not 0 (2000000 us on the device)"},
        {"battery_cutoff", true, 100, "battery_cutoff takes a whole number from 3000 to 3700, not 100"},
        {"battery_cutoff", true, 3350.5, "battery_cutoff takes a whole number from 3000 to 3700, not 3350.5"},
        {"battery_cutoff", false, 3700, "", 3700},
        {"baro_ODR", false, 8, "baro_ODR takes one of 1, 5, 7, 25, not 8"},
        {"baro_ODR", true, 40, "", 40},
        {"baro_ODR", true, 100, "baro_ODR takes one of 1, 5, 7, 25, not 10 (100 ms on the device)"},
        {"mag_ODR", false, 68, "", 14706},
        {"mag_bias_2", false, 1e39, "mag_bias_2 cannot hold 1e+39 as float32 (a finite number from -3.4028235e+38 to 3.4028235e+38)"},
        {"mag_bias_1", true, 1e300, "mag_bias_1 cannot hold 1e+300 as float32"},
        {"mag_bias_1", true, -largestFloat, "", -largestFloat},
        {"mag_bias_1", false, std::numeric_limits<double>::infinity(), "mag_bias_1: inf is not a finite number"},
        {"mag_skew_matrix_1", false, 0.5, "", 0.5},
        {"utc_offset", true, -721, "utc_offset takes a whole number from -720 to 840, not -721"},
        {"utc_offset", true, 70000, "utc_offset cannot hold 70000 as int16"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(QLatin1String(c.name), c.raw ? QStringLiteral("raw") : QStringLiteral("shown")).arg(c.value).toStdString());
        const Parameter p = named(c.name);
        const CheckedValue checked = c.raw ? check_raw_value(p, c.value) : check_shown_value(p, c.value);
        if (*c.problem) {
            EXPECT_TRUE(checked.problem.startsWith(QString::fromUtf8(c.problem))) << checked.problem.toStdString();
        } else {
            EXPECT_EQ(checked.problem, QString());
            EXPECT_EQ(checked.raw, c.expectRaw);
        }
    }
}

TEST(WriteRules, ALimitIsTheLimitingParametersShownValue)
{
    const ScopedParams shipped;
    EXPECT_EQ(limit_problem(named("log_rate"), 25, 25), QString());
    EXPECT_EQ(limit_problem(named("log_rate"), 26, 25), QStringLiteral("log_rate must be less than or equal to low_g_accel_ODR (25)"));
    EXPECT_EQ(limit_problem(named("gyro_ODR"), 900, 25), QString()); // no limit
}
