// The power spectrum of a channel, from synthetic logs of the simulator's log writer read back by the
// reader: tones at their frequencies whatever the rate, white noise that integrates to its variance,
// uneven and jittered sample times, and what the spectrum says when it cannot be made.
#include "LogWriter.h"

#include "logs/LogReader.h"
#include "logs/PowerSpectrum.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace {

struct Series
{
    std::vector<double> t;
    std::vector<double> y;
};

// Writes a tone log of the low-G accelerometer and reads back its time and x_g.
Series tone_log(const ToneLogOptions &tone, double seconds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tones.txt"));
    DeviceLogOptions options;
    options.seconds = seconds;
    options.tone = tone;
    EXPECT_EQ(write_device_log(path, options), 0);
    const ChannelReadResult read = read_log_channel(path, QStringLiteral("ACCLG"));
    EXPECT_EQ(read.code, ZephlinParserEnum::PARSED) << read.message.toStdString();
    if (!read.record)
        return {};
    return {read.record->column("time"), read.record->column("x_g")};
}

ToneLogOptions tone_at(double frequency, double rate, int timeDecimals = 3, double jitter = 0.0)
{
    ToneLogOptions tone;
    tone.rate_hz = rate;
    tone.tones = {{frequency, 0.8}};
    tone.noise_rms = 0.02;
    tone.time_decimals = timeDecimals;
    tone.jitter = jitter;
    return tone;
}

} // namespace

TEST(PowerSpectrum, TonesPeakWithinOneBinAtTheChannelsOwnRate)
{
    struct Case
    {
        double frequency;
        double rate;
        int timeDecimals; // 3: microsecond stamps; 0: whole milliseconds as the device writes them
        bool resampled;
    };
    const Case cases[] = {
        {100.0, 1000.0, 3, false}, {150.0, 800.0, 3, false}, {200.0, 760.0, 3, false},
        // Whole milliseconds at 800 and 760 Hz: intervals of 1 and 2 ms, resampled onto the even grid.
        {150.0, 800.0, 0, true},   {200.0, 760.0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz at " << c.rate << " Hz, " << c.timeDecimals
                                        << " decimals");
        const Series s = tone_log(tone_at(c.frequency, c.rate, c.timeDecimals), 30.0);
        const PowerSpectrum spectrum = PowerSpectrum::welch(s.t, s.y);
        ASSERT_TRUE(spectrum.valid()) << spectrum.problem().toStdString();
        EXPECT_EQ(spectrum.resampled(), c.resampled);
        EXPECT_NEAR(spectrum.sample_rate(), c.rate, c.rate * 1e-3);
        ASSERT_FALSE(spectrum.peaks().empty());
        const SpectrumPeak top = spectrum.peaks().front();
        EXPECT_LE(std::abs(top.frequency_hz - c.frequency), spectrum.resolution());
        // A sine of amplitude 0.8 g has an RMS of 0.8 / sqrt(2) (resampling whole-millisecond
        // stamps smears some of it into noise).
        if (!c.resampled) {
            EXPECT_NEAR(top.rms, 0.8 / std::sqrt(2.0), 0.02);
        }
    }
}

TEST(PowerSpectrum, WhiteNoiseIntegratesToItsVariance)
{
    ToneLogOptions noise;
    noise.rate_hz = 1000.0;
    noise.noise_rms = 0.5;
    const Series s = tone_log(noise, 60.0);
    const PowerSpectrum spectrum = PowerSpectrum::welch(s.t, s.y);
    ASSERT_TRUE(spectrum.valid());
    EXPECT_FALSE(spectrum.resampled());
    const double mean = std::accumulate(s.y.begin(), s.y.end(), 0.0) / double(s.y.size());
    double variance = 0.0;
    for (double v : s.y)
        variance += (v - mean) * (v - mean);
    variance /= double(s.y.size() - 1);
    EXPECT_NEAR(spectrum.total_power(), variance, 0.02 * variance);
    // Flat: the lower and the upper half of the band hold about the same power.
    const auto &p = spectrum.density();
    const double lower = std::accumulate(p.begin() + 1, p.begin() + std::ptrdiff_t(p.size() / 2), 0.0);
    const double upper = std::accumulate(p.begin() + std::ptrdiff_t(p.size() / 2), p.end() - 1, 0.0);
    EXPECT_NEAR(lower / upper, 1.0, 0.05);
}

