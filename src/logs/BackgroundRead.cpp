/*
 * Runs one read's work on a thread made by QThread::create and hands it a progress callback that
 * checks the atomic cancel flag and posts each byte count here as progress_signal. The thread's
 * finished signal, connected with this object as context, clears m_running and emits
 * finished_signal.
 */
#include "BackgroundRead.h"

#include <QMetaObject>
#include <QThread>

#include <utility>

BackgroundRead::BackgroundRead(QObject *parent)
    : QObject(parent)
{
}

BackgroundRead::~BackgroundRead()
{
    if (m_thread) {
        // Cancel comes before wait so the work stops at its next progress call instead of reading
        // to the end.
        cancel();
        m_thread->wait();
        delete m_thread;
    }
}

void BackgroundRead::start(std::uint64_t total_bytes, Work work)
{
    Q_ASSERT(!m_thread);
    m_total = total_bytes;
    m_running = true;
    // The reader's callback runs on the worker: it posts the progress to this object's thread.
    const Progress progress = [this](std::uint64_t bytes) {
        if (m_cancelled.load())
            return false;
        QMetaObject::invokeMethod(
            this, [this, bytes] { Q_EMIT progress_signal(qint64(bytes), qint64(m_total)); }, Qt::QueuedConnection);
        // Checking again after posting lets a cancel that arrived meanwhile stop the walk now.
        return !m_cancelled.load();
    };
    m_thread = QThread::create([work = std::move(work), progress] { work(progress); });
    connect(m_thread, &QThread::finished, this, [this] {
        m_running = false;
        Q_EMIT finished_signal(m_cancelled.load());
    });
    m_thread->start();
}

void BackgroundRead::cancel()
{
    m_cancelled.store(true);
}
