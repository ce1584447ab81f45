#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A stop request that crosses threads: the GUI thread raises it, the worker thread polls it and
// sleeps on it, so that a pause ends at once when a stop is requested.
class CancellationFlag
{
public:
    void request();
    bool requested() const;
    // Sleeps for `duration` unless a stop is requested first; returns false when stopped.
    bool sleep_for(std::chrono::milliseconds duration) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    bool m_requested = false;
};
