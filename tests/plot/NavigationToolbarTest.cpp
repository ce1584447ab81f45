// The navigation toolbar: its actions, pan and zoom with their view history, the layout and
// options dialogs, and saving the figure.
#include "PlotMouse.h"

#include "plot/Axes.h"
#include "plot/FigureOptionsDialog.h"
#include "plot/NavigationToolbar.h"
#include "plot/PlotCanvas.h"
#include "plot/SpanSelector.h"
#include "plot/SubplotLayoutDialog.h"
#include "support/MessageBoxCapture.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidgetAction>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Fixture with a 500x400 canvas showing one line from (0, 0) to (10, 100) and a toolbar attached
// to it; `home` keeps the limits of the first draw so that later views can be compared back to it
// exactly.
class NavigationToolbarTest : public ::testing::Test
{
protected:
    // `toolbar` is built from `&canvas` in the initializer list; this works because `canvas` is
    // declared above `toolbar` and so is constructed first.
    NavigationToolbarTest()
        : toolbar(&canvas)
    {
        // The 500x400 pixel size is what the layout test relies on when it checks margins as
        // fractions of the width and height.
        canvas.resize(500, 400);
        canvas.show();
        canvas.axes().line(std::vector<double>{0, 10}, std::vector<double>{0, 100});
        canvas.draw();
        // `home` is read after `draw()`, so it holds the limits the draw chose for the line.
        home = {canvas.axes().xlim(), canvas.axes().ylim()};
    }

    // Maps a data point to widget pixels through the axes' current limits, so that drags can be
    // written in data units. Once the view changes, the same data point lands on a different
    // pixel.
    QPointF at(double x, double y) const { return canvas.axes().data_to_pixel(QPointF(x, y)); }
    QWidget *plot() const { return canvas.custom_plot(); }
    std::pair<Axes::Limits, Axes::Limits> view() const { return {canvas.axes().xlim(), canvas.axes().ylim()}; }

    // Declared before `toolbar`, so it is constructed before it and destroyed after it.
    PlotCanvas canvas{QSizeF(5.0, 4.0), 1, nullptr, 100.0};
    NavigationToolbar toolbar;
    std::pair<Axes::Limits, Axes::Limits> home;
};

// Reads at most `n` bytes from the start of the file. A file that cannot be opened gives an empty
// array, so the signature comparisons below fail instead of throwing.
QByteArray head(const QString &path, int n)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(n) : QByteArray();
}

} // namespace

TEST_F(NavigationToolbarTest, StandardActionsInOrder)
{
    // Separators and widget actions are skipped, leaving only the plain actions. These must be
    // exactly the eight named ones, in this order, and each must have an icon.
    QList<QAction *> named;
    for (QAction *action : toolbar.actions())
        if (!action->isSeparator() && !qobject_cast<QWidgetAction *>(action))
            named << action;
    EXPECT_EQ(named, (QList<QAction *>{toolbar.homeAction, toolbar.backAction, toolbar.forwardAction, toolbar.panAction,
                                       toolbar.zoomAction, toolbar.subplotsAction, toolbar.customizeAction,
                                       toolbar.saveAction}));
    for (QAction *action : named)
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    // Back and forward start disabled because the history has nothing to step to yet.
    EXPECT_FALSE(toolbar.backAction->isEnabled());
    EXPECT_FALSE(toolbar.forwardAction->isEnabled());
}

TEST_F(NavigationToolbarTest, PanAndZoomExcludeEachOtherAndHoldTheWidgetLock)
{
    // The selector sits on the same axes and competes for the same drags; counting its `selected`
    // signal shows whether a drag reached it.
    SpanSelector span(&canvas, &canvas.axes());
    QSignalSpy spans(&span, &SpanSelector::selected);

    // Pan takes the canvas widget lock for the toolbar. Triggering zoom afterwards switches the
    // mode and unchecks pan, so at most one of the two is checked.
    toolbar.panAction->trigger();
    EXPECT_EQ(toolbar.mode(), NavigationToolbar::Mode::Pan);
    EXPECT_TRUE(toolbar.panAction->isChecked());
    EXPECT_TRUE(canvas.widgets_locked_by(&toolbar));
    toolbar.zoomAction->trigger();
    EXPECT_EQ(toolbar.mode(), NavigationToolbar::Mode::Zoom);
    EXPECT_FALSE(toolbar.panAction->isChecked());
    EXPECT_TRUE(toolbar.zoomAction->isChecked());

    plot_mouse::drag(plot(), at(2, 50), at(6, 20));
    EXPECT_EQ(spans.count(), 0); // the zoom took the drag

    // Triggering the checked zoom action again turns it off: the mode becomes None and the lock is
    // released, so the next drag reaches the selector.
    toolbar.zoomAction->trigger();
    EXPECT_EQ(toolbar.mode(), NavigationToolbar::Mode::None);
    EXPECT_FALSE(canvas.widgets_locked());
    // Redraws after the zoom changed the view, so the plot on screen matches the limits that
    // `at()` maps through.
    canvas.draw();
    plot_mouse::drag(plot(), at(3, 30), at(5, 40));
    EXPECT_EQ(spans.count(), 1);
}

