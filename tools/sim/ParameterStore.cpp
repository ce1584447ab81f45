/*
 * Holds the simulated device's configuration as raw values keyed by config index, seeded at
 * construction by one rule per parameter and changed only through setValue, which raises the
 * generation counter. The helpers below turn a displayed value into raw through the link's
 * parameter conversions and check that it converts back unchanged. This lets fresh values land on
 * raw values the device reports exactly. Lookups by name scan the parameter list in order and read
 * the value stored for the matching index.
 */
#include "ParameterStore.h"

#include "common/Config.h"
#include "common/Number.h"
#include "link/ParamConversion.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr double DEFAULT_RATE_HZ = 25.0;

// Displayed value -> raw, or nullopt when the parameter has no such conversion.
std::optional<double> toRaw(const Parameter &p, double shown)
{
    // Any ConversionError yields nullopt, so callers fall back to using the displayed value itself
    // as the raw one.
    try {
        return to_double(param_convert_to_raw(p, Number(shown)));
    } catch (const ConversionError &) {
        return std::nullopt;
    }
}

bool readsBack(const Parameter &p, double shown, double raw)
{
    try {
        // The raw value is truncated to a whole number before the reverse conversion, and the
        // comparison with `shown` is exact, with no tolerance.
        return to_double(param_convert_from_raw(p, Number(qint64(raw)))) == shown;
    } catch (const ConversionError &) {
        return false;
    }
}

// The first entry of `preferred` whose raw value converts back to itself; the first entry
// otherwise.
double firstRoundTrip(const Parameter &p, std::initializer_list<double> preferred)
{
    for (double shown : preferred) {
        const auto raw = toRaw(p, shown);
        if (raw && readsBack(p, shown, *raw))
            return *raw;
    }
    // When no entry round-trips, the first one is converted anyway, and if even that fails its
    // displayed value is returned as raw; `preferred` must not be empty.
    return toRaw(p, *preferred.begin()).value_or(*preferred.begin());
}

bool isPeriod(const QString &unit)
{
    return unit == QLatin1String("us") || unit == QLatin1String("ms");
}

} // namespace

ParameterStore::ParameterStore(const QList<Parameter> &parameters)
    : m_parameters(parameters)
{
    for (const Parameter &p : parameters) {
        // Negative config indices get no value; of parameters sharing an index only the first
        // seeds it.
        if (p.config_index() < 0 || m_values.contains(p.config_index()))
            continue;
        m_values.insert(p.config_index(), initial_raw_value(p));
    }
}

std::optional<double> ParameterStore::value(qint64 configIndex) const
{
    const auto it = m_values.constFind(configIndex);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

bool ParameterStore::setValue(qint64 configIndex, double value)
{
    const auto it = m_values.find(configIndex);
    if (it == m_values.end())
        return false;
    *it = value;
    // Only a successful store raises the generation; an unknown index leaves it unchanged.
    ++m_generation;
    return true;
}

double ParameterStore::valueOf(const QString &internalName, double fallback) const
{
    // The first name match wins even when its index holds no value, in which case `fallback` is
    // returned.
    for (const Parameter &p : m_parameters)
        if (p.internal_name() == internalName)
            return value(p.config_index()).value_or(fallback);
    return fallback;
}

double ParameterStore::initial_raw_value(const Parameter &p)
{
    static const QRegularExpression skew(QStringLiteral("_skew_matrix_(\\d+)$"));
    static const QRegularExpression bias(QStringLiteral("_bias_\\d+$"));
    const QString &name = p.internal_name();

    if (const auto m = skew.match(name); m.hasMatch()) {
        const int entry = m.captured(1).toInt();
        // Entries 1, 4 and 6 are set to 1 and all others to 0, e.g. _skew_matrix_2 gives 0.
        return (entry == 1 || entry == 4 || entry == 6) ? 1.0 : 0.0;
    }
    if (bias.match(name).hasMatch())
        return 0.0;

    if (name == QLatin1String("baro_ODR"))
        return firstRoundTrip(p, {25, 7, 5, 1});
    if (name == QLatin1String("mag_ODR")) {
        // The preference list is chosen by the compiled-in MAG_SENSOR name.
        if (QLatin1String(MAG_SENSOR) == QLatin1String("LIS3MDLTR"))
            return firstRoundTrip(p, {80, 40, 100, 20, 155, 10, 300, 5, 560, 1000});
        return firstRoundTrip(p, {68, 35, 120, 17, 210, 8, 345, 4, 480});
    }

    if (isPeriod(p.internal_unit())) {
        if (p.external_unit() == QLatin1String("Hz")) {
            double rate = DEFAULT_RATE_HZ;
            // An inverted range is ignored; e.g. a range of [50, 100] Hz moves 25 up to 50.
            if (p.is_ranged() && p.minimum() <= p.maximum())
                rate = std::clamp(rate, double(p.minimum()), double(p.maximum()));
            return toRaw(p, rate).value_or(rate);
        }
        // 1e6 / 25 = 40000 us, 1e3 / 25 = 40 ms.
        return p.internal_unit() == QLatin1String("us") ? 1e6 / DEFAULT_RATE_HZ : 1e3 / DEFAULT_RATE_HZ;
    }

    if (p.is_ranged() && p.minimum() <= p.maximum()) {
        // E.g. [0, 5] gives 2.5, rounded half to even to 2; [0, 7] gives 3.5, rounded to 4.
        const double mid = round_half_even((double(p.minimum()) + double(p.maximum())) / 2.0);
        return toRaw(p, mid).value_or(mid);
    }

    return p.data_type() == QLatin1String("float32") ? 0.0 : 1.0;
}
