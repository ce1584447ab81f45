#pragma once

#include <QFrame>
#include <QString>

#include <array>
#include <string_view>

class QLabel;
struct SpanStatistics;

// The small panel beside the Visualize tab's plot with the figures of the current span: N,
// duration, sample rate, mean, standard deviation, RMS, minimum, maximum, peak to peak and the
// slope with its standard error, each with its unit. Values are printed with the decimals that
// resolve a tenth of their spread (a mean of 101325.12 Pa that varies by 2 Pa keeps its hundredths),
// so that the figures say as much as the samples do; the slope as value ± error, the error to two
// significant digits and the value to the same place (value_with_error_text: "-4.83e-09 ± 1.2e-10
// g/s"). The panel grows to fit its longest value, so that none is cut off. Without a span it says
// how to make one.
class SpanStatisticsPanel : public QFrame
{
    Q_OBJECT

public:
    enum Row { Count, Duration, Rate, Mean, StdDev, Rms, Minimum, Maximum, PeakToPeak, Slope, ROW_COUNT };
    static constexpr std::array<std::string_view, ROW_COUNT> ROW_NAMES{
        "N", "Duration", "Sample rate", "Mean", "Std. deviation", "RMS", "Minimum", "Maximum", "Peak to peak", "Slope"};

    explicit SpanStatisticsPanel(QWidget *parent = nullptr);

    // The figures of `stats` for a variable in `unit`; the time figures (duration, rate) only when
    // the plot's x is time in seconds.
    void show_statistics(const SpanStatistics &stats, const QString &unit, bool time_axis);
    // Back to "no span".
    void clear();

    bool has_span() const { return m_hasSpan; }
    QString value_text(Row row) const;
    QString hint_text() const;

    // `value` in fixed-point notation with the decimals that resolve `resolution` (and one more),
    // and at least two significant digits; with six significant digits when `resolution` is not a
    // positive number.
    static QString number_text(double value, double resolution);

private:
    std::array<QLabel *, ROW_COUNT> m_values{};
    QLabel *m_hint = nullptr;
    bool m_hasSpan = false;
};