TEST_F(NavigationToolbarTest, ZoomRectangleBecomesTheViewAndTheHistoryStepsBackAndForth)
{
    toolbar.zoomAction->trigger();
    // The corners are given top-left first but still become low-before-high limits: x runs 2..6
    // and y runs 20..80. The tolerances allow for the drag points being whole pixels.
    plot_mouse::drag(plot(), at(2, 80), at(6, 20));
    const auto zoomed = view();
    EXPECT_NEAR(zoomed.first.first, 2.0, 0.05);
    EXPECT_NEAR(zoomed.first.second, 6.0, 0.05);
    EXPECT_NEAR(zoomed.second.first, 20.0, 0.5);
    EXPECT_NEAR(zoomed.second.second, 80.0, 0.5);
    // The history holds the home view plus the zoomed one, hence 2.
    EXPECT_EQ(toolbar.history_size(), 2);
    EXPECT_TRUE(toolbar.backAction->isEnabled());

    // A flat rectangle zooms along x only.
    canvas.draw();
    // Both ends of this drag sit at y = 50, so y keeps exactly the earlier limits while x becomes
    // 3..5.
    plot_mouse::drag(plot(), at(3, 50), at(5, 50));
    EXPECT_NEAR(canvas.axes().xlim().first, 3.0, 0.05);
    EXPECT_EQ(canvas.axes().ylim(), zoomed.second);
    EXPECT_EQ(toolbar.history_size(), 3);

    // The right button zooms out: the view shrinks into the rectangle.
    canvas.draw();
    // Here the view is 3..5, a width of 2. Zooming out into the 1-unit rectangle 3.5..4.5 scales
    // the view up by about 2, which is more than the 1.5 the check demands.
    const double width = canvas.axes().xlim().second - canvas.axes().xlim().first;
    plot_mouse::drag(plot(), at(3.5, 60), at(4.5, 30), Qt::RightButton);
    EXPECT_GT(canvas.axes().xlim().second - canvas.axes().xlim().first, width * 1.5);
    // The four history entries are home, the first zoom, the flat zoom and the zoom-out.
    EXPECT_EQ(toolbar.history_size(), 4);

    // Two steps back from entry four land on entry two, the first zoom. Forward then goes to entry
    // three, whose x starts at 3. Home returns to entry one, which disables back; forward stays
    // enabled because the later entries are kept.
    toolbar.backAction->trigger();
    toolbar.backAction->trigger();
    EXPECT_EQ(view(), zoomed);
    toolbar.forwardAction->trigger();
    EXPECT_NEAR(canvas.axes().xlim().first, 3.0, 0.05);
    toolbar.homeAction->trigger();
    EXPECT_EQ(view(), home);
    EXPECT_FALSE(toolbar.backAction->isEnabled());
    EXPECT_TRUE(toolbar.forwardAction->isEnabled());

    // A new view after stepping back drops the later ones.
    canvas.draw();
    // A new zoom made from entry one drops entries two to four before it is appended. That leaves
    // two entries and nothing to go forward to.
    plot_mouse::drag(plot(), at(1, 90), at(9, 10));
    EXPECT_EQ(toolbar.history_size(), 2);
    EXPECT_FALSE(toolbar.forwardAction->isEnabled());

    // Tiny drags are no zoom.
    canvas.draw();
    const auto before = view();
    // A rectangle of 3 pixels each way leaves the limits exactly equal to those before it.
    plot_mouse::drag(plot(), at(5, 50), at(5, 50) + QPointF(3, 3));
    EXPECT_EQ(view(), before);

    // With the history cleared, home has no first entry to return to and leaves the current view
    // as it is.
    toolbar.clear_history();
    EXPECT_EQ(toolbar.history_size(), 0);
    toolbar.homeAction->trigger();
    EXPECT_EQ(view(), before);
}

