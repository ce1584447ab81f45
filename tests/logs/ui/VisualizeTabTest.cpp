// The Visualize tab: what each variable plots and how it is labelled, the failures a log file can
// bring, the span statistics drawn onto the plot, clearing, choosing a variable and saving.
#include "plot/PlotMouse.h"

#include "common/ResourcePath.h"
#include "logs/BackgroundRead.h"
#include "logs/PlotCatalogue.h"
#include "logs/ui/PlotSelectDialog.h"
#include "analysis/ui/SpanStatisticsPanel.h"
#include "analysis/ui/SpectrumWindow.h"
#include "analysis/ui/SrsWindow.h"
#include "logs/ui/VisualizeTab.h"
#include "plot/Axes.h"
#include "plot/NavigationToolbar.h"
#include "plot/PlotCanvas.h"
#include "plot/SpanSelector.h"
#include "support/MessageBoxCapture.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Raw record lines as the device writes them (before the reader's scale factors).
struct RawLog
{
    // The first line of the log is not a record line; every record added after it is
    // "TAG,v1,v2,…".
    QByteArray text = "Zephlin log, firmware 1.5.0\n";

    // Appends one record line, writing each value with up to 12 significant digits so that raw
    // counts such as 465200000 stay exact.
    void add(const char *tag, const std::vector<double> &values)
    {
        text += tag;
        for (double v : values)
            text += ',' + QByteArray::number(v, 'g', 12);
        text += '\n';
    }
};

// ACCLG and ACCHG: time, timestamp, hs_ticks, x, y, z, and three filtered values.
const std::vector<double> ACC_TIME_MS{1000, 1010, 1020, 1030};
// Raw counts. Low-G X multiplies them by 0.004, so 250, -500, 100, 0 become 1.0, -2.0, 0.4, 0.0 g.
const std::vector<double> ACC_X{250, -500, 100, 0};
const std::vector<double> ACC_Y{0, 0, 200, 300};
const std::vector<double> ACC_Z{0, 500, 0, 400};
// Three BARO samples. The first is exactly 101325, which Pressure Altitude must turn into 0 feet.
const std::vector<double> BARO_PA{101325, 95000, 50000};
// Raw longitudes and latitudes. The plots multiply them by 1e-07, giving for example 6.634 and
// 46.52.
const std::vector<double> LON_RAW{66340000, 66330000, 66350000, 66320000};
const std::vector<double> LAT_RAW{465200000, 465210000, 465190000, 465220000};
const std::vector<double> VOLTS{4.1, 4.0, 3.9};

// Builds a 30-value GPS record that is zero except for the time at index 0, the latitude at index
// 14 and the longitude at index 15.
std::vector<double> gps_values(double timeMs, double latRaw, double lonRaw)
{
    std::vector<double> v(30, 0.0);
    v[0] = timeMs;
    v[14] = latRaw;
    v[15] = lonRaw;
    return v;
}

// A log with every channel the special plots read; each channel has one more line than it
// yields (the reader leaves out the last one).
QByteArray device_log()
{
    // Each loop runs one step past its data. The extra line reuses the last values (k is clamped)
    // or a dummy value, and the reader must drop it.
    RawLog log;
    for (std::size_t i = 0; i <= ACC_TIME_MS.size(); ++i) {
        const std::size_t k = std::min(i, ACC_TIME_MS.size() - 1);
        const double t = i < ACC_TIME_MS.size() ? ACC_TIME_MS[i] : 1040;
        log.add("ACCLG", {t, t, 7, ACC_X[k], ACC_Y[k], ACC_Z[k], 0, 0, 0});
        log.add("ACCHG", {t, t, 7, ACC_X[k], ACC_Y[k], ACC_Z[k], 0, 0, 0});
    }
    // BARO times are 2000, 2040, 2080 and 2120 ms. The fourth line has pressure 1 and must not be
    // plotted.
    for (std::size_t i = 0; i <= BARO_PA.size(); ++i)
        log.add("BARO", {2000.0 + 40.0 * double(i), 3, i < BARO_PA.size() ? BARO_PA[i] : 1, 21});
    for (std::size_t i = 0; i <= LON_RAW.size(); ++i) {
        const std::size_t k = std::min(i, LON_RAW.size() - 1);
        // GPS times step by 100 ms, which is what Latitude plots. GPSEXT steps by 1000 ms and
        // shifts latitude by +10 and longitude by -10, which the external ground track must show.
        log.add("GPS", gps_values(3000.0 + 100.0 * double(i), LAT_RAW[k], LON_RAW[k]));
        log.add("GPSEXT", gps_values(3000.0 + 1000.0 * double(i), LAT_RAW[k] + 10, LON_RAW[k] - 10));
    }
    for (std::size_t i = 0; i <= VOLTS.size(); ++i)
        log.add("BATTV", {1000.0 * double(i), i < VOLTS.size() ? VOLTS[i] : 0});
    return log.text;
}

// Applies a scale factor to each value in turn, giving the values the reader is expected to
// produce.
std::vector<double> scaled(const std::vector<double> &raw, double factor)
{
    std::vector<double> out;
    for (double v : raw)
        out.push_back(v * factor);
    return out;
}