TEST(PowerSpectrum, TimestampJitterDoesNotMoveAPeak)
{
    const Series steady = tone_log(tone_at(150.0, 800.0), 30.0);
    const Series jittery = tone_log(tone_at(150.0, 800.0, 3, 0.0005), 30.0); // 0.05 % of the interval
    const PowerSpectrum a = PowerSpectrum::welch(steady.t, steady.y);
    const PowerSpectrum b = PowerSpectrum::welch(jittery.t, jittery.y);
    ASSERT_TRUE(a.valid() && b.valid());
    EXPECT_FALSE(b.resampled());
    EXPECT_GT(b.timing().spread, 1e-4);
    // The same bin (the rate, taken from the jittered times, differs in the sixth digit).
    const auto bin = [](const PowerSpectrum &s) { return std::lround(s.peaks().front().frequency_hz / s.resolution()); };
    EXPECT_EQ(bin(b), bin(a));
    EXPECT_NEAR(b.peaks().front().frequency_hz, 150.0, b.resolution());
}

TEST(PowerSpectrum, GapsAreResampledAndTooFewSamplesAreExplained)
{
    // 200 Hz sampled at 1 kHz with a 0.5 s hole in the middle.
    std::vector<double> t;
    std::vector<double> y;
    for (int i = 0; i < 20000; ++i) {
        if (i >= 10000 && i < 10500)
            continue;
        t.push_back(i * 0.001);
        y.push_back(std::sin(2.0 * std::numbers::pi * 200.0 * i * 0.001));
    }
    const PowerSpectrum spectrum = PowerSpectrum::welch(t, y);
    ASSERT_TRUE(spectrum.valid());
    EXPECT_TRUE(spectrum.resampled());
    EXPECT_EQ(spectrum.timing().gap_count, 1u);
    EXPECT_NEAR(spectrum.sample_rate(), 1000.0, 1e-6);
    EXPECT_NEAR(double(spectrum.sample_count()), 20000.0, 1.0);
    EXPECT_LE(std::abs(spectrum.peaks().front().frequency_hz - 200.0), spectrum.resolution());

    const std::vector<double> few{0.0, 0.001, 0.002, 0.003};
    EXPECT_FALSE(PowerSpectrum::welch(few, few).valid());
    EXPECT_FALSE(PowerSpectrum::welch(t, y, 50000).valid()); // a segment longer than the samples
    const std::vector<double> still(100, 5.0);
    EXPECT_FALSE(PowerSpectrum::welch(still, still).valid()) << "one time for all: no rate";
}

TEST(PowerSpectrum, SegmentLengthFollowsTheSpanAndTheCsvListsEveryFrequency)
{
    EXPECT_EQ(PowerSpectrum::default_segment_length(15), 0u);
    EXPECT_EQ(PowerSpectrum::default_segment_length(64), 16u);
    EXPECT_EQ(PowerSpectrum::default_segment_length(30000), 4096u);
    EXPECT_EQ(PowerSpectrum::default_segment_length(100'000'000), PowerSpectrum::MAX_DEFAULT_SEGMENT);

    std::vector<double> t(64);
    std::vector<double> y(64);
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = double(i) * 0.01;
        y[i] = double(i % 4);
    }
    const PowerSpectrum spectrum = PowerSpectrum::welch(t, y, 32);
    ASSERT_TRUE(spectrum.valid());
    EXPECT_EQ(spectrum.segment_count(), 3u);
    const std::string csv = spectrum.csv(QStringLiteral("g"));
    EXPECT_EQ(csv.substr(0, csv.find('\n')), "frequency_Hz,PSD_g^2/Hz");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 17);
    const std::string quoted = spectrum.csv(QStringLiteral("a,b"));
    EXPECT_EQ(quoted.substr(0, quoted.find('\n')), "frequency_Hz,\"PSD_a,b^2/Hz\"");
}
