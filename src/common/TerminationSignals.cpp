/*
 * On POSIX, the signal handler writes each signal number as one byte into a non-blocking
 * self-pipe. A QSocketNotifier on the read end calls readPipe from the event loop, and readPipe
 * emits terminationRequested once per byte. On Windows, the console handler runs on a system
 * thread and posts the emit to the object's thread as a queued call. The pipe and the receiver are
 * process-wide globals, so only one object works at a time.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_WIN
#include <QMetaObject>

#include <atomic>

#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

namespace {

std::atomic<TerminationSignals *> g_receiver{nullptr};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        break;
    default:
        return FALSE;
    }
    if (TerminationSignals *receiver = g_receiver.load()) {
        QMetaObject::invokeMethod(
            receiver, [receiver, event] { Q_EMIT receiver->terminationRequested(int(event)); }, Qt::QueuedConnection);
    }
    // TRUE marks these events as handled; returning FALSE above leaves other events to the next
    // handler.
    return TRUE;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    g_receiver.store(this);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

TerminationSignals::~TerminationSignals()
{
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_receiver.store(nullptr);
}

void TerminationSignals::readPipe() {}

#else

namespace {

int g_pipe[2] = {-1, -1};
constexpr int HANDLED_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int number)
{
    // write can change errno, and the code the signal interrupted may still read it.
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    // If the pipe cannot be made, no handler is installed and the signals keep their default
    // effect.
    if (::pipe(g_pipe) != 0)
        return;
    for (int fd : g_pipe)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls interrupted by the signal instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : HANDLED_SIGNALS)
        ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    struct sigaction action {};
    // Default handling comes back before the pipe closes, so a late signal never writes to a
    // closed descriptor.
    action.sa_handler = SIG_DFL;
    for (int number : HANDLED_SIGNALS)
        ::sigaction(number, &action, nullptr);
    m_notifier.reset();
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::readPipe()
{
    char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        Q_EMIT terminationRequested(int(byte));
}

#endif
