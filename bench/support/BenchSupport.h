#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>

// What the benchmarks share: the large device log, the process measurements they report and the
// run of the benchmarks themselves.

// At least this large, so that a benchmark runs over a log of a realistic worst-case size.
inline constexpr qint64 BENCH_LOG_MIN_BYTES = qint64(1) << 30;

// /tmp/zephlin-bench-log.txt, or the file ZEPHLIN_BENCH_LOG names.
QString bench_log_path();

// Writes a log of about `bytes` bytes with the simulator's log writer; false when it could not.
bool write_bench_log(const QString &path, qint64 bytes);

// Writes the shared log unless one of at least BENCH_LOG_MIN_BYTES is already there.
bool ensure_bench_log(const QString &path);

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 where it cannot be read.
long status_kib(const char *field);

// Resets the peak resident size (VmHWM) to the current one; false where the system does not allow it.
bool reset_peak_memory();

// User plus system CPU time of this process so far, in seconds.
double process_cpu_seconds();

// The yardstick of reading a log: the file read() in chunks of `chunk_bytes` and its line breaks
// counted with memchr. Returns the line count (0 when the file cannot be read).
std::size_t read_memchr_line_count(const QString &path, std::size_t chunk_bytes = std::size_t(4) << 20);

// The CPU time (user plus system, seconds) of one read_memchr_line_count of `path`, the best of
// `runs`, so that a benchmark can set its own CPU time against it in the same run.
double line_count_cpu_seconds(const QString &path, int runs = 3);

// Runs the benchmarks the command line selects; 1 on an argument it does not know, else 0.
int run_benchmarks(int argc, char **argv);
