// The plotting defaults, colour names and length conversions of the plotting layer.
#include "plot/PlotColour.h"
#include "plot/PlotStyle.h"
#include "plot/PlotUnits.h"

#include <gtest/gtest.h>

TEST(PlotStyle, StartUpDefaultsAreTheFastPresetWithThinLinesAndAGreyDashedGrid)
{
    // `set_plot_style` returns the style it replaces. That style is kept here and restored at the
    // end, so later tests see the same global style. A default-built `PlotStyle` has `fast` false,
    // which shows that `set_plot_defaults` is what sets it.
    const PlotStyle stock = set_plot_style(PlotStyle{});
    EXPECT_FALSE(plot_style().fast);

    set_plot_defaults();

    const PlotStyle &s = plot_style();
    EXPECT_TRUE(s.fast);
    EXPECT_EQ(s.lineWidth, 0.3);
    EXPECT_EQ(s.markerSize, 1.0);
    EXPECT_EQ(s.gridColour, QStringLiteral("gray"));
    EXPECT_EQ(s.gridWidth, 0.5);
    EXPECT_TRUE(s.gridDashed);
    set_plot_style(stock);
}

TEST(PlotStyle, SetStyleReturnsTheOneItReplaces)
{
    PlotStyle report;
    report.markerSize = 6.0;
    report.fontFamily = QStringLiteral("Roboto Mono");
    const PlotStyle previous = set_plot_style(report);
    EXPECT_EQ(plot_style().fontFamily, QStringLiteral("Roboto Mono"));
    // Putting `previous` back returns `report`, whose marker size 6.0 proves the round trip.
    EXPECT_EQ(set_plot_style(previous).markerSize, 6.0);
    EXPECT_EQ(plot_style().fontFamily, previous.fontFamily);
}

TEST(PlotColour, NamesGiveTheirColours)
{
    const struct
    {
        const char *name;
        QRgb rgb;
    } cases[] = {
        {"red", 0xff0000},  {"green", 0x008000}, {"blue", 0x0000ff}, {"black", 0x000000}, {"gray", 0x808080},
        {"grey", 0x808080}, {"yellow", 0xffff00}, {"k", 0x000000},   {"r", 0xff0000},     {"#1e1f22", 0x1e1f22},
        {" Red ", 0xff0000},
    };
    // Names are trimmed and matched regardless of case (" Red "). Single-letter names and
    // "#rrggbb" forms also work.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QColor colour = plot_colour(QLatin1String(c.name));
        ASSERT_TRUE(colour.isValid());
        // `rgb()` includes the alpha byte, so it is masked off before the comparison.
        EXPECT_EQ(colour.rgb() & 0xffffff, c.rgb);
    }
    // Unknown names and an empty string give an invalid colour.
    EXPECT_FALSE(plot_colour(QStringLiteral("chartreuse-ish")).isValid());
    EXPECT_FALSE(plot_colour(QString()).isValid());
}

TEST(PlotUnits, PointsInchesAndPixels)
{
    // One point is 1/72 inch. So 72 pt at 100 dpi is 100 px, and 0.3 pt at 96 dpi is 0.3 / 72 * 96
    // = 0.4 px.
    EXPECT_DOUBLE_EQ(points_to_pixels(72.0, 100.0), 100.0);
    EXPECT_DOUBLE_EQ(points_to_pixels(0.3, 96.0), 0.4);
    EXPECT_DOUBLE_EQ(pixels_to_points(100.0, 100.0), 72.0);
    EXPECT_DOUBLE_EQ(inches_to_pixels(4.0, 100.0), 400.0);
    EXPECT_DOUBLE_EQ(pixels_to_inches(300.0, 100.0), 3.0);
    EXPECT_GT(screen_dpi(), 0.0);
}
