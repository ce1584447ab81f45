// The power spectrum of a channel, from synthetic logs of the simulator's log writer read back by the
// reader: tones at their frequencies whatever the rate, white noise that integrates to its variance,
// uneven and jittered sample times, and what the spectrum says when it cannot be made.
#include "LogWriter.h"

#include "logs/LogReader.h"
#include "analysis/PowerSpectrum.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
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

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    if (from < text.size())
        lines.push_back(text.substr(from));
    return lines;
}

// The lines of a CSV after its comment lines.
std::vector<std::string> data_lines(const std::string &csv)
{
    std::vector<std::string> lines = lines_of(csv);
    const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string &l) { return !l.starts_with('#'); });
    return {first, lines.end()};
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
    const std::vector<std::string> table = data_lines(spectrum.csv({QStringLiteral("Low-G X"), QStringLiteral("g"), {}}));
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.front(), "frequency_Hz,PSD_g^2/Hz");
    EXPECT_EQ(table.size(), 1u + 17u);
    const std::vector<std::string> quoted = data_lines(spectrum.csv({QStringLiteral("Low-G X"), QStringLiteral("a,b"), {}}));
    ASSERT_FALSE(quoted.empty());
    EXPECT_EQ(quoted.front(), "frequency_Hz,\"PSD_a,b^2/Hz\"");
}

namespace {

// 2000 samples of a 100 Hz sine at 1 kHz, stamped by `stamp(i)` seconds.
template <typename Stamp>
Series sine_stamped(Stamp stamp)
{
    Series s;
    for (int i = 0; i < 2000; ++i) {
        s.t.push_back(stamp(i));
        s.y.push_back(std::sin(2.0 * std::numbers::pi * 100.0 * s.t.back()));
    }
    return s;
}

bool has_fault(const PowerSpectrum &spectrum, const QString &start)
{
    const QStringList faults = spectrum.time_stamp_faults();
    return std::any_of(faults.begin(), faults.end(), [&](const QString &f) { return f.startsWith(start); });
}

} // namespace

