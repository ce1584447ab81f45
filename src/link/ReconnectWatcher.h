#pragma once

#include "PortDescription.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class SerialParser;

// Connects the link again when the port it lost by itself (device unplugged) comes back.
// - Only a port that went away under the open link counts: a Disconnect by the user, or the
//   command queue giving up, starts nothing.
// - While enabled, the port list is looked at every POLL_INTERVAL_MS for the same port: the same
//   system location and, when the lost port's USB serial number was known, the same serial number;
//   a port named by a path must also exist again. The first such port within the window
//   (RECONNECT_WINDOW_MS from the loss) is connected and announced with reconnected(); a connect
//   that fails (the system not ready with the port yet) is tried again on the next look.
// - The window ending announces gave_up(). Any other connect of the link, and disabling, end the
//   wait quietly.
class ReconnectWatcher : public QObject
{
    Q_OBJECT

public:
    using PortLister = std::function<QList<PortDescription>()>;

    static constexpr int RECONNECT_WINDOW_MS = 60000;
    static constexpr int POLL_INTERVAL_MS = 500;

    ReconnectWatcher(SerialParser &link, PortLister port_lister, QObject *parent = nullptr);

    void set_enabled(bool enabled);
    bool enabled() const { return m_enabled; }
    // Waiting for the lost port to come back.
    bool waiting() const { return m_waiting; }
    void set_window_ms(int ms) { m_windowMs = ms; }

    // Looks at the port list once (as the poll does): connects when the lost port is back, gives
    // up when the window has ended. Nothing while not waiting.
    void check_ports();

    // `found` is the port `lost` again.
    static bool same_port(const PortDescription &lost, const PortDescription &found);
    // The port is there to be opened: a port named by a path exists (the list of extra ports
    // names paths whether or not they exist); a system port is there when listed.
    static bool present(const PortDescription &port);

Q_SIGNALS:
    void reconnected(const PortDescription &port);
    void gave_up(const PortDescription &port);

private:
    void onPortLost();
    void stopWaiting();

    SerialParser &m_link;
    PortLister m_portLister;
    bool m_enabled = false;
    bool m_waiting = false;
    bool m_connecting = false;
    int m_windowMs = RECONNECT_WINDOW_MS;
    PortDescription m_lost;
    QDeadlineTimer m_deadline;
    QTimer m_poll;
};
