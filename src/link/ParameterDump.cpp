/*
 * Writes and reads parameter dump files. parameter_dump_json builds the JSON text,
 * write_parameter_dump refuses non-finite values and saves through QSaveFile, and
 * check_parameter_dump_path tries the same open without writing. read_parameter_dump caps the
 * bytes it reads and hands them to parse_parameter_dump. That function checks, in order, the JSON
 * syntax, a repeated key (found by a separate byte scan, because QJsonDocument hides repeats),
 * format and version, the device, utc and external parts, that each parameter name is in PARAMS,
 * and that each value fits its data type. It gathers every value problem before refusing the file.
 */
#include "ParameterDump.h"

#include "FrameCodec.h"
#include "MessageCatalogue.h"
#include "ParameterRegistry.h"
#include "common/Number.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The JSON keys of the file, shared by the writer and the reader so both use the same spelling.
const QLatin1String FORMAT_KEY("format");
const QLatin1String VERSION_KEY("version");
const QLatin1String DEVICE_KEY("device");
const QLatin1String MODEL_KEY("model");
const QLatin1String SERIAL_KEY("serial_number");
const QLatin1String FIRMWARE_KEY("firmware");
const QLatin1String UTC_KEY("utc");
const QLatin1String PARAMETERS_KEY("parameters");
const QLatin1String EXTERNAL_KEY("external");

// A reading with no dump and cannot_read false; callers that could not open or read the file set
// cannot_read themselves afterwards.
ParameterDumpReading failed(const QString &error)
{
    return {std::nullopt, error, {}, false};
}

// The shortest text of a float32 value.
QString float32Text(float value)
{
    // max_digits10 - 1 is 8 significant digits, which turns the float32 limit into 3.4028235e+38.
    return QString::number(value, 'g', std::numeric_limits<float>::max_digits10 - 1);
}

// Decodes the JSON string that starts at json[*at] (its opening quote) and leaves *at on its
// closing quote. The text is known to be valid JSON.
QString jsonString(QByteArrayView json, qsizetype *at)
{
    QString text;
    qsizetype i = *at + 1;
    qsizetype run = i; // start of the bytes taken as they are
    // Plain bytes are appended in whole runs and decoded as UTF-8 together, so multi-byte
    // characters are not split.
    const auto flush = [&](qsizetype end) { text += QString::fromUtf8(json.sliced(run, end - run)); };
    while (i < json.size() && json[i] != '"') {
        if (json[i] != '\\') {
            ++i;
            continue;
        }
        flush(i);
        const char escaped = i + 1 < json.size() ? json[i + 1] : '\\';
        i += 2;
        switch (escaped) {
        case 'b': text += QLatin1Char('\b'); break;
        case 'f': text += QLatin1Char('\f'); break;
        case 'n': text += QLatin1Char('\n'); break;
        case 'r': text += QLatin1Char('\r'); break;
        case 't': text += QLatin1Char('\t'); break;
        case 'u': {
            // One UTF-16 code unit; a pair of them makes a character beyond the first plane.
            const qsizetype digits = std::clamp<qsizetype>(json.size() - i, 0, 4);
            text += QChar(char16_t(json.sliced(i, digits).toByteArray().toUInt(nullptr, 16)));
            i += digits;
            break;
        }
        default: text += QLatin1Char(escaped); break; // " \ /
        }
        // The next run of plain bytes starts just after the escape.
        run = i;
    }
    // Leaves *at on the closing quote, or at the end of the text when no quote is found.
    i = std::min(i, json.size());
    flush(i);
    *at = i;
    return text;
}

// The first key that one object of `json` (valid JSON text) holds twice, in words; empty when no
// object does. QJsonDocument keeps one of the two silently, so which value a file means would be
// a guess.
QString duplicateKey(QByteArrayView json)
{
    // One open object or array, innermost last.
    struct Level
    {
        bool object = false;
        // Set on '{' and after each comma inside an object; the next string read there is a key,
        // and any other string is a value.
        bool expectingKey = false;
        QString name; // the key that holds this level; empty for the outermost one
        QSet<QString> keys;
    };
    QList<Level> levels;
    QString lastKey;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '{' || c == '[') {
            // An array never expects keys. A nested level takes as its name the most recently read
            // key, which for an object given as a value is its own key.
            levels.append({c == '{', c == '{', levels.isEmpty() ? QString() : lastKey, {}});
        } else if (c == '}' || c == ']') {
            // Closing brackets pop without checking their kind; valid JSON keeps them balanced.
            if (!levels.isEmpty())
                levels.removeLast();
        } else if (c == ',') {
            if (!levels.isEmpty() && levels.last().object)
                levels.last().expectingKey = true;
        } else if (c == '"') {
            // The whole string is skipped through jsonString, so braces, commas and escaped quotes
            // inside it are not taken as structure. i lands on the closing quote, and the loop's
            // ++i steps past it.
            const QString text = jsonString(json, &i);
            if (levels.isEmpty() || !levels.last().object || !levels.last().expectingKey)
                continue;
            Level &level = levels.last();
            level.expectingKey = false;
            lastKey = text;
            if (!level.keys.contains(text)) {
                level.keys.insert(text);
                continue;
            }
            // Only the outermost object has no name, so its message leaves out the "in" part.
            if (levels.size() == 1)
                return QStringLiteral("the key \"%1\" appears twice").arg(text);
            return QStringLiteral("the key \"%1\" appears twice in \"%2\"").arg(text, level.name);
        }
    }
    return {};
}

} // namespace

