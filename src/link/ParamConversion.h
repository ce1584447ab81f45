#pragma once

#include "Parameter.h"
#include "common/Number.h"

#include <QString>

#include <stdexcept>

// A value with no conversion between the device's raw unit and the displayed unit.
class ConversionError : public std::runtime_error
{
public:
    explicit ConversionError(const QString &text);
    QString text() const { return QString::fromStdString(what()); }
};

// Raw device value -> value shown to the user. Throws ConversionError.
Number param_convert_from_raw(const Parameter &parm, const Number &value);
// Value entered by the user -> raw device value. Throws ConversionError.
Number param_convert_to_raw(const Parameter &parm, const Number &value);
