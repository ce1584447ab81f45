/*
 * Runs an external program on the calling thread, polling every STOP_POLL_MS for output and for a
 * stop request, and passes complete lines through a LineSplitter to the caller's sink.
 */
#include "ProgramRunner.h"

#include "CancellationFlag.h"
#include "LineSplitter.h"

#include <QProcess>

namespace {
// How often a waiting run looks at the stop request.
constexpr int STOP_POLL_MS = 50;
} // namespace

ProgramOutcome run_program(const QString &program, const QStringList &arguments, const LineSink &on_line,
                           const CancellationFlag &stop)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Standard input is the null device, so a program that waits for input reads end of file
    // instead of holding up the run.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted())
        return {ProgramOutcome::Kind::FailedToStart, -1, process.errorString()};

    LineSplitter splitter;
    const auto deliver = [&](const QByteArray &bytes) {
        for (const QString &line : splitter.append(bytes))
            on_line(line);
    };
    for (;;) {
        const bool gotOutput = process.waitForReadyRead(STOP_POLL_MS);
        deliver(process.readAll());
        if (stop.requested()) {
            process.kill();
            process.waitForFinished();
            return {ProgramOutcome::Kind::Stopped, -1, {}};
        }
        // The loop ends only on a timeout after the process has gone; a wait that woke on output
        // loops again to drain more.
        if (!gotOutput && process.state() == QProcess::NotRunning)
            break;
    }
    deliver(process.readAll());
    const QString rest = splitter.flush();
    if (!rest.isEmpty())
        on_line(rest);
    // A crash or a kill gives -1 instead of an exit code.
    const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {ProgramOutcome::Kind::Finished, exitCode, {}};
}
