// Reading device logs: the CPU time of a channel read against the CPU time of a read() + memchr line
// count of the same file in the same run, and the peak memory a read takes against the file size
// plus 1.5 x the columns.
//
// CPU time (user plus system of the process), not wall time: the benchmarks run on machines shared
// with other work. The log (at least 1 GiB, written by the simulator's log writer) is kept as
// /tmp/zephlin-bench-log.txt and reused; ZEPHLIN_BENCH_LOG names another file.

#include "BenchSupport.h"

#include "common/LargePages.h"
#include "logs/LogReader.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <span>
#include <vector>

namespace {

double g_lineCountSeconds = 0.0;

void BM_ReadMemchrLineCount(benchmark::State &state)
{
    const QString path = bench_log_path();
    std::size_t lines = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        const double start = process_cpu_seconds();
        lines = read_memchr_line_count(path);
        cpu += process_cpu_seconds() - start;
        benchmark::DoNotOptimize(lines);
    }
    g_lineCountSeconds = cpu / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    state.counters["lines"] = double(lines);
    state.counters["cpu_s"] = g_lineCountSeconds;
}

// Measures one read of `tags` for the peak memory, outside the timed loop.
void reportMemory(benchmark::State &state, const QString &path, std::span<const ChannelTag> tags,
                  const ChannelReadOptions &options)
{
    const double mib = 1024.0 * 1024.0;
    const bool reset = reset_peak_memory();
    const long before = status_kib("VmRSS");
    double columnBytes = 0.0;
    {
        const std::vector<ChannelReadResult> results = read_log_channels(path, tags, options);
        for (const ChannelReadResult &result : results) {
            if (result.record) {
                for (const auto &column : result.record->named_columns())
                    columnBytes += double(column.values.size() * sizeof(double));
            }
        }
    }
    const long peak = status_kib("VmHWM");
    const double fileBytes = double(QFileInfo(path).size());
    const double peakBytes = double(peak - before) * 1024.0;
    state.counters["file_MiB"] = fileBytes / mib;
    state.counters["columns_MiB"] = columnBytes / mib;
    if (reset) {
        state.counters["peak_MiB"] = peakBytes / mib;
        state.counters["limit_MiB"] = (fileBytes + 1.5 * columnBytes) / mib;
        state.counters["peak_ok"] = peakBytes < fileBytes + 1.5 * columnBytes ? 1 : 0;
    }
}

void readChannels(benchmark::State &state, std::vector<ChannelTag> tags, ColumnMask columns = ALL_COLUMNS)
{
    const QString path = bench_log_path();
    if (g_lineCountSeconds <= 0.0)
        g_lineCountSeconds = line_count_cpu_seconds(path);
    ChannelReadOptions options;
    options.columns = columns;
    double cpu = 0.0;
    std::size_t samples = 0;
    for (auto _ : state) {
        const double start = process_cpu_seconds();
        const std::vector<ChannelReadResult> results = read_log_channels(path, tags, options);
        cpu += process_cpu_seconds() - start;
        samples = 0;
        for (const ChannelReadResult &result : results) {
            if (tags.size() == 1 && result.code != ZephlinParserEnum::PARSED) {
                state.SkipWithError("the channel did not read");
                return;
            }
            samples += result.record ? result.record->sample_count() : 0;
        }
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    state.counters["samples"] = double(samples);
    state.counters["cpu_s"] = cpu / double(state.iterations());
    state.counters["x_line_count"] = cpu / double(state.iterations()) / g_lineCountSeconds;
    reportMemory(state, path, tags, options);
}

// The accelerometer's time and x, what the Visualize tab keeps to plot "Low-G X".
constexpr ColumnMask TIME_AND_X = (ColumnMask(1) << 0) | (ColumnMask(1) << 3);

void BM_ReadACCLG(benchmark::State &state)
{
    readChannels(state, {ChannelTag::ACCLG});
}
void BM_ReadACCLGTimeAndX(benchmark::State &state)
{
    readChannels(state, {ChannelTag::ACCLG}, TIME_AND_X);
}
void BM_ReadACCHG(benchmark::State &state)
{
    readChannels(state, {ChannelTag::ACCHG});
}
void BM_ReadGYRO(benchmark::State &state)
{
    readChannels(state, {ChannelTag::GYRO});
}
void BM_ReadGPS(benchmark::State &state)
{
    readChannels(state, {ChannelTag::GPS});
}
void BM_ReadBATTV(benchmark::State &state)
{
    readChannels(state, {ChannelTag::BATTV});
}
void BM_ReadAllChannelsOnePass(benchmark::State &state)
{
    readChannels(state, {ChannelTag::GYRO, ChannelTag::ACCHG, ChannelTag::ACCLG, ChannelTag::BATTV, ChannelTag::BARO,
                         ChannelTag::GPS, ChannelTag::GPSEXT, ChannelTag::MAG});
}

// What fresh memory costs the system on its own: the columns of the accelerometer read (nine of
// 9.4 M samples on the 1 GiB log) allocated (with the reader's large-page advice) and written once,
// without reading anything. The part of a read's CPU time that no reader can avoid.
void BM_WriteFreshColumns(benchmark::State &state)
{
    const auto rows = std::size_t(state.range(0));
    double cpu = 0.0;
    for (auto _ : state) {
        const double start = process_cpu_seconds();
        std::vector<std::vector<double>> columns(9);
        for (auto &column : columns) {
            column.reserve(rows);
            advise_large_pages(column.data(), rows * sizeof(double));
        }
        for (std::size_t i = 0; i < rows; ++i) {
            for (auto &column : columns)
                column.push_back(double(i));
        }
        benchmark::DoNotOptimize(columns.back().back());
        cpu += process_cpu_seconds() - start;
    }
    state.counters["cpu_s"] = cpu / double(state.iterations());
    if (g_lineCountSeconds > 0.0)
        state.counters["x_line_count"] = cpu / double(state.iterations()) / g_lineCountSeconds;
}

} // namespace

BENCHMARK(BM_ReadMemchrLineCount)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadACCLG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadACCLGTimeAndX)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadACCHG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadGYRO)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadGPS)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadBATTV)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAllChannelsOnePass)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WriteFreshColumns)->Unit(benchmark::kMillisecond)->Arg(9'435'270)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!ensure_bench_log(bench_log_path()))
        return 1;
    // Warm the page cache so that every run reads from memory, not from the disk.
    read_memchr_line_count(bench_log_path());
    return run_benchmarks(argc, argv);
}
