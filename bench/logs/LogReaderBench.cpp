// Reading device logs: how a channel read compares with a plain memchr line count over the same
// memory-mapped file, and the peak memory it takes against the file size plus 1.5 x the columns.
//
// The log (at least 1 GiB, written by the simulator's log writer) is kept as
// /tmp/zephlin-bench-log.txt and reused; ZEPHLIN_BENCH_LOG names another file.

#include "BenchSupport.h"

#include "logs/LogReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>

namespace {

double g_memchrSeconds = 0.0;

std::size_t memchrLineCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 size = file.size();
    uchar *data = file.map(0, size);
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = p + size;
    std::size_t lines = 0;
    while (const void *found = std::memchr(p, '\n', std::size_t(end - p))) {
        ++lines;
        p = static_cast<const char *>(found) + 1;
    }
    file.unmap(data);
    return lines;
}

void BM_MemchrLineCount(benchmark::State &state)
{
    const QString path = bench_log_path();
    std::size_t lines = 0;
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        lines = memchrLineCount(path);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(lines);
    }
    g_memchrSeconds = total / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    state.counters["lines"] = double(lines);
}

// Measures one read of `tags` for the peak memory, outside the timed loop.
void reportMemory(benchmark::State &state, const QString &path, std::span<const ChannelTag> tags)
{
    const double mib = 1024.0 * 1024.0;
    const bool reset = reset_peak_memory();
    const long before = status_kib("VmRSS");
    double columnBytes = 0.0;
    {
        const std::vector<ChannelReadResult> results = read_log_channels(path, tags);
        for (const ChannelReadResult &result : results) {
            if (result.record)
                columnBytes += double(result.record->sample_count() * result.record->column_count() * sizeof(double));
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

void readChannels(benchmark::State &state, std::vector<ChannelTag> tags)
{
    const QString path = bench_log_path();
    double total = 0.0;
    std::size_t samples = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (tags.size() == 1) {
            const std::string_view tag = channel_tag_text(tags.front());
            ChannelReadResult result = read_log_channel(path, QString::fromLatin1(tag.data(), qsizetype(tag.size())));
            if (result.code != ZephlinParserEnum::PARSED) {
                state.SkipWithError("the channel did not read");
                return;
            }
            samples = result.record->sample_count();
        } else {
            const std::vector<ChannelReadResult> results = read_log_channels(path, tags);
            samples = 0;
            for (const ChannelReadResult &result : results)
                samples += result.record ? result.record->sample_count() : 0;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    state.counters["samples"] = double(samples);
    if (g_memchrSeconds > 0.0)
        state.counters["x_memchr"] = total / double(state.iterations()) / g_memchrSeconds;
    reportMemory(state, path, tags);
}

void BM_ReadACCLG(benchmark::State &state)
{
    readChannels(state, {ChannelTag::ACCLG});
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

} // namespace

BENCHMARK(BM_MemchrLineCount)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadACCLG)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadGYRO)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadGPS)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadBATTV)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAllChannelsOnePass)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!ensure_bench_log(bench_log_path()))
        return 1;
    // Warm the page cache so that every run reads from memory, not from the disk.
    memchrLineCount(bench_log_path());
    return run_benchmarks(argc, argv);
}
