#pragma once

#include "common/Config.h"
#include "link/Parameter.h"

#include <QString>

#include <string_view>

// What the window lets a user write to the device's parameters, and the checks a value passes on
// its way: the Configure dialog's editors (a whole-number box between the parameter's bounds, a
// list of values, or read-only text) and the calibration tools (the wizard, Restore and Reset
// Calibration), which write a sensor's bias and matrix entries. Writers without the window
// (zephlin-cli) follow the same rules, so that nothing reaches the device that the window would
// not write.

// The editors of the Configure dialog.
enum class ValueEditor { WholeNumberBox, ValueList, ReadOnlyText };

// The editor the Configure dialog gives `param`, in this order: the whole-number box for a ranged
// parameter, the list for an optioned one that has values to offer (value_choices), else read-only
// text.
ValueEditor value_editor(const Parameter &param, std::string_view mag_sensor = MAG_SENSOR);

// Whether the window never writes `param`: the dialog shows it as read-only text and it is no
// calibration value (serial_number, say).
bool is_read_only(const Parameter &param, std::string_view mag_sensor = MAG_SENSOR);

// A value checked for writing: as the parameter table shows it (a rate in Hz) and as the device
// stores it (a period in us). `problem` says why it may not be written, naming the parameter by its
// internal name; empty when it may.
struct CheckedValue
{
    double shown = 0;
    double raw = 0;
    QString problem;
};

// Checks a value given as the parameter table shows it: the parameter is not read-only; a
// whole-number box takes a whole number within its bounds, a list one of its values; the value
// converts to the device's unit; and the raw value fits the parameter's data type (a float32 value
// finite and within float32's range: nothing is clamped).
CheckedValue check_shown_value(const Parameter &param, double shown, std::string_view mag_sensor = MAG_SENSOR);

// The same checks for a raw value, as a parameter file holds it: converted to the shown unit
// first, as the parameter table converts what the device reports.
CheckedValue check_raw_value(const Parameter &param, double raw, std::string_view mag_sensor = MAG_SENSOR);

// Why the shown value `shown` of `param` breaks the limit that its limiting parameter (named by
// limiting_param) sets with its shown value `limit`, or empty: the value may be at most the limit.
QString limit_problem(const Parameter &param, double shown, double limit);
