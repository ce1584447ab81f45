#pragma once

#include "link/ParameterRegistry.h"

#include <QString>

#include <optional>

class QTableWidget;

// A cell's text read as a real number: decimal or exponent form, blanks around allowed, "nan" and
// "inf" included; nullopt for anything else (an empty cell included).
std::optional<double> read_real(const QString &text);

// The device's current settings as the main window's parameter table shows them (column 0 the
// parameter's external name, column 1 its value): for each row from the top, every registry
// parameter of that external name maps to the row's value. nullopt as soon as a row's value cell
// does not hold a number (it stays empty until the device has answered the read of that row).
std::optional<ParameterValueMap> collect_current_settings(const QTableWidget &paramTable);
