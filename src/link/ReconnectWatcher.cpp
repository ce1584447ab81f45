/*
 * Watches for the serial port that vanished under the open link and connects it again. A
 * port_disconnected_signal from SerialParser records the lost port, starts the deadline and starts
 * the poll timer. Each tick runs check_ports, which asks the injected lister for the current ports
 * and tries a matching port that is present. The wait ends on a successful connect, when the
 * deadline passes, on disabling, or when the link is connected by someone else. m_connecting marks
 * the watcher's own connect attempt.
 */
#include "ReconnectWatcher.h"

#include "SerialParser.h"

#include <QFileInfo>

ReconnectWatcher::ReconnectWatcher(SerialParser &link, PortLister port_lister, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_portLister(std::move(port_lister))
{
    m_poll.setInterval(POLL_INTERVAL_MS);
    connect(&m_poll, &QTimer::timeout, this, &ReconnectWatcher::check_ports);
    connect(&m_link, &SerialParser::port_disconnected_signal, this, &ReconnectWatcher::onPortLost);
    connect(&m_link, &SerialParser::connected_changed, this, [this](bool connected) {
        // During check_ports' own connectUSB, m_connecting is set, so the connected_changed(true)
        // it emits is ignored here. check_ports then ends the wait itself and still emits
        // reconnected.
        if (connected && !m_connecting)
            stopWaiting(); // connected by someone else
    });
}

void ReconnectWatcher::set_enabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        stopWaiting();
}

bool ReconnectWatcher::same_port(const PortDescription &lost, const PortDescription &found)
{
    // An empty lost location matches nothing, so a loss before any connect never reconnects. A
    // lost port without a serial number matches any port at the same location.
    if (lost.systemLocation.isEmpty() || found.systemLocation != lost.systemLocation)
        return false;
    return lost.serialNumber.isEmpty() || found.serialNumber == lost.serialNumber;
}

bool ReconnectWatcher::present(const PortDescription &port)
{
    // Windows names its ports in the device namespace (\\.\COM5), which holds no files.
    if (port.systemLocation.startsWith(QLatin1String("\\\\.\\")))
        return true;
    // Names that are not absolute paths, such as "COM5", count as present because the lister
    // returned them.
    if (QFileInfo(port.systemLocation).isAbsolute())
        return QFileInfo::exists(port.systemLocation);
    return true;
}

void ReconnectWatcher::onPortLost()
{
    if (!m_enabled)
        return;
    // port() is the port given to the latest connectUSB.
    m_lost = m_link.port();
    m_waiting = true;
    // The window is counted from the loss itself, not from the first poll. set_window_ms affects
    // only later losses.
    m_deadline.setRemainingTime(m_windowMs);
    m_poll.start();
}

void ReconnectWatcher::check_ports()
{
    if (!m_waiting)
        return;
    const QList<PortDescription> ports = m_portLister ? m_portLister() : QList<PortDescription>();
    for (const PortDescription &port : ports) {
        if (!same_port(m_lost, port) || !present(port))
            continue;
        if (m_deadline.hasExpired())
            break;
        m_connecting = true;
        const bool connected = bool(m_link.connectUSB(port));
        m_connecting = false;
        // The first matching port that fails to open ends this look. Other listed matches wait for
        // the next tick.
        if (!connected)
            break; // tried again on the next look
        stopWaiting();
        Q_EMIT reconnected(port);
        return;
    }
    // Checked after the loop as well, so gave_up comes even when no matching port was ever listed.
    if (m_deadline.hasExpired()) {
        const PortDescription lost = m_lost;
        stopWaiting();
        Q_EMIT gave_up(lost);
    }
}

void ReconnectWatcher::stopWaiting()
{
    m_waiting = false;
    m_poll.stop();
}
