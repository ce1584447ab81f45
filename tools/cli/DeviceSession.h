#pragma once

#include "common/Diagnostics.h"
#include "common/TerminationSignals.h"
#include "link/PortDescription.h"
#include "link/SerialParser.h"

#include <QEventLoop>
#include <QObject>
#include <QString>

#include <cstdio>

// One run of a device command of zephlin-cli: the link (the window's SerialParser, with its command
// queue), opened on the port the user named, and an event loop that runs until the command
// finishes. While it lives, the link's diagnostic lines go to standard error (verbose) or nowhere,
// so that standard output carries only the command's own lines; a termination request (Ctrl+C)
// and the port going away are announced by signals.
class DeviceSession : public QObject
{
    Q_OBJECT

public:
    DeviceSession(std::FILE *errors, bool verbose);
    ~DeviceSession() override;

    // The port that `argument` names: a listed port by its name or system location, else the path
    // (or Windows port name) as given.
    static PortDescription resolve_port(const QString &argument);

    // Opens the link (stream on, DTR on); on failure prints why and returns false.
    bool open(const QString &portArgument);

    SerialParser &link() { return m_link; }
    const PortDescription &port() const { return m_port; }

    // Runs the event loop until finish() and returns its status.
    int run();
    void finish(int status);
    bool finished() const { return m_finished; }

    // "zephlin-cli: " + text, on standard error.
    void report(const QString &text) const;

Q_SIGNALS:
    void termination_requested();
    void port_lost();

private:
    std::FILE *m_errors;
    DiagnosticSink m_previousSink;
    SerialParser m_link;
    PortDescription m_port;
    TerminationSignals m_termination;
    QEventLoop m_loop;
    bool m_finished = false;
    int m_status = 0;
};
