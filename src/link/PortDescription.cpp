/*
 * Builds the port list from two sources: the system's serial ports, copied field by field from
 * QSerialPortInfo, and device paths read from an environment variable, named from their path.
 * available_ports appends the second group after the first.
 */
#include "PortDescription.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

PortDescription PortDescription::fromInfo(const QSerialPortInfo &info)
{
    PortDescription port;
    port.name = info.portName();
    port.description = info.description();
    port.systemLocation = info.systemLocation();
    // The identifiers are set only when the system reports them; otherwise they stay nullopt.
    if (info.hasVendorIdentifier())
        port.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier())
        port.productId = info.productIdentifier();
    port.serialNumber = info.serialNumber();
    return port;
}

PortDescription PortDescription::fromPath(const QString &path)
{
    // A pseudo-terminal keeps "pts/" in its name, so "/dev/pts/3" becomes "pts/3" rather than "3";
    // any other path uses its last component, e.g. "/tmp/dev" gives "dev".
    static const QString ptsPrefix = QStringLiteral("/dev/pts/");
    const QString name = path.startsWith(ptsPrefix) ? QStringLiteral("pts/") + path.mid(ptsPrefix.size())
                                                    : QFileInfo(path).fileName();
    PortDescription port;
    port.name = name;
    port.description = QStringLiteral("Zephlin simulator (%1)").arg(path);
    port.systemLocation = path;
    return port;
}

QList<PortDescription> available_ports()
{
    QList<PortDescription> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append(PortDescription::fromInfo(info));
    const QString extra = qEnvironmentVariable("ZEPHLIN_EXTRA_PORTS");
    // Empty entries, from doubled or trailing separators, are skipped.
    const QStringList paths = extra.split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString &path : paths)
        ports.append(PortDescription::fromPath(path));
    return ports;
}