// Vector length of each scaled sample. With factor 0.004, sample 1 gives sqrt(2.0² + 0² + 2.0²) ≈
// 2.828 and sample 0 gives 1.0.
std::vector<double> norms(double factor)
{
    std::vector<double> out;
    for (std::size_t i = 0; i < ACC_X.size(); ++i) {
        const double x = ACC_X[i] * factor;
        const double y = ACC_Y[i] * factor;
        const double z = ACC_Z[i] * factor;
        out.push_back(std::sqrt(x * x + y * y + z * z));
    }
    return out;
}

std::vector<double> to_vector(const QList<double> &list)
{
    return {list.begin(), list.end()};
}

// Each test gets its own folder holding a complete device log and a fresh tab. Signal spies record
// every status text and show request that the tab emits.
class VisualizeTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logPath = dir.filePath(QStringLiteral("flight_0518.log.txt"));
        // Every test can open `logPath` without writing the log itself.
        write(logPath, device_log());
    }

    // Lifts any catalogue override that `use_catalogue` installed.
    void TearDown() override { set_resource_dir_override(QString()); }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A catalogue of our own (the resource directory then points at `dir`).
    void use_catalogue(const QByteArray &rows)
    {
        // A header line and the Low-G X row always come first, so the tab's default variable is
        // still found. The caller's rows follow.
        write(dir.filePath(QStringLiteral("plot_mappings.csv")),
              "name,description,unit,stream_field,log_header,log_field,canPlotLive,isRaw\n"
              "Low-G X,16-G accelerometer X axis,g,low_g_x,ACCLG,x_g,TRUE,FALSE\n"
                  + rows);
        set_resource_dir_override(dir.path());
    }

    Axes &axes() { return tab.canvas->axes(); }

    // Opens the log with `variable` current.
    void plot(const QString &variable)
    {
        // The variable is set before the file is opened, because opening a file plots whatever
        // variable is current.
        tab.current_plot_channel = plot_variable_named(variable);
        tab.open_file(logPath);
        settle();
    }

    // Shows the tab at `size` and drags the mouse across the plot from x = `from` to `to` at half
    // its height, which it returns.
    double drag_span(QSize size, double from, double to)
    {
        // The tab must be shown and drawn before `data_to_pixel` matches the pixels the mouse
        // events land on.
        tab.resize(size);
        tab.show();
        tab.canvas->draw();
        QCoreApplication::processEvents();
        const Axes::Limits ylim = axes().ylim();
        // The midpoint of the y range keeps the drag inside the axes at any data scale.
        const double y = (ylim.first + ylim.second) / 2.0;
        plot_mouse::drag(tab.canvas->custom_plot(), axes().data_to_pixel(QPointF(from, y)),
                         axes().data_to_pixel(QPointF(to, y)));
        return y;
    }

    // Lets the read under way (on its worker thread) end and its result be shown.
    void settle()
    {
        // Reading runs on a worker thread, so results appear only once the event loop has
        // delivered them. The wait gives up after 60000 ms.
        ASSERT_TRUE(waitUntil([this] { return !tab.is_reading(); }, 60000));
    }

    QTemporaryDir dir;
    QString logPath;
    VisualizeTab tab;
    // The spies are declared after `tab` because they connect to it when constructed.
    QSignalSpy fileStatus{&tab, &VisualizeTab::file_status_changed};
    QSignalSpy plotStatus{&tab, &VisualizeTab::plot_status_changed};
    QSignalSpy shown{&tab, &VisualizeTab::show_requested};
};

// Gives the first argument of the most recent emission, or an empty string if the signal never
// fired.
QString last(const QSignalSpy &spy)
{
    return spy.isEmpty() ? QString() : spy.constLast().at(0).toString();
}

} // namespace

TEST_F(VisualizeTabTest, StartsEmptyWithLowGXAndTheToolbarInOrder)
{
    EXPECT_EQ(tab.current_plot_channel.name, QStringLiteral("Low-G X"));
    EXPECT_EQ(tab.current_plot_channel.log_header, QStringLiteral("ACCLG"));
    EXPECT_TRUE(tab.zephlin_file_location.isEmpty());
    EXPECT_TRUE(tab.extraPlotObjects.isEmpty());
    EXPECT_EQ(axes().series_count(), 0);
    // The expected size hint is 3 by 2 inches at the canvas's dpi.
    EXPECT_EQ(tab.canvas->sizeHint(), QSize(qRound(3.0 * tab.canvas->dpi()), qRound(2.0 * tab.canvas->dpi())));
    EXPECT_EQ(tab.canvas->axes_count(), 1);
    EXPECT_TRUE(tab.canvas->is_tight_layout());

    EXPECT_EQ(tab.plotSelectButton->text(), QStringLiteral("Low-G X"));
    EXPECT_EQ(tab.plotSelectButton->styleSheet(),
              QStringLiteral("color: #1E1F22; border: 1px solid #1E1F22; border-radius: 2px; background-color: #cccccc;"));
    EXPECT_EQ(tab.selectVariableLabel->text(), QStringLiteral("Select variable:"));
    EXPECT_EQ(tab.selectVariableLabel->styleSheet(), QStringLiteral("color: #1E1F22; padding-left: 8px"));
    EXPECT_EQ(tab.toolbarPlot->styleSheet(), QStringLiteral("background-color:#ffffff;color:#000000"));
    const QList<QAction *> actions = tab.toolbarPlot->actions();
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(tab.toolbarPlot->widgetForAction(actions[0]), tab.selectVariableLabel);
    EXPECT_EQ(tab.toolbarPlot->widgetForAction(actions[1]), tab.plotSelectButton);
    // The toolbar's own actions come after the label and the button, starting with home.
    EXPECT_EQ(actions[2], tab.toolbarPlot->homeAction);
    EXPECT_EQ(tab.toolbarPlot->proposed_name(), QStringLiteral("figure"));
}

