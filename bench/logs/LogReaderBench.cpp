// Reading device logs: the CPU time of a channel read against the CPU time of a read() + memchr line
// count of the same file in the same run, and the peak memory a read takes against the file size
// plus 1.5 x the columns.
//
// CPU time (user plus system of the process), not wall time: the benchmarks run on machines shared
// with other work. BM_ReadGYROFromFifo reads 120 000 gyroscope samples through a pipe, as from a
// logger still writing, against the same text from a file (x_file). The log (at least 1 GiB, written by the simulator's log writer) is kept as
// /tmp/zephlin-bench-log.txt and reused; ZEPHLIN_BENCH_LOG names another file.

#include "BenchSupport.h"

#include "common/LargePages.h"
#include "logs/LogReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A gyroscope log of `samples` samples (and the dropped last line).
std::string gyroLog(int samples)
{
    std::string text = "Zephlin data log\n";
    for (int i = 0; i <= samples; ++i)
        text += "GYRO," + std::to_string(1000 + i) + ",11,164,-164,0,82,-82," + std::to_string(i % 9) + "\n";
    return text;
}

void BM_ReadGYROFromFifo(benchmark::State &state)
{
    const std::string text = gyroLog(120'000);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.txt"));
    const QString fifo = dir.filePath(QStringLiteral("live.txt"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size())
            || ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) {
            state.SkipWithError("cannot make the log file and the pipe");
            return;
        }
    }
    const ChannelTag tags[] = {ChannelTag::GYRO};
    double fileCpu = 0.0;
    double fifoCpu = 0.0;
    std::size_t samples = 0;
    for (auto _ : state) {
        double start = process_cpu_seconds();
        benchmark::DoNotOptimize(read_log_channels(file, tags));
        fileCpu += process_cpu_seconds() - start;

        std::thread writer([&] {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
            for (std::size_t at = 0; fd >= 0 && at < text.size();) {
                const ssize_t written = ::write(fd, text.data() + at, std::min<std::size_t>(65536, text.size() - at));
                if (written <= 0)
                    break;
                at += std::size_t(written);
            }
            if (fd >= 0)
                ::close(fd);
        });
        start = process_cpu_seconds();
        const std::vector<ChannelReadResult> results = read_log_channels(fifo, tags);
        fifoCpu += process_cpu_seconds() - start;
        writer.join();
        samples = results.front().record ? results.front().record->sample_count() : 0;
    }
    state.counters["samples"] = double(samples);
    state.counters["cpu_s"] = fifoCpu / double(state.iterations());
    state.counters["file_cpu_s"] = fileCpu / double(state.iterations());
    state.counters["x_file"] = fileCpu > 0.0 ? fifoCpu / fileCpu : 0.0;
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
BENCHMARK(BM_ReadGYROFromFifo)->Unit(benchmark::kMillisecond)->Iterations(3);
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
