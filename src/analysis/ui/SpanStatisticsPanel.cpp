/*
 * Shows a SpanStatistics in a white framed panel: a grid with one named row per Row, a
 * right-aligned selectable value label in each, and a hint below them. show_statistics formats
 * each figure through number_text, whose decimals come from a resolution (a tenth of the standard
 * deviation, or of the sample interval for the duration), and marks the panel as having a span.
 * clear puts an en dash in every row, restores the hint and drops the span flag.
 */
#include "SpanStatisticsPanel.h"

#include "common/Number.h"
#include "analysis/SpanStatistics.h"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace {
// Shown after clear, for figures that are not finite, and in the time rows when x is not time.
const QString NO_VALUE = QStringLiteral("–");
const QString HINT = QStringLiteral("Drag across the plot to select a span.");
constexpr int PANEL_WIDTH = 250;

// An empty unit leaves the number alone with no trailing blank; otherwise one blank separates
// them, as in "2.5 g".
QString with_unit(const QString &number, const QString &unit)
{
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}
} // namespace

SpanStatisticsPanel::SpanStatisticsPanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("spanStatisticsPanel"));
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(QStringLiteral("#spanStatisticsPanel { background-color: #ffffff; }"
                                 "#spanStatisticsPanel QLabel { background: transparent; color: #1E1F22; }"));
    // As wide as its longest value needs, never narrower than PANEL_WIDTH: no value is cut off.
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    setMinimumWidth(PANEL_WIDTH);
    auto *layout = new QGridLayout(this);
    layout->setColumnStretch(1, 1); // room beyond the names goes to the values
    auto *title = new QLabel(QStringLiteral("<b>Span statistics</b>"));
    layout->addWidget(title, 0, 0, 1, 2);
    // Row r of the enum sits in grid row r + 1, below the title, and its value label is kept in
    // m_values so that show_statistics and clear reach it by Row.
    for (int row = 0; row < ROW_COUNT; ++row) {
        const std::string_view name = ROW_NAMES[std::size_t(row)];
        layout->addWidget(new QLabel(QString::fromLatin1(name.data(), qsizetype(name.size()))), row + 1, 0);
        m_values[std::size_t(row)] = new QLabel;
        m_values[std::size_t(row)]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_values[std::size_t(row)]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(m_values[std::size_t(row)], row + 1, 1);
    }
    m_hint = new QLabel;
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint, ROW_COUNT + 1, 0, 1, 2);
    // The stretch row below the hint takes the spare height, so the rows stay packed at the top.
    layout->setRowStretch(ROW_COUNT + 2, 1);
    // Last, because clear writes to every value label and to m_hint, which must exist by now.
    clear();
}

QString SpanStatisticsPanel::number_text(double value, double resolution)
{
    if (!std::isfinite(value))
        return NO_VALUE;
    // Zero, negative, not-a-number (from a NaN std_dev) or infinite resolutions give no place to
    // round to, so six significant digits are shown.
    if (!(resolution > 0.0) || !std::isfinite(resolution))
        return QString::number(value, 'g', 6);
    // One decimal past the resolution's leading digit: 0.2 gives floor(log10 0.2) = -1 and 2
    // decimals; 0.05 gives 3; 150 gives 1 - 2 = -1, clamped to 0.
    const int decimals = std::clamp(1 - int(std::floor(std::log10(resolution))), 0, 15);
    // Never fewer than two significant digits, as the span label shows them.
    return fixed_with_two_significant(value, decimals);
}

void SpanStatisticsPanel::show_statistics(const SpanStatistics &stats, const QString &unit, bool time_axis)
{
    m_hasSpan = true;
    // A tenth of the spread of the values (of the slope: of its standard error) is what is resolved.
    const double resolution = stats.std_dev / 10.0;
    auto set = [this](Row row, const QString &text) { m_values[std::size_t(row)]->setText(text); };
    set(Count, stats.numbers == stats.count
                   ? QString::number(qulonglong(stats.count))
                   : QStringLiteral("%1 (%2 not a number)").arg(stats.count).arg(stats.count - stats.numbers));
    // The duration is resolved to a tenth of the sample interval; the rate keeps six significant
    // digits, with the gap count added only when there are gaps.
    if (time_axis && stats.timing.usable()) {
        set(Duration, with_unit(number_text(stats.duration, stats.timing.interval / 10.0), QStringLiteral("s")));
        QString rate = with_unit(QString::number(stats.timing.rate(), 'g', 6), QStringLiteral("Hz"));
        if (stats.timing.gap_count > 0)
            rate += QStringLiteral(" (%1 gaps)").arg(stats.timing.gap_count);
        set(Rate, rate);
    } else {
        set(Duration, NO_VALUE);
        set(Rate, NO_VALUE);
    }
    set(Mean, with_unit(number_text(stats.mean, resolution), unit));
    set(StdDev, with_unit(number_text(stats.std_dev, resolution), unit));
    set(Rms, with_unit(number_text(stats.rms, resolution), unit));
    set(Minimum, with_unit(number_text(stats.min, resolution), unit));
    set(Maximum, with_unit(number_text(stats.max, resolution), unit));
    set(PeakToPeak, with_unit(number_text(stats.peak_to_peak(), resolution), unit));
    // The slope to the decimal place of its standard error, given to two significant digits.
    const QString slope = std::isfinite(stats.fit.slope) ? value_with_error_text(stats.fit.slope, stats.slope_error)
                                                         : NO_VALUE;
    set(Slope, with_unit(slope, time_axis ? unit + QStringLiteral("/s") : unit));
    m_hint->clear();
}

void SpanStatisticsPanel::clear()
{
    m_hasSpan = false;
    for (QLabel *value : m_values)
        value->setText(NO_VALUE);
    m_hint->setText(HINT);
}

QString SpanStatisticsPanel::value_text(Row row) const
{
    return m_values[std::size_t(row)]->text();
}

QString SpanStatisticsPanel::hint_text() const
{
    return m_hint->text();
}
