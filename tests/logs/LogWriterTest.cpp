#include "LogWriter.h"

#include "logs/LogReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace {

double mean(const std::vector<double> &values)
{
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

// Samples per second of device time.
double rate(const ChannelRecord &record)
{
    const auto &time = record.column("time");
    return double(time.size() - 1) / (time.back() - time.front());
}

constexpr std::array<ChannelTag, CHANNEL_COUNT> ALL{ChannelTag::GYRO, ChannelTag::ACCHG, ChannelTag::ACCLG,
                                                    ChannelTag::BATTV, ChannelTag::BARO, ChannelTag::GPS,
                                                    ChannelTag::GPSEXT, ChannelTag::MAG};

} // namespace

TEST(LogWriter, WritesALogTheReaderReadsInFull)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drive.txt"));
    const double seconds = 30.0;
    ASSERT_EQ(write_device_log(path, seconds), 0);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readLine().startsWith("Zephlin data log"));
    file.close();

    const std::vector<ChannelReadResult> results = read_log_channels(path, ALL);
    struct Expected
    {
        ChannelTag tag;
        double hz;
    };
    const Expected expected[] = {
        {ChannelTag::GYRO, 400}, {ChannelTag::ACCHG, 200}, {ChannelTag::ACCLG, 400}, {ChannelTag::BATTV, 1},
        {ChannelTag::BARO, 25},  {ChannelTag::GPS, 10},    {ChannelTag::GPSEXT, 1},  {ChannelTag::MAG, 50},
    };
    for (std::size_t i = 0; i < ALL.size(); ++i) {
        SCOPED_TRACE(std::string(channel_tag_text(ALL[i])));
        ASSERT_EQ(results[i].code, ZephlinParserEnum::PARSED) << results[i].message.toStdString();
        const ChannelRecord &record = *results[i].record;
        // Every record line but the last of each channel.
        EXPECT_EQ(record.sample_count(), std::size_t(std::llround(seconds * expected[i].hz)) - 1);
        if (record.sample_count() > 2) {
            EXPECT_NEAR(rate(record), expected[i].hz, expected[i].hz * 0.02);
        }
        const auto &time = record.column("time");
        EXPECT_TRUE(std::is_sorted(time.begin(), time.end()));
        EXPECT_GT(time.front(), 10.0); // seconds since power-up
    }

    const ChannelRecord &lowG = *results[2].record;
    EXPECT_NEAR(mean(lowG.column("z_g")), 1.0, 0.05);
    EXPECT_NEAR(mean(lowG.column("x_g")), 0.0, 0.1);
    for (const char *axis : {"x_g", "y_g", "z_g"}) {
        const auto &v = lowG.column(axis);
        EXPECT_LT(*std::max_element(v.begin(), v.end()), 2.0) << axis;
        EXPECT_GT(*std::min_element(v.begin(), v.end()), -2.0) << axis;
    }
    const ChannelRecord &highG = *results[1].record;
    EXPECT_NEAR(mean(highG.column("z_g")), 1.0, 0.1);

    const ChannelRecord &gyro = *results[0].record;
    const auto &yaw = gyro.column("raw_z");
    EXPECT_LT(*std::max_element(yaw.begin(), yaw.end()), 15.0); // gentle turns, deg/s
    EXPECT_GT(*std::max_element(yaw.begin(), yaw.end()), 1.0);

    const ChannelRecord &battery = *results[3].record;
    for (double v : battery.column("voltage"))
        EXPECT_TRUE(v > 3.9 && v < 4.2) << v;

    const ChannelRecord &baro = *results[4].record;
    const double pressure = mean(baro.column("pressure_pa"));
    EXPECT_GT(pressure, 94000.0);
    EXPECT_LT(pressure, 98000.0); // around 430 m
    EXPECT_NEAR(mean(baro.column("temp_C")), 21.5, 2.0);

    const ChannelRecord &gps = *results[5].record;
    const auto &lat = gps.column("latitude");
    const auto &lon = gps.column("longitude");
    EXPECT_NEAR(lat.front(), 46.52, 0.01);
    EXPECT_NEAR(lon.front(), 6.63, 0.01);
    const double northM = (lat.back() - lat.front()) * 111195.0;
    const double eastM = (lon.back() - lon.front()) * 111195.0 * std::cos(46.52 * M_PI / 180.0);
    const double travelled = std::hypot(northM, eastM);
    EXPECT_GT(travelled, 150.0); // about 11 m/s for half a minute, with turns
    EXPECT_LT(travelled, 500.0);
    EXPECT_NEAR(mean(gps.column("gSpeed")), 11.0, 3.0);
    EXPECT_NEAR(mean(gps.column("hMSL")), 430.0, 20.0);
    EXPECT_EQ(gps.column("gpsFix").front(), 3.0);
    EXPECT_GT(gps.column("numSV").front(), 5.0);

    const ChannelRecord &mag = *results[7].record;
    std::vector<double> horizontal;
    for (std::size_t i = 0; i < mag.sample_count(); ++i)
        horizontal.push_back(std::hypot(mag.column("x")[i] - 35.0, mag.column("y")[i] + 12.0));
    EXPECT_NEAR(mean(horizontal), 210.0, 5.0); // Earth's horizontal field, mG, less the board's offset
    EXPECT_NEAR(mean(mag.column("z")), -410.0, 10.0);
}

TEST(LogWriter, TheSameOptionsWriteTheSameBytes)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    const QString b = dir.filePath(QStringLiteral("b.txt"));
    ASSERT_EQ(write_device_log(a, 5.0), 0);
    ASSERT_EQ(write_device_log(b, 5.0), 0);
    QFile fa(a), fb(b);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    const QByteArray bytes = fa.readAll();
    EXPECT_GT(bytes.size(), 10000);
    EXPECT_EQ(bytes, fb.readAll());
}

TEST(LogWriter, WithoutTheExternalReceiverThereIsNoGpsextChannel)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("internal.txt"));
    DeviceLogOptions options;
    options.seconds = 5.0;
    options.external_gps = false;
    ASSERT_EQ(write_device_log(path, options), 0);
    const ChannelReadResult ext = read_log_channel(path, QStringLiteral("GPSEXT"));
    EXPECT_EQ(ext.code, ZephlinParserEnum::FAIL_NO_DATA);
    EXPECT_TRUE(ext.message.isEmpty());
    EXPECT_EQ(read_log_channel(path, QStringLiteral("GPS")).code, ZephlinParserEnum::PARSED);
}

TEST(LogWriter, FailuresAreReported)
{
    QTemporaryDir dir;
    QString error;
    DeviceLogOptions options;
    EXPECT_FALSE(LogWriter(options).write(dir.filePath(QStringLiteral("no/such/folder/log.txt")), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(write_device_log(dir.filePath(QStringLiteral("no/such/folder/log.txt")), 1.0), 1);

    for (double seconds : {0.0, -5.0, std::nan("")}) {
        options.seconds = seconds;
        error.clear();
        EXPECT_FALSE(LogWriter(options).write(dir.filePath(QStringLiteral("x.txt")), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("duration"))) << error.toStdString();
    }
    EXPECT_EQ(write_device_log(dir.filePath(QStringLiteral("x.txt")), 0.0), 1);
}
