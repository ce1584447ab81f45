// The Live Graphs tab: when it draws (tab showing, time window moved on) and what it draws.
#include "app/LiveGraphs.h"
#include "app/LiveSampleIntake.h"

#include "common/Config.h"
#include "common/Diagnostics.h"
#include "link/MessageRecord.h"
#include "plot/Axes.h"
#include "plot/PlotCanvas.h"
#include "plot/PlotColour.h"
#include "plot/PlotStyle.h"

#include <QApplication>
#include <QImage>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// The window's layout in miniature: a tab widget whose second page holds the graphs inside a
// container, as the main window's Live Graphs tab does.
struct TabbedGraphs
{
    // Index 1 is the page the tests switch to; tab 0 stays current after construction.
    TabbedGraphs()
    {
        tabs = std::make_unique<QTabWidget>();
        tabs->addTab(new QWidget, QStringLiteral("Device Data"));
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        graphs = new LiveGraphs;
        layout->addWidget(graphs);
        tabs->addTab(page, QStringLiteral("Live Graphs"));
        tabs->addTab(new QWidget, QStringLiteral("Visualize"));
        // connect_to_tab_parent runs from the event loop.
        QCoreApplication::processEvents();
    }

    // Owns the whole widget tree; graphs points into it and is valid only as long as tabs lives.
    std::unique_ptr<QTabWidget> tabs;
    LiveGraphs *graphs = nullptr;
};

// Each of low_g, mag and gyro gets x, y, z and a timestamp, plus class and id fields. The values
// vary with phase so the plots are not flat.
MessageRecord stream_record(qint64 t, double phase)
{
    MessageRecord r;
    const double lowG[3] = {std::sin(phase), 0.5 * std::cos(phase), 1.0};
    const double gyro[3] = {150.0 * std::sin(2 * phase), -80.0, 60.0 * std::cos(phase)};
    const double mag[3] = {250.0 * std::cos(phase), 250.0 * std::sin(phase), -120.0};
    const std::pair<const char *, const double *> sensors[] = {{"low_g", lowG}, {"mag", mag}, {"gyro", gyro}};
    for (const auto &[name, v] : sensors) {
        const std::string p = name;
        r.append(p + "_x", v[0]);
        r.append(p + "_y", v[1]);
        r.append(p + "_z", v[2]);
        r.append(p + "_timestamp", t);
    }
    r.append("_class", qint64(2));
    r.append("_id", qint64(3));
    return r;
}

// Euclidean length of a sensor's three axes, e.g. x=3, y=4, z=0 gives 5.
double magnitude(const MessageRecord &r, const std::string &p)
{
    const double x = r.number(p + "_x"), y = r.number(p + "_y"), z = r.number(p + "_z");
    return std::sqrt(x * x + y * y + z * z);
}

// Phase advances by 1 every 400 units of t. The three magnitudes come from the record itself, so
// they match its axes.
void feed(LiveSampleIntake &intake, qint64 t)
{
    const MessageRecord r = stream_record(t, double(t) / 400.0);
    intake.intake(r, magnitude(r, "low_g"), magnitude(r, "gyro"), magnitude(r, "mag"));
}

// Times step by 0.05 from t0, so the front, the oldest time that the redraw rule compares, is
// exactly t0.
RingBuffer times_from(double t0)
{
    RingBuffer t;
    for (int i = 0; i < RING_BUFFER_LENGTH; ++i)
        t.push_back(t0 + 0.05 * i);
    return t;
}

RingBuffer filled(double v)
{
    return RingBuffer(size_t(RING_BUFFER_LENGTH), v);
}

} // namespace

TEST(LiveGraphs, FigureHoldsThreeStackedPlotsTopFirst)
{
    LiveGraphs graphs;
    PlotCanvas *canvas = graphs.canvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->axes_count(), 3);
    EXPECT_EQ(canvas->figure_size(), QSizeF(4.0, 3.0));

    graphs.resize(400, 300);
    graphs.show();
    canvas->draw();
    EXPECT_LT(canvas->axes(0).area().bottom(), canvas->axes(1).area().top());
    EXPECT_LT(canvas->axes(1).area().bottom(), canvas->axes(2).area().top());
}