TEST_F(NavigationToolbarTest, PanDragsTheViewAndRecordsIt)
{
    toolbar.panAction->trigger();
    const QPointF from = at(5, 20); // off the line, on the empty data area
    // A drag of 100 pixels to the left. It starts on empty data area, away from the line.
    plot_mouse::drag(plot(), from, from + QPointF(-100, 0));
    const auto panned = view();
    EXPECT_GT(panned.first.first, home.first.first + 1.0); // dragged left: later x comes into view
    // The width is unchanged to within 1e-9, so a pan only shifts the view and never scales it.
    EXPECT_NEAR(panned.first.second - panned.first.first, home.first.second - home.first.first, 1e-9);
    // The history holds the home view plus the panned view, hence 2.
    EXPECT_EQ(toolbar.history_size(), 2);
    toolbar.homeAction->trigger();
    EXPECT_EQ(view(), home);
}

TEST_F(NavigationToolbarTest, ShowsTheDataCoordinatesUnderTheMouse)
{
    plot_mouse::move(plot(), at(2.5, 40), Qt::NoButton);
    // The text has the form `x=<number>  y=<number>` with two spaces between; each number is
    // captured and checked to within about a pixel.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^x=(\\S+)  y=(\\S+)$")).match(toolbar.location_text());
    ASSERT_TRUE(match.hasMatch()) << toolbar.location_text().toStdString();
    EXPECT_NEAR(match.captured(1).toDouble(), 2.5, 0.05);
    EXPECT_NEAR(match.captured(2).toDouble(), 40.0, 0.5);
    // Pixel (2, 2) is in the widget's corner, away from the data area, where the text is expected
    // to be empty.
    plot_mouse::move(plot(), QPointF(2, 2), Qt::NoButton);
    EXPECT_EQ(toolbar.location_text(), QString());
}

