// Tick labels: as many decimals as the tick step needs, the same for a whole row, and never alike
// for neighbouring ticks, however far from zero they sit.
#include "plot/Axes.h"
#include "plot/PlainTicker.h"
#include "plot/PlotCanvas.h"

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <QSet>

TEST(PlainTicker, TickTextFollowsTheStep)
{
    // Expected texts show the rule: step 0.5 gives one decimal ("1.0"), step 50 gives none
    // ("250"), and ±1e-17 near zero prints "0.0" with no minus sign. Very small or large values
    // switch to exponent form. A step of 2e-13 at about 480 needs 16 significant digits.
    struct Case
    {
        double value, step;
        const char *text;
    };
    const Case cases[] = {
        {1.0, 0.5, "1.0"},          {-1.5, 0.5, "-1.5"},       {250.0, 50.0, "250"},
        {2.5, 2.5, "2.5"},          {480.8142, 0.0001, "480.8142"}, {0.0003, 0.0002, "0.0003"},
        {-1e-17, 0.1, "0.0"},       {1e-17, 0.2, "0.0"},       {0.0, 1.0, "0"},
        {1.25e-7, 2.5e-8, "1.25e-07"}, {1.5e9, 1e8, "1.5e+09"}, {-2e10, 5e9, "-2.0e+10"},
        {480.81416407692603, 2e-13, "4.808141640769260e+02"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tick_text(c.value, c.step), QLatin1String(c.text)) << c.value << " step " << c.step;
}

TEST(PlainTicker, NeighbouringTicksOfANarrowRangeFarFromZeroDiffer)
{
    PlotCanvas canvas(QSizeF(6.0, 4.0), 1, nullptr, 72.0);
    Axes &axes = canvas.axes();
    const std::vector<double> x = {0.0, 1.0, 2.0, 3.0};
    // The four rows are: values near 480.814 differing in the fifth decimal, values of a few 1e-9
    // around zero, 1e12 plus offsets of tens of thousands, and values differing near the
    // thirteenth decimal.
    for (const std::vector<double> &y : {std::vector<double>{480.81412, 480.81418, 480.81431, 480.81409},
                                         std::vector<double>{-3.0e-9, 1.0e-9, 4.0e-9, 2.0e-9},
                                         std::vector<double>{1.0e12, 1.0e12 + 3.0e4, 1.0e12 + 7.0e4, 1.0e12},
                                         std::vector<double>{480.81416407692586, 480.81416407692672, 480.8141640769263, 480.8141640769260}}) {
        // The axes are cleared first so that each row is plotted alone.
        axes.clear();
        axes.line(x, y);
        canvas.custom_plot()->replot();
        const QCPAxis *yAxis = axes.axis_rect()->axis(QCPAxis::atLeft);
        const QVector<QString> labels = yAxis->tickVectorLabels();
        ASSERT_GE(labels.size(), 3) << y[0];
        // The labels are all distinct when their set is as large as their list.
        EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size()) << labels.join(u' ').toStdString();
    }
}
