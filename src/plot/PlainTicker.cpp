#include "PlainTicker.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int MAX_PLAIN_DECIMALS = 6;
constexpr double MAX_PLAIN_VALUE = 1e9;

// The decimals that show a multiple of `step` exactly (a step of 2.5 needs one, 0.0002 four).
int decimals_of(double step)
{
    int decimals = 0;
    double scaled = step;
    while (decimals < 17 && std::abs(scaled - std::round(scaled)) > 1e-6 * scaled) {
        ++decimals;
        scaled *= 10.0;
    }
    return decimals;
}

} // namespace

QString tick_text(double value, double step)
{
    step = std::abs(step);
    if (!(step > 0.0) || !std::isfinite(step))
        step = std::max(std::abs(value), 1.0);
    if (std::abs(value) < step * 1e-9)
        value = 0.0;
    const int decimals = decimals_of(step);
    if (decimals <= MAX_PLAIN_DECIMALS && std::abs(value) < MAX_PLAIN_VALUE)
        return QString::asprintf("%.*f", decimals, value); // ASCII hyphen-minus for negative values
    // Significant digits from the value's leading digit down to the step's last one.
    const double leading = std::floor(std::log10(std::max(std::abs(value), step)));
    const double last = std::floor(std::log10(step)) - (decimals_of(step / std::pow(10.0, std::floor(std::log10(step)))));
    const int digits = std::clamp(int(leading - last) + 1, 1, 17);
    return QString::asprintf("%.*e", digits - 1, value);
}

double PlainTicker::getTickStep(const QCPRange &range)
{
    m_step = QCPAxisTicker::getTickStep(range);
    return m_step;
}

QVector<QString> PlainTicker::createLabelVector(const QVector<double> &ticks, const QLocale &, QChar, int)
{
    QVector<QString> labels;
    labels.reserve(ticks.size());
    for (double tick : ticks)
        labels.append(tick_text(tick, m_step));
    return labels;
}