QString parameter_value_type_problem(const Parameter &param, double value)
{
    // -1 marks a data type name that has no code.
    const int code = param.type_code();
    if (code < 0)
        return QStringLiteral("has the data type \"%1\", which the device does not know").arg(param.data_type());
    // A float32 field is judged by range here rather than by trying encode_value_field.
    if (data_format_map[std::size_t(code)] == FieldType::F32) {
        // The nearest float32 of a larger value is infinity; no value is made smaller to fit.
        const float largest = std::numeric_limits<float>::max();
        // NaN fails isfinite, and 1e39 is above 3.4028235e38, so both are refused.
        if (!std::isfinite(value) || std::fabs(value) > double(largest))
            return QStringLiteral("cannot hold %1 as %2 (a finite number from %3 to %4)")
                .arg(whole_or_shortest_text(value), param.data_type(), float32Text(-largest), float32Text(largest));
        return {};
    }
    try {
        // Other types are tested by encoding the value and discarding the bytes. A
        // ValueEncodingError means the type cannot hold the value, as with -1 for uint32.
        encode_value_field(code, value);
    } catch (const ValueEncodingError &) {
        return QStringLiteral("cannot hold %1 as %2").arg(whole_or_shortest_text(value), param.data_type());
    }
    return {};
}

// QJsonObject keeps its keys sorted, so the text follows alphabetical order whatever order values
// holds; the reader puts values back into the registry's order.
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
    if (dump.utc.isValid()) // a dump without a time has no "utc" (an empty one would not read back)
        root.insert(UTC_KEY, dump.utc.toUTC().toString(Qt::ISODate));
    root.insert(PARAMETERS_KEY, parameters);
    // "external" is written only when it has entries, because the reader treats it as optional.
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
    // JSON has no number text for NaN or infinity, so such a value could not be read back as a
    // number; it is refused before the file is touched.
    for (const auto *values : {&dump.values, &dump.external}) {
        for (const auto &[name, value] : *values) {
            if (!std::isfinite(value))
                return QStringLiteral("%1: the value of %2 is not a finite number").arg(path, name);
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    // The write's result is not checked here, because QSaveFile records a failed write and commit
    // then fails and reports it.
    file.write(parameter_dump_json(dump));
    if (!file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return {};
}

QString check_parameter_dump_path(const QString &path)
{
    // Opened as the write opens it (a temporary file beside it) and dropped unwritten.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    file.cancelWriting();
    return {};
}

ParameterDumpReading parse_parameter_dump(const QByteArray &json, const ParameterDumpCheck &check)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Syntax is checked first because duplicateKey relies on the text being valid JSON.
    if (parseError.error != QJsonParseError::NoError)
        return failed(QStringLiteral("it is not JSON text (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset));
    if (const QString twice = duplicateKey(json); !twice.isEmpty())
        return failed(twice);
    // object() is empty for an array document, so "format" reads as empty and the check below
    // fails.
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
            // An absent field is left as empty text, and a field of any other JSON type is
            // refused.
            const QJsonValue v = device.toObject().value(key);
            if (!v.isUndefined() && !v.isString())
                return failed(QStringLiteral("\"device\": \"%1\" is not text").arg(key));
            *field = v.toString();
        }
    }
    const QJsonValue utc = root.value(UTC_KEY);
    if (!utc.isUndefined()) {
        // A utc that is not a string reads as empty text and so gives an invalid time.
        dump.utc = QDateTime::fromString(utc.toString(), Qt::ISODate);
        if (!dump.utc.isValid())
            return failed(QStringLiteral("\"utc\" is not a date and time such as 2024-03-05T10:20:30Z"));
        // A time written with an offset is kept as the same moment in UTC.
        dump.utc = dump.utc.toUTC();
    }

    const QJsonValue parameters = root.value(PARAMETERS_KEY);
    if (!parameters.isObject())
        return failed(QStringLiteral("it has no \"parameters\" object"));
    const QJsonObject values = parameters.toObject();
    // This pass only validates names and value types. An unknown name refuses the whole file,
    // unlike in "external". The values themselves are taken in the registry pass below, so their
    // order follows PARAMS rather than the file.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!first_param_named(it.key()))
            return failed(QStringLiteral("\"%1\" is not a parameter of this device").arg(it.key()));
        if (!it.value().isDouble())
            return failed(QStringLiteral("the value of %1 is not a number").arg(it.key()));
    }

    const QJsonValue external = root.value(EXTERNAL_KEY);
    if (!external.isUndefined()) {
        if (!external.isObject())
            return failed(QStringLiteral("\"external\" is not an object"));
        const QJsonObject shown = external.toObject();
        // External entries are not checked against the registry and keep the JSON object's key
        // order.
        for (auto it = shown.begin(); it != shown.end(); ++it) {
            if (!it.value().isDouble())
                return failed(QStringLiteral("\"external\": the value of %1 is not a number").arg(it.key()));
            dump.external.insert(it.key(), it.value().toDouble());
        }
    }

    // In the registry's order; each value must fit every row of its name.
    QStringList problems;
    QStringList refused; // names with a type problem
    // A name with several registry rows is tested against each of them. The first row it fails
    // marks the name refused, and its later rows are skipped.
    for (const Parameter &param : PARAMS) {
        const QString &name = param.internal_name();
        const QJsonValue v = values.value(name);
        if (v.isUndefined() || refused.contains(name))
            continue;
        if (const QString problem = parameter_value_type_problem(param, v.toDouble()); !problem.isEmpty()) {
            problems << QStringLiteral("%1 %2").arg(name, problem);
            refused << name;
            continue;
        }
        // A value taken on an earlier row of its name stays here even if a later row refuses it.
        // The filter below keeps such names away from check.
        dump.values.insert(name, v.toDouble());
    }
    ParameterDumpValues fitting;
    for (const auto &[name, value] : dump.values) {
        if (!refused.contains(name))
            fitting.insert(name, value);
    }
    // check runs even when type problems exist, so all problems are reported together, with the
    // type problems first.
    if (check)
        problems += check(fitting);
    if (!problems.isEmpty()) {
        // error joins the problems with "; ", while problems keeps them separate.
        ParameterDumpReading reading = failed(problems.join(QStringLiteral("; ")));
        reading.problems = problems;
        return reading;
    }
    return {std::move(dump), QString(), {}, false};
}

