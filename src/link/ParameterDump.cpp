#include "ParameterDump.h"

#include "FrameCodec.h"
#include "MessageCatalogue.h"
#include "ParameterRegistry.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace {

const QLatin1String FORMAT_KEY("format");
const QLatin1String VERSION_KEY("version");
const QLatin1String DEVICE_KEY("device");
const QLatin1String MODEL_KEY("model");
const QLatin1String SERIAL_KEY("serial_number");
const QLatin1String FIRMWARE_KEY("firmware");
const QLatin1String UTC_KEY("utc");
const QLatin1String PARAMETERS_KEY("parameters");
const QLatin1String EXTERNAL_KEY("external");

ParameterDumpReading failed(const QString &error)
{
    return {std::nullopt, error};
}

// Why `value` cannot be written to `param`, or empty.
QString valueProblem(const Parameter &param, double value)
{
    const int code = param.type_code();
    if (code < 0)
        return QStringLiteral("has the data type \"%1\", which the device does not know").arg(param.data_type());
    try {
        encode_value_field(code, value);
    } catch (const ValueEncodingError &) {
        return QStringLiteral("cannot hold %1 as %2").arg(QString::number(value, 'g', 17), param.data_type());
    }
    return {};
}

} // namespace

QByteArray parameter_dump_json(const ParameterDump &dump)
{
    QJsonObject device;
    device.insert(MODEL_KEY, dump.device.model);
    device.insert(SERIAL_KEY, dump.device.serial_number);
    device.insert(FIRMWARE_KEY, dump.device.firmware);
    QJsonObject parameters;
    for (const auto &[name, value] : dump.values)
        parameters.insert(name, value);
    QJsonObject root;
    root.insert(FORMAT_KEY, QString::fromLatin1(PARAMETER_DUMP_FORMAT));
    root.insert(VERSION_KEY, PARAMETER_DUMP_VERSION);
    root.insert(DEVICE_KEY, device);
    root.insert(UTC_KEY, dump.utc.toUTC().toString(Qt::ISODate));
    root.insert(PARAMETERS_KEY, parameters);
    if (!dump.external.isEmpty()) {
        QJsonObject external;
        for (const auto &[name, value] : dump.external)
            external.insert(name, value);
        root.insert(EXTERNAL_KEY, external);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString write_parameter_dump(const QString &path, const ParameterDump &dump)
{
    for (const auto *values : {&dump.values, &dump.external}) {
        for (const auto &[name, value] : *values) {
            if (!std::isfinite(value))
                return QStringLiteral("%1: the value of %2 is not a finite number").arg(path, name);
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    file.write(parameter_dump_json(dump));
    if (!file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return {};
}

ParameterDumpReading parse_parameter_dump(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failed(QStringLiteral("it is not JSON text (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset));
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(FORMAT_KEY).toString() != QLatin1String(PARAMETER_DUMP_FORMAT))
        return failed(QStringLiteral("it is not a Zephlin parameter file (\"format\" is not \"%1\")")
                          .arg(QLatin1String(PARAMETER_DUMP_FORMAT)));
    if (root.value(VERSION_KEY).toDouble(-1) != PARAMETER_DUMP_VERSION)
        return failed(QStringLiteral("its \"version\" is not %1").arg(PARAMETER_DUMP_VERSION));

    ParameterDump dump;
    const QJsonValue device = root.value(DEVICE_KEY);
    if (!device.isUndefined()) {
        if (!device.isObject())
            return failed(QStringLiteral("\"device\" is not an object"));
        for (const auto &[key, field] : {std::pair{MODEL_KEY, &dump.device.model},
                                         std::pair{SERIAL_KEY, &dump.device.serial_number},
                                         std::pair{FIRMWARE_KEY, &dump.device.firmware}}) {
            const QJsonValue v = device.toObject().value(key);
            if (!v.isUndefined() && !v.isString())
                return failed(QStringLiteral("\"device\": \"%1\" is not text").arg(key));
            *field = v.toString();
        }
    }
    const QJsonValue utc = root.value(UTC_KEY);
    if (!utc.isUndefined()) {
        dump.utc = QDateTime::fromString(utc.toString(), Qt::ISODate);
        if (!dump.utc.isValid())
            return failed(QStringLiteral("\"utc\" is not a date and time such as 2024-03-05T10:20:30Z"));
        dump.utc = dump.utc.toUTC();
    }

    const QJsonValue parameters = root.value(PARAMETERS_KEY);
    if (!parameters.isObject())
        return failed(QStringLiteral("it has no \"parameters\" object"));
    const QJsonObject values = parameters.toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!first_param_named(it.key()))
            return failed(QStringLiteral("\"%1\" is not a parameter of this device").arg(it.key()));
        if (!it.value().isDouble())
            return failed(QStringLiteral("the value of %1 is not a number").arg(it.key()));
    }
    // In the registry's order; each value must fit every row of its name.
    for (const Parameter &param : PARAMS) {
        const QJsonValue v = values.value(param.internal_name());
        if (v.isUndefined())
            continue;
        if (const QString problem = valueProblem(param, v.toDouble()); !problem.isEmpty())
            return failed(QStringLiteral("%1 %2").arg(param.internal_name(), problem));
        dump.values.insert(param.internal_name(), v.toDouble());
    }

    const QJsonValue external = root.value(EXTERNAL_KEY);
    if (!external.isUndefined()) {
        if (!external.isObject())
            return failed(QStringLiteral("\"external\" is not an object"));
        const QJsonObject shown = external.toObject();
        for (auto it = shown.begin(); it != shown.end(); ++it) {
            if (!it.value().isDouble())
                return failed(QStringLiteral("\"external\": the value of %1 is not a number").arg(it.key()));
            dump.external.insert(it.key(), it.value().toDouble());
        }
    }
    return {std::move(dump), QString()};
}

ParameterDumpReading read_parameter_dump(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("%1: %2").arg(path, file.errorString()));
    ParameterDumpReading reading = parse_parameter_dump(file.readAll());
    if (!reading.error.isEmpty())
        reading.error = QStringLiteral("%1: %2").arg(path, reading.error);
    return reading;
}
