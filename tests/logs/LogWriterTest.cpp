#include "LogWriter.h"

#include "logs/LogReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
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

namespace {

// A shock log as the reader gives it back: both accelerometers.
struct ShockRead
{
    std::vector<ChannelReadResult> channels; // ACCLG, ACCHG
    const ChannelRecord &lowG() const { return *channels[0].record; }
    const ChannelRecord &highG() const { return *channels[1].record; }
};

ShockRead write_shock_log(const QTemporaryDir &dir, const DeviceLogOptions &options)
{
    const QString path = dir.filePath(QStringLiteral("shock.txt"));
    QString error;
    EXPECT_TRUE(LogWriter(options).write(path, &error)) << error.toStdString();
    constexpr std::array<ChannelTag, 2> tags{ChannelTag::ACCLG, ChannelTag::ACCHG};
    ShockRead read{read_log_channels(path, tags)};
    for (const ChannelReadResult &result : read.channels)
        EXPECT_EQ(result.code, ZephlinParserEnum::PARSED) << result.message.toStdString();
    return read;
}

DeviceLogOptions shock_options(std::vector<ShockPulse> pulses, double every, double seconds, double rate = 1000.0)
{
    DeviceLogOptions options;
    options.seconds = seconds;
    ShockLogOptions &shock = options.shock.emplace();
    shock.pulses = std::move(pulses);
    shock.every_s = every;
    shock.low_g_rate_hz = rate;
    shock.high_g_rate_hz = rate;
    return options;
}

constexpr double LOW_G_COUNT = 0.004;
constexpr double HIGH_G_COUNT = 0.04901961;

// Seconds since the channel's first sample, from its microsecond counter (ACCHG scales it to
// seconds, ACCLG keeps microseconds).
std::vector<double> instants(const ChannelRecord &record)
{
    const auto &ticks = record.column("hs_ticks");
    const double toSeconds = record.tag() == ChannelTag::ACCHG ? 1.0 : 1e-6;
    std::vector<double> seconds;
    for (double tick : ticks)
        seconds.push_back((tick - ticks.front()) * toSeconds);
    return seconds;
}

// The acceleration that the pulses make along `axis` at `t` seconds, independently of the writer:
// pulse k starts half its duration before (k + 1/2) * every and follows a sine's first half.
double expected_pulse(const DeviceLogOptions &options, ShockAxis axis, double t)
{
    const ShockLogOptions &shock = *options.shock;
    double g = 0.0;
    for (std::size_t k = 0; (double(k) + 0.5) * shock.every_s <= options.seconds; ++k) {
        const ShockPulse &pulse = shock.pulses[k % shock.pulses.size()];
        const double duration = pulse.duration_ms / 1000.0;
        const double start = (double(k) + 0.5) * shock.every_s - duration / 2.0;
        if (pulse.axis == axis && t >= start && t <= start + duration && start + duration <= options.seconds)
            g += pulse.amplitude_g * std::sin(M_PI * (t - start) / duration);
    }
    return g;
}

// Every x, y and z sample of `record` is the nearest count to gravity (1 g on z) plus the pulses
// and `extra(t)`, clipped at +-fullScale: the number of samples that are not.
int count_mismatches(const DeviceLogOptions &options, const ChannelRecord &record, double gPerCount, double fullScale,
                     const std::function<double(double)> &extra = [](double) { return 0.0; })
{
    const std::vector<double> t = instants(record);
    const std::pair<const char *, ShockAxis> axes[] = {{"x_g", ShockAxis::X}, {"y_g", ShockAxis::Y}, {"z_g", ShockAxis::Z}};
    int mismatches = 0;
    for (const auto &[name, axis] : axes) {
        const auto &values = record.column(name);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const double gravity = axis == ShockAxis::Z ? 1.0 : 0.0;
            const double expected = std::clamp(gravity + expected_pulse(options, axis, t[i]) + extra(t[i]), -fullScale, fullScale);
            if (std::abs(values[i] - expected) > gPerCount / 2.0 + 1e-9 && ++mismatches <= 5)
                ADD_FAILURE() << record.tag_text() << " " << name << " at " << t[i] << " s: " << values[i]
                              << " g, expected " << expected << " g";
        }
    }
    return mismatches;
}

// The instants (s) of the samples whose z minus gravity is above `threshold` g.
std::vector<double> above(const ChannelRecord &record, double threshold)
{
    const std::vector<double> t = instants(record);
    const auto &z = record.column("z_g");
    std::vector<double> out;
    for (std::size_t i = 0; i < z.size(); ++i)
        if (z[i] - 1.0 > threshold)
            out.push_back(t[i]);
    return out;
}

} // namespace

