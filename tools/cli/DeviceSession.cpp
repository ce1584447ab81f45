/*
 * Wraps the serial link for one command. The constructor installs a diagnostic sink that prints
 * only when verbose, and the destructor puts the previous sink back. open resolves the port and
 * connects to it. run blocks in a nested event loop until finish records the status, and only the
 * first finish counts.
 */
#include "DeviceSession.h"

#include "ConsoleText.h"

#include <QFileInfo>

DeviceSession::DeviceSession(std::FILE *errors, bool verbose)
    : m_errors(errors)
{
    // The lambda captures the stream and the flag by value rather than this, and the sink it
    // replaces is kept for the destructor to restore.
    m_previousSink = set_diagnostic_sink([errors, verbose](const QString &line) {
        if (verbose) {
            print_line(errors, line);
            std::fflush(errors);
        }
    });
    connect(&m_termination, &TerminationSignals::terminationRequested, this, &DeviceSession::termination_requested);
    connect(&m_link, &SerialParser::port_disconnected_signal, this, &DeviceSession::port_lost);
}

DeviceSession::~DeviceSession()
{
    // The link's connections to this session are dropped first, so signals the link emits while it
    // is destroyed after this body reach no slot of the session.
    m_link.disconnect(this);
    set_diagnostic_sink(std::move(m_previousSink));
}

PortDescription DeviceSession::resolve_port(const QString &argument)
{
    const QList<PortDescription> ports = available_ports();
    for (const PortDescription &port : ports) {
        if (port.name == argument || port.systemLocation == argument)
            return port;
    }
    // canonicalFilePath is empty for a path that does not exist, so the second search runs only
    // for an existing file, such as a link to a listed port.
    const QString canonical = QFileInfo(argument).canonicalFilePath();
    if (!canonical.isEmpty()) {
        for (const PortDescription &port : ports) {
            if (QFileInfo(port.systemLocation).canonicalFilePath() == canonical)
                return port;
        }
    }
    return PortDescription::fromPath(argument);
}

bool DeviceSession::open(const QString &portArgument)
{
    m_port = resolve_port(portArgument);
    const SerialParser::ConnectResult result = m_link.connectUSB(m_port);
    if (!result) {
        report(QStringLiteral("cannot open %1: %2").arg(portArgument, result.error));
        return false;
    }
    return true;
}

int DeviceSession::run()
{
    // A finish() before run() leaves m_finished set, so run returns the stored status without
    // entering the loop.
    if (!m_finished)
        m_loop.exec();
    return m_status;
}

void DeviceSession::finish(int status)
{
    // Later calls keep the first status and do not exit the loop again.
    if (m_finished)
        return;
    m_finished = true;
    m_status = status;
    m_loop.exit(status);
}

void DeviceSession::report(const QString &text) const
{
    print_line(m_errors, QStringLiteral("zephlin-cli: ") + text);
    std::fflush(m_errors);
}