TEST(LiveGraphs, ActiveExactlyWhileItsTabIsCurrent)
{
    TabbedGraphs w;
    // Tab 0 is current at construction, so the graphs start inactive.
    EXPECT_FALSE(w.graphs->live_graph_active);

    w.tabs->setCurrentIndex(1);
    EXPECT_TRUE(w.graphs->live_graph_active);
    w.tabs->setCurrentIndex(2);
    EXPECT_FALSE(w.graphs->live_graph_active);
    w.tabs->setCurrentIndex(1);
    EXPECT_TRUE(w.graphs->live_graph_active);
    w.tabs->setCurrentIndex(0);
    EXPECT_FALSE(w.graphs->live_graph_active);
}

TEST(LiveGraphs, ActiveWhenItIsThePageItself)
{
    QTabWidget tabs;
    tabs.addTab(new QWidget, QStringLiteral("Device Data"));
    auto *graphs = new LiveGraphs;
    tabs.addTab(graphs, QStringLiteral("Live Graphs"));
    // The graphs are the page itself rather than nested in a container, and activation still
    // follows its tab index.
    QCoreApplication::processEvents();

    tabs.setCurrentIndex(1);
    EXPECT_TRUE(graphs->live_graph_active);
    tabs.setCurrentIndex(0);
    EXPECT_FALSE(graphs->live_graph_active);
}

TEST(LiveGraphs, NeverActiveWithoutATabWidget)
{
    QWidget holder;
    // With no tab widget among its ancestors, a direct call to the tab-change handler still leaves
    // the graphs inactive.
    auto *graphs = new LiveGraphs(&holder);
    QCoreApplication::processEvents();
    graphs->on_tab_changed(0);
    EXPECT_FALSE(graphs->live_graph_active);
}

TEST(LiveGraphs, RedrawsOnlyWhenTheOldestTimeMovedByMoreThanTheRedrawTime)
{
    LiveGraphs graphs;
    // Set directly, so the redraw rule is checked without any tab widget.
    graphs.live_graph_active = true;
    PlotCanvas *canvas = graphs.canvas();
    const RingBuffer v = filled(0.5);

    struct Step
    {
        double oldest;
        bool redraws;
    };
    // previous_plot_time starts at 0; each redraw stores the oldest time it drew.
    const Step steps[] = {
        {0.25, false},  // not more than 0.25
        {0.2501, true}, // -> 0.2501
        {0.45, false},  // moved 0.1999
        {0.51, true},   // -> 0.51
        {0.30, false},  // 0.21 back
        {0.20, true},   // 0.31 back: any direction counts
    };
    // Plot "two" uses slot 1 of previous_plot_time; a redraw needs a difference strictly above
    // 0.25, which is why exactly 0.25 from 0 does not draw.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.oldest);
        const int before = canvas->draw_count();
        const double previous = graphs.previous_plot_time[1];
        graphs.update_live_graph(QStringLiteral("two"), QStringLiteral("Gyro [deg/s]"), times_from(s.oldest), v, v, v, v);
        EXPECT_EQ(canvas->draw_count() - before, s.redraws ? 1 : 0);
        // A skipped redraw keeps the stored time, so several small moves add up until their total
        // since the last draw passes 0.25.
        EXPECT_EQ(graphs.previous_plot_time[1], s.redraws ? s.oldest : previous);
    }
    // The other plots keep their own times.
    EXPECT_EQ(graphs.previous_plot_time[0], 0.0);
    EXPECT_EQ(graphs.previous_plot_time[2], 0.0);
}

TEST(LiveGraphs, NothingIsDrawnWhileTheTabIsHiddenThenTheNextSampleDrawsAtOnce)
{
    TabbedGraphs w;
    LiveSampleIntake intake(w.graphs);
    PlotCanvas *canvas = w.graphs->canvas();
    DiagnosticCapture quiet;

    for (qint64 t = 5001; t <= 9001; t += 20)
        feed(intake, t);
    // While the tab is hidden, nothing draws, no time is stored and no series is added.
    EXPECT_EQ(canvas->draw_count(), 0);
    EXPECT_EQ(w.graphs->previous_plot_time, (std::array<double, 3>{0.0, 0.0, 0.0}));
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(canvas->axes(b).series_count(), 0);

    w.tabs->setCurrentIndex(1);
    // Showing the tab draws nothing by itself; this next record does, because every stored time is
    // still 0.
    feed(intake, 9021);
    // One record: each of the three plots redraws once, drawing its oldest buffered time.
    EXPECT_EQ(canvas->draw_count(), 3);
    EXPECT_EQ(w.graphs->previous_plot_time[0], intake.lowG_time_s.front());
    EXPECT_EQ(w.graphs->previous_plot_time[1], intake.gyro_time_s.front());
    EXPECT_EQ(w.graphs->previous_plot_time[2], intake.mag_time_s.front());

    // The window has moved 0.02 s since: no redraw until it moved more than 0.25 s.
    for (qint64 t = 9041; t <= 9261; t += 20)
        feed(intake, t);
    // Records up to 9261 move the oldest time by 0.24 s from the last draw at 9021, not more than
    // 0.25, so nothing redraws.
    EXPECT_EQ(canvas->draw_count(), 3);
    // At 9281 the move is 0.26 s, so all three plots redraw at once, taking the count from 3 to 6.
    feed(intake, 9281);
    EXPECT_EQ(canvas->draw_count(), 6);
}