TEST_F(VisualizeTabTest, EachVariablePlotsItsXAndYWithItsLabels)
{
    struct Case
    {
        const char *name;
        std::vector<double> x;
        std::vector<double> y;
        const char *xlabel;
        const char *ylabel;
    };
    const std::vector<double> accTime = scaled(ACC_TIME_MS, 0.001);
    const Case cases[] = {
        {"Low-G X", accTime, scaled(ACC_X, 0.004), "Time, sec", "Low-G X, g"},
        {"High-G Z", accTime, scaled(ACC_Z, 0.04901961), "Time, sec", "High-G Z, g"},
        {"Low-G norm", accTime, norms(0.004), "Time, sec", "Low-G norm, g"},
        {"High-G norm", accTime, norms(0.04901961), "Time, sec", "High-G norm, g"},
        {"gnd Track", scaled(LON_RAW, 1e-07), scaled(LAT_RAW, 1e-07), "Longitude, deg", "Latitude, deg"},
        {"gnd Track (External)", scaled({66339990, 66329990, 66349990, 66319990}, 1e-07),
         scaled({465200010, 465210010, 465190010, 465220010}, 1e-07), "Longitude, deg", "Latitude, deg"},
        {"Battery Voltage", {0.0, 1.0, 2.0}, VOLTS, "Time, sec", "Battery Voltage, V"},
        {"Latitude", scaled({3000, 3100, 3200, 3300}, 0.001), scaled(LAT_RAW, 1e-07), "Time, sec", "Latitude, deg"},
    };
    // Each variable is drawn as a single series in this same style.
    SeriesStyle style;
    style.colour = QStringLiteral("black");
    style.line = LineKind::Solid;
    style.marker = Marker::Point;
    MessageBoxCapture boxes;
    tab.set_message_box_handler(boxes.handler());
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        plot(name);
        ASSERT_EQ(axes().series_count(), 1);
        EXPECT_EQ(to_vector(axes().series_x(0)), c.x);
        EXPECT_EQ(to_vector(axes().series_y(0)), c.y);
        EXPECT_EQ(axes().xlabel(), QString::fromLatin1(c.xlabel));
        EXPECT_EQ(axes().ylabel(), QString::fromLatin1(c.ylabel));
        EXPECT_EQ(axes().series_style(0), style);
        EXPECT_TRUE(axes().grid_on());
        // Each open emits a new status, so `last` shows the most recent one rather than a leftover
        // from an earlier case.
        EXPECT_EQ(last(fileStatus), QStringLiteral("File loaded: ") + logPath);
        EXPECT_EQ(last(plotStatus), QStringLiteral("Plotting ") + name);
        // The proposed save name is the log's file name without ".txt", then an underscore and the
        // variable name.
        EXPECT_EQ(tab.toolbarPlot->proposed_name(), QStringLiteral("flight_0518.log_") + name);
        EXPECT_EQ(tab.plotSelectButton->text(), name);
    }
    EXPECT_TRUE(boxes.shown().empty());
    // One show request is emitted per successful plot.
    EXPECT_EQ(shown.count(), int(std::size(cases)));
}

TEST_F(VisualizeTabTest, PressureAltitudeIsTheStandardAtmosphereInFeet)
{
    plot(QStringLiteral("Pressure Altitude"));
    const std::vector<double> feet = to_vector(axes().series_y(0));
    ASSERT_EQ(feet.size(), 3u);
    // Against the standard atmosphere's table, within 0.1 %.
    EXPECT_EQ(feet[0], 0.0);                 // 1013.25 hPa
    // 1773 ± 2 and 18289 ± 18 are the 0.1 % bounds noted above.
    EXPECT_NEAR(feet[1], 1773.0, 2.0);       // 950 hPa
    EXPECT_NEAR(feet[2], 18289.0, 18.0);     // 500 hPa
    EXPECT_EQ(axes().ylabel(), QStringLiteral("Pressure Altitude, feet"));
}

TEST_F(VisualizeTabTest, EmptyUnitKeepsTheCommaAndTheBlank)
{
    use_catalogue("Volts,Battery,,,BATTV,voltage,FALSE,FALSE\n");
    plot(QStringLiteral("Volts"));
    // An empty unit still gives "name, " and never just "name".
    EXPECT_EQ(axes().ylabel(), QStringLiteral("Volts, "));
}

