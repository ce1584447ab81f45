#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// The device's end of the USB serial line: a pseudo-terminal whose slave side (/dev/pts/N) the
// application opens as its serial port. The simulator reads and writes the master side.
//
// The slave side is kept open here too, in raw mode, so the master never sees end-of-file or EIO
// while the application has its end closed. The slave's line speed is polled: a change (the
// application setting 1200 baud to restart the device into its boot loader) is reported.
class PseudoTerminal : public QObject
{
    Q_OBJECT

public:
    explicit PseudoTerminal(QObject *parent = nullptr);
    ~PseudoTerminal() override;

    bool open(QString *error);
    QString slavePath() const { return m_slavePath; }

    // Makes `path` a symbolic link to the slave, replacing an old link there (never a file that
    // is not a link). The link is removed when this object goes away.
    bool makeLink(const QString &path, QString *error);
    void removeLink();

    // Queues bytes for the master side. When the application does not read, at most
    // MAX_PENDING bytes wait; whole writes beyond that are dropped, as a device's USB buffer would.
    void write(const QByteArray &bytes);

    // Current line speed of the slave in baud (0 when unknown).
    int baudRate() const;

    static constexpr qsizetype MAX_PENDING = 64 * 1024;
    static constexpr int SPEED_POLL_MS = 10;

Q_SIGNALS:
    void bytesReceived(const QByteArray &bytes);
    void baudRateChanged(int baud);

private:
    void readMaster();
    void flushPending();
    void pollSpeed();

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_linkPath;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QByteArray m_pending;
    QTimer m_speedPoll;
    int m_lastBaud = 0;
};
