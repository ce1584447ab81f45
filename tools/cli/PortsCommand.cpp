/*
 * Turns the serial ports into the ports command's listing and writes it to the given stream.
 * ports_text builds either an indented JSON array with one object per port, or one line of five
 * tab-separated fields per port. run_ports_command passes it the ports from available_ports and
 * the json option, and returns 0 whatever the list holds.
 */
#include "PortsCommand.h"

#include "ConsoleText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString UNKNOWN = QStringLiteral("-");

QString hex4(quint16 value)
{
    // Four lowercase hex digits, padded with zeros: 0x3 gives "0003" and 0x1A2B gives "1a2b".
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

QJsonValue jsonId(const std::optional<quint16> &id)
{
    // An absent id becomes null rather than 0, so it stays distinct from a real id of zero; a
    // present id is a decimal number, so 0x1a2b is written as 6699.
    return id ? QJsonValue(int(*id)) : QJsonValue(QJsonValue::Null);
}

QJsonValue jsonText(const QString &text)
{
    // Only the serial number is turned into null when empty; name, location and description are
    // written as strings even when empty.
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

} // namespace

QByteArray ports_text(const QList<PortDescription> &ports, bool json)
{
    if (json) {
        QJsonArray array;
        for (const PortDescription &port : ports) {
            QJsonObject o;
            o.insert(QStringLiteral("name"), port.name);
            o.insert(QStringLiteral("location"), port.systemLocation);
            o.insert(QStringLiteral("description"), port.description);
            o.insert(QStringLiteral("vendor_id"), jsonId(port.vendorId));
            o.insert(QStringLiteral("product_id"), jsonId(port.productId));
            o.insert(QStringLiteral("serial_number"), jsonText(port.serialNumber));
            array.append(o);
        }
        return QJsonDocument(array).toJson(QJsonDocument::Indented);
    }
    QByteArray text;
    for (const PortDescription &port : ports) {
        QString usb = UNKNOWN;
        // When only one id is known, the other half shows "-", so vendor 0x0403 alone gives
        // "0403:-"; when neither is known, the column is a single "-".
        if (port.vendorId || port.productId)
            usb = (port.vendorId ? hex4(*port.vendorId) : UNKNOWN) + QLatin1Char(':')
                  + (port.productId ? hex4(*port.productId) : UNKNOWN);
        const QStringList fields{port.name, port.systemLocation, port.description.isEmpty() ? UNKNOWN : port.description,
                                 usb, port.serialNumber.isEmpty() ? UNKNOWN : port.serialNumber};
        // A tab or line break inside a field would split it: console_text shows them as \xNN.
        QByteArrayList shown;
        for (const QString &field : fields)
            shown << console_text(field);
        text += shown.join('\t') + '\n';
    }
    return text;
}

int run_ports_command(const CliOptions &options, std::FILE *output)
{
    const QByteArray text = ports_text(available_ports(), options.json);
    std::fwrite(text.constData(), 1, std::size_t(text.size()), output);
    std::fflush(output);
    return 0;
}
