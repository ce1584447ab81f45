// The span selector: what a drag reports, that dragging repaints only the overlay, and when it
// stands aside.
#include "PlotMouse.h"

#include "plot/Axes.h"
#include "plot/PlotCanvas.h"
#include "plot/SpanSelector.h"

#include <QSignalSpy>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Fixture with a 400x300 plot of 1001 samples of 3 + 3 sin(x) over x = 0..10, with the x limits
// fixed at 0..10. The selector is declared before the spy that takes its address, so it is built
// first.
class SpanSelectorTest : public ::testing::Test
{
protected:
    SpanSelectorTest()
        : canvas(QSizeF(4.0, 3.0), 1, nullptr, 100.0)
        , selector(&canvas, &canvas.axes())
        , spy(&selector, &SpanSelector::selected)
    {
        canvas.resize(400, 300);
        canvas.show();
        std::vector<double> x;
        std::vector<double> y;
        for (int i = 0; i <= 1000; ++i) {
            x.push_back(i * 0.01);
            y.push_back(3.0 + 3.0 * std::sin(i * 0.01));
        }
        canvas.axes().line(x, y);
        canvas.axes().set_xlim(0.0, 10.0);
        canvas.draw();
        // Lets the shown widget handle its pending events before the tests send mouse events.
        QCoreApplication::processEvents();
    }

    // y = 3 is the middle of the curve's 0..6 range, so each point is inside the data area.
    QPointF at(double x) const { return canvas.axes().data_to_pixel(QPointF(x, 3.0)); }
    QWidget *plot() const { return canvas.custom_plot(); }

    PlotCanvas canvas;
    SpanSelector selector;
    QSignalSpy spy;
};

} // namespace

TEST_F(SpanSelectorTest, DragReportsTheSpanInDataCoordinatesLowerEndFirst)
{
    // The drag runs from 6 down to 2.5, yet the signal gives the lower end first.
    plot_mouse::drag(plot(), at(6.0), at(2.5));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_NEAR(spy.at(0).at(0).toDouble(), 2.5, 0.03); // within a pixel
    EXPECT_NEAR(spy.at(0).at(1).toDouble(), 6.0, 0.03);
    EXPECT_FALSE(selector.is_dragging());
    EXPECT_FALSE(selector.is_span_visible());
}

TEST_F(SpanSelectorTest, DraggingRepaintsTheOverlayAloneNeverThePlot)
{
    // `beforeReplot` fires for each full replot. Zero of them over a press, twenty moves and a
    // release shows that only the overlay was repainted.
    QSignalSpy fullReplots(canvas.custom_plot(), &QCustomPlot::beforeReplot);
    plot_mouse::press(plot(), at(2.0));
    EXPECT_TRUE(selector.is_dragging());
    EXPECT_TRUE(selector.is_span_visible());
    for (int i = 1; i <= 20; ++i) {
        plot_mouse::move(plot(), at(2.0 + 0.2 * i));
        QCoreApplication::processEvents();
    }
    // Twenty moves of 0.2 from 2.0 end at 6.0, and `extents()` follows the moves while the drag is
    // still on.
    EXPECT_NEAR(selector.extents().second, 6.0, 0.03);
    plot_mouse::release(plot(), at(6.0));
    QCoreApplication::processEvents();
    EXPECT_EQ(fullReplots.count(), 0);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(SpanSelectorTest, ClicksOtherButtonsAndPressesOutsideTheDataAreaReportNothing)
{
    // A click with no width, a right-button drag and a drag starting left of the data area each
    // report nothing.
    plot_mouse::press(plot(), at(4.0));
    plot_mouse::release(plot(), at(4.0)); // no width
    plot_mouse::drag(plot(), at(2.0), at(5.0), Qt::RightButton);
    const QRect area = canvas.axes().area();
    plot_mouse::drag(plot(), QPointF(area.left() - 10, area.center().y()), at(5.0)); // starts on the tick labels
    EXPECT_EQ(spy.count(), 0);

    // With a minimum span of 1.0, a span of 0.8 is dropped and a span of 1.5 is reported.
    selector.set_minimum_span(1.0);
    plot_mouse::drag(plot(), at(2.0), at(2.8));
    EXPECT_EQ(spy.count(), 0);
    plot_mouse::drag(plot(), at(2.0), at(3.5));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(SpanSelectorTest, StandsAsideWhileANavigationToolHoldsTheLockOrWhenInactive)
{
    // Any object's address can hold the lock; while it does, the selector ignores drags.
    int owner = 0;
    canvas.lock_widgets(&owner);
    plot_mouse::drag(plot(), at(2.0), at(5.0));
    EXPECT_EQ(spy.count(), 0);
    canvas.release_widgets(&owner);

    // An inactive selector ignores drags until it is set active again.
    selector.set_active(false);
    plot_mouse::drag(plot(), at(2.0), at(5.0));
    EXPECT_EQ(spy.count(), 0);
    selector.set_active(true);
    plot_mouse::drag(plot(), at(2.0), at(5.0));
    EXPECT_EQ(spy.count(), 1);
}
