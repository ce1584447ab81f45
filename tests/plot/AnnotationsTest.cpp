// Annotations of the axes (text labels in boxes, infinite lines), series restyling, coordinates
// and the contiguous-array path of line().
#include "plot/Axes.h"
#include "plot/PlotCanvas.h"

#include <QImage>

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace {

// 4x3 inches at 100 dpi, shown at 400x300 pixels, so the axes have a real area and pixel
// coordinates before any draw or grab.
struct ShownCanvas
{
    ShownCanvas()
        : canvas(QSizeF(4.0, 3.0), 1, nullptr, 100.0)
    {
        canvas.resize(400, 300);
        canvas.show();
    }
    PlotCanvas canvas;
};

// QRect's bottom() and right() are inclusive, hence the <= bounds; only exact colour matches are
// counted.
int count_pixels(const QImage &image, const QRect &area, const QColor &colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

} // namespace

TEST(Annotations, TextAndLinesAreKeptRemovedAndClearedWithoutTouchingTheLimits)
{
    ShownCanvas shown;
    Axes &axes = shown.canvas.axes();
    // One series fixes the automatic limits, so the later checks show that annotations leave the
    // limits unchanged.
    axes.line(std::vector<double>{0, 10}, std::vector<double>{0, 5});
    const Axes::Limits xlim = axes.xlim();
    const Axes::Limits ylim = axes.ylim();

    TextLabel label;
    label.position = QPointF(5.0, 100.0); // far outside the view
    label.text = QStringLiteral("first\nsecond");
    label.box = TextBox{};
    InfiniteLine line;
    line.point = QPointF(0.0, 1.0);
    line.slope = 0.25;
    line.style.line = LineKind::Dashed;

    const int textId = axes.text(label);
    const int lineId = axes.axline(line);
    EXPECT_NE(textId, lineId);
    // Text labels and infinite lines share one id list, kept in insertion order.
    EXPECT_EQ(axes.item_ids(), (QList<int>{textId, lineId}));
    EXPECT_EQ(axes.text_label(textId), label);
    EXPECT_EQ(axes.infinite_line(lineId), line);
    // Looking up a text label with a line's id gives an empty result.
    EXPECT_FALSE(axes.text_label(lineId));
    EXPECT_EQ(axes.xlim(), xlim);
    EXPECT_EQ(axes.ylim(), ylim);

    EXPECT_TRUE(axes.remove_item(textId));
    // Removing the same id a second time reports false.
    EXPECT_FALSE(axes.remove_item(textId));
    EXPECT_EQ(axes.item_ids(), QList<int>{lineId});

    const int again = axes.text(label);
    EXPECT_NE(again, textId); // ids are never reused
    // clear() drops annotations as well as series.
    axes.clear();
    EXPECT_TRUE(axes.item_ids().isEmpty());
}

TEST(Annotations, LabelBoxIsPaddedAroundTheTextWhoseFirstBaselineSitsAtThePosition)
{
    ShownCanvas shown;
    Axes &axes = shown.canvas.axes();
    axes.line(std::vector<double>{0, 10}, std::vector<double>{0, 10});
    TextLabel label;
    label.position = QPointF(5.0, 5.0);
    // Two lines, one with a combining macron, so the box has to fit multi-line text.
    label.text = QStringLiteral("x\u0304=1.000g\nm=0.00 g/s");
    label.box = TextBox{};
    const int id = axes.text(label);
    shown.canvas.draw();

    const QRectF box = axes.text_label_rect(id);
    const QPointF anchor = axes.data_to_pixel(label.position);
    // The padding is 5 points in pixels at the canvas's 100 dpi: 5 * 100 / 72 ≈ 6.94 px.
    const double pad = 5.0 * 100.0 / 72.0;
    EXPECT_NEAR(box.left(), anchor.x() - pad, 0.01);
    EXPECT_LT(box.top(), anchor.y() - pad);        // the first line stands above its baseline
    EXPECT_GT(box.bottom(), anchor.y() + pad + 5); // the second line hangs below it

    const QImage image = shown.canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Inset 2 px per side to skip the border; more than half of the inside must be yellow, so the
    // box is filled.
    const QRect inside = box.toRect().adjusted(2, 2, -2, -2);
    EXPECT_GT(count_pixels(image, inside, QColor(Qt::yellow)), inside.width() * inside.height() / 2);
}

TEST(Annotations, InfiniteLineCrossesTheWholeDataAreaFarFromItsPoint)
{
    ShownCanvas shown;
    Axes &axes = shown.canvas.axes();
    // A time axis hours after power-up; the line is given through (0, c).
    axes.line(std::vector<double>{36000.0, 36010.0}, std::vector<double>{0.0, 1.0});
    InfiniteLine line;
    line.slope = 0.05;
    // The intercept is 0.5 - 1800.25 = -1799.75, so the given point (0, -1799.75) lies far outside
    // the visible x range of 36000 to 36010.
    line.point = QPointF(0.0, 0.5 - 0.05 * 36005.0); // through (36005, 0.5)
    line.style.colour = QStringLiteral("red");
    axes.axline(line);
    shown.canvas.draw();

    const QImage image = shown.canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // After draw(), area() is the data rectangle in widget pixels.
    const QRect area = axes.area();
    // Red in the left and the right fifth of the data area: the line runs across all of it.
    const QRect left(area.left() + 1, area.top() + 1, area.width() / 5, area.height() - 2);
    const QRect right(area.right() - area.width() / 5, area.top() + 1, area.width() / 5, area.height() - 2);
    EXPECT_GT(count_pixels(image, left, QColor(Qt::red)), 5);
    EXPECT_GT(count_pixels(image, right, QColor(Qt::red)), 5);
    // It passes through (36005, 0.5).
    const QPointF mid = axes.data_to_pixel(QPointF(36005.0, 0.5));
    // A 7x7 window centred on the pixel for (36005, 0.5) allows for rounding and line width.
    EXPECT_GT(count_pixels(image, QRect(mid.toPoint() - QPoint(3, 3), QSize(7, 7)), QColor(Qt::red)), 0);
}

TEST(Annotations, SeriesStyleCanChangeAfterPlotting)
{
    PlotCanvas canvas(QSizeF(3.0, 2.0));
    Axes &axes = canvas.axes();
    axes.line(std::vector<double>{0, 1}, std::vector<double>{0, 1});
    SeriesStyle style;
    style.colour = QStringLiteral("#ff8800");
    style.line = LineKind::Dotted;
    style.marker = Marker::Cross;
    // The style of series 0 is changed after plotting, and its data must stay unchanged.
    axes.set_series_style(0, style);
    EXPECT_EQ(axes.series_style(0), style);
    EXPECT_EQ(axes.series_y(0), (QList<double>{0, 1}));
}

TEST(Annotations, PixelAndDataCoordinatesAreInverse)
{
    ShownCanvas shown;
    Axes &axes = shown.canvas.axes();
    axes.set_xlim(-3.0, 7.0);
    axes.set_ylim(100.0, 200.0);
    shown.canvas.draw();
    const QPointF p = axes.data_to_pixel(QPointF(2.5, 150.0));
    // The point must fall inside the data area, so the round trip exercises the visible mapping.
    EXPECT_TRUE(axes.area().contains(p.toPoint()));
    const QPointF back = axes.pixel_to_data(p);
    EXPECT_NEAR(back.x(), 2.5, 1e-9);
    EXPECT_NEAR(back.y(), 150.0, 1e-9);
}

TEST(Annotations, ContiguousArraysPlotLikeAnyRange)
{
    PlotCanvas canvas(QSizeF(3.0, 2.0));
    Axes &axes = canvas.axes();
    const std::vector<double> x{1, 2, 3, 4};
    const double y[] = {4, 3, 2};
    // x has four values and y has three; the span path keeps the shorter length, as other ranges
    // do.
    axes.line(x, std::span<const double>(y));
    EXPECT_EQ(axes.series_x(0), (QList<double>{1, 2, 3}));
    EXPECT_EQ(axes.series_y(0), (QList<double>{4, 3, 2}));
}

TEST(Annotations, SeriesViewReadsThePointsInPlace)
{
    PlotCanvas canvas(QSizeF(3.0, 2.0));
    Axes &axes = canvas.axes();
    axes.line(std::vector<double>{1, 2, 3}, std::vector<double>{7, 8, 9});          // in order: a graph
    axes.line(std::vector<double>{3, 1, 2}, std::vector<double>{4, 5, 6});          // out of order: a curve
    for (int index : {0, 1}) {
        // Both the sorted and the unsorted series must expose their points through the view; point
        // i sits at index i * stride in each array.
        const Axes::SeriesView view = axes.series_view(index);
        ASSERT_EQ(view.count, 3u);
        QList<double> x;
        QList<double> y;
        for (std::size_t i = 0; i < view.count; ++i) {
            x << view.x[i * view.stride];
            y << view.y[i * view.stride];
        }
        EXPECT_EQ(x, axes.series_x(index));
        EXPECT_EQ(y, axes.series_y(index));
    }
}