TEST(LiveGraphs, FirstSampleAfterFiveSecondsDoesNotRedraw)
{
    TabbedGraphs w;
    w.tabs->setCurrentIndex(1);
    LiveSampleIntake intake(w.graphs);
    DiagnosticCapture quiet;

    feed(intake, 5001); // oldest buffered time 0.051 s: not more than 0.25 s from 0
    EXPECT_EQ(w.graphs->canvas()->draw_count(), 0);
    // Records at 5051, 5101, 5151 and 5201; only the last brings the oldest time to 0.251, just
    // past 0.25, so each plot draws once.
    for (qint64 t = 5051; t <= 5201; t += 50) // oldest 0.101 .. 0.251 s
        feed(intake, t);
    EXPECT_EQ(w.graphs->canvas()->draw_count(), 3);
    EXPECT_EQ(w.graphs->previous_plot_time[0], 0.251);
}

TEST(LiveGraphs, RedrawShowsTheSensorAsColouredLinesAndBlackMagnitudePoints)
{
    LiveGraphs graphs;
    graphs.live_graph_active = true;
    RingBuffer time = times_from(10.0);
    RingBuffer x = filled(1.0), y = filled(2.0), z = filled(3.0), m = filled(3.7);
    // One differing x sample shows the values are passed through in order, not replaced by a
    // constant.
    x.back() = -5.0;

    graphs.update_live_graph(QStringLiteral("three"), QStringLiteral("Mag [mG]"), time, x, y, z, m);

    const Axes &axes = graphs.canvas()->axes(2);
    // The three axis lines come first, then the magnitude, matching the order of the expected
    // table below.
    ASSERT_EQ(axes.series_count(), 4);
    const struct
    {
        const char *colour;
        LineKind line;
        const RingBuffer *values;
    } expected[] = {{"red", LineKind::Solid, &x}, {"green", LineKind::Solid, &y}, {"blue", LineKind::Solid, &z},
                    {"black", LineKind::None, &m}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const SeriesStyle style = axes.series_style(i);
        EXPECT_EQ(style.colour, QLatin1String(expected[i].colour));
        EXPECT_EQ(style.line, expected[i].line);
        // Every series carries point markers, the solid lines included.
        EXPECT_EQ(style.marker, Marker::Point);
        EXPECT_EQ(axes.series_x(i), QList<double>(time.begin(), time.end()));
        EXPECT_EQ(axes.series_y(i), QList<double>(expected[i].values->begin(), expected[i].values->end()));
    }
    EXPECT_EQ(axes.xlabel(), QStringLiteral("Time [s]"));
    EXPECT_EQ(axes.ylabel(), QStringLiteral("Mag [mG]"));
    // The x range follows the data.
    const auto [xmin, xmax] = axes.xlim();
    EXPECT_LE(xmin, time.front());
    EXPECT_GE(xmax, time.back());
    // The padding around the data stays under 20% of its span.
    EXPECT_LT(xmax - xmin, 1.2 * (time.back() - time.front()));
    // Only plot "three" was touched.
    EXPECT_EQ(graphs.canvas()->axes(0).series_count(), 0);
    EXPECT_EQ(graphs.canvas()->axes(1).series_count(), 0);
}

