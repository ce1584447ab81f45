#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>

class QThread;

// One read of a log file on a worker thread of its own, so that the window stays responsive: `work`
// runs there and is handed a progress callback for the reader (ChunkedLogWalker::Progress), which
// reports the bytes read to this object's thread and returns false once cancel() has been called.
// What `work` produces it keeps where its caller gave it room; finished_signal, delivered on this
// object's thread after `work` has returned, says when that room may be read.
//
// The object is not reused: one read each. Destroying it cancels the read and waits for its end.
class BackgroundRead : public QObject
{
    Q_OBJECT

public:
    using Progress = std::function<bool(std::uint64_t bytes_read)>;
    using Work = std::function<void(const Progress &progress)>;

    explicit BackgroundRead(QObject *parent = nullptr);
    ~BackgroundRead() override;

    // Starts `work` on its own thread; `total_bytes` is what progress_signal reports as the total.
    void start(std::uint64_t total_bytes, Work work);
    // Asks the read to stop at its next chunk; finished_signal still follows, with cancelled set.
    void cancel();
    bool is_cancelled() const { return m_cancelled.load(); }
    bool is_running() const { return m_running; }

Q_SIGNALS:
    void progress_signal(qint64 bytes_read, qint64 total_bytes);
    void finished_signal(bool cancelled);

private:
    QPointer<QThread> m_thread;
    std::atomic<bool> m_cancelled{false};
    std::uint64_t m_total = 0;
    bool m_running = false;
};
