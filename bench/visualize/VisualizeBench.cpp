// The Visualize tab on large data, offscreen:
//  - File > Open to the drawn plot on the reader's 1 GB log (kept as /tmp/zephlin-bench-log.txt and
//    reused; ZEPHLIN_BENCH_LOG names another file), for the largest channel, a small one and a
//    track: the CPU time of the whole process (the worker thread's read included) against that of a
//    read() + memchr line count of the same file in the same run;
//  - a full redraw of a plot of 1, 4 and 10 million samples with the fast preset, whole and zoomed
//    in to 1 %, and a pan step (limits moved, then redrawn);
//  - one redraw of the overlay alone, what each mouse move of a span drag costs;
//  - the span statistics over every sample, in wall time (wall_ok: within 50 ms for ten million).
#include "BenchSupport.h"

#include "logs/LogReader.h"
#include "logs/PlotCatalogue.h"
#include "logs/PlotSeries.h"
#include "logs/PointAccumulator.h"
#include "analysis/SpanStatistics.h"
#include "logs/ui/VisualizeTab.h"
#include "plot/Axes.h"
#include "plot/PlotCanvas.h"
#include "plot/PlotStyle.h"
#include "widgets/MessageBox.h"

#include <QApplication>
#include <QFileInfo>

#include <qcustomplot.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

// ---- update_plot on the large log --------------------------------------------------------------

