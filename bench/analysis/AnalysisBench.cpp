// The analyses on long series, in wall time:
//  - the shock response spectrum of 1 M samples at 100 natural frequencies, on one thread and on
//    every hardware thread (one_core_ok: within 0.2 s on one thread; same_ok: every thread count
//    gives the one thread's numbers to the bit), and on one thread two frequencies to an
//    instruction as on a processor without AVX.
#include "BenchSupport.h"

#include "analysis/ShockResponseSpectrum.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t SAMPLES = 1'000'000;
constexpr double RATE = 51200.0;

// Random vibration with a 50 g half-sine of 11 ms every second.
const std::vector<double> &shock_record()
{
    static const std::vector<double> values = [] {
        std::vector<double> x(SAMPLES);
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0.0, 2.0);
        for (std::size_t i = 0; i < SAMPLES; ++i) {
            const double t = double(i) / RATE;
            const double within = std::fmod(t, 1.0);
            x[i] = noise(random) + (within < 0.011 ? 50.0 * std::sin(std::numbers::pi * within / 0.011) : 0.0);
        }
        return x;
    }();
    return values;
}

// 100 frequencies: from 10 Hz, twelve to the octave, the hundredth at 10 * 2^(99/12) = 3044 Hz.
ShockResponseSpectrum::Options hundred_frequencies()
{
    ShockResponseSpectrum::Options options;
    options.f_lo_hz = 10.0;
    options.f_hi_hz = 10.0 * std::exp2(99.0 / 12.0);
    return options;
}

void shock_response_spectrum(benchmark::State &state, bool wide)
{
    const std::size_t threads = state.range(0) > 0 ? std::size_t(state.range(0)) : std::thread::hardware_concurrency();
    const std::vector<double> &x = shock_record();
    const ShockResponseSpectrum::Options options = hundred_frequencies();
    const ShockResponseSpectrum reference = ShockResponseSpectrum::compute(x, 1.0 / RATE, options, {.threads = 1});
    double wall = 0.0;
    bool same = true;
    std::size_t frequencies = 0;
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        const ShockResponseSpectrum srs = ShockResponseSpectrum::compute(x, 1.0 / RATE, options, {.threads = threads, .wide = wide});
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        same = same && srs.positive() == reference.positive() && srs.negative() == reference.negative()
               && srs.maximax() == reference.maximax();
        frequencies = srs.frequencies().size();
        benchmark::DoNotOptimize(srs);
    }
    const double seconds = wall / double(state.iterations());
    state.counters["threads"] = double(threads);
    state.counters["frequencies"] = double(frequencies);
    state.counters["seconds"] = seconds;
    state.counters["same_ok"] = same && frequencies == 100 ? 1.0 : 0.0;
    if (threads == 1 && wide) // the goal, on a processor with AVX
        state.counters["one_core_ok"] = seconds <= 0.2 ? 1.0 : 0.0;
    state.SetItemsProcessed(state.iterations() * std::int64_t(SAMPLES * frequencies));
}

void BM_ShockResponseSpectrum(benchmark::State &state)
{
    shock_response_spectrum(state, true);
}
// Two frequencies to an instruction, as on a processor without AVX.
void BM_ShockResponseSpectrumTwoWide(benchmark::State &state)
{
    shock_response_spectrum(state, false);
}

} // namespace

// Argument: the thread count (0: every hardware thread).
BENCHMARK(BM_ShockResponseSpectrum)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(0)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ShockResponseSpectrumTwoWide)->Unit(benchmark::kMillisecond)->Arg(1)->UseRealTime()->MinTime(1.0);

int main(int argc, char **argv)
{
    return run_benchmarks(argc, argv);
}
