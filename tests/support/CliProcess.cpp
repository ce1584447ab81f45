/*
 * Locates the command-line program under test and runs it to its end, collecting the exit code and
 * output. `cli_program` looks in the folder named by an environment variable, or beside the test
 * executable when that variable is empty. `run_program` calls the optional `setup` callback before
 * starting the process. A start that fails within 10 s is a test failure and returns the default
 * `CliRun`, whose exit code is -1. Otherwise it waits up to 120 s and decodes stdout and stderr
 * with the local 8-bit codec, also keeping stderr's raw bytes.
 */
#include "CliProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

QString cli_program()
{
    const QString bin = qEnvironmentVariable("ZEPHLIN_CLI_TEST_BIN");
    return QDir(bin.isEmpty() ? QCoreApplication::applicationDirPath() : bin).absoluteFilePath(QStringLiteral("zephlin-cli"));
}

CliRun run_program(const QString &program, const QStringList &arguments, const std::function<void(QProcess &)> &setup)
{
    CliRun run;
    QProcess process;
    if (setup)
        setup(process);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start " << qPrintable(program) << ": " << qPrintable(process.errorString());
        return run;
    }
    // These are `EXPECT` checks rather than `ASSERT`s, so the output is still collected after a
    // timeout or a crash.
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    run.exit_code = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err_bytes = process.readAllStandardError();
    run.err = QString::fromLocal8Bit(run.err_bytes);
    return run;
}

CliRun run_cli(const QStringList &arguments, const std::function<void(QProcess &)> &setup)
{
    return run_program(cli_program(), arguments, setup);
}
