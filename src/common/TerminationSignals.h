#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Turns the requests to end the program (Ctrl+C, a termination request, the console or terminal
// closing) into a Qt signal delivered by the event loop, so that a program can end cleanly: close
// its port, remove its files. One object at a time; while it lives, these requests no longer end
// the program by themselves.
// - POSIX: SIGINT, SIGTERM and SIGHUP, written to a self-pipe by the signal handler.
// - Windows: the console's Ctrl+C, Ctrl+Break and close events, posted to the event loop by the
//   console's control handler.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    // `signalNumber`: the POSIX signal, or on Windows the console event (CTRL_C_EVENT, ...).
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> m_notifier;
};
