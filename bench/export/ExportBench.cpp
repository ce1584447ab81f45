// Batch export: how one log's export compares with a plain memchr line count of the same file read
// the same way (read() into a 4 MiB buffer), how two logs scale from one worker to two, and the
// peak memory an export takes, which must not grow with the log's size, nor with the length of a
// line (a log that ends in a record line of 150 MB without a line end).
//
// The log (at least 1 GiB, written by the simulator's log writer) is kept as
// /tmp/zephlin-bench-log.txt and reused; ZEPHLIN_BENCH_LOG names another file. The second log of the
// two-file runs is a hard link to it (another name, so another output folder). The CSV files go to
// /tmp/zephlin-export-bench and are deleted after every run and at the end.

#include "BenchSupport.h"

#include "logs/ExportEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

constexpr std::size_t READ_BYTES = std::size_t(4) << 20;
const double MIB = 1024.0 * 1024.0;

QString secondLogPath()
{
    return QStringLiteral("/tmp/zephlin-bench-log-second.txt");
}

// A log of about an eighth of the large one's size, to show that the peak does not follow the size.
QString smallLogPath()
{
    return QStringLiteral("/tmp/zephlin-export-bench-small.txt");
}

// A small log whose last line is a gyroscope record line of 150 MB without a line end.
QString overlongLogPath()
{
    return QStringLiteral("/tmp/zephlin-export-bench-overlong.txt");
}

bool writeOverlongLog()
{
    QFile file(overlongLogPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray gps = "412,77,1234,0,2024,6,15,9,30,0,0,7,3,465196535,66322734,430000,1800,3100,1000,-2000,30,"
                           "2236,260,3500000,90000,145,12,3,1\r\n";
    QByteArray head = "Zephlin data log\r\n";
    for (int i = 0; i < 1000; ++i) {
        const QByteArray t = QByteArray::number(1000 + 10 * i);
        head += "GYRO," + t + ",11,164,-164,0,82,-82,0\r\nACCHG," + t + "," + t + ",3911515,2,-1,19,2,-1,19\r\nACCLG," + t
                + "," + t + ",3911275,6,5,246,6,5,246\r\nBATTV," + t + ",3.7\r\nBARO," + t + ",3912175,96265.76,21.51\r\nGPS,"
                + t + "," + gps + "GPSEXT," + t + "," + gps + "MAG," + t + ",5,120.5,-40.25,410\r\n";
    }
    QByteArray values;
    for (int i = 0; i < (1 << 19); ++i)
        values += ",1"; // 1 MiB
    bool written = file.write(head + "GYRO,1") > 0;
    for (int i = 0; i < 150 && written; ++i)
        written = file.write(values) == values.size();
    return written && file.flush();
}

QString outputRoot()
{
    return QStringLiteral("/tmp/zephlin-export-bench");
}

// The second name of the log: a hard link where the file system allows it, else a copy.
bool ensureSecondLog()
{
    const QString second = secondLogPath();
    if (QFileInfo(second).size() == QFileInfo(bench_log_path()).size())
        return true;
    QFile::remove(second);
    if (::link(QFile::encodeName(bench_log_path()).constData(), QFile::encodeName(second).constData()) == 0)
        return true;
    return QFile::copy(bench_log_path(), second);
}

std::size_t memchrLineCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;
    auto buffer = std::make_unique_for_overwrite<char[]>(READ_BYTES);
    std::size_t lines = 0;
    qint64 got = 0;
    while ((got = file.read(buffer.get(), qint64(READ_BYTES))) > 0) {
        const char *p = buffer.get();
        const char *end = p + got;
        while (const void *found = std::memchr(p, '\n', std::size_t(end - p))) {
            ++lines;
            p = static_cast<const char *>(found) + 1;
        }
    }
    return lines;
}

double g_memchrSeconds = 0.0;
double g_twoFilesOneWorker = 0.0;

void BM_MemchrLineCount(benchmark::State &state)
{
    std::size_t lines = 0;
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        lines = memchrLineCount(bench_log_path());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(lines);
    }
    g_memchrSeconds = total / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * QFileInfo(bench_log_path()).size());
    state.counters["lines"] = double(lines);
}

struct Measured
{
    double seconds = 0.0;
    double cpu_seconds = 0.0;
    double peak_mib = -1.0;
    std::size_t csv_files = 0;
    bool failed = false;
};

