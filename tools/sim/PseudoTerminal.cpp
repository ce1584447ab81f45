/*
 * Opens a pseudo-terminal pair, offers the slave side's path (optionally behind a symbolic link)
 * to a serial client, and exchanges bytes through the master side with Qt socket notifiers. open
 * must come first: it puts the slave in raw 115200 mode, makes the master non-blocking, creates
 * both notifiers and starts a timer that polls the slave's speed. write queues bytes and
 * flushPending drains them, keeping the write notifier on only while bytes remain. readMaster
 * checks the speed before emitting each chunk, so baudRateChanged comes before bytes sent after a
 * speed change.
 */
#include "PseudoTerminal.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct SpeedName
{
    speed_t speed;
    int baud;
};

// Only the speeds listed here are recognised; any other termios speed reads as baud 0.
constexpr SpeedName SPEEDS[] = {
    {B0, 0},         {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
    {B150, 150},     {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},
    {B1800, 1800},   {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
    {B38400, 38400}, {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
    {B921600, 921600},
};

int baudOf(speed_t s)
{
    for (const auto &e : SPEEDS)
        if (e.speed == s)
            return e.baud;
    return 0;
}

QString errnoText(const char *what)
{
    // Must be called straight after the failing call, before anything else can change errno.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

PseudoTerminal::PseudoTerminal(QObject *parent)
    : QObject(parent)
{
    m_speedPoll.setInterval(SPEED_POLL_MS);
    connect(&m_speedPoll, &QTimer::timeout, this, &PseudoTerminal::pollSpeed);
}

PseudoTerminal::~PseudoTerminal()
{
    removeLink();
    // The notifiers are destroyed before the descriptors they watch are closed.
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool PseudoTerminal::open(QString *error)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // On any failure below, descriptors opened so far stay set and are closed by the destructor.
    if (m_master < 0) {
        *error = errnoText("posix_openpt");
        return false;
    }
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        *error = errnoText("grantpt/unlockpt");
        return false;
    }
    const char *name = ::ptsname(m_master);
    if (!name) {
        *error = errnoText("ptsname");
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // The simulator keeps the slave open itself, since baudRate reads the line's settings through
    // it.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave < 0) {
        *error = errnoText("open slave");
        return false;
    }
    termios tio{};
    if (::tcgetattr(m_slave, &tio) != 0) {
        *error = errnoText("tcgetattr");
        return false;
    }
    // Raw: no echo of the application's bytes back to the master, no line processing either way.
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0) {
        *error = errnoText("tcsetattr");
        return false;
    }
    // A non-blocking master lets flushPending and readMaster loop until the kernel has no more
    // room or data, without stalling the event loop.
    const int flags = ::fcntl(m_master, F_GETFL);
    ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK);

    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PseudoTerminal::readMaster);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    // Left on while the master is writable it would fire continually, so it is enabled only while
    // bytes wait.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PseudoTerminal::flushPending);

    // The starting speed is recorded so the poll signals only real changes.
    m_lastBaud = baudRate();
    m_speedPoll.start();
    return true;
}

bool PseudoTerminal::makeLink(const QString &path, QString *error)
{
    const QFileInfo info(path);
    // An existing symbolic link is replaced; any other file at the path is refused and left alone.
    if (info.isSymLink()) {
        if (!QFile::remove(path)) {
            *error = QStringLiteral("cannot replace the old link %1").arg(path);
            return false;
        }
    } else if (info.exists()) {
        *error = QStringLiteral("%1 exists and is not a symbolic link; not replacing it").arg(path);
        return false;
    }
    if (::symlink(m_slavePath.toLocal8Bit().constData(), path.toLocal8Bit().constData()) != 0) {
        *error = errnoText("symlink");
        return false;
    }
    m_linkPath = path;
    return true;
}

void PseudoTerminal::removeLink()
{
    if (m_linkPath.isEmpty())
        return;
    // Only our own link: another simulator may have replaced it meanwhile.
    const QFileInfo info(m_linkPath);
    if (info.isSymLink() && info.symLinkTarget() == m_slavePath)
        QFile::remove(m_linkPath);
    m_linkPath.clear();
}

void PseudoTerminal::write(const QByteArray &bytes)
{
    if (m_master < 0 || bytes.isEmpty())
        return;
    // The whole chunk is dropped, not just the part beyond MAX_PENDING.
    if (m_pending.size() + bytes.size() > MAX_PENDING)
        return; // nobody reads: the device's buffer overflows and the data is lost
    m_pending.append(bytes);
    flushPending();
}

void PseudoTerminal::flushPending()
{
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
        if (n > 0) {
            // A partial write removes only the bytes accepted; the rest waits for the write
            // notifier.
            m_pending.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A zero result or any other error also ends the loop, leaving the bytes queued.
        break; // EAGAIN: the slave's input queue is full; wait until it drains
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_pending.isEmpty());
}

void PseudoTerminal::readMaster()
{
    // Reading repeats until the master has nothing left, so one activation drains all, emitted in
    // chunks of at most 4096 bytes.
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            // A speed change made just before these bytes were written is seen before them.
            pollSpeed();
            Q_EMIT bytesReceived(QByteArray(buf, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
}

int PseudoTerminal::baudRate() const
{
    if (m_slave < 0)
        return 0;
    termios tio{};
    if (::tcgetattr(m_slave, &tio) != 0)
        return 0;
    // The output speed stands for the line's speed; the input speed is not consulted.
    return baudOf(::cfgetospeed(&tio));
}

void PseudoTerminal::pollSpeed()
{
    const int baud = baudRate();
    // An unrecognised speed is signalled as 0, once, when it first appears.
    if (baud == m_lastBaud)
        return;
    m_lastBaud = baud;
    Q_EMIT baudRateChanged(baud);
}