// A 50 g, 11 ms half-sine on z at 1000 Hz: the 200-G accelerometer holds it to within half a count
// (its peak sampled at the top), the 16-G one reads its full scale while the pulse is beyond it, and
// both are stamped in whole milliseconds of one clock.
TEST(ShockLog, AHalfSineReadsBackExactlyInBothAccelerometers)
{
    QTemporaryDir dir;
    const DeviceLogOptions options = shock_options({{50.0, 11.0, ShockAxis::Z}}, 2.0, 2.0);
    const ShockRead read = write_shock_log(dir, options);
    const ChannelRecord &lowG = read.lowG();
    const ChannelRecord &highG = read.highG();
    ASSERT_EQ(highG.sample_count(), 1999u); // 2000 lines, the last one dropped
    ASSERT_EQ(lowG.sample_count(), 1999u);

    EXPECT_EQ(count_mismatches(options, highG, HIGH_G_COUNT, 200.0), 0);
    EXPECT_EQ(count_mismatches(options, lowG, LOW_G_COUNT, 16.0), 0);

    // The peak: 50 g plus gravity, to within a count, at 1 s; 1040 counts.
    const auto &z = highG.column("z_g");
    const auto peak = std::max_element(z.begin(), z.end());
    EXPECT_NEAR(*peak, 51.0, HIGH_G_COUNT);
    EXPECT_DOUBLE_EQ(*peak, 1040 * HIGH_G_COUNT);
    EXPECT_NEAR(instants(highG)[std::size_t(peak - z.begin())], 1.0, 1e-9);

    // Its duration: 11 samples above gravity (0.995 s to 1.005 s), 7 above half its height (the
    // half-sine is above half for two thirds of its 11 ms).
    const std::vector<double> pulse = above(highG, HIGH_G_COUNT / 2.0);
    ASSERT_EQ(pulse.size(), 11u);
    EXPECT_NEAR(pulse.front(), 0.995, 1e-9);
    EXPECT_NEAR(pulse.back(), 1.005, 1e-9);
    EXPECT_NEAR(pulse.back() - pulse.front() + 0.001, 0.011, 1e-9);
    EXPECT_EQ(above(highG, 25.0).size(), 7u);

    // The 16-G one: flat at +16 g exactly wherever the pulse is beyond it, never past it.
    const auto &lowZ = lowG.column("z_g");
    const std::vector<double> lowT = instants(lowG);
    int flat = 0;
    for (std::size_t i = 0; i < lowZ.size(); ++i) {
        EXPECT_LE(std::abs(lowZ[i]), 16.0);
        if (1.0 + expected_pulse(options, ShockAxis::Z, lowT[i]) > 16.0) {
            EXPECT_EQ(lowZ[i], 16.0) << lowT[i];
            ++flat;
        }
    }
    EXPECT_EQ(flat, 9);
    for (const char *filtered : {"x_g_filt", "y_g_filt", "z_g_filt"}) {
        const auto &v = lowG.column(filtered);
        EXPECT_LE(*std::max_element(v.begin(), v.end()), 16.0) << filtered;
    }

    // One clock, whole milliseconds: at the same rate both channels carry the same stamps, 1 ms apart.
    const auto &lowTime = lowG.column("time");
    const auto &highTime = highG.column("time");
    EXPECT_EQ(lowTime, highTime);
    for (std::size_t i = 0; i < highTime.size(); ++i) {
        const double ms = highTime[i] * 1000.0;
        ASSERT_NEAR(ms, std::round(ms), 1e-6) << i;
        ASSERT_NEAR(ms - highTime.front() * 1000.0, double(i), 1e-6) << i;
    }
    EXPECT_NEAR(highTime[std::size_t(peak - z.begin())] - highTime.front(), 1.0, 1e-9);
}

