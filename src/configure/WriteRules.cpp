/*
 * Checks a value meant for a device parameter, from either side. check_shown_value starts from the
 * displayed value: it rejects non-finite input, applies the editor's rule, converts to raw and
 * checks the raw value against the parameter's type. check_raw_value runs the same checks the
 * other way round, so the editor rule sees the converted value. Each check stops at the first
 * problem and names the parameter in its message; an empty problem means the value passes.
 * limit_problem separately compares a shown value with the value of its limiting parameter.
 */
#include "WriteRules.h"

#include "ValueChoices.h"
#include "calibration/CalibrationBackup.h"
#include "common/Number.h"
#include "link/ParamConversion.h"
#include "link/ParameterDump.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <span>

namespace {

// A value as the user typed it into an editor: a whole number as such, so that the conversions
// treat it as the dialog's boxes and lists give it.
Number entered(double value)
{
    // 3.0 becomes qint64 3, while 2.5, NaN and anything of size 1e15 or more stay double.
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return qint64(value);
    return value;
}

// The editor's own check of a shown value, naming it by `valueText`; empty when it passes.
QString editorProblem(const Parameter &param, double shown, const QString &valueText, std::string_view mag_sensor)
{
    switch (value_editor(param, mag_sensor)) {
    case ValueEditor::WholeNumberBox:
        // 2.5 fails the whole-number test; the bounds are compared as doubles, so both ends are
        // allowed.
        if (shown != std::floor(shown) || shown < double(param.minimum()) || shown > double(param.maximum()))
            return QStringLiteral("%1 takes a whole number from %2 to %3, not %4")
                .arg(param.internal_name())
                .arg(param.minimum())
                .arg(param.maximum())
                .arg(valueText);
        return {};
    case ValueEditor::ValueList: {
        const std::span<const int> choices = value_choices(param, mag_sensor);
        // The int choices are compared with the double value: 7.0 matches 7, and 7.5 matches
        // nothing.
        if (std::find(choices.begin(), choices.end(), shown) != choices.end())
            return {};
        QStringList offered;
        for (int c : choices)
            offered << QString::number(c);
        return QStringLiteral("%1 takes one of %2, not %3").arg(param.internal_name(), offered.join(QStringLiteral(", ")), valueText);
    }
    case ValueEditor::ReadOnlyText:
        // A read-only text editor falls through: a calibration name passes with any value, and
        // anything else is reported as read-only.
        break;
    }
    if (is_read_only(param, mag_sensor))
        return QStringLiteral("%1 is read-only").arg(param.internal_name());
    return {}; // a calibration value: any value its type holds
}

QString typeProblem(const Parameter &param, double raw)
{
    const QString problem = parameter_value_type_problem(param, raw);
    // The name is added only when a problem exists, so a passing value still gives an empty text.
    return problem.isEmpty() ? problem : QStringLiteral("%1 %2").arg(param.internal_name(), problem);
}

} // namespace

ValueEditor value_editor(const Parameter &param, std::string_view mag_sensor)
{
    // A ranged parameter gets a number box even when it also has choices.
    if (param.is_ranged())
        return ValueEditor::WholeNumberBox;
    // An optioned parameter without a list, such as mag_ODR with an unknown magnetometer, ends up
    // as read-only text.
    if (param.is_optioned() && !value_choices(param, mag_sensor).empty())
        return ValueEditor::ValueList;
    return ValueEditor::ReadOnlyText;
}

bool is_read_only(const Parameter &param, std::string_view mag_sensor)
{
    return value_editor(param, mag_sensor) == ValueEditor::ReadOnlyText && !is_calibration_name(param.internal_name());
}

CheckedValue check_shown_value(const Parameter &param, double shown, std::string_view mag_sensor)
{
    // raw stays 0 until the conversion succeeds.
    CheckedValue checked{shown, 0, {}};
    if (!std::isfinite(shown)) {
        checked.problem = QStringLiteral("%1: %2 is not a finite number").arg(param.internal_name(), shortest_text(shown));
        return checked;
    }
    // The value is named as whole_or_shortest_text gives it, so 3.0 reads "3" in the message.
    if (checked.problem = editorProblem(param, shown, whole_or_shortest_text(shown), mag_sensor); !checked.problem.isEmpty())
        return checked;
    try {
        checked.raw = to_double(param_convert_to_raw(param, entered(shown)));
    } catch (const ConversionError &e) {
        checked.problem = QStringLiteral("%1: %2").arg(param.internal_name(), e.text());
        return checked;
    }
    checked.problem = typeProblem(param, checked.raw);
    return checked;
}

CheckedValue check_raw_value(const Parameter &param, double raw, std::string_view mag_sensor)
{
    // shown stays 0 when the type check or the conversion fails.
    CheckedValue checked{0, raw, {}};
    if (checked.problem = typeProblem(param, raw); !checked.problem.isEmpty())
        return checked;
    try {
        checked.shown = to_double(param_convert_from_raw(param, entered(raw)));
    } catch (const ConversionError &e) {
        checked.problem = QStringLiteral("%1: %2").arg(param.internal_name(), e.text());
        return checked;
    }
    // A converted value names the raw value it came from.
    QString valueText = whole_or_shortest_text(checked.shown);
    // When the parameter has an internal unit, the message gives the shown value followed by the
    // raw value and that unit in parentheses.
    if (!param.internal_unit().isEmpty())
        valueText += QStringLiteral(" (%1 %2 on the device)").arg(whole_or_shortest_text(raw), param.internal_unit());
    checked.problem = editorProblem(param, checked.shown, valueText, mag_sensor);
    return checked;
}

QString limit_problem(const Parameter &param, double shown, double limit)
{
    // Equality passes: with limit 10, a shown value of 10 gives no problem and 10.5 gives one; a
    // parameter without a limiting parameter always passes.
    if (param.limiting_param().isEmpty() || shown <= limit)
        return {};
    return QStringLiteral("%1 must be less than or equal to %2 (%3)")
        .arg(param.internal_name(), param.limiting_param(), whole_or_shortest_text(limit));
}
