#include "ParamConversion.h"

#include <cmath>

ConversionError::ConversionError(const QString &text)
    : std::runtime_error(text.toStdString())
{
}

namespace {

// How a parameter is named in a conversion error: the name the user sees, or the device's name
// when the parameter has no shown name.
QString named(const Parameter &parm)
{
    return u'"' + (parm.external_name().isEmpty() ? parm.internal_name() : parm.external_name()) + u'"';
}

// Checks that `value` (in unit `from`) has a reciprocal: finite and not zero.
void require_invertible(const Parameter &parm, const Number &value, const QString &from, const QString &to,
                        const char *zeroMeaning)
{
    const double v = to_double(value);
    if (!std::isfinite(v)) {
        throw ConversionError(QStringLiteral("Cannot convert %1 %2 of %3 to %4: the value is not a finite number")
                                  .arg(shown_plain(value), from, named(parm), to));
    }
    if (v == 0) {
        throw ConversionError(QStringLiteral("Cannot convert 0 %1 of %2 to %3: %4")
                                  .arg(from, named(parm), to, QString::fromLatin1(zeroMeaning)));
    }
}

// The result rounded to the nearest whole number, halves to the even neighbour; a result beyond the
// 64-bit whole numbers has no whole value.
qint64 whole_result(double result, const Parameter &parm, const Number &value, const QString &from,
                    const QString &to)
{
    const double rounded = round_half_even(result);
    // 2^63 is exactly representable; every double in [-2^63, 2^63) converts to qint64.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) {
        throw ConversionError(QStringLiteral("Cannot convert %1 %2 of %3 to %4: the result %5 is too large for a whole number")
                                  .arg(shown_plain(value), from, named(parm), to, shortest_text(result)));
    }
    return qint64(rounded);
}

} // namespace

Number param_convert_from_raw(const Parameter &parm, const Number &value)
{
    const QString &internal = parm.internal_unit();
    if (internal.isEmpty())
        return value;

    double scale = 0;
    if (internal == u"us") {
        scale = 0.000001;
    } else if (internal == u"ms") {
        scale = 0.001;
    } else {
        throw ConversionError(QStringLiteral("No conversion from the device unit \"%1\" of %2: only us and ms are converted")
                                  .arg(internal, named(parm)));
    }
    if (parm.external_unit() != u"Hz")
        throw ConversionError(QStringLiteral("No external unit for %1").arg(internal));

    const QString hz = QStringLiteral("Hz");
    require_invertible(parm, value, internal, hz, "a period of 0 has no frequency");
    // Product first, then its reciprocal.
    return whole_result(1.0 / (to_double(value) * scale), parm, value, internal, hz);
}

Number param_convert_to_raw(const Parameter &parm, const Number &value)
{
    const QString &external = parm.external_unit();
    if (external.isEmpty())
        return value;
    if (external != u"Hz") {
        throw ConversionError(QStringLiteral("No conversion to the device unit from \"%1\" of %2: only Hz is converted")
                                  .arg(external, named(parm)));
    }

    const QString &internal = parm.internal_unit();
    double perSecond = 0;
    if (internal == u"us")
        perSecond = 1000000.0;
    else if (internal == u"ms")
        perSecond = 1000.0;
    else
        throw ConversionError(QStringLiteral("No external unit for %1").arg(internal));

    require_invertible(parm, value, external, internal, "a frequency of 0 has no period");
    return whole_result(perSecond / to_double(value), parm, value, external, internal);
}
