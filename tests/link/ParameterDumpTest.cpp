// The parameter file (calibration backups and parameter dumps): what it holds, that it reads back
// exactly, and the clear message for each way a file can be unusable.
#include "link/ParameterDump.h"

#include "link/ParameterRegistry.h"
#include "support/ScopedParams.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Each call builds a fresh dump, so tests compare against new copies. The values are chosen to
// catch lossy text: -0.018213478906151023 needs 17 significant digits, and 0.1 and 1e-7 have no
// exact binary form.
ParameterDump sampleDump()
{
    ParameterDump dump;
    dump.device = {QStringLiteral("Zephlin Rev-2"), QStringLiteral("10234"), QStringLiteral("v1.5.2 / 24C05")};
    dump.utc = QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC);
    // Out of registry order on purpose; values that a decimal text must keep exactly.
    dump.values.insert(QStringLiteral("mag_skew_matrix_2"), -0.018213478906151023);
    dump.values.insert(QStringLiteral("mag_bias_1"), 18.25);
    dump.values.insert(QStringLiteral("gyro_bias_3"), 0.1);
    dump.values.insert(QStringLiteral("low_g_accel_skew_matrix_1"), 1e-7);
    return dump;
}

// This joins raw text rather than building a QJsonObject, so that duplicate and escaped keys reach
// the parser as written; a QJsonObject would merge duplicates. The header is valid, so each case
// can fail only on its parameters.
QByteArray withParameters(const QByteArray &parameters)
{
    return "{\"format\": \"zephlin-parameters\", \"version\": 1, \"parameters\": " + parameters + "}";
}

} // namespace

TEST(ParameterDump, HoldsTheDeviceTheTimeAndTheValuesByName)
{
    // Names and types are checked against the registry, as the unknown-name and uint32 cases below
    // show. So each test holds a ScopedParams for its whole body.
    const ScopedParams params;
    const QJsonObject root = QJsonDocument::fromJson(parameter_dump_json(sampleDump())).object();
    EXPECT_EQ(root.value(QStringLiteral("format")).toString(), QStringLiteral("zephlin-parameters"));
    EXPECT_EQ(root.value(QStringLiteral("version")).toInt(), 1);
    const QJsonObject device = root.value(QStringLiteral("device")).toObject();
    EXPECT_EQ(device.value(QStringLiteral("model")).toString(), QStringLiteral("Zephlin Rev-2"));
    EXPECT_EQ(device.value(QStringLiteral("serial_number")).toString(), QStringLiteral("10234"));
    EXPECT_EQ(device.value(QStringLiteral("firmware")).toString(), QStringLiteral("v1.5.2 / 24C05"));
    // The time is written as UTC text to the second, with a trailing Z.
    EXPECT_EQ(root.value(QStringLiteral("utc")).toString(), QStringLiteral("2024-03-05T10:20:30Z"));
    const QJsonObject values = root.value(QStringLiteral("parameters")).toObject();
    // There are only the four values, and no "external" key, because sampleDump sets no shown
    // values.
    EXPECT_EQ(values.size(), 4);
    EXPECT_EQ(values.value(QStringLiteral("mag_bias_1")).toDouble(), 18.25);
}

TEST(ParameterDump, ReadsBackExactlyInRegistryOrder)
{
    const ScopedParams params;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    // The writer returns an empty string on success and a message otherwise.
    ASSERT_EQ(write_parameter_dump(path, sampleDump()), QString());

    const ParameterDumpReading reading = read_parameter_dump(path);
    ASSERT_TRUE(reading.dump) << reading.error.toStdString();
    EXPECT_TRUE(reading.error.isEmpty());
    EXPECT_EQ(reading.dump->device, sampleDump().device);
    EXPECT_EQ(reading.dump->utc, sampleDump().utc);
    QStringList order;
    // The values were inserted out of registry order. Reading must return them in registry order,
    // each equal as a double to what was written.
    for (const auto &[name, value] : reading.dump->values) {
        order << name;
        EXPECT_EQ(value, sampleDump().values.value(name)) << name.toStdString(); // bit for bit
    }
    QStringList registryOrder;
    for (const Parameter &p : PARAMS) {
        // The contains check keeps a name listed more than once in PARAMS at its first place only.
        if (sampleDump().values.contains(p.internal_name()) && !registryOrder.contains(p.internal_name()))
            registryOrder << p.internal_name();
    }
    EXPECT_EQ(order, registryOrder);

    // A dump that holds no time reads back without one.
    ParameterDump timeless = sampleDump();
    // A default QDateTime is invalid. The file is then written without a time, and reading gives
    // an invalid time back.
    timeless.utc = QDateTime();
    ASSERT_EQ(write_parameter_dump(path, timeless), QString());
    const ParameterDumpReading again = read_parameter_dump(path);
    ASSERT_TRUE(again.dump) << again.error.toStdString();
    EXPECT_FALSE(again.dump->utc.isValid());
}

