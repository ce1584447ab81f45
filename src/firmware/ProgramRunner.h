#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class CancellationFlag;

// Receives one line of output (with its own line end) as soon as it is complete.
using LineSink = std::function<void(const QString &line)>;

struct ProgramOutcome
{
    enum class Kind { Finished, FailedToStart, Stopped };
    Kind kind = Kind::Finished;
    int exit_code = -1;
    QString error_text; // why it did not start
};

// Runs `program` directly with `arguments` (no command interpreter) and blocks until it ends.
// Standard output and standard error are merged; every line is handed to `on_line` while the
// program runs, decoded as UTF-8 (see LineSplitter), and a last line without a line end when it
// ends. A stop request kills the program and returns at once. Meant for a worker thread.
ProgramOutcome run_program(const QString &program, const QStringList &arguments, const LineSink &on_line,
                           const CancellationFlag &stop);
