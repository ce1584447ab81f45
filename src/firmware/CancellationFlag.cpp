/*
 * A mutex-guarded flag whose condition variable lets sleep_for end early when request is called
 * from another thread.
 */
#include "CancellationFlag.h"

void CancellationFlag::request()
{
    {
        const std::lock_guard lock(m_mutex);
        m_requested = true;
    }
    m_wake.notify_all();
}

bool CancellationFlag::requested() const
{
    const std::lock_guard lock(m_mutex);
    return m_requested;
}

bool CancellationFlag::sleep_for(std::chrono::milliseconds duration) const
{
    std::unique_lock lock(m_mutex);
    // A stop requested before the call returns false at once, because the predicate is checked
    // before any waiting.
    return !m_wake.wait_for(lock, duration, [this] { return m_requested; });
}
