// Axes and canvas of the plotting layer: series, limits, labels, clearing, stacking, drawing.
#include "plot/Axes.h"
#include "plot/PlotCanvas.h"
#include "plot/PlotStyle.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

// Two calls with the same colour give equal styles, so the helper can serve as an expected value.
SeriesStyle dashed(const char *colour)
{
    SeriesStyle s;
    s.colour = QLatin1String(colour);
    s.line = LineKind::Dashed;
    return s;
}

} // namespace

TEST(PlotCanvas, FigureSizeInInchesAtTheGivenDpi)
{
    // 4x3 inches at 100 dpi gives a 400x300 size hint; the second argument sets the number of
    // stacked axes.
    PlotCanvas canvas(QSizeF(4.0, 3.0), 3, nullptr, 100.0);
    EXPECT_EQ(canvas.sizeHint(), QSize(400, 300));
    EXPECT_EQ(canvas.dpi(), 100.0);
    EXPECT_EQ(canvas.axes_count(), 3);

    // With no dpi or count given, the test expects only a positive dpi and a single axes.
    PlotCanvas fromScreen(QSizeF(3.0, 2.0));
    EXPECT_GT(fromScreen.dpi(), 0.0);
    EXPECT_EQ(fromScreen.axes_count(), 1);
}

TEST(PlotCanvas, AxesAreStackedTopToBottomAndAligned)
{
    PlotCanvas canvas(QSizeF(4.0, 3.0), 3, nullptr, 100.0);
    canvas.resize(400, 300);
    canvas.show();
    // Different label widths must not misalign the plots.
    canvas.axes(0).line(std::vector<double>{0, 1}, std::vector<double>{0, 1});
    // The large y values give axes 1 wider tick labels than axes 0.
    canvas.axes(1).line(std::vector<double>{0, 1}, std::vector<double>{-12345.5, 98765.25});
    canvas.axes(1).set_ylabel(QStringLiteral("Gyro [deg/s]"));
    canvas.draw();

    // For each adjacent pair, the upper area ends above the lower one and both share the same left
    // and right edges.
    for (int i = 0; i + 1 < 3; ++i) {
        const QRect upper = canvas.axes(i).area();
        const QRect lower = canvas.axes(i + 1).area();
        EXPECT_LT(upper.bottom(), lower.top());
        EXPECT_EQ(upper.left(), lower.left());
        EXPECT_EQ(upper.right(), lower.right());
    }
    // Even with three plots stacked in 300 px, the top one is more than 40 px tall.
    EXPECT_GT(canvas.axes(0).area().height(), 40);
}

TEST(PlotCanvas, DrawRequestsAreCountedAndIdleDrawsCoalesce)
{
    PlotCanvas canvas(QSizeF(3.0, 2.0));
    EXPECT_EQ(canvas.draw_count(), 0);
    canvas.draw();
    canvas.draw_idle();
    canvas.draw_idle();
    // draw() and each draw_idle() count as requests, 3 in all, even if the idle draws merge into
    // one paint.
    EXPECT_EQ(canvas.draw_count(), 3);
    // Runs pending events, so a queued idle draw happens while the canvas still exists.
    QCoreApplication::processEvents();
}

TEST(PlotCanvas, OwnStyleOverridesTheProcessDefaultsForNewSeries)
{
    PlotCanvas canvas(QSizeF(3.0, 2.0));
    // Copies the process-wide style, changes it and sets it on this canvas only; clear_style()
    // goes back to the process value.
    PlotStyle own = plot_style();
    own.markerSize = 6.0;
    canvas.set_style(own);
    EXPECT_EQ(canvas.style().markerSize, 6.0);
    canvas.clear_style();
    EXPECT_EQ(canvas.style().markerSize, plot_style().markerSize);
}

