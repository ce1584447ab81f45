/*
 * Shared helpers for the benchmarks: finding or writing the large device log, reading the
 * process's memory and CPU time, a read() + memchr line count as the baseline, and running the
 * registered benchmarks. write_bench_log sizes a log by writing a 20 s sample first and scaling
 * its byte rate. Call reset_peak_memory just before the measured work, so that a later
 * status_kib("VmHWM") covers only that work.
 */
#include "BenchSupport.h"

#include "LogWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

QString bench_log_path()
{
    const QString custom = qEnvironmentVariable("ZEPHLIN_BENCH_LOG");
    return custom.isEmpty() ? QStringLiteral("/tmp/zephlin-bench-log.txt") : custom;
}

bool write_bench_log(const QString &path, qint64 bytes)
{
    constexpr double SAMPLE_SECONDS = 20.0;
    QTemporaryDir dir;
    const QString sample = dir.filePath(QStringLiteral("sample.txt"));
    if (write_device_log(sample, SAMPLE_SECONDS) != 0)
        return false;
    const double bytesPerSecond = double(QFileInfo(sample).size()) / SAMPLE_SECONDS;
    // With a 20 s sample of 2 MB (100 000 B/s), a 1 GiB request gives about 10 737 s.
    const double seconds = double(bytes) / bytesPerSecond;
    std::fprintf(stderr, "writing a %.0f s log (%.2f GiB) to %s ...\n", seconds, double(bytes) / double(1 << 30),
                 qPrintable(path));
    const auto start = std::chrono::steady_clock::now();
    const int status = write_device_log(path, seconds);
    std::fprintf(stderr, "written in %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return status == 0;
}

bool ensure_bench_log(const QString &path)
{
    // Asks 2 % over the minimum, leaving room for a full log that comes out smaller than the
    // sample's rate predicts.
    return QFileInfo(path).size() >= BENCH_LOG_MIN_BYTES
           || write_bench_log(path, qint64(double(BENCH_LOG_MIN_BYTES) * 1.02));
}

long status_kib(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        // Needs the colon right after the name, so a field is never matched by a longer one
        // sharing its prefix; std::stol skips the spaces and stops before " kB".
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::stol(line.substr(length + 1));
    }
    return -1;
}

bool reset_peak_memory()
{
    std::ofstream clear("/proc/self/clear_refs");
    // On Linux, "5" sets the peak resident size (VmHWM) back to the current resident size; false
    // when the file cannot be written.
    clear << "5";
    clear.flush();
    return bool(clear);
}

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

std::size_t read_memchr_line_count(const QString &path, std::size_t chunk_bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return 0;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto buffer = std::make_unique_for_overwrite<char[]>(chunk_bytes);
    std::size_t lines = 0;
    ssize_t got = 0;
    // Counts '\n' bytes only, so a last line without one is not counted; 0 when the file cannot be
    // opened.
    while ((got = ::read(fd, buffer.get(), chunk_bytes)) > 0) {
        const char *p = buffer.get();
        const char *const end = p + got;
        while (const void *found = std::memchr(p, '\n', std::size_t(end - p))) {
            ++lines;
            p = static_cast<const char *>(found) + 1;
        }
    }
    ::close(fd);
    return lines;
}

double line_count_cpu_seconds(const QString &path, int runs)
{
    double best = 0.0;
    for (int i = 0; i < runs; ++i) {
        const double start = process_cpu_seconds();
        benchmark::DoNotOptimize(read_memchr_line_count(path));
        const double spent = process_cpu_seconds() - start;
        // Keeps the fastest run, the one least slowed by other work; 0 when runs is not positive.
        best = i == 0 ? spent : std::min(best, spent);
    }
    return best;
}

int run_benchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
