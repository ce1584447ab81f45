// What the live view costs: taking one stream sample into the ring buffers (Live Graphs tab
// hidden and showing), redrawing one plot, repainting the whole canvas. Runs offscreen.
//
// The simulator at ten times the wire's maximum rate sends about 500 samples per second, so
// intake plus the throttled redraws must stay well under 2 ms per sample.
#include "BenchSupport.h"

#include "app/LiveGraphs.h"
#include "app/LiveSampleIntake.h"
#include "common/Config.h"
#include "common/Diagnostics.h"
#include "link/MessageRecord.h"
#include "plot/PlotCanvas.h"
#include "plot/PlotStyle.h"

#include <QApplication>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace {

// A calibrated stream record as the link decodes it, all three sensors stamped `t` ms.
MessageRecord stream_record(qint64 t)
{
    const double phase = double(t) / 400.0;
    MessageRecord r;
    const double values[3][3] = {{std::sin(phase), 0.5 * std::cos(phase), 1.0},
                                 {250.0 * std::cos(phase), 250.0 * std::sin(phase), -120.0},
                                 {150.0 * std::sin(2 * phase), -80.0, 60.0 * std::cos(phase)}};
    const char *names[3] = {"low_g", "mag", "gyro"};
    for (int s = 0; s < 3; ++s) {
        const std::string p = names[s];
        r.append(p + "_x", values[s][0]);
        r.append(p + "_y", values[s][1]);
        r.append(p + "_z", values[s][2]);
        r.append(p + "_timestamp", t);
    }
    r.append("_class", qint64(2));
    r.append("_id", qint64(3));
    return r;
}

// The printed lines (prefill, gyroscope replacements) are part of the cost; they go nowhere.
struct Quiet
{
    Quiet() { m_previous = set_diagnostic_sink([](const QString &) {}); }
    ~Quiet() { set_diagnostic_sink(std::move(m_previous)); }
    DiagnosticSink m_previous;
};

struct Window
{
    explicit Window(bool showing)
    {
        tabs = std::make_unique<QTabWidget>();
        tabs->addTab(new QWidget, QStringLiteral("Device Data"));
        graphs = new LiveGraphs;
        tabs->addTab(graphs, QStringLiteral("Live Graphs"));
        tabs->resize(800, 600);
        tabs->show();
        QCoreApplication::processEvents();
        tabs->setCurrentIndex(showing ? 1 : 0);
        QCoreApplication::processEvents();
        intake = std::make_unique<LiveSampleIntake>(graphs);
    }

    // Two seconds of samples at the wire's rate, so that every plot has its 100 points.
    void fill()
    {
        for (qint64 t = 6000; t < 8000; t += 20)
            intake->intake(stream_record(t), 1.1, 300.0, 280.0);
    }

    std::unique_ptr<QTabWidget> tabs;
    LiveGraphs *graphs = nullptr;
    std::unique_ptr<LiveSampleIntake> intake;
};

// One record per iteration, device clock advancing `stepMs` per sample; the redraws that the
// 0.25 s rule lets through are part of the cost. At 2 ms every gyroscope sample replaces the one
// before it (closer than 8 ms) and prints its line.
void intake_samples(benchmark::State &state, bool showing)
{
    const qint64 stepMs = state.range(0);
    Window w(showing);
    Quiet quiet;
    qint64 t = 6000;
    const int drawsBefore = w.graphs->canvas()->draw_count();
    for (auto _ : state) {
        const MessageRecord r = stream_record(t);
        w.intake->intake(r, 1.1, 300.0, 280.0);
        t += stepMs;
    }
    QCoreApplication::processEvents();
    state.counters["redraws_per_sample"] =
        benchmark::Counter(double(w.graphs->canvas()->draw_count() - drawsBefore) / double(state.iterations()));
}

void BM_IntakeTabHidden(benchmark::State &state)
{
    intake_samples(state, false);
}

void BM_IntakeTabShowing(benchmark::State &state)
{
    intake_samples(state, true);
}

// One redraw of one plot (clear, four series of 100 points, limits, labels, whole-canvas repaint).
void BM_RedrawOnePlot(benchmark::State &state)
{
    Window w(true);
    Quiet quiet;
    w.fill();
    LiveSampleIntake &in = *w.intake;
    for (auto _ : state) {
        w.graphs->previous_plot_time[1] = -1.0; // let the rule through every time
        w.graphs->update_live_graph(QStringLiteral("two"), QStringLiteral("Gyro [deg/s]"), in.gyro_time_s, in.gyro_x,
                                    in.gyro_y, in.gyro_z, in.gyro_m);
    }
    QCoreApplication::processEvents();
}

// The repaint alone: the whole canvas with its three plots, drawn into its buffers.
void BM_RepaintCanvas(benchmark::State &state)
{
    Window w(true);
    Quiet quiet;
    w.fill();
    PlotCanvas *canvas = w.graphs->canvas();
    for (auto _ : state)
        canvas->draw();
    QCoreApplication::processEvents();
}

// The repaint as the screen gets it: buffers drawn and the widget painted.
void BM_RepaintCanvasOnScreen(benchmark::State &state)
{
    Window w(true);
    Quiet quiet;
    w.fill();
    PlotCanvas *canvas = w.graphs->canvas();
    for (auto _ : state) {
        canvas->draw();
        canvas->repaint();
    }
}

} // namespace

// 20 ms: the wire's own rate (50 samples/s); 2 ms: the simulator at ten times that rate.
BENCHMARK(BM_IntakeTabHidden)->Arg(20)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IntakeTabShowing)->Arg(20)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawOnePlot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintCanvas)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RepaintCanvasOnScreen)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    set_plot_defaults();
    return run_benchmarks(argc, argv);
}