// One bad time stamp, or a clock that restarts: never a grid of billions of points. The grid takes
// the interval of the times in order, and is refused above four points a sample, saying why.
TEST(PowerSpectrum, ABadTimeStampOrAClockThatRestartsGivesASaneGridOrSaysWhy)
{
    // 4294967295 ms at the end or in the middle of a log at 1 kHz.
    struct Refused
    {
        const char *what;
        Series s;
        const char *problem;
        const char *faults;
    };
    const Refused refusals[] = {
        {"the last stamp", sine_stamped([](int i) { return i == 1999 ? 4294967.295 : i * 0.001; }),
         "The time stamps of these 2000 samples span 4294967.295 s: an even grid at 1000 Hz would need 4294967296 "
         "points, more than 4 times the samples.",
         "1 gap longer than twice the usual interval (4294965.297 s)"},
        // In time order, the 2 ms left where the bad stamp was makes the rest 999.5 Hz.
        {"a stamp in the middle", sine_stamped([](int i) { return i == 1000 ? 4294967.295 : i * 0.001; }),
         "The time stamps of these 2000 samples span 4294967.295 s: an even grid at 999.5 Hz would need 4292818738 "
         "points, more than 4 times the samples.",
         "1 time stamp goes back (by 4294966.294 s); the intervals vary by up to 99.9 %; 1 gap longer than twice the "
         "usual interval (4294965.296 s)"},
    };
    for (const Refused &r : refusals) {
        SCOPED_TRACE(r.what);
        const PowerSpectrum refused = PowerSpectrum::welch(r.s.t, r.s.y);
        EXPECT_FALSE(refused.valid());
        EXPECT_EQ(refused.problem().toStdString(), r.problem);
        EXPECT_EQ(refused.time_stamp_faults().join(QStringLiteral("; ")).toStdString(), r.faults);
    }

    struct Case
    {
        const char *what;
        Series s;
        const char *fault;
    };
    const Case cases[] = {
        // The clock starts again from zero halfway: the stamps of the second half repeat those of
        // the first (the later samples kept).
        {"a restart to the same stamps", sine_stamped([](int i) { return (i % 1000) * 0.001; }),
         "1 time stamp goes back (by 0.999 s)"},
        // The last sample stamped just after the first: the intervals as given add up to almost
        // nothing, which would make a grid of trillions.
        {"a restart to just after the first stamp", sine_stamped([](int i) { return i == 1999 ? 1e-9 : i * 0.001; }),
         "1 time stamp goes back (by 1.998 s)"},
        // A restart from an earlier time than the log began with: a gap between the two runs in
        // time order.
        {"a restart to before the log began", sine_stamped([](int i) { return i < 1000 ? 5.0 + i * 0.001 : (i - 1000) * 0.001; }),
         "1 time stamp goes back (by 5.999 s)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PowerSpectrum spectrum = PowerSpectrum::welch(c.s.t, c.s.y);
        ASSERT_TRUE(spectrum.valid()) << spectrum.problem().toStdString();
        EXPECT_TRUE(spectrum.resampled());
        EXPECT_TRUE(spectrum.sorted());
        EXPECT_NEAR(spectrum.sample_rate(), 1000.0, 1.0);
        EXPECT_LE(spectrum.sample_count(), PowerSpectrum::GRID_FACTOR * c.s.t.size());
        EXPECT_TRUE(has_fault(spectrum, QString::fromUtf8(c.fault))) << spectrum.time_stamp_faults().join('|').toStdString();
        ASSERT_FALSE(spectrum.peaks().empty());
        EXPECT_LE(std::abs(spectrum.peaks().front().frequency_hz - 100.0), spectrum.resolution());
    }
}

// The peaks are listed by the RMS they show: a tone between two bins has a lower top than one on a
// bin, yet may hold more.
TEST(PowerSpectrum, PeaksAreListedByTheirRmsAndFrequenciesByTheDecimalsOfTheBin)
{
    // 256 Hz and segments of 256: bins of 1 Hz. 40 Hz on a bin with 1.0, 80.5 Hz between bins with 1.1.
    std::vector<double> t;
    std::vector<double> y;
    for (int i = 0; i < 256 * 40; ++i) {
        t.push_back(i / 256.0);
        y.push_back(std::sin(2.0 * std::numbers::pi * 40.0 * t.back()) + 1.1 * std::sin(2.0 * std::numbers::pi * 80.5 * t.back()));
    }
    const PowerSpectrum spectrum = PowerSpectrum::welch(t, y, 256);
    ASSERT_TRUE(spectrum.valid());
    ASSERT_GE(spectrum.peaks().size(), 2u);
    const SpectrumPeak first = spectrum.peaks()[0];
    const SpectrumPeak second = spectrum.peaks()[1];
    EXPECT_NEAR(first.frequency_hz, 80.5, 0.5);
    EXPECT_NEAR(first.rms, 1.1 / std::sqrt(2.0), 0.03);
    EXPECT_EQ(second.frequency_hz, 40.0);
    EXPECT_NEAR(second.rms, 1.0 / std::sqrt(2.0), 0.01);
    // The top of the one between bins is the lower.
    const auto top = [&](double f) { return spectrum.density()[std::size_t(std::lround(f / spectrum.resolution()))]; };
    EXPECT_LT(top(first.frequency_hz), top(second.frequency_hz));
    for (std::size_t i = 1; i < spectrum.peaks().size(); ++i)
        EXPECT_GE(spectrum.peaks()[i - 1].rms, spectrum.peaks()[i].rms);

    // The finest decimal place no finer than the bin width.
    struct Case
    {
        double rate;
        std::size_t segment;
        int decimals;
    };
    for (const Case c : {Case{1000.0, 4096, 1}, Case{256.0, 256, 0}, Case{100.0, 1024, 2}, Case{1000.0, 16, 0},
                         Case{25.6, 256, 1}, Case{0.8, 2048, 4}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, segments of " << c.segment);
        std::vector<double> times(c.segment * 2);
        for (std::size_t i = 0; i < times.size(); ++i)
            times[i] = double(i) / c.rate;
        EXPECT_EQ(PowerSpectrum::welch(times, times, c.segment).frequency_decimals(), c.decimals);
    }
}

// The CSV names what the spectrum is of and how it was made in comment lines, then writes every
// number in its shortest form that reads back to the same double.
TEST(PowerSpectrum, CsvStartsWithCommentLinesAndWritesShortestExactNumbers)
{
    std::vector<double> t(64);
    std::vector<double> y(64);
    for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = double(i) / 3.0; // a rate of 3 Hz; bins of 3/32 Hz, exact in binary
        y[i] = std::sin(double(i)) / 7.0;
    }
    const PowerSpectrum spectrum = PowerSpectrum::welch(t, y, 32);
    ASSERT_TRUE(spectrum.valid());
    const std::vector<std::string> lines =
        lines_of(spectrum.csv({QStringLiteral("Low-G X"), QStringLiteral("g"), QStringLiteral("12.500 s to 48.250 s")}));
    char rate[32];
    *std::to_chars(rate, rate + sizeof rate, spectrum.sample_rate()).ptr = '\0';
    const std::vector<std::string> comments = {
        "# variable: Low-G X",
        "# unit: g",
        "# span: 12.500 s to 48.250 s",
        std::string("# sample rate: ") + rate + " Hz",
        "# segment length: 32 samples",
        "# segments: 3",
        "# window: Hann",
        "# overlap: 16 samples (50 %)",
        "# resampled: no",
        "frequency_Hz,PSD_g^2/Hz",
    };
    ASSERT_EQ(lines.size(), comments.size() + spectrum.frequencies().size());
    for (std::size_t i = 0; i < comments.size(); ++i)
        EXPECT_EQ(lines[i], comments[i]);
    for (std::size_t k = 0; k < spectrum.frequencies().size(); ++k) {
        const std::string &line = lines[comments.size() + k];
        const std::size_t comma = line.find(',');
        ASSERT_NE(comma, std::string::npos) << line;
        const double values[2] = {spectrum.frequencies()[k], spectrum.density()[k]};
        const std::string fields[2] = {line.substr(0, comma), line.substr(comma + 1)};
        for (int f = 0; f < 2; ++f) {
            char shortest[32];
            const auto end = std::to_chars(shortest, shortest + sizeof shortest, values[f]).ptr;
            EXPECT_EQ(fields[f], std::string(shortest, end));
            double back = 0.0;
            std::from_chars(fields[f].data(), fields[f].data() + fields[f].size(), back);
            EXPECT_EQ(back, values[f]);
        }
    }
    EXPECT_EQ(lines[comments.size() + 1].substr(0, lines[comments.size() + 1].find(',')), "0.09375");

    // Resampled samples say so, and why.
    std::vector<double> uneven = t;
    uneven[10] += 0.1;
    const PowerSpectrum resampled = PowerSpectrum::welch(uneven, y, 32);
    ASSERT_TRUE(resampled.resampled());
    const std::vector<std::string> said = lines_of(resampled.csv({QStringLiteral("Low-G X"), QStringLiteral("g"), {}}));
    ASSERT_GT(said.size(), 8u);
    EXPECT_TRUE(said[8].starts_with("# resampled: yes, onto an even grid of ")) << said[8];
    EXPECT_NE(said[8].find("by linear interpolation (the intervals vary by up to "), std::string::npos) << said[8];
}
