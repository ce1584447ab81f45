#include "PortDescription.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

PortDescription PortDescription::fromInfo(const QSerialPortInfo &info)
{
    return {info.portName(), info.description(), info.systemLocation()};
}

PortDescription PortDescription::fromPath(const QString &path)
{
    static const QString ptsPrefix = QStringLiteral("/dev/pts/");
    const QString name = path.startsWith(ptsPrefix) ? QStringLiteral("pts/") + path.mid(ptsPrefix.size())
                                                    : QFileInfo(path).fileName();
    return {name, QStringLiteral("Zephlin simulator (%1)").arg(path), path};
}

QList<PortDescription> available_ports()
{
    QList<PortDescription> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append(PortDescription::fromInfo(info));
    const QString extra = qEnvironmentVariable("ZEPHLIN_EXTRA_PORTS");
    const QStringList paths = extra.split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString &path : paths)
        ports.append(PortDescription::fromPath(path));
    return ports;
}