TEST_F(VisualizeTabTest, MissingFileEmptiesThePlotAndSaysNoFileLoaded)
{
    MessageBoxCapture boxes;
    tab.set_message_box_handler(boxes.handler());
    plot(QStringLiteral("Low-G X"));
    ASSERT_EQ(axes().series_count(), 1);
    // Clears the show request from the first plot, so the count below covers only the missing
    // file.
    shown.clear();

    tab.open_file(dir.filePath(QStringLiteral("typed-but-absent.txt")));
    EXPECT_EQ(last(fileStatus), QStringLiteral("No file loaded in"));
    EXPECT_EQ(axes().series_count(), 0);
    EXPECT_EQ(axes().xlabel(), QString());
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(boxes.shown().empty());
    // The path is kept even though nothing was loaded from it.
    EXPECT_EQ(tab.zephlin_file_location, dir.filePath(QStringLiteral("typed-but-absent.txt")));

    tab.open_file(dir.path()); // a folder is no file either
    EXPECT_EQ(last(fileStatus), QStringLiteral("No file loaded in"));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(VisualizeTabTest, FileThatExistsButCannotBeOpenedIsExplained)
{
    QString unreadable = dir.filePath(QStringLiteral("locked.txt"));
    write(unreadable, device_log());
#ifdef Q_OS_UNIX
    // As root, removing permissions does not stop reading, so a file whose read fails anyway is
    // used instead.
    if (::geteuid() == 0)
        unreadable = QStringLiteral("/proc/self/mem"); // a file whose reading fails even for root
    else
        QFile::setPermissions(unreadable, QFileDevice::Permissions());
#endif
    MessageBoxCapture boxes;
    tab.set_message_box_handler(boxes.handler());
    plot(QStringLiteral("Low-G X"));
    fileStatus.clear();
    tab.open_file(unreadable);
    settle();
    ASSERT_EQ(boxes.shown().size(), 1u);
    const auto &[text, title, icon] = boxes.shown()[0];
    EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot open the log file ") + unreadable + QStringLiteral(": ")))
        << text.toStdString();
    // The text must go on past the prefix, meaning the reason for the failure is appended.
    EXPECT_GT(text.size(), (QStringLiteral("Cannot open the log file ") + unreadable + QStringLiteral(": ")).size());
    EXPECT_EQ(title, QStringLiteral("Error"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(axes().series_count(), 0);
    EXPECT_EQ(fileStatus.count(), 0); // the status bar keeps its texts
    // One show request comes from the first plot and one from the failed open.
    EXPECT_EQ(shown.count(), 2);
}

TEST_F(VisualizeTabTest, ChannelThatCannotBeReadLeavesTheStatusAndAnEmptyPlot)
{
    RawLog onlyBattery;
    onlyBattery.add("BATTV", {0, 4.0});
    onlyBattery.add("BATTV", {1000, 4.0});
    const QString path = dir.filePath(QStringLiteral("battery.txt"));
    write(path, onlyBattery.text);

    MessageBoxCapture boxes;

    tab.set_message_box_handler(boxes.handler());
    plot(QStringLiteral("Battery Voltage"));
    fileStatus.clear();
    plotStatus.clear();
    // Low-G X reads ACCLG, which this file lacks.
    tab.current_plot_channel = plot_variable_named(QStringLiteral("Low-G X"));
    tab.open_file(path);
    settle();
    // The box text comes from the reader. It shows that the tab passes on the reader's message
    // rather than making up its own.
    ASSERT_EQ(boxes.shown().size(), 1u); // the reader's own message
    EXPECT_TRUE(std::get<0>(boxes.shown()[0]).contains(QStringLiteral("No data available for sensor channel ACCLG")));
    EXPECT_EQ(axes().series_count(), 0);
    EXPECT_EQ(fileStatus.count(), 0);
    EXPECT_EQ(plotStatus.count(), 0);
    EXPECT_EQ(shown.count(), 2);
}

TEST_F(VisualizeTabTest, VariableWhoseColumnTheChannelLacksIsExplained)
{
    // These rows override the usual catalogue, so "Low-G norm" here reads BATTV. The message below
    // shows that a norm needs the x_g column.
    use_catalogue("Volts X,Wrong column,V,,BATTV,x_g,FALSE,FALSE\n"
                  "Bad norm,Norm of a channel without axes,g,,BARO,pressure_pa,FALSE,FALSE\n"
                  "Low-G norm,Wrong channel,g,,BATTV,voltage,FALSE,FALSE\n");
    MessageBoxCapture boxes;
    tab.set_message_box_handler(boxes.handler());
    plot(QStringLiteral("Volts X"));
    plot(QStringLiteral("Low-G norm"));
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(std::get<0>(boxes.shown()[0]),
              QStringLiteral("The variable Volts X needs the column x_g, which the BATTV channel does not have."));
    EXPECT_EQ(std::get<1>(boxes.shown()[0]), QStringLiteral("Error"));
    EXPECT_EQ(std::get<0>(boxes.shown()[1]),
              QStringLiteral("The variable Low-G norm needs the column x_g, which the BATTV channel does not have."));
    EXPECT_EQ(axes().series_count(), 0);
    // A variable that cannot be drawn emits no status at all.
    EXPECT_TRUE(fileStatus.isEmpty());
    EXPECT_TRUE(plotStatus.isEmpty());
}

TEST_F(VisualizeTabTest, SpanStatisticsOverTheSamplesWithinTheSpan)
{
    plot(QStringLiteral("Low-G X"));
    const std::vector<double> x = to_vector(axes().series_x(0)); // 1.00, 1.01, 1.02, 1.03 s
    const std::vector<double> y = to_vector(axes().series_y(0)); // 1.0, -2.0, 0.4, 0.0 g
    tab.canvas->draw();
    // Span statistics must never rescale the axes, so the limits after the first draw are the
    // reference.
    const Axes::Limits xlim = axes().xlim();
    const Axes::Limits ylim = axes().ylim();

    struct Case
    {
        const char *what;
        double xmin;
        double xmax;
        // An empty `taken` means the span holds fewer than two samples and nothing is drawn. Both
        // ends of the span are inclusive.
        std::optional<std::pair<int, int>> taken; // first and last sample
    };
    const Case cases[] = {
        {"inside", 1.005, 1.025, std::pair{1, 2}},
        {"ends on samples", x[1], x[3], std::pair{1, 3}},
        {"running past the end", 1.015, 50.0, std::pair{2, 3}},
        {"all of it", -50.0, 50.0, std::pair{0, 3}},
        {"wholly left", -5.0, 0.5, std::nullopt},
        {"wholly right", 2.0, 3.0, std::nullopt},
        {"exactly one sample", 1.005, 1.015, std::nullopt},
        {"between two neighbours", 1.012, 1.018, std::nullopt},
        {"after nothing, something again", 1.0, 1.02, std::pair{0, 2}},
    };
    // Holds the item ids from the last case that drew something. Each new span must remove them.
    QList<int> previous;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tab.onselect(c.xmin, c.xmax);
        for (int id : previous)
            EXPECT_FALSE(axes().item_ids().contains(id)); // the previous statistics are gone
        EXPECT_EQ(axes().xlim(), xlim);
        EXPECT_EQ(axes().ylim(), ylim);
        EXPECT_EQ(axes().series_count(), 1);
        if (!c.taken) {
            EXPECT_TRUE(tab.extraPlotObjects.isEmpty());
            EXPECT_TRUE(axes().item_ids().isEmpty());
            previous.clear();
            continue;
        }
        ASSERT_EQ(tab.extraPlotObjects.size(), 2);
        EXPECT_EQ(axes().item_ids(), tab.extraPlotObjects);
        const auto [first, last] = *c.taken;
        const std::vector<double> xs(x.begin() + first, x.begin() + last + 1);
        const std::vector<double> ys(y.begin() + first, y.begin() + last + 1);
        // Least squares on the columns [x, 1] gives the slope and intercept that the dashed line
        // must match.
        Eigen::MatrixX2d a(Eigen::Index(xs.size()), 2);
        Eigen::VectorXd b(Eigen::Index(ys.size()));
        double sum = 0.0;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            a.row(Eigen::Index(i)) << xs[i], 1.0;
            b(Eigen::Index(i)) = ys[i];
            sum += ys[i];
        }
        const Eigen::Vector2d fit = a.completeOrthogonalDecomposition().solve(b);

        const auto line = axes().infinite_line(tab.extraPlotObjects[0]);
        ASSERT_TRUE(line);
        EXPECT_NEAR(line->slope, fit(0), 1e-6 * std::max(1.0, std::abs(fit(0))));
        // The line is anchored at x = 0, so its point's y is the intercept.
        EXPECT_EQ(line->point.x(), 0.0);
        EXPECT_NEAR(line->point.y(), fit(1), 1e-6 * std::max(1.0, std::abs(fit(1))));
        EXPECT_EQ(line->style.colour, QStringLiteral("black"));
        EXPECT_EQ(line->style.line, LineKind::Dashed);

        const auto label = axes().text_label(tab.extraPlotObjects[1]);
        ASSERT_TRUE(label);
        EXPECT_DOUBLE_EQ(label->position.x(), (c.xmin + c.xmax) / 2.0);
        // The label sits at the larger of the first and last sample's y, not at the maximum over
        // the span. For samples 1 and 2 that is max(-2.0, 0.4) = 0.4.
        EXPECT_EQ(label->position.y(), std::max(y[size_t(first)], y[size_t(last)]));
        EXPECT_EQ(label->text, QStringLiteral("x\u0304=") + QString::asprintf("%.3f", sum / double(ys.size()))
                                   + QStringLiteral("g\nm=") + QString::asprintf("%.2f", line->slope)
                                   + QStringLiteral(" g/s"));
        ASSERT_TRUE(label->box);
        EXPECT_EQ(label->box->faceColour, QStringLiteral("yellow"));
        EXPECT_EQ(label->box->padding, 5.0);
        previous = tab.extraPlotObjects;
    }

    // Worked example: samples 1 and 2 (-2.0 and 0.4 g, 10 ms apart).
    tab.onselect(1.005, 1.025);
    // The mean is (-2.0 + 0.4) / 2 = -0.8, and the slope is (0.4 - (-2.0)) / 0.01 s = 240.
    EXPECT_EQ(axes().text_label(tab.extraPlotObjects[1])->text, QStringLiteral("x\u0304=-0.800g\nm=240.00 g/s"));
}

TEST_F(VisualizeTabTest, SpanOnAGroundTrackSelectsLongitudesByValue)
{
    plot(QStringLiteral("gnd Track"));
    // Longitudes 6.634, 6.633, 6.635, 6.632 in file order: the span takes the second and the fourth.
    tab.onselect(6.6315, 6.6335);
    // Samples are chosen by their x value, not their position, so two samples apart in file order
    // form the span.
    ASSERT_EQ(tab.extraPlotObjects.size(), 2);
    const auto label = axes().text_label(tab.extraPlotObjects[1]);
    const double lat1 = LAT_RAW[1] * 1e-07;
    const double lat3 = LAT_RAW[3] * 1e-07;
    EXPECT_EQ(label->position.y(), std::max(lat1, lat3));
    EXPECT_EQ(label->text, QStringLiteral("x\u0304=") + QString::asprintf("%.3f", (lat1 + lat3) / 2.0)
                               + QStringLiteral("deg\nm=")
                               + QString::asprintf("%.2f", (lat3 - lat1) / (LON_RAW[3] * 1e-07 - LON_RAW[1] * 1e-07))
                               + QStringLiteral(" deg/s"));
    tab.onselect(6.6345, 6.6355); // only 6.635
    EXPECT_TRUE(tab.extraPlotObjects.isEmpty());
}

TEST_F(VisualizeTabTest, DraggingOverThePlotDrawsTheStatistics)
{
    plot(QStringLiteral("Low-G X"));
    // Unlike `onselect`, this goes through the span selector and real mouse events.
    drag_span(QSize(600, 400), 1.005, 1.025);
    ASSERT_EQ(tab.extraPlotObjects.size(), 2);
    EXPECT_TRUE(axes().text_label(tab.extraPlotObjects[1])->text.startsWith(QStringLiteral("x\u0304=-0.800g")));

    // Nothing plotted: a span draws nothing.
    tab.clear_plot();
    // After clearing, there is no series to take samples from.
    tab.onselect(1.0, 1.03);
    EXPECT_TRUE(tab.extraPlotObjects.isEmpty());
}

TEST_F(VisualizeTabTest, ClearPlotEmptiesThePlotButKeepsFileVariableAndStatus)
{
    plot(QStringLiteral("Battery Voltage"));
    // The span -1 to 5 s covers all three battery samples.
    tab.onselect(-1.0, 5.0);
    ASSERT_EQ(tab.extraPlotObjects.size(), 2);
    fileStatus.clear();
    plotStatus.clear();

    tab.clear_plot();
    EXPECT_EQ(axes().series_count(), 0);
    EXPECT_EQ(axes().xlabel(), QString());
    EXPECT_EQ(axes().ylabel(), QString());
    // Clearing also turns the grid off and removes the labels, leaving the axes as they were at
    // start.
    EXPECT_FALSE(axes().grid_on());
    EXPECT_TRUE(axes().item_ids().isEmpty());
    EXPECT_TRUE(tab.extraPlotObjects.isEmpty());
    EXPECT_EQ(tab.zephlin_file_location, logPath);
    EXPECT_EQ(tab.current_plot_channel.name, QStringLiteral("Battery Voltage"));
    EXPECT_EQ(tab.plotSelectButton->text(), QStringLiteral("Battery Voltage"));
    EXPECT_TRUE(fileStatus.isEmpty());
    EXPECT_TRUE(plotStatus.isEmpty());
}

TEST_F(VisualizeTabTest, ChoosingAVariableInTheDialogReplotsTheSameFile)
{
    plot(QStringLiteral("Low-G X"));
    // With the plot cleared, the new series below can only come from a fresh read.
    tab.clear_plot(); // as a disconnect does

    // Answer the modal dialog: pick "Battery Voltage" and apply.
    bool answered = false;
    // A zero-delay timer fires inside the dialog's modal event loop, because the click below does
    // not return until the dialog closes.
    QTimer::singleShot(0, &tab, [&answered] {
        auto *dialog = qobject_cast<PlotSelectDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // `indexOf` takes the first row with that name.
        const int row = int(dialog->plot_names.indexOf(QStringLiteral("Battery Voltage")));
        dialog->table->selectRow(row);
        dialog->plotSelectButton->click();
        answered = true;
    });
    tab.plotSelectButton->click();
    settle();
    ASSERT_TRUE(answered);
    EXPECT_EQ(tab.current_plot_channel.name, QStringLiteral("Battery Voltage"));
    EXPECT_EQ(tab.zephlin_file_location, logPath);
    EXPECT_EQ(to_vector(axes().series_y(0)), VOLTS);
    EXPECT_EQ(last(plotStatus), QStringLiteral("Plotting Battery Voltage"));

    // Closing the dialog otherwise changes nothing.
    QTimer::singleShot(0, &tab, [] {
        if (QWidget *dialog = QApplication::activeModalWidget())
            dialog->close();
    });
    // The slot is called directly; the timer above closes the modal dialog, which counts as
    // rejecting it.
    tab.plotSelectClicked();
    EXPECT_EQ(tab.current_plot_channel.name, QStringLiteral("Battery Voltage"));
    EXPECT_EQ(axes().series_count(), 1);
}

TEST_F(VisualizeTabTest, ChoosingAVariableWithoutAFileOnlyChangesTheButton)
{
    MessageBoxCapture boxes;
    tab.set_message_box_handler(boxes.handler());
    tab.choose_variable(QStringLiteral("Gyro Z"));
    EXPECT_EQ(tab.plotSelectButton->text(), QStringLiteral("Gyro Z"));
    // There is no file to read, so the status says so instead of plotting.
    EXPECT_EQ(last(fileStatus), QStringLiteral("No file loaded in"));
    EXPECT_TRUE(plotStatus.isEmpty());
    EXPECT_EQ(axes().series_count(), 0);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(VisualizeTabTest, SaveProposesStemAndVariableAndWritesEveryFormat)
{
    plot(QStringLiteral("Low-G norm"));
    EXPECT_EQ(tab.toolbarPlot->proposed_name(), QStringLiteral("flight_0518.log_Low-G norm"));
    MessageBoxCapture boxes;
    tab.set_message_box_handler(boxes.handler());
    for (const char *suffix : {"png", "pdf", "svg"}) {
        const QString path = dir.filePath(QStringLiteral("figure.") + QLatin1String(suffix));
        EXPECT_TRUE(tab.toolbarPlot->save_figure_to(path)) << suffix;
        // More than 100 bytes rules out an empty or failed write.
        EXPECT_GT(QFileInfo(path).size(), 100) << suffix;
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(VisualizeTabTest, CancellingAReadLeavesThePreviousPlotStatusAndFile)
{
    MessageBoxCapture boxes;
    tab.set_message_box_handler(boxes.handler());
    plot(QStringLiteral("Battery Voltage"));
    ASSERT_EQ(axes().series_count(), 1);
    tab.onselect(-1.0, 5.0);
    // Keeps the current y values, status counts and span so that the cancelled read can be shown
    // to have touched none of them.
    const std::vector<double> before = to_vector(axes().series_y(0));
    const qsizetype fileTexts = fileStatus.count();
    const qsizetype plotTexts = plotStatus.count();

    // A sparse file of 8 GiB (no record line): its read lasts long enough to be cancelled midway.
    const QString huge = dir.filePath(QStringLiteral("huge.txt"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 8 << 30 bytes is 8 GiB, which the progress text reports as 8192 MB. Resizing creates a
        // sparse file without writing that much data.
        ASSERT_TRUE(file.resize(qint64(8) << 30));
    }
    tab.open_file(huge);
    EXPECT_TRUE(tab.is_reading());
    // Waits until the read has made visible progress, so the cancel happens partway through the
    // read.
    ASSERT_TRUE(waitUntil([this] { return tab.readProgressBar->value() > 0 && !tab.readRow->isHidden(); }));
    EXPECT_TRUE(tab.readProgressBar->text().endsWith(QStringLiteral(" of 8192 MB")));
    tab.cancelReadButton->click();
    // Cancelling clears the reading state at once, before the worker thread has finished.
    EXPECT_FALSE(tab.is_reading());
    EXPECT_TRUE(tab.readRow->isHidden());
    // The cancelled read ends on its thread; nothing of it reaches the tab.
    ASSERT_TRUE(waitUntil([this] { return tab.findChildren<BackgroundRead *>().isEmpty(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(to_vector(axes().series_y(0)), before);
    EXPECT_EQ(fileStatus.count(), fileTexts);
    EXPECT_EQ(plotStatus.count(), plotTexts);
    EXPECT_EQ(tab.zephlin_file_location, logPath);
    EXPECT_EQ(tab.current_plot_channel.name, QStringLiteral("Battery Voltage"));
    EXPECT_EQ(tab.plotSelectButton->text(), QStringLiteral("Battery Voltage"));
    EXPECT_EQ(tab.extraPlotObjects.size(), 2);
    EXPECT_TRUE(tab.statisticsPanel->has_span());
    EXPECT_TRUE(boxes.shown().empty());

    // A read that ends replaces all of it.
    tab.choose_variable(QStringLiteral("Low-G X"));
    settle();
    EXPECT_EQ(last(plotStatus), QStringLiteral("Plotting Low-G X"));
    EXPECT_FALSE(tab.statisticsPanel->has_span());
}

TEST_F(VisualizeTabTest, TheSpanStaysShadedWithItsFiguresBesideThePlotUntilCleared)
{
    plot(QStringLiteral("Low-G X"));
    EXPECT_TRUE(tab.spectrumAction->isEnabled());
    EXPECT_EQ(tab.statisticsPanel->hint_text(), QStringLiteral("Drag across the plot to select a span."));
    // Samples 1 to 3 lie within 1.005–1.035 s.
    const double y = drag_span(QSize(800, 400), 1.005, 1.035);
    EXPECT_TRUE(tab.span->is_span_visible());
    ASSERT_TRUE(tab.selected_span());
    // A click is no span: the shaded one and its figures stay.
    const QPointF inside = axes().data_to_pixel(QPointF(1.05, y));
    // Pressing and releasing at the same point must not replace the span.
    plot_mouse::press(tab.canvas->custom_plot(), inside);
    plot_mouse::release(tab.canvas->custom_plot(), inside);
    EXPECT_TRUE(tab.span->is_span_visible());
    EXPECT_EQ(tab.span->extents(), *tab.selected_span());
    EXPECT_TRUE(tab.statisticsPanel->has_span());
    // Samples 1 to 3: -2.0, 0.4 and 0.0 g at 1.01, 1.02 and 1.03 s; hundredths resolve a tenth of
    // their spread (1.3 g), a tenth of a millisecond a tenth of their interval.
    EXPECT_EQ(tab.statisticsPanel->value_text(SpanStatisticsPanel::Count), QStringLiteral("3"));
    // 1.03 - 1.01 = 0.02 s, and two 10 ms steps give 100 Hz.
    EXPECT_EQ(tab.statisticsPanel->value_text(SpanStatisticsPanel::Duration), QStringLiteral("0.0200 s"));
    EXPECT_EQ(tab.statisticsPanel->value_text(SpanStatisticsPanel::Rate), QStringLiteral("100 Hz"));
    EXPECT_EQ(tab.statisticsPanel->value_text(SpanStatisticsPanel::Minimum), QStringLiteral("-2.00 g"));
    // The spread is 0.4 - (-2.0) = 2.4 g.
    EXPECT_EQ(tab.statisticsPanel->value_text(SpanStatisticsPanel::PeakToPeak), QStringLiteral("2.40 g"));
    // Decimals that resolve a tenth of the spread, yet never fewer than two significant digits.
    EXPECT_EQ(SpanStatisticsPanel::number_text(1234.5678, 0.5), QStringLiteral("1234.57"));
    EXPECT_EQ(SpanStatisticsPanel::number_text(0.00045, 0.006), QStringLiteral("0.00045"));
    EXPECT_EQ(SpanStatisticsPanel::number_text(0.00005, 0.000118), QStringLiteral("0.000050"));

    // The spectrum of the span opens in a window of its own (four samples are too few for one).
    tab.spectrumAction->trigger();
    const auto windows = tab.findChildren<SpectrumWindow *>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(windows.front()->summaryLabel->text().startsWith(QStringLiteral("No spectrum of Low-G X over 1.")));
    windows.front()->close();

    tab.clear_plot();
    EXPECT_FALSE(tab.span->is_span_visible());
    EXPECT_FALSE(tab.selected_span());
    EXPECT_FALSE(tab.statisticsPanel->has_span());
    EXPECT_FALSE(tab.spectrumAction->isEnabled());

    // The ground track's x is longitude, not time, so neither the spectrum nor the rate applies.
    plot(QStringLiteral("gnd Track")); // no time axis: no spectrum
    EXPECT_FALSE(tab.spectrumAction->isEnabled());
    tab.onselect(6.6315, 6.6345);
    // The rate shows a dash when x is not time.
    EXPECT_EQ(tab.statisticsPanel->value_text(SpanStatisticsPanel::Rate), QStringLiteral("–"));
}

// "SRS" beside "Spectrum" opens the shock response spectrum of the whole log or of the span, for a
// variable in g only.
TEST_F(VisualizeTabTest, TheSrsButtonOpensTheShockResponseSpectrumOfAnAcceleration)
{
    const QList<QAction *> actions = tab.toolbarPlot->actions();
    // SRS must be the action right after Spectrum on the toolbar.
    const qsizetype spectrumAt = actions.indexOf(tab.spectrumAction);
    ASSERT_GE(spectrumAt, 0);
    ASSERT_LT(spectrumAt + 1, actions.size());
    EXPECT_EQ(actions[spectrumAt + 1], tab.srsAction);
    EXPECT_EQ(tab.srsAction->text(), QStringLiteral("SRS"));
    // With nothing plotted, SRS is disabled.
    EXPECT_FALSE(tab.srsAction->isEnabled());

    plot(QStringLiteral("Low-G X"));
    ASSERT_TRUE(tab.srsAction->isEnabled());
    tab.srsAction->trigger();
    auto windows = tab.findChildren<SrsWindow *>();
    ASSERT_EQ(windows.size(), 1);
    // Four samples at 100 Hz: the highest frequency, a tenth of the rate, is the lowest.
    EXPECT_EQ(windows.front()->summaryLabel->text(),
              QStringLiteral("No shock response spectrum of Low-G X over the whole log: The lowest frequency (10 Hz) "
                             "must be below the highest (10 Hz)."));
    EXPECT_EQ(windows.front()->srs().sample_count(), 4u);
    EXPECT_EQ(windows.front()->toolbar->proposed_name(), QStringLiteral("flight_0518.log_Low-G X_srs"));
    windows.front()->close();
    // Runs the pending deferred deletions, so the window just closed is gone before the next
    // `findChildren` counts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Over the span: its three samples.
    drag_span(QSize(800, 400), 1.005, 1.035);
    ASSERT_TRUE(tab.selected_span());
    tab.srsAction->trigger();
    windows = tab.findChildren<SrsWindow *>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(windows.front()->summaryLabel->text().startsWith(
        QStringLiteral("No shock response spectrum of Low-G X over 1.0")))
        << windows.front()->summaryLabel->text().toStdString();
    EXPECT_EQ(windows.front()->srs().sample_count(), 3u);
    windows.front()->close();

    tab.clear_plot();
    EXPECT_FALSE(tab.srsAction->isEnabled());
    for (const char *other : {"Battery Voltage", "gnd Track"}) {
        plot(QString::fromLatin1(other));
        // Voltage in V and a track in degrees are not in g, so SRS stays disabled.
        EXPECT_FALSE(tab.srsAction->isEnabled()) << other;
    }
    plot(QStringLiteral("High-G norm"));
    EXPECT_TRUE(tab.srsAction->isEnabled());
}

// A clock that steps back: the points read straight for the plot keep the file's order (a curve,
// not a graph sorted by time), with the same values, and the span statistics still see them.
TEST_F(VisualizeTabTest, TimesThatStepBackArePlottedInTheFileOrder)
{
    RawLog log;
    // Times 1005 and 1015 come after 1020, so the clock steps back in file order.
    const std::vector<double> timesMs = {1000, 1010, 1020, 1005, 1015, 1025, 1030};
    for (std::size_t i = 0; i < timesMs.size(); ++i)
        log.add("ACCLG", {timesMs[i], timesMs[i], 0, double(i), 0, 250, 0, 0, 250});
    const QString path = dir.filePath(QStringLiteral("stepped.txt"));
    write(path, log.text);
    tab.current_plot_channel = plot_variable_named(QStringLiteral("Low-G X"));
    tab.open_file(path);
    settle();
    ASSERT_EQ(axes().series_count(), 1);
    // Every line but the last.
    EXPECT_EQ(to_vector(axes().series_x(0)), scaled({1000, 1010, 1020, 1005, 1015, 1025}, 0.001));
    EXPECT_EQ(to_vector(axes().series_y(0)), scaled({0, 1, 2, 3, 4, 5}, 0.004));
    // The series is marked as not ascending in x, which is what lets it keep points whose times go
    // backwards.
    EXPECT_FALSE(axes().series_view(0).ascending);
}
