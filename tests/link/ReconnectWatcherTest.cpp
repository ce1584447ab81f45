// Bringing the link back when its port returns: the simulator stopped and started again on the
// same link path plays the device unplugged and plugged in again.
#include "link/ReconnectWatcher.h"
#include "link/SerialParser.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixed name, so cases differ only in location and serial number.
PortDescription usbPort(const char *location, const char *serial)
{
    PortDescription port;
    port.name = QStringLiteral("ttyACM0");
    port.systemLocation = QString::fromLatin1(location);
    port.serialNumber = QString::fromLatin1(serial);
    return port;
}

} // namespace

TEST(ReconnectWatcher, TheSamePortHasTheSameLocationAndTheSameSerialNumberWhereKnown)
{
    struct Case
    {
        PortDescription lost;
        PortDescription found;
        bool same;
    };
    // The cases show that the location must match and must not be empty; a serial number is
    // compared only when the lost port had one, so a serial learnt after the loss still matches.
    const Case cases[] = {
        {usbPort("/dev/ttyACM0", ""), usbPort("/dev/ttyACM0", ""), true},
        {usbPort("/dev/ttyACM0", "Z10234"), usbPort("/dev/ttyACM0", "Z10234"), true},
        {usbPort("/dev/ttyACM0", ""), usbPort("/dev/ttyACM0", "Z10234"), true},     // not known before
        {usbPort("/dev/ttyACM0", "Z10234"), usbPort("/dev/ttyACM0", "Z99999"), false}, // another unit
        {usbPort("/dev/ttyACM0", "Z10234"), usbPort("/dev/ttyACM0", ""), false},
        {usbPort("/dev/ttyACM0", "Z10234"), usbPort("/dev/ttyACM1", "Z10234"), false}, // another socket
        {usbPort("", ""), usbPort("", ""), false},                                     // nothing was lost
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ReconnectWatcher::same_port(c.lost, c.found), c.same)
            << c.lost.systemLocation.toStdString() << " " << c.lost.serialNumber.toStdString() << " / "
            << c.found.systemLocation.toStdString() << " " << c.found.serialNumber.toStdString();
    }
}

TEST(ReconnectWatcher, APortNamedByAPathIsPresentWhileThePathExists)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("zephlin"));
    EXPECT_FALSE(ReconnectWatcher::present(PortDescription::fromPath(path)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(ReconnectWatcher::present(PortDescription::fromPath(path)));
    // A COM name, plain or with the device prefix, counts as present although no such file exists.
    EXPECT_TRUE(ReconnectWatcher::present(usbPort("COM5", "")));
    EXPECT_TRUE(ReconnectWatcher::present(usbPort("\\\\.\\COM5", "")));
}

class ReconnectWatcherSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        linkPath = m_dir.filePath(QStringLiteral("zephlin"));
        // The watcher lists only the simulator's path, so real system ports cannot affect these
        // tests.
        watcher = std::make_unique<ReconnectWatcher>(link, [this] {
            return QList<PortDescription>{PortDescription::fromPath(linkPath)};
        });
        startSim();
        // Connected at the start so that stopping the simulator is a loss the watcher can track.
        ASSERT_TRUE(link.connectUSB(PortDescription::fromPath(linkPath)));
    }

    void startSim()
    {
        // The --link path lets a restarted simulator reappear on the same path the link used.
        sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--link"), linkPath});
        ASSERT_TRUE(sim->ok()) << sim->errorText().toStdString();
    }

    // The device goes away and comes back on the same path.
    void unplugAndReplug()
    {
        // Destroying the simulator stops it; the wait makes the link notice the loss before the
        // new simulator starts, otherwise the old connection would never count as lost.
        sim.reset();
        ASSERT_TRUE(waitUntil([this] { return !link.is_connected(); }));
        startSim();
    }

    // Looks through the current simulator's wire log for an ENBL_STREAM command switching the
    // stream on; a new simulator starts with an empty log.
    bool streamSwitchedOn() const
    {
        for (const QJsonObject &line : sim->wireLog()) {
            if (line.value(QStringLiteral("name")).toString() == QLatin1String("ENBL_STREAM")
                && line.value(QStringLiteral("on")).toBool())
                return true;
        }
        return false;
    }

    QTemporaryDir m_dir;
    QString linkPath;
    SerialParser link;
    std::unique_ptr<ReconnectWatcher> watcher;
    std::unique_ptr<SimProcess> sim;
};

TEST_F(ReconnectWatcherSim, ThePortThatCameBackIsConnectedAgain)
{
    watcher->set_enabled(true);
    QSignalSpy reconnected(watcher.get(), &ReconnectWatcher::reconnected);
    unplugAndReplug();
    ASSERT_TRUE(waitUntil([&] { return reconnected.count() == 1; }));
    EXPECT_TRUE(link.is_connected());
    EXPECT_FALSE(watcher->waiting());
    EXPECT_EQ(reconnected.at(0).at(0).value<PortDescription>().systemLocation, linkPath);
    // The first command the new simulator receives must be ENBL_STREAM, so the stream is switched
    // back on before anything else goes out.
    EXPECT_TRUE(sim->waitForWire([](const QList<QJsonObject> &lines) {
        return !lines.isEmpty() && lines.first().value(QStringLiteral("name")).toString() == QLatin1String("ENBL_STREAM");
    }));
    EXPECT_TRUE(streamSwitchedOn());
}

TEST_F(ReconnectWatcherSim, NothingIsConnectedWhenItIsOffOrTheWindowHasEnded)
{
    struct Case
    {
        const char *what;
        bool enabled;
        int window_ms;
        bool waits;
        int gave_up;
    };
    // Off: no loss is tracked and nothing gives up. Window of 0: the loss is tracked, but the
    // first check finds the window over, gives up once and does not connect.
    const Case cases[] = {
        {"off", false, ReconnectWatcher::RECONNECT_WINDOW_MS, false, 0},
        {"window ended", true, 0, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The second case starts with the link still down from the first.
        if (!link.is_connected()) {
            ASSERT_TRUE(link.connectUSB(PortDescription::fromPath(linkPath)));
        }
        watcher->set_enabled(c.enabled);
        watcher->set_window_ms(c.window_ms);
        QSignalSpy gaveUp(watcher.get(), &ReconnectWatcher::gave_up);
        unplugAndReplug();
        EXPECT_EQ(watcher->waiting(), c.waits);
        // The port is present again here, so only the watcher's own state prevents a reconnect.
        watcher->check_ports(); // the port is back
        EXPECT_FALSE(link.is_connected());
        EXPECT_FALSE(watcher->waiting());
        EXPECT_EQ(gaveUp.count(), c.gave_up);
        EXPECT_FALSE(streamSwitchedOn());
    }
}

TEST_F(ReconnectWatcherSim, ADisconnectByTheUserIsNoLoss)
{
    watcher->set_enabled(true);
    // A disconnect asked for by the user leaves the watcher not waiting, so a later check does not
    // connect even though the port is still there.
    link.disconnectUSB();
    EXPECT_FALSE(watcher->waiting());
    watcher->check_ports();
    EXPECT_FALSE(link.is_connected());
}
