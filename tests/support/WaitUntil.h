#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

// Spins the event loop in small steps until `pred` holds or `timeoutMs` has passed; returns
// whether it held. For waits on other processes and ports: generous timeouts, never a fixed sleep.
inline bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QTest::qWait(10);
    }
    return true;
}
