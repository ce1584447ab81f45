#include "MonitorCommand.h"

#include "DeviceSession.h"
#include "MessageLineWriter.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

namespace {

// After the stream-off command the device may still have messages on their way: they are printed
// until the line has been quiet this long, but no longer than DRAIN_LIMIT_MS in all.
constexpr int DRAIN_QUIET_MS = 150;
constexpr int DRAIN_LIMIT_MS = 2000;
// A port that has sent no frame this long after the start is said to be silent (a device streams
// its status at once when the stream is switched on).
constexpr int SILENCE_NOTICE_MS = 3000;

// The monitor's run: prints each message of the kinds asked for, stops on the count, the time,
// an interrupt or the loss of the port.
class Monitor : public QObject
{
public:
    Monitor(const CliOptions &options, DeviceSession &session, std::FILE *output)
        : m_options(options)
        , m_session(session)
        , m_writer(format(options.format), output)
    {
        SerialParser &link = session.link();
        connect(&link, &SerialParser::new_serial_packet_signal, this, &Monitor::onRecord);
        connect(&session, &DeviceSession::termination_requested, this, &Monitor::stop);
        connect(&session, &DeviceSession::port_lost, this, [this] {
            m_session.report(QStringLiteral("the port %1 went away").arg(m_session.port().name));
            m_session.finish(1);
        });
        if (options.seconds > 0)
            QTimer::singleShot(qint64(options.seconds * 1000.0), Qt::PreciseTimer, this, &Monitor::stop);
        QTimer::singleShot(SILENCE_NOTICE_MS, this, [this] {
            if (!m_anyFrame && m_session.link().crc_error_count() == 0 && !m_session.finished())
                m_session.report(QStringLiteral("no frames from %1 in %2 s; still listening")
                                     .arg(m_options.port)
                                     .arg(SILENCE_NOTICE_MS / 1000));
        });
        m_drain.setInterval(DRAIN_QUIET_MS);
        connect(&m_drain, &QTimer::timeout, this, &Monitor::drainTick);
    }

    qint64 printed() const { return m_printed; }

private:
    static LineFormat format(const QString &name)
    {
        LineFormat f = LineFormat::Jsonl;
        line_format_named(name.toStdString(), &f);
        return f;
    }

    void onRecord(const MessageRecord &record)
    {
        m_anyFrame = true;
        if (m_session.finished() || (m_options.count > 0 && m_printed >= m_options.count))
            return;
        ++m_received;
        const MessageKind *kind = MessageLineWriter::kind_of(record);
        if (!kind || (!m_options.messages.isEmpty()
                      && !m_options.messages.contains(QLatin1String(kind->name.data(), qsizetype(kind->name.size())))))
            return;
        m_writer.write(*kind, record, QDateTime::currentDateTimeUtc());
        ++m_printed;
        if (m_options.count > 0 && m_printed >= m_options.count)
            close();
    }

    // Stream off; what the device sent before it took the command is still printed.
    void stop()
    {
        if (m_stopping || m_session.finished())
            return;
        m_stopping = true;
        m_session.link().send_ENBL_STREAM_off();
        m_drainStarted.start();
        m_receivedAtTick = m_received;
        m_drain.start();
    }

    void drainTick()
    {
        const bool quiet = m_received == m_receivedAtTick;
        m_receivedAtTick = m_received;
        if (quiet || m_drainStarted.hasExpired(DRAIN_LIMIT_MS))
            close();
    }

    void close()
    {
        m_drain.stop();
        m_session.link().disconnectUSB(); // stream off (again, when stopping), then the port closes
        m_session.finish(0);
    }

    const CliOptions &m_options;
    DeviceSession &m_session;
    MessageLineWriter m_writer;
    qint64 m_received = 0;
    qint64 m_printed = 0;
    bool m_stopping = false;
    bool m_anyFrame = false; // a frame of any kind has come
    QTimer m_drain;
    QElapsedTimer m_drainStarted;
    qint64 m_receivedAtTick = 0;
};

} // namespace

int run_monitor_command(const CliOptions &options, std::FILE *output, std::FILE *errors)
{
    DeviceSession session(errors, options.verbose);
    if (!session.open(options.port))
        return 1;
    Monitor monitor(options, session, output);
    const int status = session.run();
    session.report(QStringLiteral("%1 messages printed, %2 frames failed their checksum")
                       .arg(monitor.printed())
                       .arg(session.link().crc_error_count()));
    return status;
}