TEST_F(NavigationToolbarTest, SavesPngPdfAndSvgAndExplainsWhatCannotBeSaved)
{
    // Without a call to `set_proposed_name` the proposed name is "figure". A set name is read back
    // unchanged, spaces and mixed case included.
    EXPECT_EQ(toolbar.proposed_name(), QStringLiteral("figure"));
    toolbar.set_proposed_name(QStringLiteral("flight_Low-G X"));
    EXPECT_EQ(toolbar.proposed_name(), QStringLiteral("flight_Low-G X"));

    QTemporaryDir dir;
    MessageBoxCapture boxes;
    toolbar.set_message_box_handler(boxes.handler());
    const QString png = dir.filePath(QStringLiteral("figure.png"));
    // The upper-case ".PDF" extension is still saved as PDF.
    const QString pdf = dir.filePath(QStringLiteral("figure.PDF"));
    const QString svg = dir.filePath(QStringLiteral("figure.svg"));
    EXPECT_TRUE(toolbar.save_figure_to(png));
    EXPECT_TRUE(toolbar.save_figure_to(pdf));
    EXPECT_TRUE(toolbar.save_figure_to(svg));
    // Each saved file is checked by its leading bytes. The SVG only needs "<svg" somewhere in its
    // first 4096 bytes.
    EXPECT_EQ(head(png, 8), QByteArray("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(head(pdf, 5), QByteArray("%PDF-"));
    EXPECT_TRUE(head(svg, 4096).contains("<svg"));
    // Successful saves show no message box.
    EXPECT_TRUE(boxes.shown().empty());

    const QString bmp = dir.filePath(QStringLiteral("figure.bmp"));
    // A .bmp is refused for its format, while the PNG into a missing folder fails when it is
    // written. Each failure shows one box, in call order.
    EXPECT_FALSE(toolbar.save_figure_to(bmp));
    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/figure.png"));
    EXPECT_FALSE(toolbar.save_figure_to(nowhere));
    ASSERT_EQ(boxes.shown().size(), 2u);
    // The tuple order is message, title and icon, as declared by `MessageBoxCapture::Shown`.
    const auto &[bmpText, bmpTitle, bmpIcon] = boxes.shown()[0];
    EXPECT_TRUE(bmpText.startsWith(QStringLiteral("Cannot save the figure to ") + bmp + QStringLiteral(": ")));
    EXPECT_TRUE(bmpText.contains(QStringLiteral("PNG, PDF or SVG")));
    EXPECT_EQ(bmpTitle, QStringLiteral("Error"));
    EXPECT_EQ(bmpIcon, QMessageBox::Critical);
    EXPECT_TRUE(std::get<0>(boxes.shown()[1]).startsWith(QStringLiteral("Cannot save the figure to ") + nowhere));
    // A refused format leaves no file behind.
    EXPECT_FALSE(QFile::exists(bmp));
}

TEST_F(NavigationToolbarTest, SubplotLayoutFixesTheMarginsAndTightLayoutFitsThemAgain)
{
    // The canvas starts with tight layout on. Setting any margin box turns it off.
    ASSERT_TRUE(canvas.is_tight_layout());
    SubplotLayoutDialog dialog(&canvas);
    dialog.leftBox->setValue(0.25);
    dialog.rightBox->setValue(0.75);
    dialog.bottomBox->setValue(0.2);
    dialog.topBox->setValue(0.9);
    EXPECT_FALSE(canvas.is_tight_layout());
    canvas.draw();
    const QRect area = canvas.axes().area();
    // Margins are fractions of the figure, with top and bottom counted from the bottom edge. So
    // top 0.9 puts the area's top 0.1 * 400 = 40 px below the widget top, and bottom 0.2 puts its
    // bottom at 0.8 * 400 = 320 px.
    EXPECT_NEAR(area.left(), 0.25 * 500, 2);
    EXPECT_NEAR(area.right(), 0.75 * 500, 2);
    EXPECT_NEAR(area.top(), 0.1 * 400, 2);
    EXPECT_NEAR(area.bottom(), 0.8 * 400, 2);

    // An edge may not cross its opposite one.
    dialog.leftBox->setValue(0.9);
    // A left edge of 0.9 would lie past the right edge at 0.75, so it is refused. Both the canvas
    // parameter and the box keep 0.25.
    EXPECT_EQ(canvas.subplot_params().left, 0.25);
    EXPECT_EQ(dialog.leftBox->value(), 0.25);

    dialog.tightButton->click();
    EXPECT_TRUE(canvas.is_tight_layout());
    EXPECT_LT(canvas.axes().area().left(), 0.2 * 500);
    dialog.leftBox->setValue(0.3);
    // Reset restores the layout as it was when the dialog opened, which was tight, not the fixed
    // margins set since.
    dialog.resetButton->click(); // back to how it was opened: tight
    EXPECT_TRUE(canvas.is_tight_layout());
}

TEST_F(NavigationToolbarTest, FigureOptionsEditTitleLabelsLimitsAndLineAndRefuseBadLimits)
{
    canvas.axes().set_xlabel(QStringLiteral("Time, sec"));
    // The dialog fills its fields from the axes when it is constructed, so the label must be set
    // first. One series gives one row of style boxes.
    FigureOptionsDialog dialog(&canvas, &canvas.axes());
    EXPECT_EQ(dialog.xLabelEdit->text(), QStringLiteral("Time, sec"));
    ASSERT_EQ(dialog.colourBoxes.size(), 1);

    // Unedited limits stay exactly as they were.
    EXPECT_TRUE(dialog.apply());
    EXPECT_EQ(view(), home);

    dialog.titleEdit->setText(QStringLiteral("Flight 3"));
    dialog.yLabelEdit->setText(QStringLiteral("Height, m"));
    dialog.xMinEdit->setText(QStringLiteral("1.5"));
    dialog.xMaxEdit->setText(QStringLiteral("4"));
    dialog.colourBoxes[0]->setCurrentText(QStringLiteral("red"));
    dialog.lineBoxes[0]->setCurrentIndex(dialog.lineBoxes[0]->findText(QStringLiteral("dashed")));
    dialog.markerBoxes[0]->setCurrentIndex(dialog.markerBoxes[0]->findText(QStringLiteral("circle")));
    EXPECT_TRUE(dialog.apply());
    EXPECT_EQ(canvas.axes().title(), QStringLiteral("Flight 3"));
    EXPECT_EQ(canvas.axes().ylabel(), QStringLiteral("Height, m"));
    // The x limits 1.5 and 4 are written exactly as entered.
    EXPECT_EQ(canvas.axes().xlim(), Axes::Limits(1.5, 4.0));
    EXPECT_EQ(canvas.axes().series_style(0).colour, QStringLiteral("red"));
    EXPECT_EQ(canvas.axes().series_style(0).line, LineKind::Dashed);
    EXPECT_EQ(canvas.axes().series_style(0).marker, Marker::Circle);

    dialog.yMinEdit->setText(QStringLiteral("50"));
    dialog.yMaxEdit->setText(QStringLiteral("10"));
    // A minimum of 50 above a maximum of 10 is refused, and the problem label names the y-axis. A
    // non-numeric maximum is refused the same way.
    EXPECT_FALSE(dialog.apply());
    EXPECT_FALSE(dialog.problemLabel->isHidden());
    EXPECT_TRUE(dialog.problemLabel->text().contains(QStringLiteral("y-axis")));
    dialog.yMaxEdit->setText(QStringLiteral("ten"));
    EXPECT_FALSE(dialog.apply());
    dialog.yMaxEdit->setText(QStringLiteral("60"));
    dialog.colourBoxes[0]->setCurrentText(QStringLiteral("reddish"));
    // The y limits 50..60 are valid here, but the unknown colour name refuses the whole apply, so
    // those limits are not written either.
    EXPECT_FALSE(dialog.apply());
    EXPECT_EQ(canvas.axes().ylim(), home.second); // nothing written while refused
}
