#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

// zephlin-cli as the tests run it: the program beside the test executables (or in the folder named
// by ZEPHLIN_CLI_TEST_BIN, set by CTest), run to its end with what it printed.
struct CliRun
{
    int exit_code = -1;
    QString out;
    QString err;
    QByteArray err_bytes;
};

QString cli_program();

// Runs `program` with `arguments` to its end (2 minutes at most); `setup` may set the process up
// (its environment, say) before it starts. A program that does not start or end is a test failure.
CliRun run_program(const QString &program, const QStringList &arguments,
                   const std::function<void(QProcess &)> &setup = {});
CliRun run_cli(const QStringList &arguments, const std::function<void(QProcess &)> &setup = {});
