/*
 * Checks how a port description is built from a bare path, and that the port list appends the
 * paths named in ZEPHLIN_EXTRA_PORTS after the ports the system reports. The second test changes
 * that process-wide variable and puts it back as it found it.
 */
#include "link/PortDescription.h"

#include <QDir>
#include <QSerialPortInfo>

#include <gtest/gtest.h>

TEST(PortDescription, PathsNameTheSimulatorsPort)
{
    struct Case
    {
        const char *path;
        const char *name;
    };
    // The cases show the name dropping a leading /dev/ but keeping deeper parts (pts/7), while for
    // other places only the last part remains; the description and location always carry the full
    // path.
    const Case cases[] = {
        {"/dev/pts/7", "pts/7"},
        {"/tmp/zephlin", "zephlin"},
        {"/dev/ttyACM0", "ttyACM0"},
    };
    for (const Case &c : cases) {
        const PortDescription p = PortDescription::fromPath(QString::fromLatin1(c.path));
        EXPECT_EQ(p.name, QString::fromLatin1(c.name));
        EXPECT_EQ(p.description, QStringLiteral("Zephlin simulator (%1)").arg(QString::fromLatin1(c.path)));
        EXPECT_EQ(p.systemLocation, QString::fromLatin1(c.path));
    }
}

TEST(PortDescription, ExtraPortsFollowTheSystemPortsAndSkipEmptyItems)
{
    const QByteArray saved = qgetenv("ZEPHLIN_EXTRA_PORTS");
    const bool hadValue = qEnvironmentVariableIsSet("ZEPHLIN_EXTRA_PORTS");

    // Taken before the variable is set, so both expectations assume no port appears or vanishes
    // during the test.
    QList<PortDescription> system;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        system.append(PortDescription::fromInfo(info));

    const QString sep(QDir::listSeparator());
    // The leading, doubled and trailing separators make empty items, which the expected list shows
    // are skipped while the order of the two paths is kept.
    qputenv("ZEPHLIN_EXTRA_PORTS", (sep + "/tmp/a" + sep + sep + "/dev/pts/9" + sep).toLocal8Bit());
    QList<PortDescription> expected = system;
    expected << PortDescription::fromPath("/tmp/a") << PortDescription::fromPath("/dev/pts/9");
    EXPECT_EQ(available_ports(), expected);

    qunsetenv("ZEPHLIN_EXTRA_PORTS");
    EXPECT_EQ(available_ports(), system);

    // When the variable was not set before, the unset above already leaves it as found.
    if (hadValue)
        qputenv("ZEPHLIN_EXTRA_PORTS", saved);
}
