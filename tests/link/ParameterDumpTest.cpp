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

QByteArray withParameters(const QByteArray &parameters)
{
    return "{\"format\": \"zephlin-parameters\", \"version\": 1, \"parameters\": " + parameters + "}";
}

} // namespace

TEST(ParameterDump, HoldsTheDeviceTheTimeAndTheValuesByName)
{
    const ScopedParams params;
    const QJsonObject root = QJsonDocument::fromJson(parameter_dump_json(sampleDump())).object();
    EXPECT_EQ(root.value(QStringLiteral("format")).toString(), QStringLiteral("zephlin-parameters"));
    EXPECT_EQ(root.value(QStringLiteral("version")).toInt(), 1);
    const QJsonObject device = root.value(QStringLiteral("device")).toObject();
    EXPECT_EQ(device.value(QStringLiteral("model")).toString(), QStringLiteral("Zephlin Rev-2"));
    EXPECT_EQ(device.value(QStringLiteral("serial_number")).toString(), QStringLiteral("10234"));
    EXPECT_EQ(device.value(QStringLiteral("firmware")).toString(), QStringLiteral("v1.5.2 / 24C05"));
    EXPECT_EQ(root.value(QStringLiteral("utc")).toString(), QStringLiteral("2024-03-05T10:20:30Z"));
    const QJsonObject values = root.value(QStringLiteral("parameters")).toObject();
    EXPECT_EQ(values.size(), 4);
    EXPECT_EQ(values.value(QStringLiteral("mag_bias_1")).toDouble(), 18.25);
}

TEST(ParameterDump, ReadsBackExactlyInRegistryOrder)
{
    const ScopedParams params;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    ASSERT_EQ(write_parameter_dump(path, sampleDump()), QString());

    const ParameterDumpReading reading = read_parameter_dump(path);
    ASSERT_TRUE(reading.dump) << reading.error.toStdString();
    EXPECT_TRUE(reading.error.isEmpty());
    EXPECT_EQ(reading.dump->device, sampleDump().device);
    EXPECT_EQ(reading.dump->utc, sampleDump().utc);
    QStringList order;
    for (const auto &[name, value] : reading.dump->values) {
        order << name;
        EXPECT_EQ(value, sampleDump().values.value(name)) << name.toStdString(); // bit for bit
    }
    QStringList registryOrder;
    for (const Parameter &p : PARAMS) {
        if (sampleDump().values.contains(p.internal_name()) && !registryOrder.contains(p.internal_name()))
            registryOrder << p.internal_name();
    }
    EXPECT_EQ(order, registryOrder);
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
    file.write(cases[5].json);
    file.close();
    EXPECT_EQ(read_parameter_dump(path).error, path + QStringLiteral(": \"mag_bias_9\" is not a parameter of this device"));
    EXPECT_TRUE(read_parameter_dump(dir.filePath(QStringLiteral("missing.json"))).error.startsWith(dir.filePath(QStringLiteral("missing.json")) + QStringLiteral(": ")));
}

TEST(ParameterDump, WritingIsAllOrNothing)
{
    const ScopedParams params;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    ASSERT_EQ(write_parameter_dump(path, sampleDump()), QString());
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

    // A folder that does not exist.
    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/backup.json"));
    EXPECT_TRUE(write_parameter_dump(nowhere, sampleDump()).startsWith(nowhere + QStringLiteral(": ")));
    EXPECT_FALSE(QFile::exists(nowhere));
}