// The 16-G accelerometer clips at its chosen range; pulses of either sign, on any axis, at the rates
// chosen (the drive's 400 and 200 Hz by default), stamped in whole milliseconds all the same.
TEST(ShockLog, ClipsTheLowGAccelerometerAtItsRangeOnEveryAxisAndRate)
{
    struct Row
    {
        ShockPulse pulse;
        int range;
        double lowRate;
        double highRate;
    };
    const Row rows[] = {
        {{50.0, 11.0, ShockAxis::Z}, 4, 1000.0, 1000.0},
        {{-30.0, 6.0, ShockAxis::X}, 2, 1000.0, 500.0},
        {{120.0, 3.0, ShockAxis::Y}, 8, 400.0, 200.0},
        {{250.0, 11.0, ShockAxis::Z}, 16, 800.0, 1000.0}, // beyond the 200-G one's full scale too
        {{-7.5, 20.0, ShockAxis::Z}, 4, 1000.0, 1000.0},   // down: 1 g - 7.5 g
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.pulse.amplitude_g << " g on axis " << int(row.pulse.axis) << ", range "
                                        << row.range << ", rates " << row.lowRate << "/" << row.highRate);
        QTemporaryDir dir;
        DeviceLogOptions options = shock_options({row.pulse}, 1.0, 1.0);
        options.shock->low_g_range_g = row.range;
        options.shock->low_g_rate_hz = row.lowRate;
        options.shock->high_g_rate_hz = row.highRate;
        const ShockRead read = write_shock_log(dir, options);
        EXPECT_EQ(count_mismatches(options, read.lowG(), LOW_G_COUNT, row.range), 0);
        EXPECT_EQ(count_mismatches(options, read.highG(), HIGH_G_COUNT, 200.0), 0);
        const char *axis = row.pulse.axis == ShockAxis::X ? "x_g" : row.pulse.axis == ShockAxis::Y ? "y_g" : "z_g";
        const auto &low = read.lowG().column(axis);
        const auto [lowest, highest] = std::minmax_element(low.begin(), low.end());
        EXPECT_EQ(row.pulse.amplitude_g > 0 ? *highest : -*lowest, double(row.range)) << "flat at the range";
        EXPECT_LE(std::max(-*lowest, *highest), double(row.range));
        for (const ChannelRecord *record : {&read.lowG(), &read.highG()}) {
            const double rateHz = record == &read.lowG() ? row.lowRate : row.highRate;
            EXPECT_EQ(record->sample_count(), std::size_t(rateHz) - 1);
            const std::vector<double> t = instants(*record);
            const auto &time = record->column("time");
            for (std::size_t i = 0; i < time.size(); ++i)
                ASSERT_NEAR(time[i] * 1000.0, 18500.0 + std::floor(t[i] * 1000.0 + 1e-9), 1e-6) << i;
        }
    }
}

// Pulses take turns, one every --shock-every seconds from half of it on; one that the end of the log
// would cut is left out, and nothing else moves.
TEST(ShockLog, PulsesTakeTurnsEveryPeriod)
{
    QTemporaryDir dir;
    const DeviceLogOptions options =
        shock_options({{50.0, 11.0, ShockAxis::Z}, {100.0, 6.0, ShockAxis::X}}, 2.0, 5.002); // a third at 5 s is cut
    const ShockRead read = write_shock_log(dir, options);
    EXPECT_EQ(count_mismatches(options, read.highG(), HIGH_G_COUNT, 200.0), 0);
    EXPECT_EQ(count_mismatches(options, read.lowG(), LOW_G_COUNT, 16.0), 0);

    const std::vector<double> z = above(read.highG(), HIGH_G_COUNT / 2.0);
    ASSERT_EQ(z.size(), 11u) << "the z pulse at 1 s only: the one at 5 s is cut";
    EXPECT_NEAR(z.front(), 0.995, 1e-9);
    const auto &x = read.highG().column("x_g");
    const std::vector<double> t = instants(read.highG());
    std::vector<double> xPulse;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] > HIGH_G_COUNT / 2.0)
            xPulse.push_back(t[i]);
    ASSERT_EQ(xPulse.size(), 5u); // 6 ms at 1000 Hz, centred on 3 s: 2.998 to 3.002
    EXPECT_NEAR(xPulse.front(), 2.998, 1e-9);
    EXPECT_NEAR(*std::max_element(x.begin(), x.end()), 100.0, HIGH_G_COUNT);
}

