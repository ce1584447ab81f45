// The span statistics panel: the slope as value ± error in numbers that read right, and values
// that are never cut off.
#include "analysis/SpanStatistics.h"
#include "analysis/ui/SpanStatisticsPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A span of 1000 samples at 100 Hz with the given slope and its standard error.
SpanStatistics span_with_slope(double slope, double error)
{
    SpanStatistics stats;
    stats.count = 1000;
    stats.numbers = 1000;
    stats.mean = 0.25;
    stats.std_dev = 0.01;
    stats.rms = 0.25;
    stats.min = 0.2;
    stats.max = 0.3;
    stats.fit = {slope, 0.25};
    stats.slope_error = error;
    stats.duration = 9.99;
    stats.timing.interval_count = 999;
    stats.timing.median_interval = 0.01;
    stats.timing.interval = 0.01;
    stats.timing.spread = 0.0;
    return stats;
}

} // namespace

TEST(SpanStatisticsPanel, SlopeReadsAsValueAndErrorToTheErrorsTwoSignificantDigits)
{
    struct Case
    {
        double slope;
        double error;
        const char *unit;
        bool timeAxis;
        const char *text;
    };
    const Case cases[] = {
        // Scientific where fixed-point would begin with four zeros after the point.
        {-4.83e-09, 1.2e-10, "g", true, "-4.83e-09 ± 1.2e-10 g/s"},
        {-4.8312e-09, 1.2345e-10, "g", true, "-4.83e-09 ± 1.2e-10 g/s"},
        {3e-12, 1.2e-10, "g", true, "0.0e-10 ± 1.2e-10 g/s"},  // below the error: its exponent
        {9.99996e-09, 1.2e-12, "g", true, "1.00000e-08 ± 1.2e-12 g/s"}, // rounded up a power of ten
        {1.234e7, 3.4e5, "Pa", true, "1.234e+07 ± 3.4e+05 Pa/s"},       // seven digits before the point
        // Fixed-point otherwise, the value to the error's last place.
        {0.0123, 0.0045, "g", true, "0.0123 ± 0.0045 g/s"},
        {-0.5, 0.0123456, "g", true, "-0.500 ± 0.012 g/s"},
        {0.0312345, 0.00996, "g", true, "0.031 ± 0.010 g/s"}, // the error rounds up to 0.010
        {-0.00001, 0.00025, "g", true, "-0.00001 ± 0.00025 g/s"},
        {-0.00004, 0.0045, "g", true, "0.0000 ± 0.0045 g/s"}, // no sign on a zero
        {12345.6, 784.0, "Pa", true, "12350 ± 780 Pa/s"},
        {101325.123, 0.0012, "Pa", true, "101325.1230 ± 0.0012 Pa/s"},
        // A perfect line, two samples (no error), no slope, no time axis.
        {2.0, 0.0, "g", true, "2 ± 0 g/s"},
        {1.5, NaN, "g", true, "1.5 g/s"},
        {NaN, NaN, "g", true, "– g/s"},
        {0.5, 0.25, "deg", false, "0.50 ± 0.25 deg"},
    };
    SpanStatisticsPanel panel;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        panel.show_statistics(span_with_slope(c.slope, c.error), QString::fromUtf8(c.unit), c.timeAxis);
        EXPECT_EQ(panel.value_text(SpanStatisticsPanel::Slope).toStdString(), c.text);
    }
}

// Beside a plot that takes all the room it can, the panel grows to fit its longest value; widened,
// the room goes to the values.
TEST(SpanStatisticsPanel, ValuesAreNeverCutOff)
{
    QWidget tab;
    auto *layout = new QHBoxLayout(&tab);
    auto *plot = new QWidget;
    plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(plot, 1);
    auto *panel = new SpanStatisticsPanel;
    layout->addWidget(panel);
    tab.resize(1200, 700);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));

    SpanStatistics stats = span_with_slope(-4.83e-09, 1.2e-10);
    stats.count = 123456789;
    stats.numbers = 123456789 - 12345;
    stats.mean = 101325.123456;
    stats.std_dev = 0.0000123;
    panel->show_statistics(stats, QStringLiteral("Pa"), true);
    QCoreApplication::processEvents();
    layout->activate();
    const auto uncut = [&] {
        for (const QLabel *label : panel->findChildren<QLabel *>()) {
            if (label->wordWrap() || label->text().isEmpty())
                continue;
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
    };
    uncut();
    EXPECT_GT(panel->width(), 250);

    // Widened: the values' column takes the room.
    const QLabel *slope = nullptr;
    for (const QLabel *label : panel->findChildren<QLabel *>()) {
        if (label->text() == panel->value_text(SpanStatisticsPanel::Slope))
            slope = label;
    }
    ASSERT_TRUE(slope);
    const int before = slope->width();
    panel->setMinimumWidth(panel->width() + 200);
    layout->activate();
    EXPECT_GE(slope->width(), before + 200);
    uncut();
}