TEST(LiveGraphs, YRangeIsTheLargerOfMagnitudeAndMinimumScaleWithHeadroom)
{
    struct Case
    {
        const char *fig;
        int index;
        double largestMagnitude;
        double limit;
    };
    // The limit is 1.2 times the larger of the largest magnitude and the plot's minimum scale.
    // "three" has minimum 400, so 12 gives 480 and 500 gives 600; "two" has 300, giving 360; "one"
    // has 1, giving 1.2.
    const Case cases[] = {
        {"three", 2, 400.0, 480.0}, {"three", 2, 12.0, 480.0}, {"three", 2, 500.0, 600.0},
        {"two", 1, 250.0, 360.0},   {"two", 1, 1000.0, 1200.0}, {"one", 0, 0.5, 1.2},
        {"one", 0, 16.0, 19.2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fig) + " " + std::to_string(c.largestMagnitude));
        LiveGraphs graphs;
        graphs.live_graph_active = true;
        RingBuffer m = filled(0.1);
        // A single large value among 0.1s shows the scale follows the largest magnitude anywhere
        // in the buffer.
        m[37] = c.largestMagnitude;
        // The axis values are zero, so only the magnitude sets the scale.
        const RingBuffer v = filled(0.0);

        graphs.update_live_graph(QLatin1String(c.fig), QStringLiteral("label"), times_from(1.0), v, v, v, m);

        const auto [lower, upper] = graphs.canvas()->axes(c.index).ylim();
        EXPECT_DOUBLE_EQ(lower, -c.limit);
        EXPECT_DOUBLE_EQ(upper, c.limit);
    }
}

TEST(LiveGraphs, ResetLeavesThePictureAndThePlotTimes)
{
    TabbedGraphs w;
    w.tabs->setCurrentIndex(1);
    LiveSampleIntake intake(w.graphs);
    DiagnosticCapture quiet;
    for (qint64 t = 6001; t <= 7001; t += 10)
        feed(intake, t);
    const Axes &top = w.graphs->canvas()->axes(0);
    ASSERT_EQ(top.series_count(), 4);
    const QList<double> drawnX = top.series_y(0);
    const auto times = w.graphs->previous_plot_time;
    const int draws = w.graphs->canvas()->draw_count();

    // Reset empties the intake's buffers but leaves the graphs alone: drawn series, stored times
    // and draw count stay unchanged.
    intake.reset();

    EXPECT_TRUE(intake.lowG_time_s.empty());
    EXPECT_EQ(top.series_count(), 4);
    EXPECT_EQ(top.series_y(0), drawnX);
    EXPECT_EQ(w.graphs->previous_plot_time, times);
    EXPECT_EQ(w.graphs->canvas()->draw_count(), draws);
}

TEST(LiveGraphs, RenderedPictureShowsAllFourSeriesInEachPlot)
{
    // The global style is set to defaults so colour matching does not depend on earlier tests, and
    // the old style is put back at the end.
    const PlotStyle before = set_plot_style(PlotStyle{});
    set_plot_defaults();
    TabbedGraphs w;
    w.tabs->resize(800, 600);
    w.tabs->setCurrentIndex(1);
    w.tabs->show();
    QCoreApplication::processEvents();
    LiveSampleIntake intake(w.graphs);
    DiagnosticCapture quiet;
    for (qint64 t = 6001; t <= 16001; t += 20)
        feed(intake, t);
    QCoreApplication::processEvents();

    const QImage image = w.tabs->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // When this environment variable is set, the grabbed picture is saved for inspection.
    if (const QString path = qEnvironmentVariable("ZEPHLIN_LIVE_GRAPHS_PNG"); !path.isEmpty())
        image.save(path);

    // Axes areas are in canvas coordinates, so they are shifted into the grabbed tab widget's
    // coordinates.
    const QPoint offset = w.graphs->canvas()->mapTo(w.tabs.get(), QPoint(0, 0));
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        const QRect area = w.graphs->canvas()->axes(b).area().translated(offset);
        ASSERT_TRUE(area.isValid());
        int counts[4] = {0, 0, 0, 0};
        const QRgb wanted[4] = {plot_colour("red").rgb(), plot_colour("green").rgb(), plot_colour("blue").rgb(),
                                plot_colour("black").rgb()};
        // The scan stays two pixels inside each area's edges so the frame is skipped, and it
        // counts only exact colour matches.
        for (int yy = area.top() + 2; yy < area.bottom() - 1; ++yy)
            for (int xx = area.left() + 2; xx < area.right() - 1; ++xx)
                for (int c = 0; c < 4; ++c)
                    counts[c] += image.pixel(xx, yy) == wanted[c] ? 1 : 0;
        // Each colour must match more than 20 pixels per plot, so all four series were actually
        // painted.
        for (int c = 0; c < 4; ++c)
            EXPECT_GT(counts[c], 20) << "colour " << c;
    }
    set_plot_style(before);
}