void updatePlot(benchmark::State &state, const char *variable)
{
    const QString path = bench_log_path();
    if (!ensure_bench_log(path)) {
        state.SkipWithError("no large log");
        return;
    }
    const double lineCount = line_count_cpu_seconds(path);
    VisualizeTab tab;
    QStringList boxes; // what a message box would have said
    tab.set_message_box_handler([&](const QString &message, const QString &, QMessageBox::Icon) { boxes << message; });
    tab.resize(1200, 700);
    tab.show();
    tab.current_plot_channel = plot_variable_named(QString::fromLatin1(variable));
    double cpu = 0.0;
    for (auto _ : state) {
        tab.clear_plot();
        const double start = process_cpu_seconds();
        tab.open_file(path);
        // Sleeps until the worker posts its progress or its end, as the application's event loop
        // does (the overload with a time limit never sleeps: it would spin and count as CPU time).
        while (tab.is_reading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The drawing the event loop does next belongs to opening the file.
        tab.canvas->custom_plot()->replot(QCustomPlot::rpImmediateRefresh);
        cpu += process_cpu_seconds() - start;
    }
    if (!boxes.isEmpty() || tab.canvas->axes().series_count() == 0) {
        const QString shown = boxes.isEmpty() ? QString() : boxes.constFirst();
        state.SkipWithError(("nothing plotted: " + shown.toStdString()).c_str());
        return;
    }
    state.counters["samples"] = double(tab.canvas->axes().series_view(0).count);
    state.counters["file_MiB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["line_count_cpu_s"] = lineCount;
    state.counters["x_line_count"] = cpu / double(state.iterations()) / lineCount;
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

// The reader alone, into the points the plot takes over, as update_plot reads "Low-G X": what
// update_plot adds (waiting for the worker, the axes, the drawing) is the difference.
void BM_ReadPointsOnlyLowGX(benchmark::State &state)
{
    const QString path = bench_log_path();
    if (!ensure_bench_log(path)) {
        state.SkipWithError("no large log");
        return;
    }
    const double lineCount = line_count_cpu_seconds(path);
    const std::optional<PlotPointRule> rule = PlotSeries::point_rule(plot_variable_named(QStringLiteral("Low-G X")));
    const auto size = std::size_t(QFileInfo(path).size());
    double cpu = 0.0;
    std::size_t samples = 0;
    for (auto _ : state) {
        const double start = process_cpu_seconds();
        QList<QCPGraphData> points;
        PointAccumulator<QList<QCPGraphData>> accumulator(*rule, size, points);
        const ChannelReadResult result = read_log_channel_into(path, accumulator);
        samples = result.code == ZephlinParserEnum::PARSED ? std::size_t(points.size()) : 0;
        cpu += process_cpu_seconds() - start;
    }
    state.counters["samples"] = double(samples);
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["x_line_count"] = cpu / double(state.iterations()) / lineCount;
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

void BM_UpdatePlotLowGX(benchmark::State &state)
{
    updatePlot(state, "Low-G X");
}
void BM_UpdatePlotBattery(benchmark::State &state)
{
    updatePlot(state, "Battery Voltage");
}
void BM_UpdatePlotGroundTrack(benchmark::State &state)
{
    updatePlot(state, "gnd Track");
}

// ---- Redrawing millions of samples -------------------------------------------------------------

struct BigPlot
{
    explicit BigPlot(std::size_t n)
        : canvas(QSizeF(12.0, 7.0), 1, nullptr, 100.0)
    {
        canvas.resize(1200, 700);
        canvas.show();
        std::mt19937 random(3);
        std::normal_distribution<double> noise(0.0, 0.02);
        x.resize(n);
        y.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = 20.0 + 0.0025 * double(i); // 400 Hz
            y[i] = 0.03 * std::sin(x[i] / 5.0) + noise(random);
        }
        SeriesStyle style;
        style.marker = Marker::Point;
        canvas.axes().line(x, y, style);
        canvas.axes().grid(true);
        canvas.draw();
        QCoreApplication::processEvents();
    }

    void redraw() { canvas.custom_plot()->replot(QCustomPlot::rpImmediateRefresh); }

    PlotCanvas canvas;
    std::vector<double> x;
    std::vector<double> y;
};

void BM_RedrawWhole(benchmark::State &state)
{
    BigPlot plot(std::size_t(state.range(0)));
    for (auto _ : state)
        plot.redraw();
    state.counters["points"] = double(state.range(0));
}

void BM_RedrawZoomedToOnePercent(benchmark::State &state)
{
    BigPlot plot(std::size_t(state.range(0)));
    const double span = plot.x.back() - plot.x.front();
    plot.canvas.axes().set_xlim(plot.x.front() + 0.5 * span, plot.x.front() + 0.51 * span);
    for (auto _ : state)
        plot.redraw();
    state.counters["points"] = double(state.range(0));
}

void BM_PanStep(benchmark::State &state)
{
    BigPlot plot(std::size_t(state.range(0)));
    const Axes::Limits start = plot.canvas.axes().xlim();
    const double step = (start.second - start.first) / 100.0;
    int k = 0;
    for (auto _ : state) {
        const double shift = step * double(k++ % 50);
        plot.canvas.axes().set_xlim(start.first + shift, start.second + shift);
        plot.redraw();
    }
    state.counters["points"] = double(state.range(0));
}

void BM_OverlayRedraw(benchmark::State &state)
{
    BigPlot plot(std::size_t(state.range(0)));
    int fullReplots = 0;
    QObject::connect(plot.canvas.custom_plot(), &QCustomPlot::beforeReplot, [&fullReplots] { ++fullReplots; });
    plot.canvas.draw_overlay(); // the first may need the full drawing
    fullReplots = 0;
    for (auto _ : state)
        plot.canvas.draw_overlay();
    state.counters["points"] = double(state.range(0));
    state.counters["full_redraws"] = fullReplots;
}

// The span statistics (label and panel) over every sample of a series kept as the plot keeps it,
// (x, y) pairs side by side: times of a 400 Hz channel stamped in whole milliseconds, or with
// microsecond jitter (every interval distinct, the median's hardest case).
void spanStatistics(benchmark::State &state, bool jitter)
{
    const auto n = std::size_t(state.range(0));
    std::vector<double> pairs(2 * n);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> wobble(-1e-6, 1e-6);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 18.5 + 0.0025 * double(i);
        pairs[2 * i] = jitter ? t + wobble(random) : std::floor(t * 1000.0) / 1000.0;
        pairs[2 * i + 1] = std::sin(double(i) * 1e-3);
    }
    const StridedValues x(pairs.data(), n, 2);
    const StridedValues y(pairs.data() + 1, n, 2);
    double cpu = 0.0;
    double wall = 0.0;
    std::size_t walks = 0;
    for (auto _ : state) {
        const double start = process_cpu_seconds();
        const auto began = std::chrono::steady_clock::now();
        const auto stats = span_statistics(x, y, x[0], x[n - 1], XOrder::Ascending);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        cpu += process_cpu_seconds() - start;
        benchmark::DoNotOptimize(stats);
        walks = stats ? stats->walks : 0;
    }
    // Wall time is the figure that counts (a long span is walked on two threads): the target is
    // 50 ms for ten million samples. cpu_ms is that of every thread of the process.
    const double wallMs = 1000.0 * wall / double(state.iterations());
    state.counters["cpu_ms"] = 1000.0 * cpu / double(state.iterations());
    state.counters["walks"] = double(walks);
    state.counters["wall_ok"] = n == 10'000'000 && wallMs <= 50.0 ? 1.0 : 0.0;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SpanStatisticsAllSamples(benchmark::State &state)
{
    spanStatistics(state, false);
}
void BM_SpanStatisticsJitteredTimes(benchmark::State &state)
{
    spanStatistics(state, true);
}

} // namespace

BENCHMARK(BM_ReadPointsOnlyLowGX)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UpdatePlotLowGX)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UpdatePlotBattery)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UpdatePlotGroundTrack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RedrawWhole)->Unit(benchmark::kMillisecond)->Arg(1'000'000)->Arg(4'000'000)->Arg(10'000'000);
BENCHMARK(BM_RedrawZoomedToOnePercent)->Unit(benchmark::kMillisecond)->Arg(4'000'000)->Arg(10'000'000);
BENCHMARK(BM_PanStep)->Unit(benchmark::kMillisecond)->Arg(4'000'000);
BENCHMARK(BM_OverlayRedraw)->Unit(benchmark::kMillisecond)->Arg(4'000'000);
BENCHMARK(BM_SpanStatisticsAllSamples)->Unit(benchmark::kMillisecond)->Arg(10'000'000)->UseRealTime();
BENCHMARK(BM_SpanStatisticsJitteredTimes)->Unit(benchmark::kMillisecond)->Arg(10'000'000)->UseRealTime();

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    set_plot_defaults();
    return run_benchmarks(argc, argv);
}