Measured exportOnce(const QStringList &logs, int workers)
{
    QDir(outputRoot()).removeRecursively();
    QDir().mkpath(outputRoot());
    ::sync(); // start without the previous run's writes still going to the disk

    ExportConfig config;
    config.files = logs;
    config.output_folder = outputRoot();
    config.workers = workers;

    Measured measured;
    const bool peakKnown = reset_peak_memory();
    const double cpuBefore = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const ExportRun run = ExportEngine(config).run();
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.cpu_seconds = process_cpu_seconds() - cpuBefore;
    // The whole process's peak resident size during the run (program, libraries and all).
    if (peakKnown)
        measured.peak_mib = double(status_kib("VmHWM")) / 1024.0;
    measured.csv_files = run.csv_count();
    measured.failed = run.any_failure();
    QDir(outputRoot()).removeRecursively();
    return measured;
}

void exportLogs(benchmark::State &state, const QStringList &logs, int workers)
{
    Measured sum;
    double peak = 0.0;
    for (auto _ : state) {
        const Measured measured = exportOnce(logs, workers);
        if (measured.failed) {
            state.SkipWithError("the export reported a failure");
            return;
        }
        state.SetIterationTime(measured.seconds);
        sum.seconds += measured.seconds;
        sum.cpu_seconds += measured.cpu_seconds;
        sum.csv_files = measured.csv_files;
        peak = std::max(peak, measured.peak_mib);
    }
    const double iterations = double(state.iterations());
    const double seconds = sum.seconds / iterations;
    qint64 bytes = 0;
    for (const QString &log : logs)
        bytes += QFileInfo(log).size();
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["csv_files"] = double(sum.csv_files);
    state.counters["cpu_s"] = sum.cpu_seconds / iterations;
    state.counters["peak_MiB"] = peak;
    state.counters["peak_ok"] = peak >= 0.0 && peak < 100.0 ? 1 : 0;
    if (logs.size() == 1 && logs.front() == bench_log_path() && g_memchrSeconds > 0.0) {
        state.counters["x_memchr"] = seconds / g_memchrSeconds;
        state.counters["x_memchr_ok"] = seconds / g_memchrSeconds <= 25.0 ? 1 : 0;
    }
    if (logs.size() == 2 && workers == 1)
        g_twoFilesOneWorker = seconds;
    if (logs.size() == 2 && workers == 2 && g_twoFilesOneWorker > 0.0) {
        state.counters["x_one_worker"] = seconds / g_twoFilesOneWorker;
        state.counters["x_one_worker_ok"] = seconds / g_twoFilesOneWorker <= 0.6 ? 1 : 0;
    }
}

void BM_ExportOneLogOneWorker(benchmark::State &state)
{
    exportLogs(state, {bench_log_path()}, 1);
}

void BM_ExportSmallLogOneWorker(benchmark::State &state)
{
    exportLogs(state, {smallLogPath()}, 1);
}

void BM_ExportOverlongRecordLine(benchmark::State &state)
{
    exportLogs(state, {overlongLogPath()}, 1);
}

void BM_ExportTwoLogsOneWorker(benchmark::State &state)
{
    exportLogs(state, {bench_log_path(), secondLogPath()}, 1);
}

void BM_ExportTwoLogsTwoWorkers(benchmark::State &state)
{
    exportLogs(state, {bench_log_path(), secondLogPath()}, 2);
}

} // namespace

BENCHMARK(BM_MemchrLineCount)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportOneLogOneWorker)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_ExportSmallLogOneWorker)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_ExportOverlongRecordLine)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_ExportTwoLogsOneWorker)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_ExportTwoLogsTwoWorkers)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!ensure_bench_log(bench_log_path()) || !ensureSecondLog())
        return 1;
    if (!write_bench_log(smallLogPath(), QFileInfo(bench_log_path()).size() / 8) || !writeOverlongLog())
        return 1;
    memchrLineCount(bench_log_path()); // into the page cache: every run reads from memory, not the disk
    const int status = run_benchmarks(argc, argv);
    QDir(outputRoot()).removeRecursively();
    QFile::remove(secondLogPath());
    QFile::remove(smallLogPath());
    QFile::remove(overlongLogPath());
    return status;
}
