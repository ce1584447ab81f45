#pragma once

// A pseudo-terminal whose master side the test holds: the link opens the slave path as its port,
// the test reads what the link writes and writes what the device would send.

#include "link/PortDescription.h"
#include "link/SerialParser.h"
#include "support/WaitUntil.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

class TestPty
{
public:
    TestPty()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~TestPty() { closeMaster(); }
    TestPty(const TestPty &) = delete;
    TestPty &operator=(const TestPty &) = delete;

    bool ok() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }
    PortDescription port() const { return PortDescription::fromPath(m_slavePath); }

    // What the device sends.
    bool write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (n > 0)
                done += n;
        }
        return true;
    }

    // Everything the link wrote so far (collected without waiting).
    QByteArray received()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = m_master >= 0 ? ::read(m_master, buf, sizeof buf) : -1;
            if (n <= 0)
                break;
            m_received.append(buf, n);
        }
        return m_received;
    }
    // Spins the event loop until the link has written at least `count` bytes in all.
    bool waitForReceived(qsizetype count, int timeoutMs = 10000)
    {
        return waitUntil([&] { return received().size() >= count; }, timeoutMs);
    }
    void clearReceived()
    {
        received();
        m_received.clear();
    }

    // As when the device is unplugged.
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_slavePath;
    QByteArray m_received;
};

// The frame the link sends first on connecting: stream on.
inline const QByteArray STREAM_ON = QByteArray::fromHex("7E 2A 01 03 00 01 01 06 14");

// Opens `parser` on `pty`, takes the stream-on frame off the wire and stops the send timer, so
// that the test drives the command queue itself.
inline void connect_to_pty(SerialParser &parser, TestPty &pty)
{
    ASSERT_TRUE(pty.ok());
    parser.connectUSB(pty.port());
    ASSERT_TRUE(parser.is_connected()) << parser.port_error_text().toStdString();
    parser.timer().stop();
    ASSERT_TRUE(pty.waitForReceived(STREAM_ON.size()));
    ASSERT_EQ(pty.received(), STREAM_ON);
    pty.clearReceived();
}
