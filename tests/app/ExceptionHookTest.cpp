// The exception hook, tested on real processes: this test binary runs itself again with one
// test selected and an environment variable that makes that test fail on purpose.
//
// This file has its own entry point so that the application object is a ZephlinApplication, as
// in the program.
#include "app/ZephlinApplication.h"
#include "common/ExceptionHook.h"

#include <QDialog>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
// The parent sets this variable on the child process; its value, "event" or "terminate", picks the
// child test that throws, and every other run skips both.
const char *CHILD_MODE = "ZEPHLIN_EXCEPTION_HOOK_CHILD";

struct ChildResult
{
    // The defaults read as a crash with code -1, so a child that never starts or runs past its
    // timeouts fails every parent expectation.
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QStringList stdoutLines;
    QString stderrText;
};

ChildResult runChild(const QString &test, const QString &mode)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(CHILD_MODE), mode);
    child.setProcessEnvironment(env);
    // Reruns this same binary with one child test selected; --gtest_catch_exceptions=0 keeps the
    // test framework from catching the throw itself, so the hook has to end the process.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + test, QStringLiteral("--gtest_catch_exceptions=0")});
    ChildResult result;
    // Waits up to 10 s for the start and 60 s for the finish; on either timeout the default result
    // comes back with no output read.
    if (!child.waitForStarted(10000) || !child.waitForFinished(60000))
        return result;
    result.exitCode = child.exitCode();
    result.exitStatus = child.exitStatus();
    result.stdoutLines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    result.stderrText = QString::fromUtf8(child.readAllStandardError());
    return result;
}
} // namespace

// ---- Child halves: do their damage only when the parent asks -------------------------------

TEST(ExceptionHookChild, ThrowsFromEventHandler)
{
    // Without this guard a normal full run would throw here for real, so the test skips and names
    // the parent that runs it.
    if (qEnvironmentVariable(CHILD_MODE) != QLatin1String("event"))
        GTEST_SKIP() << "run by ExceptionHook.EventHandlerExceptionEndsProcess";
    install_exception_hook();
    // The throw comes from a queued timer callback, so it escapes from inside the event loop's
    // dispatch.
    QTimer::singleShot(0, qApp, [] { throw std::runtime_error("boom"); });
    QCoreApplication::exec();
    ADD_FAILURE() << "the event loop survived the exception";
}

TEST(ExceptionHookChild, ThrowsOutsideEventLoop)
{
    if (qEnvironmentVariable(CHILD_MODE) != QLatin1String("terminate"))
        GTEST_SKIP() << "run by ExceptionHook.UncaughtExceptionEndsProcess";
    install_exception_hook();
    // No handler exists anywhere on the stack, so this reaches the hook's termination path rather
    // than the event loop's.
    throw std::logic_error("nobody catches this");
}

// ---- Parent halves --------------------------------------------------------------------------

TEST(ExceptionHook, EventHandlerExceptionEndsProcess)
{
    const ChildResult r = runChild(QStringLiteral("ExceptionHookChild.ThrowsFromEventHandler"), QStringLiteral("event"));
    // A normal exit with code 1 shows the hook ended the process itself instead of letting it
    // abort.
    EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 1);
    // The summary line goes to standard output and points to standard error, which holds the type,
    // message and stack trace.
    EXPECT_TRUE(r.stdoutLines.contains(QStringLiteral("std::runtime_error boom (stack trace on standard error)")))
        << r.stdoutLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(r.stderrText.contains(QStringLiteral("Type: std::runtime_error"))) << r.stderrText.toStdString();
    EXPECT_TRUE(r.stderrText.contains(QStringLiteral("Message: boom"))) << r.stderrText.toStdString();
    EXPECT_TRUE(r.stderrText.contains(QStringLiteral("Stack trace"))) << r.stderrText.toStdString();
}

TEST(ExceptionHook, UncaughtExceptionEndsProcess)
{
    const ChildResult r = runChild(QStringLiteral("ExceptionHookChild.ThrowsOutsideEventLoop"),
                                   QStringLiteral("terminate"));
    EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.stdoutLines.contains(
        QStringLiteral("std::logic_error nobody catches this (stack trace on standard error)")))
        << r.stdoutLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(r.stderrText.contains(QStringLiteral("Message: nobody catches this"))) << r.stderrText.toStdString();
}

TEST(ExceptionHook, DescribesAnyExceptionType)
{
    struct Custom : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };
    const ExceptionDescription custom = describe_exception(std::make_exception_ptr(Custom("custom text")));
    // Only the ending of the type name is checked, since the reported name of a local struct may
    // include enclosing scopes.
    EXPECT_TRUE(custom.type.endsWith(QStringLiteral("Custom"))) << custom.type.toStdString();
    EXPECT_EQ(custom.message, QStringLiteral("custom text"));

    const ExceptionDescription whole = describe_exception(std::make_exception_ptr(42));
    EXPECT_EQ(whole.type, QStringLiteral("int"));
    // A thrown int has no message, so the summary is just the type name.
    EXPECT_EQ(exception_summary_line(whole), QStringLiteral("int (stack trace on standard error)"));
}

// ---- Guarded modal runs: the dialog launchers' safety net ------------------------------------

TEST(ZephlinApplication, GuardedModalRunReturnsTheEscapedException)
{
    QDialog dialog;
    QTimer::singleShot(0, &dialog, [] { throw std::runtime_error("inside the dialog"); });
    // The exception escapes the modal run as a returned pointer instead of propagating. The dialog
    // is left hidden and rejected.
    const std::exception_ptr error = ZephlinApplication::run_modal_guarded(dialog);
    ASSERT_TRUE(error);
    EXPECT_EQ(describe_exception(error).message, QStringLiteral("inside the dialog"));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    QDialog calm;
    QTimer::singleShot(0, &calm, &QDialog::accept);
    // A dialog that closes normally gives a null pointer and keeps its own result.
    EXPECT_FALSE(ZephlinApplication::run_modal_guarded(calm));
    EXPECT_EQ(calm.result(), QDialog::Accepted);
}

int main(int argc, char **argv)
{
    // Falls back to the offscreen platform so windows and the event loop work without a display;
    // an explicit setting still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ZephlinApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