// Tones and their noise come on top: on every axis of both accelerometers, the pulse and gravity
// still there. Without tones there is no noise at all (above: every sample is exact).
TEST(ShockLog, TonesAndNoiseAddToBothAccelerometers)
{
    QTemporaryDir dir;
    DeviceLogOptions options = shock_options({{50.0, 11.0, ShockAxis::Z}}, 1.0, 2.0);
    ToneLogOptions &tone = options.tone.emplace();
    tone.tones = {{120.0, 0.5}, {35.0, 0.25}};
    const auto tones = [](double t) { return 0.5 * std::sin(2 * M_PI * 120.0 * t) + 0.25 * std::sin(2 * M_PI * 35.0 * t); };
    {
        const ShockRead read = write_shock_log(dir, options);
        EXPECT_EQ(count_mismatches(options, read.highG(), HIGH_G_COUNT, 200.0, tones), 0);
        EXPECT_EQ(count_mismatches(options, read.lowG(), LOW_G_COUNT, 16.0, tones), 0);
    }

    tone.noise_rms = 0.05;
    const ShockRead read = write_shock_log(dir, options);
    for (const ChannelRecord *record : {&read.lowG(), &read.highG()}) {
        SCOPED_TRACE(std::string(record->tag_text()));
        const std::vector<double> t = instants(*record);
        const std::pair<const char *, ShockAxis> axes[] = {{"x_g", ShockAxis::X}, {"y_g", ShockAxis::Y}, {"z_g", ShockAxis::Z}};
        for (const auto &[name, axis] : axes) {
            const auto &v = record->column(name);
            const double fullScale = record->tag() == ChannelTag::ACCLG ? 16.0 : 200.0;
            double sq = 0.0;
            for (std::size_t i = 0; i < v.size(); ++i) {
                const double clean = (axis == ShockAxis::Z ? 1.0 : 0.0) + expected_pulse(options, axis, t[i]) + tones(t[i]);
                sq += std::pow(v[i] - std::clamp(clean, -fullScale, fullScale), 2) / double(v.size());
            }
            EXPECT_NEAR(std::sqrt(sq), 0.05, 0.01) << name; // the noise, and the counts' rounding
        }
    }
    // Each channel and axis its own noise.
    EXPECT_NE(read.lowG().column("x_g"), read.lowG().column("y_g"));
}

TEST(ShockLog, BadOptionsAreRefusedWithTheirReason)
{
    struct Row
    {
        const char *name;
        std::function<void(DeviceLogOptions &)> spoil;
        const char *reason;
    };
    const Row rows[] = {
        {"no pulse", [](DeviceLogOptions &o) { o.shock->pulses.clear(); }, "at least one pulse"},
        {"negative duration", [](DeviceLogOptions &o) { o.shock->pulses[0].duration_ms = -1; }, "duration"},
        {"zero amplitude", [](DeviceLogOptions &o) { o.shock->pulses[0].amplitude_g = 0; }, "amplitude"},
        {"huge amplitude", [](DeviceLogOptions &o) { o.shock->pulses[0].amplitude_g = -1001; }, "amplitude"},
        {"not a number", [](DeviceLogOptions &o) { o.shock->pulses[0].amplitude_g = std::nan(""); }, "amplitude"},
        {"longer than the period", [](DeviceLogOptions &o) { o.shock->pulses[0].duration_ms = 1000.5; }, "does not fit"},
        {"no period", [](DeviceLogOptions &o) { o.shock->every_s = 0; }, "from one shock pulse to the next"},
        {"rate above 1000", [](DeviceLogOptions &o) { o.shock->high_g_rate_hz = 1000.5; }, "at most 1000 Hz"},
        {"rate 0", [](DeviceLogOptions &o) { o.shock->low_g_rate_hz = 0; }, "at most 1000 Hz"},
        {"range 3", [](DeviceLogOptions &o) { o.shock->low_g_range_g = 3; }, "2, 4, 8 or 16 g"},
        {"first pulse cut", [](DeviceLogOptions &o) { o.seconds = 0.505; }, "ends before the first shock pulse"},
        {"tone too strong", [](DeviceLogOptions &o) { o.tone.emplace().tones = {{100.0, 2000.0}}; }, "tone"},
        {"negative noise", [](DeviceLogOptions &o) { o.tone.emplace().noise_rms = -1; }, "noise"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        DeviceLogOptions options = shock_options({{50.0, 11.0, ShockAxis::Z}}, 1.0, 2.0);
        row.spoil(options);
        EXPECT_TRUE(shock_log_error(options).contains(QLatin1String(row.reason))) << shock_log_error(options).toStdString();
        const QString path = dir.filePath(QStringLiteral("bad.txt"));
        QString error;
        EXPECT_FALSE(LogWriter(options).write(path, &error));
        EXPECT_EQ(error, shock_log_error(options));
        EXPECT_FALSE(QFile::exists(path)) << "nothing written";
    }
    EXPECT_TRUE(shock_log_error(shock_options({{50.0, 11.0, ShockAxis::Z}}, 1.0, 0.5055)).isEmpty());
}
