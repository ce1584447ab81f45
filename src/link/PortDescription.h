#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

class QSerialPortInfo;

// What the window lists and the link opens: a system serial port, or a device path named in
// ZEPHLIN_EXTRA_PORTS (the simulator's pseudo-terminal).
struct PortDescription
{
    QString name;           // e.g. "ttyACM0", "COM5", "pts/3"
    QString description;    // e.g. "Zephlin simulator (/tmp/zephlin)"
    QString systemLocation; // the path the port is opened by
    // What the system tells of a USB port; empty or absent when it does not know (and for paths).
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    QString serialNumber;

    static PortDescription fromInfo(const QSerialPortInfo &info);
    static PortDescription fromPath(const QString &path);

    bool operator==(const PortDescription &) const = default;
};

// The system's ports (QSerialPortInfo::availablePorts order), then one entry per path in the
// environment variable ZEPHLIN_EXTRA_PORTS (separated by the platform's path-list separator).
QList<PortDescription> available_ports();

Q_DECLARE_METATYPE(PortDescription)