// The shown values ride along: written when there are any, read back as they were, left out of
// a file that has none (the calibration backup's form).
TEST(ParameterDump, ShownValuesAreKeptBesideTheRawOnes)
{
    const ScopedParams params;
    ParameterDump dump = sampleDump();
    EXPECT_FALSE(QJsonDocument::fromJson(parameter_dump_json(dump)).object().contains(QStringLiteral("external")));
    dump.values.insert(QStringLiteral("log_rate"), 40000);
    dump.external.insert(QStringLiteral("log_rate"), 25);
    // parse_parameter_dump reads bytes directly. read_parameter_dump adds the file's path in front
    // of any message, as tested below.
    const ParameterDumpReading reading = parse_parameter_dump(parameter_dump_json(dump));
    ASSERT_TRUE(reading.dump) << reading.error.toStdString();
    EXPECT_EQ(reading.dump->external.size(), 1);
    EXPECT_EQ(reading.dump->external.value(QStringLiteral("log_rate")), 25.0);
    EXPECT_EQ(reading.dump->values.value(QStringLiteral("log_rate")), 40000.0);
}

TEST(ParameterDump, UnusableFilesAreRefusedWithTheReason)
{
    const ScopedParams params;
    struct Case
    {
        const char *what;
        QByteArray json;
        const char *error;
    };
    // Messages are compared by their start, so a message may carry more detail after it.
    // Duplicates are found after JSON escapes are resolved, so an escaped spelling of mag_bias_1
    // still counts as the same key. 4294967296 is 2^32, one past the uint32 maximum. -3.4028236e38
    // lies just beyond the largest float32 magnitude of 3.4028235e+38.
    const Case cases[] = {
        {"not JSON", "calibration", "it is not JSON text"},
        {"JSON of something else", "{\"name\": \"x\"}", "it is not a Zephlin parameter file (\"format\" is not \"zephlin-parameters\")"},
        {"an array", "[1, 2]", "it is not a Zephlin parameter file"},
        {"a later version", "{\"format\": \"zephlin-parameters\", \"version\": 2, \"parameters\": {}}", "its \"version\" is not 1"},
        {"no parameters", "{\"format\": \"zephlin-parameters\", \"version\": 1}", "it has no \"parameters\" object"},
        {"an unknown name", withParameters("{\"mag_bias_1\": 1, \"mag_bias_9\": 2}"),
         "\"mag_bias_9\" is not a parameter of this device"},
        {"a value that is text", withParameters("{\"mag_bias_1\": \"1.5\"}"), "the value of mag_bias_1 is not a number"},
        {"a value the type cannot hold", withParameters("{\"serial_number\": -1}"),
         "serial_number cannot hold -1 as uint32"},
        {"a value beyond the type's range", withParameters("{\"serial_number\": 4294967296}"),
         "serial_number cannot hold 4294967296 as uint32"},
        {"a device that is not an object",
         "{\"format\": \"zephlin-parameters\", \"version\": 1, \"device\": 7, \"parameters\": {}}",
         "\"device\" is not an object"},
        {"a serial number that is not text",
         "{\"format\": \"zephlin-parameters\", \"version\": 1, \"device\": {\"serial_number\": 7}, \"parameters\": {}}",
         "\"device\": \"serial_number\" is not text"},
        {"shown values that are no object",
         "{\"format\": \"zephlin-parameters\", \"version\": 1, \"parameters\": {}, \"external\": [25]}",
         "\"external\" is not an object"},
        {"a shown value that is text",
         "{\"format\": \"zephlin-parameters\", \"version\": 1, \"parameters\": {}, \"external\": {\"log_rate\": \"25\"}}",
         "\"external\": the value of log_rate is not a number"},
        {"a time that is no time",
         "{\"format\": \"zephlin-parameters\", \"version\": 1, \"utc\": \"yesterday\", \"parameters\": {}}",
         "\"utc\" is not a date and time such as 2024-03-05T10:20:30Z"},
        {"a name given twice", withParameters("{\"mag_bias_1\": 1, \"mag_bias_2\": 0, \"mag_bias_1\": 2}"),
         "the key \"mag_bias_1\" appears twice in \"parameters\""},
        {"a name given twice, once escaped", withParameters("{\"mag_bias_1\": 1, \"mag\\u005fbias_1\": 1}"),
         "the key \"mag_bias_1\" appears twice in \"parameters\""},
        {"a device field given twice",
         "{\"format\": \"zephlin-parameters\", \"version\": 1, \"device\": {\"serial_number\": \"1\", "
         "\"serial_number\": \"2\"}, \"parameters\": {}}",
         "the key \"serial_number\" appears twice in \"device\""},
        {"the values given twice",
         "{\"format\": \"zephlin-parameters\", \"version\": 1, \"parameters\": {}, \"parameters\": {\"mag_bias_1\": 5}}",
         "the key \"parameters\" appears twice"},
        {"a float32 value beyond float32's range", withParameters("{\"mag_bias_1\": 1e300}"),
         "mag_bias_1 cannot hold 1e+300 as float32 (a finite number from -3.4028235e+38 to 3.4028235e+38)"},
        {"a float32 value just beyond the largest float32", withParameters("{\"mag_bias_2\": -3.4028236e38}"),
         "mag_bias_2 cannot hold -3.4028236e+38 as float32"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ParameterDumpReading reading = parse_parameter_dump(c.json);
        EXPECT_FALSE(reading.dump);
        EXPECT_TRUE(reading.error.startsWith(QString::fromUtf8(c.error))) << reading.error.toStdString();
    }
    // A file names itself in the message.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // cases[5] is the unknown-name case, so this index must follow the table if it is reordered.
    file.write(cases[5].json);
    file.close();
    // The file form is the path, then ": ", then the same text parse_parameter_dump gives.
    EXPECT_EQ(read_parameter_dump(path).error, path + QStringLiteral(": \"mag_bias_9\" is not a parameter of this device"));
    // Even a file that cannot be opened gets its path in front of the message.
    EXPECT_TRUE(read_parameter_dump(dir.filePath(QStringLiteral("missing.json"))).error.startsWith(dir.filePath(QStringLiteral("missing.json")) + QStringLiteral(": ")));
}

// A file with several unusable values is refused with every one of them, in the registry's order;
// a check of the values together sees those that fit their types.
TEST(ParameterDump, EveryValueProblemIsListed)
{
    const ScopedParams params;
    ParameterDumpValues checked;
    // The callback checks the values together and returns its own problems. Those are listed after
    // each value's type problems.
    const ParameterDumpReading reading = parse_parameter_dump(
        withParameters("{\"mag_bias_1\": 1e39, \"log_rate\": 0, \"serial_number\": -1, \"battery_cutoff\": 100}"),
        [&](const ParameterDumpValues &values) {
            checked = values;
            return QStringList{QStringLiteral("battery_cutoff is too low")};
        });
    EXPECT_FALSE(reading.dump);
    EXPECT_FALSE(reading.cannot_read);
    // mag_bias_1 comes first in the file, yet serial_number is listed first: problems follow the
    // registry's order. cannot_read stays false because the file itself was readable.
    EXPECT_EQ(reading.problems, (QStringList{QStringLiteral("serial_number cannot hold -1 as uint32"),
                                             QStringLiteral("mag_bias_1 cannot hold 1e+39 as float32 (a finite number "
                                                            "from -3.4028235e+38 to 3.4028235e+38)"),
                                             QStringLiteral("battery_cutoff is too low")}));
    EXPECT_EQ(reading.error, reading.problems.join(QStringLiteral("; ")));
    // Only log_rate and battery_cutoff fit their types, so only they reach the callback.
    // mag_bias_1 at 1e39 and serial_number at -1 are held back.
    EXPECT_EQ(checked.entries(), (ParameterDumpValues{{QStringLiteral("log_rate"), 0}, {QStringLiteral("battery_cutoff"), 100}}.entries()));

    // The largest float32 values and the same key in two objects are fine.
    const ParameterDumpReading fine = parse_parameter_dump(
        "{\"format\": \"zephlin-parameters\", \"version\": 1, \"device\": {\"serial_number\": \"7\"}, "
        "\"parameters\": {\"serial_number\": 7, \"mag_bias_1\": 3.4028234663852886e38, \"mag_bias_2\": -3.4028234663852886e38}, "
        "\"external\": {\"serial_number\": 7}}");
    // serial_number may appear in device, parameters and external, because duplicates are checked
    // only within one object. 3.4028234663852886e38 is the largest float32 exactly, so it is
    // accepted.
    ASSERT_TRUE(fine.dump) << fine.error.toStdString();
    EXPECT_EQ(fine.dump->values.value(QStringLiteral("mag_bias_1")), double(std::numeric_limits<float>::max()));
}

// A file larger than 16 MB is refused before it is read, also one without an end; a file that
// cannot be opened says so apart from one that is refused for what it holds.
TEST(ParameterDump, LargeFilesAreRefusedUnread)
{
    const ScopedParams params;
    QTemporaryDir dir;
    const auto written = [&](const char *name, const QByteArray &bytes, qint64 size) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The written bytes must end up at exactly the given size.
        EXPECT_TRUE(file.resize(size)); // the rest a hole of zero bytes
        return path;
    };
    const QByteArray json = withParameters("{\"mag_bias_1\": 1}");
    QByteArray padded = json;
    // Spaces after the closing brace are valid JSON. This pads the file to exactly
    // PARAMETER_DUMP_MAX_BYTES, which must still be accepted.
    padded.append(QByteArray(PARAMETER_DUMP_MAX_BYTES - json.size(), ' '));
    const QString atLimit = dir.filePath(QStringLiteral("at-limit.json"));
    {
        QFile file(atLimit);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(padded);
    }
    const ParameterDumpReading fits = read_parameter_dump(atLimit);
    EXPECT_TRUE(fits.dump) << fits.error.toStdString();

    // 1 << 30 is a 1 GB file; justOver is one byte past the limit. /dev/zero has no end. All three
    // are refused by size, so cannot_read stays false, marking them as files refused rather than
    // unreadable.
    const QString large = written("large.json", json, qint64(1) << 30);
    const QString justOver = written("over.json", json, PARAMETER_DUMP_MAX_BYTES + 1);
    for (const QString &path : {large, justOver, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        const ParameterDumpReading reading = read_parameter_dump(path);
        EXPECT_FALSE(reading.dump);
        EXPECT_FALSE(reading.cannot_read);
        EXPECT_EQ(reading.error, path + QStringLiteral(": the file is larger than 16 MB, too large for a parameter file"));
    }
    // A missing file and a folder given as the file cannot be read at all. Both set cannot_read
    // and still lead with their path.
    for (const QString &path : {dir.filePath(QStringLiteral("missing.json")), dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        const ParameterDumpReading reading = read_parameter_dump(path);
        EXPECT_FALSE(reading.dump);
        EXPECT_TRUE(reading.cannot_read);
        EXPECT_TRUE(reading.error.startsWith(path + QStringLiteral(": "))) << reading.error.toStdString();
    }
}

TEST(ParameterDump, WritingIsAllOrNothing)
{
    const ScopedParams params;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    ASSERT_EQ(write_parameter_dump(path, sampleDump()), QString());
    // The good file's bytes are kept here, to prove that the failed writes below leave it
    // unchanged.
    const QByteArray before = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    // A value that is not a number is refused before anything is written.
    ParameterDump bad = sampleDump();
    bad.values.insert(QStringLiteral("mag_bias_2"), std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(write_parameter_dump(path, bad), path + QStringLiteral(": the value of mag_bias_2 is not a finite number"));
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);

    // A folder that does not exist, or a folder in the file's place: found by the check before
    // anything is read for the file, and by the write.
    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/backup.json"));
    // The first path lies under folders that do not exist. The second is a folder standing where
    // the file would go. Both the check and the write report them with the path in front.
    for (const QString &bad : {nowhere, dir.path()}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_TRUE(check_parameter_dump_path(bad).startsWith(bad + QStringLiteral(": "))) << check_parameter_dump_path(bad).toStdString();
        EXPECT_TRUE(write_parameter_dump(bad, sampleDump()).startsWith(bad + QStringLiteral(": ")));
    }
    // A failed write does not create the missing folders.
    EXPECT_FALSE(QFile::exists(nowhere));
    // A usable path is left as it was: an existing file untouched, no new file made.
    EXPECT_EQ(check_parameter_dump_path(path), QString());
    const QString fresh = dir.filePath(QStringLiteral("fresh.json"));
    // The check accepts a path for a new file without creating that file.
    EXPECT_EQ(check_parameter_dump_path(fresh), QString());
    EXPECT_FALSE(QFile::exists(fresh));
    // After the failed writes and the checks, the only file in the folder is the first backup.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("backup.json")});
    QFile same(path);
    ASSERT_TRUE(same.open(QIODevice::ReadOnly));
    EXPECT_EQ(same.readAll(), before);
}