ParameterDumpReading read_parameter_dump(const QString &path, const ParameterDumpCheck &check)
{
    QFile file(path);
    // The open failed, so this is marked as unreadable rather than refused.
    if (!file.open(QIODevice::ReadOnly)) {
        ParameterDumpReading reading = failed(QStringLiteral("%1: %2").arg(path, file.errorString()));
        reading.cannot_read = true;
        return reading;
    }
    // Never more than the limit and a byte is read: a device or pipe that never ends (/dev/zero)
    // is refused as soon as the limit is passed.
    const QString tooLarge = QStringLiteral("%1: the file is larger than %2 MB, too large for a parameter file")
                                 .arg(path)
                                 .arg(PARAMETER_DUMP_MAX_BYTES / (1024 * 1024));
    // A regular file's size is known before reading, so an oversized one is refused unread. A
    // sequential device has no size and relies on the bounded read below.
    if (!file.isSequential() && file.size() > PARAMETER_DUMP_MAX_BYTES)
        return failed(tooLarge);
    // Asking for one byte past the limit tells an oversized stream from one of exactly the limit:
    // 16 MiB asks for 16777217 bytes.
    const QByteArray bytes = file.read(PARAMETER_DUMP_MAX_BYTES + 1);
    if (bytes.size() > PARAMETER_DUMP_MAX_BYTES)
        return failed(tooLarge);
    if (file.error() != QFileDevice::NoError) {
        ParameterDumpReading reading = failed(QStringLiteral("%1: %2").arg(path, file.errorString()));
        reading.cannot_read = true;
        return reading;
    }
    ParameterDumpReading reading = parse_parameter_dump(bytes, check);
    // The path is prefixed to error only; the problems list stays without it.
    if (!reading.error.isEmpty())
        reading.error = QStringLiteral("%1: %2").arg(path, reading.error);
    return reading;
}
