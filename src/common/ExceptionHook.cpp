/*
 * Reports an exception that nothing caught, then ends the process. install_exception_hook puts
 * terminateHandler in place of std::terminate's handler. On terminate, an active exception goes to
 * exception_hook, which rethrows it to get its type and message, prints the summary line on
 * stdout, and prints the full report and a backtrace on stderr. Without an active exception, the
 * handler installed before runs instead, and _Exit(1) follows if that handler returns.
 */
#include "ExceptionHook.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif
#if defined(__GLIBC__)
#include <execinfo.h>
#include <unistd.h>
#endif

namespace {

std::terminate_handler g_previousTerminate = nullptr;

QString demangled(const char *name)
{
#if defined(__GNUG__)
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer that the caller frees; on any failure the raw name
    // is returned instead.
    char *text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && text) {
        QString result = QString::fromUtf8(text);
        std::free(text);
        return result;
    }
#endif
    return QString::fromUtf8(name);
}

void writeStackTrace()
{
#if defined(__GLIBC__)
    void *frames[64];
    const int count = backtrace(frames, 64);
    if (count > 0) {
        std::fputs("Stack trace (most recent call first):\n", stderr);
        std::fflush(stderr);
        // Flushing first puts the heading ahead of the frames, which backtrace_symbols_fd writes
        // straight to the descriptor and not through stdio.
        backtrace_symbols_fd(frames, count, STDERR_FILENO);
        return;
    }
#endif
    std::fputs("Stack trace: not available on this platform.\n", stderr);
}

[[noreturn]] void terminateHandler()
{
    if (std::exception_ptr error = std::current_exception())
        exception_hook(error);
    if (g_previousTerminate)
        g_previousTerminate();
    std::_Exit(1);
}

} // namespace

ExceptionDescription describe_exception(std::exception_ptr error)
{
    ExceptionDescription d;
    try {
        // Rethrowing is the only way to reach the exception object behind an exception_ptr, for
        // its dynamic type and what().
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        d.type = demangled(typeid(e).name());
        d.message = QString::fromUtf8(e.what());
    } catch (...) {
#if defined(__GNUG__)
        // For a thrown non-std::exception value, the ABI still knows the type of the exception
        // being handled.
        const std::type_info *type = abi::__cxa_current_exception_type();
        d.type = type ? demangled(type->name()) : QStringLiteral("unknown exception");
#else
        d.type = QStringLiteral("unknown exception");
#endif
    }
    return d;
}

QString exception_summary_line(const ExceptionDescription &d)
{
    QStringList parts{d.type};
    if (!d.message.isEmpty())
        parts << d.message;
    parts << QStringLiteral("(stack trace on standard error)");
    return parts.join(QLatin1Char(' '));
}

void exception_hook(std::exception_ptr error)
{
    const ExceptionDescription d = describe_exception(error);

    const QByteArray line = exception_summary_line(d).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);

    const QByteArray type = d.type.toUtf8();
    const QByteArray message = d.message.toUtf8();
    std::fprintf(stderr, "Unhandled exception\nType: %s\nMessage: %s\n", type.constData(), message.constData());
    std::fflush(stderr);
    writeStackTrace();
    std::fflush(stderr);

    // _Exit ends the process at once, running no atexit handlers or static destructors.
    std::_Exit(1);
}

void install_exception_hook()
{
    std::terminate_handler previous = std::set_terminate(terminateHandler);
    // Without this check, a second install would record terminateHandler as its own predecessor,
    // and it would then call itself forever.
    if (previous != terminateHandler)
        g_previousTerminate = previous;
}