TEST(Axes, LineKeepsItsDataAndStyle)
{
    PlotCanvas canvas(QSizeF(3.0, 2.0));
    Axes &axes = canvas.axes();
    const std::deque<double> x{1.0, 2.0, 3.0};
    const std::deque<double> y{4.0, -5.0, 6.0};

    // line() and markers() return the new series' index, 0 and then 1; the markers series has no
    // line and a point marker.
    EXPECT_EQ(axes.line(x, y, dashed("blue")), 0);
    EXPECT_EQ(axes.markers(x, std::vector<double>{1, 1, 1}, QStringLiteral("black")), 1);

    ASSERT_EQ(axes.series_count(), 2);
    EXPECT_EQ(axes.series_x(0), (QList<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(axes.series_y(0), (QList<double>{4.0, -5.0, 6.0}));
    EXPECT_EQ(axes.series_style(0), dashed("blue"));
    EXPECT_EQ(axes.series_style(1).line, LineKind::None);
    EXPECT_EQ(axes.series_style(1).marker, Marker::Point);
}

TEST(Axes, PointsOutOfOrderKeepTheirOrder)
{
    PlotCanvas canvas(QSizeF(3.0, 2.0));
    Axes &axes = canvas.axes();
    // A ground track: longitude goes back and forth.
    axes.line(QList<double>{3.0, 1.0, 2.0, 0.5}, QList<double>{10.0, 11.0, 12.0, 13.0});
    EXPECT_EQ(axes.series_x(0), (QList<double>{3.0, 1.0, 2.0, 0.5}));
    EXPECT_EQ(axes.series_y(0), (QList<double>{10.0, 11.0, 12.0, 13.0}));
}

TEST(Axes, ShorterOfXAndYCounts)
{
    PlotCanvas canvas(QSizeF(3.0, 2.0));
    // With three x values and two y values, only the first two points are kept.
    canvas.axes().line(QList<double>{1, 2, 3}, QList<double>{5, 6});
    EXPECT_EQ(canvas.axes().series_x(0), (QList<double>{1, 2}));
}

TEST(Axes, LimitsFollowTheDataUntilSet)
{
    PlotCanvas canvas(QSizeF(3.0, 2.0));
    Axes &axes = canvas.axes();
    EXPECT_EQ(axes.xlim(), Axes::Limits(0.0, 1.0)); // empty axes

    axes.line(QList<double>{10, 20}, QList<double>{-1, 3});
    // 5 % margins on each side of the data.
    EXPECT_DOUBLE_EQ(axes.xlim().first, 9.5);
    EXPECT_DOUBLE_EQ(axes.xlim().second, 20.5);
    EXPECT_DOUBLE_EQ(axes.ylim().first, -1.2);
    EXPECT_DOUBLE_EQ(axes.ylim().second, 3.2);

    // Fixed y limits survive new data while x keeps autoscaling over both series: 0 to 30 with a
    // 1.5 margin gives -1.5 to 31.5.
    axes.set_ylim(-480, 480);
    axes.line(QList<double>{0, 30}, QList<double>{-1000, 1000});
    EXPECT_EQ(axes.ylim(), Axes::Limits(-480.0, 480.0));
    EXPECT_DOUBLE_EQ(axes.xlim().first, -1.5);
    EXPECT_DOUBLE_EQ(axes.xlim().second, 31.5);

    // y returns to data-driven limits over all series: -1000 to 1000 spans 2000, so the top is
    // 1000 + 100 = 1100.
    axes.autoscale_y();
    EXPECT_DOUBLE_EQ(axes.ylim().second, 1100.0);
}

TEST(Axes, ClearRemovesSeriesLabelsTitleAndGridAndReusesItsGraphs)
{
    PlotCanvas canvas(QSizeF(3.0, 2.0));
    Axes &axes = canvas.axes();
    axes.line(QList<double>{0, 1}, QList<double>{0, 1});
    axes.line(QList<double>{0, 1}, QList<double>{1, 0});
    axes.line(QList<double>{1, 0}, QList<double>{1, 0}); // out of order: not a pooled graph
    axes.set_xlabel(QStringLiteral("Time, sec"));
    axes.set_ylabel(QStringLiteral("Low-G X, g"));
    axes.set_title(QStringLiteral("Calibration"));
    axes.grid(true);
    axes.set_ylim(-5, 5);
    canvas.draw();

    // clear() also resets the fixed y limits to the empty default.
    axes.clear();

    EXPECT_EQ(axes.series_count(), 0);
    EXPECT_EQ(axes.xlabel(), QString());
    EXPECT_EQ(axes.ylabel(), QString());
    EXPECT_EQ(axes.title(), QString());
    EXPECT_FALSE(axes.grid_on());
    EXPECT_EQ(axes.ylim(), Axes::Limits(0.0, 1.0));

    // Drawn again, cleared again, many times: the same few graphs serve.
    for (int round = 0; round < 50; ++round) {
        axes.clear();
        axes.line(QList<double>{0, 1}, QList<double>{double(round), 1});
        axes.line(QList<double>{0, 1}, QList<double>{2, 3});
        canvas.draw();
    }
    EXPECT_EQ(axes.series_count(), 2);
    EXPECT_EQ(axes.series_y(0), (QList<double>{49.0, 1.0}));
    // The last round's y values are 49, 1, 2 and 3, a span of 48, so the top limit is 49 + 0.05 *
    // 48 = 51.4.
    EXPECT_EQ(axes.ylim().second, 49.0 + 0.05 * 48.0);
}

TEST(Axes, TitleAndGrid)
{
    PlotCanvas canvas(QSizeF(3.0, 2.0), 1, nullptr, 100.0);
    canvas.resize(300, 200);
    canvas.show();
    Axes &axes = canvas.axes();
    // Drawing first records the layout without a title for the later comparison.
    canvas.draw();
    const QRect withoutTitle = axes.area();

    axes.set_title(QStringLiteral("Six-Side Calibration"));
    axes.grid(true);
    canvas.draw();

    EXPECT_EQ(axes.title(), QStringLiteral("Six-Side Calibration"));
    EXPECT_TRUE(axes.grid_on());
    EXPECT_GT(axes.area().top(), withoutTitle.top()); // the title takes room above the plot
}

TEST(Axes, FastPresetDrawsDataWithoutAntialiasing)
{
    // set_plot_style returns the previous style, which is restored at the end so other tests keep
    // their defaults.
    const PlotStyle before = set_plot_style(PlotStyle{});
    set_plot_defaults();
    PlotCanvas canvas(QSizeF(3.0, 2.0), 1, nullptr, 100.0);
    canvas.resize(300, 200);
    canvas.show();
    SeriesStyle style;
    style.colour = QStringLiteral("red");
    canvas.axes().line(QList<double>{0, 1}, QList<double>{0, 0.7}, style);
    canvas.draw();
    // Lets queued painting finish before the grab.
    QCoreApplication::processEvents();

    // Every pixel of the diagonal is pure red or background: no blended edge colours.
    const QImage image = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A 2 px inset keeps the axis frame out of the count.
    const QRect area = canvas.axes().area().adjusted(2, 2, -2, -2);
    int red = 0;
    int blended = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == QColor(Qt::red))
                ++red;
            else if (c.red() > c.green() + 40)
                ++blended;
        }
    EXPECT_GT(red, 50);
    EXPECT_EQ(blended, 0);
    set_plot_style(before);
}
