/*
 * Exports logs to CSV from the command line. It checks the output folder, then runs ExportEngine
 * with two callbacks: one prints each file's reports, the other draws a throttled progress line.
 * SIGINT and SIGTERM set a flag that both callbacks return, which stops the run. Console
 * serializes the callbacks' output with a mutex and erases the progress line before any message.
 * The exit status is 2 for a bad folder, 130 when interrupted or cancelled, 1 for any failed file
 * and 0 otherwise.
 */
#include "ExportCommand.h"

#include "ConsoleText.h"
#include "common/FileSizeLimit.h"
#include "logs/ExportEngine.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
// Set by the signal handler and read by the engine callbacks; a lock-free atomic is one of the few
// objects a handler may touch.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int signalNumber)
{
    g_interrupted.store(true);
    std::signal(signalNumber, SIG_DFL); // a second one ends the program at once
}

bool isTerminal(std::FILE *stream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

// The progress line on a terminal, rewritten in place, and the messages printed around it.
class Console
{
public:
    Console(std::FILE *errors, bool showProgress)
        : m_errors(errors)
        , m_showProgress(showProgress)
    {}

    void message(const QString &text)
    {
        std::lock_guard lock(m_mutex);
        clearLine();
        print_line(m_errors, text);
        std::fflush(m_errors);
    }

    void progress(const ExportProgress &progress)
    {
        if (!m_showProgress)
            return;
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        const bool fileDone = progress.files_done != m_lastFiles;
        // Redraws at most every 200 ms, but a change in finished files always redraws. Example:
        // the same files_done 50 ms after the last draw is skipped.
        if (!fileDone && m_shown && now - m_lastShown < std::chrono::milliseconds(200))
            return;
        m_lastShown = now;
        m_lastFiles = progress.files_done;
        const double mib = 1024.0 * 1024.0;
        // Example: 30 of 120 MB done gives 25; a total of zero shows 100.
        const int percent = progress.bytes_total > 0 ? int(100.0 * double(progress.bytes_done) / double(progress.bytes_total)) : 100;
        const std::string line = QStringLiteral("Exporting: %1/%2 files, %3% (%4 of %5 MB)")
                                     .arg(progress.files_done)
                                     .arg(progress.file_count)
                                     .arg(percent)
                                     .arg(double(progress.bytes_done) / mib, 0, 'f', 0)
                                     .arg(double(progress.bytes_total) / mib, 0, 'f', 0)
                                     .toStdString();
        std::fputc('\r', m_errors);
        std::fputs(line.c_str(), m_errors);
        // Pads over the rest of a longer previous line, since \r only moves the cursor back.
        // Example: a 40-character line after a 45-character one gets 5 spaces.
        for (std::size_t i = line.size(); i < m_lineLength; ++i)
            std::fputc(' ', m_errors);
        std::fflush(m_errors);
        m_lineLength = line.size();
        m_shown = true;
    }

    void finish()
    {
        std::lock_guard lock(m_mutex);
        clearLine();
    }

private:
    void clearLine()
    {
        if (!m_shown)
            return;
        // Blanks the line and returns to its start, so the next message begins at column zero.
        std::fputc('\r', m_errors);
        for (std::size_t i = 0; i < m_lineLength; ++i)
            std::fputc(' ', m_errors);
        std::fputc('\r', m_errors);
        m_shown = false;
        m_lineLength = 0;
    }

    std::FILE *m_errors;
    bool m_showProgress;
    std::mutex m_mutex;
    bool m_shown = false;
    std::size_t m_lineLength = 0;
    std::size_t m_lastFiles = 0;
    std::chrono::steady_clock::time_point m_lastShown;
};

// The message in the words the dialog shows, on one line: its lines joined by ": " (empty ones left
// out), starting with the log file's path (a message whose first line is the path has it already).
QString reported(const QString &message, const QString &file)
{
    QStringList lines = message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Example: message "x.log\ncannot write" for file x.log gives "x.log: cannot write"; message
    // "bad" gives "x.log: bad".
    if (lines.isEmpty() || lines.first() != file)
        lines.prepend(file);
    return lines.join(QStringLiteral(": "));
}
} // namespace

int run_export_command(const CliOptions &options, std::FILE *output, std::FILE *errors)
{
    const QString problem = ExportEngine::output_folder_problem(options.output_folder);
    if (!problem.isEmpty()) {
        print_line(errors, QStringLiteral("zephlin-cli: ") + problem);
        return 2;
    }

    // Under a file size limit a write fails with "File too large", reported for its CSV file.
    report_file_size_limit_as_write_error();

    ExportConfig config;
    config.files = options.logs;
    config.output_folder = options.output_folder;
    // A jobs count of zero or less means one worker per ideal thread.
    config.workers = options.jobs > 0 ? options.jobs : QThread::idealThreadCount();

    // The progress line is drawn only on a terminal, where \r rewrites it; a redirected stream
    // gets only the messages.
    Console console(errors, !options.quiet && isTerminal(errors));
    // Reset so that an interrupt from an earlier call in the same process does not stop this one.
    g_interrupted = false;
    auto previousInt = std::signal(SIGINT, onInterrupt);
    auto previousTerm = std::signal(SIGTERM, onInterrupt);

    const ExportRun run = ExportEngine(config).run(
        [&](const ExportFileResult &result) {
            for (const QString &message : result.reports())
                console.message(reported(message, result.target.file));
            return !g_interrupted.load();
        },
        [&](const ExportProgress &progress) {
            console.progress(progress);
            return !g_interrupted.load();
        });
    console.finish();
    // The previous handlers are put back only after the engine has returned and the progress line
    // is cleared.
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);

    // The flag is checked first, so an interrupt counts even when the engine got through every
    // file.
    if (g_interrupted.load() || run.cancelled) {
        std::fprintf(errors, "zephlin-cli: interrupted; the logs being read got no CSV files\n");
        return 130;
    }
    if (!options.quiet) {
        print_line(output, run.counts().text());
        std::fflush(output);
    }
    return run.any_failure() ? 1 : 0;
}
