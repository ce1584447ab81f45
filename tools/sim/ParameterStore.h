#pragma once

#include "link/Parameter.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The device's configuration: one raw value per config index, as the device stores it.
// Parameters that share a config index share the value.
class ParameterStore
{
public:
    explicit ParameterStore(const QList<Parameter> &parameters);

    bool contains(qint64 configIndex) const { return m_values.contains(configIndex); }
    std::optional<double> value(qint64 configIndex) const;
    // Stores `value` for a known config index; false for an unknown one.
    bool setValue(qint64 configIndex, double value);
    // Value of the first parameter named `internalName`, or `fallback`.
    double valueOf(const QString &internalName, double fallback) const;
    const QList<Parameter> &parameters() const { return m_parameters; }
    // Goes up with every stored value, so that what is worked out from the values can be kept
    // until they change.
    quint64 generation() const { return m_generation; }

    // The raw value a fresh device holds for `p`. One rule for every parameter:
    //  - calibration: `*_bias_*` 0; `*_skew_matrix_N` 1 for N = 1, 4, 6 (the diagonal of the
    //    identity in six-entry form), else 0;
    //  - `baro_ODR` 25 Hz and `mag_ODR` 68 Hz (MLX90393; 80 Hz for LIS3MDLTR), converted from the
    //    displayed unit to raw; the first value of the preference lists 25, 7, 5, 1 and 68, 35,
    //    120, ... that reads back unchanged after the round trip is taken;
    //  - a period ("us"/"ms") shown as a rate ("Hz"): 25 Hz (40000 us, 40 ms), moved into
    //    [minimum, maximum] when ranged, converted to raw; a period shown as a period: 40000 us
    //    or 40 ms;
    //  - ranged: the midpoint of [minimum, maximum] (displayed unit), rounded half to even,
    //    converted to raw;
    //  - anything else: 0 for "float32", 1 for the whole-number types.
    static double initial_raw_value(const Parameter &p);

private:
    QList<Parameter> m_parameters;
    QHash<qint64, double> m_values;
    quint64 m_generation = 0;
};
