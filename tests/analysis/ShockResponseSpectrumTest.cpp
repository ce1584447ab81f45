// The shock response spectrum against computations of its own: the oscillator's equation integrated
// on a fine grid (Runge-Kutta, 20 steps to a sample), the steady response to a sine, the undamped
// half-sine worked out in closed form and the half-sine's known shape; the list of natural
// frequencies, the options it refuses, the same numbers on any number of threads, series with time
// stamps and the CSV.
#include "analysis/ShockResponseSpectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double PI = std::numbers::pi;

// A half-sine of `peak` lasting `duration` seconds, sampled at `rate` Hz, after `before` seconds
// of nothing and followed by `after` seconds of nothing.
std::vector<double> half_sine(double peak, double duration, double rate, double before, double after)
{
    const auto n = std::size_t(std::llround((before + duration + after) * rate)) + 1;
    std::vector<double> x(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate - before;
        if (t > 0.0 && t < duration)
            x[i] = peak * std::sin(PI * t / duration);
    }
    return x;
}

// The extremes of the oscillator's absolute acceleration, by the classical Runge-Kutta method on the
// relative displacement z (z'' + 2 zeta w z' + w^2 z = -x, a = -2 zeta w z' - w^2 z) with
// `substeps` steps to a sample interval, the base acceleration x straight between samples and the
// oscillator at rest under the first one: at the sample times, and over every step.
struct Extremes
{
    double highAtSamples = -INFINITY;
    double lowAtSamples = INFINITY;
    double highEverywhere = -INFINITY;
    double lowEverywhere = INFINITY;
};

Extremes runge_kutta(const std::vector<double> &x, double interval, double frequency, double q, int substeps = 20)
{
    const double w = 2.0 * PI * frequency;
    const double zeta = 1.0 / (2.0 * q);
    const double h = interval / substeps;
    double z = -x[0] / (w * w);
    double zd = 0.0;
    const auto absolute = [&](double zz, double zzd) { return -2.0 * zeta * w * zzd - w * w * zz; };
    Extremes e;
    const auto note = [](double a, double &high, double &low) {
        high = std::max(high, a);
        low = std::min(low, a);
    };
    note(absolute(z, zd), e.highAtSamples, e.lowAtSamples);
    note(absolute(z, zd), e.highEverywhere, e.lowEverywhere);
    for (std::size_t n = 0; n + 1 < x.size(); ++n) {
        const auto base = [&](double s) { return x[n] + (x[n + 1] - x[n]) * s / interval; };
        const auto accel = [&](double s, double zz, double zzd) { return -base(s) - 2.0 * zeta * w * zzd - w * w * zz; };
        for (int k = 0; k < substeps; ++k) {
            const double s = k * h;
            const double k1z = zd;
            const double k1v = accel(s, z, zd);
            const double k2z = zd + 0.5 * h * k1v;
            const double k2v = accel(s + 0.5 * h, z + 0.5 * h * k1z, zd + 0.5 * h * k1v);
            const double k3z = zd + 0.5 * h * k2v;
            const double k3v = accel(s + 0.5 * h, z + 0.5 * h * k2z, zd + 0.5 * h * k2v);
            const double k4z = zd + h * k3v;
            const double k4v = accel((k + 1) * h, z + h * k3z, zd + h * k3v);
            z += h / 6.0 * (k1z + 2.0 * k2z + 2.0 * k3z + k4z);
            zd += h / 6.0 * (k1v + 2.0 * k2v + 2.0 * k3v + k4v);
            note(absolute(z, zd), e.highEverywhere, e.lowEverywhere);
        }
        note(absolute(z, zd), e.highAtSamples, e.lowAtSamples);
    }
    return e;
}

ShockResponseSpectrum::Options options_of(double q, double fLo, std::optional<double> fHi, int perOctave = 12)
{
    ShockResponseSpectrum::Options options;
    options.q = q;
    options.f_lo_hz = fLo;
    options.f_hi_hz = fHi;
    options.per_octave = perOctave;
    return options;
}

// The extremes of the absolute acceleration of an undamped oscillator under a half-sine of `peak`
// lasting `duration`, in closed form: during the pulse a = peak (sin Wt - r sin wt) / (1 - r^2)
// with W = pi / duration and r = W / w; after it, free vibration of the amplitude the pulse left.
double undamped_half_sine_maximax(double peak, double duration, double frequency)
{
    const double w = 2.0 * PI * frequency;
    const double big = PI / duration;
    const double r = big / w;
    double largest = 0.0;
    for (int i = 0; i <= 20000; ++i) {
        const double t = duration * i / 20000.0;
        largest = std::max(largest, std::fabs(peak * (std::sin(big * t) - r * std::sin(w * t)) / (1.0 - r * r)));
    }
    // z = -peak / (w^2 - W^2) (sin Wt - r sin wt), z' = -peak / (w^2 - W^2) (W cos Wt - W cos wt).
    const double scale = -peak / (w * w - big * big);
    const double z = scale * (std::sin(big * duration) - r * std::sin(w * duration));
    const double zd = scale * (big * std::cos(big * duration) - big * std::cos(w * duration));
    return std::max(largest, w * w * std::hypot(z, zd / w));
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    return lines;
}

double parsed(const std::string &text)
{
    double value = NAN;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

// The filter gives, at the sample times, exactly what the oscillator's equation integrated on a
// fine grid gives (the base acceleration straight between samples, as the filter takes it); between
// samples the response rises no more than the sampling allows (5 % at a tenth of the rate).
TEST(ShockResponseSpectrum, MatchesTheOscillatorIntegratedOnAFineGrid)
{
    const double rate = 1000.0;
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 3.0);
    std::vector<double> shaken(2000);
    for (double &v : shaken)
        v = 1.0 + noise(random); // 1 g of gravity from the start: at rest under it
    struct Case
    {
        const char *name;
        std::vector<double> x;
        bool smooth;
    };
    const Case cases[] = {
        {"50 g, 11 ms half-sine", half_sine(50.0, 0.011, rate, 0.01, 0.5), true},
        {"random, on 1 g", shaken, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ShockResponseSpectrum srs = ShockResponseSpectrum::compute(c.x, 1.0 / rate, options_of(10.0, 5.0, {}));
        ASSERT_TRUE(srs.valid()) << srs.problem().toStdString();
        ASSERT_EQ(srs.frequencies().size(), 52u); // 5 Hz to 100 Hz, twelve to the octave
        for (std::size_t k = 0; k < srs.frequencies().size(); ++k) {
            const double f = srs.frequencies()[k];
            SCOPED_TRACE(testing::Message() << f << " Hz");
            const Extremes e = runge_kutta(c.x, 1.0 / rate, f, 10.0);
            const double scale = std::max(e.highEverywhere, -e.lowEverywhere);
            EXPECT_NEAR(srs.positive()[k], std::max(0.0, e.highAtSamples), 1e-7 * scale);
            EXPECT_NEAR(srs.negative()[k], std::max(0.0, -e.lowAtSamples), 1e-7 * scale);
            EXPECT_EQ(srs.maximax()[k], std::max(srs.positive()[k], srs.negative()[k]));
            if (c.smooth) {
                const double allowed = 1.0 - std::cos(PI * f / rate);
                EXPECT_GE(srs.maximax()[k], scale * (1.0 - allowed) - 1e-9 * scale);
            }
        }
    }
}

// A long sine at a natural frequency builds up to the oscillator's steady response: Q times the
// amplitude at resonance (sqrt(1 + 1/Q^2) Q exactly), and the transmissibility of a mass on a spring
// elsewhere. The sine swells in over its first two seconds, so that no start transient adds to it.
TEST(ShockResponseSpectrum, ALongSineGivesTheOscillatorsSteadyResponse)
{
    const double rate = 4000.0;
    const double amplitude = 2.0;
    for (const double q : {10.0, 25.0}) {
        ShockResponseSpectrum::Options options = options_of(q, 10.0, 160.0, 12);
        const std::vector<double> natural = ShockResponseSpectrum::natural_frequencies(10.0, 160.0, 12);
        const double f = natural[24]; // 40 Hz
        std::vector<double> x(std::size_t(20.0 * rate));
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double t = double(i) / rate;
            const double swell = t < 2.0 ? 0.5 - 0.5 * std::cos(PI * t / 2.0) : 1.0;
            x[i] = amplitude * swell * std::sin(2.0 * PI * f * t);
        }
        const ShockResponseSpectrum srs = ShockResponseSpectrum::compute(x, 1.0 / rate, options);
        ASSERT_TRUE(srs.valid()) << srs.problem().toStdString();
        const double zeta = 1.0 / (2.0 * q);
        EXPECT_NEAR(srs.maximax()[24], amplitude * q * std::sqrt(1.0 + 1.0 / (q * q)), 0.003 * amplitude * q) << "Q " << q;
        EXPECT_EQ(srs.maximax_peak().frequency_hz, f);
        for (std::size_t k : {0u, 12u, 20u, 28u, 36u, 48u}) {
            const double r = f / srs.frequencies()[k];
            const double steady = std::sqrt((1.0 + 4.0 * zeta * zeta * r * r)
                                            / ((1.0 - r * r) * (1.0 - r * r) + 4.0 * zeta * zeta * r * r));
            EXPECT_NEAR(srs.maximax()[k], amplitude * steady, 0.01 * amplitude * steady)
                << "Q " << q << " at " << srs.frequencies()[k] << " Hz";
        }
    }
}

// Almost without damping, the spectrum of a half-sine is the closed-form one of the undamped
// oscillator: its maximax peaks at about 1.77 times the pulse's peak near 0.8 / duration.
TEST(ShockResponseSpectrum, AnUndampedHalfSineGivesTheClosedFormSpectrum)
{
    const double rate = 40000.0; // the peaks between samples are then under 0.3 % lower
    const double duration = 0.011;
    const std::vector<double> x = half_sine(50.0, duration, rate, 0.002, 0.3);
    const ShockResponseSpectrum srs = ShockResponseSpectrum::compute(x, 1.0 / rate, options_of(1e5, 10.0, 1000.0, 24));
    ASSERT_TRUE(srs.valid()) << srs.problem().toStdString();
    for (std::size_t k = 0; k < srs.frequencies().size(); ++k) {
        const double f = srs.frequencies()[k];
        const double exact = undamped_half_sine_maximax(50.0, duration, f);
        EXPECT_NEAR(srs.maximax()[k], exact, 0.004 * exact) << f << " Hz";
    }
    const ShockResponseSpectrum::Peak peak = srs.maximax_peak();
    EXPECT_NEAR(peak.value / 50.0, 1.77, 0.01);
    EXPECT_NEAR(peak.frequency_hz * duration, 0.8, 0.06);
}

// With Q = 10 the half-sine keeps its known shape: at low frequencies the residual swing of the
// velocity change, dV 2 pi f (a little less, the damping taking some); at high frequencies the
// pulse's own peak; in between one peak somewhat above 1.5 times it near 0.8 / duration.
TEST(ShockResponseSpectrum, AHalfSineHasItsKnownShape)
{
    const double rate = 20000.0;
    const double duration = 0.011;
    const double peakG = 50.0;
    const std::vector<double> x = half_sine(peakG, duration, rate, 0.002, 2.0);
    const ShockResponseSpectrum srs = ShockResponseSpectrum::compute(x, 1.0 / rate, options_of(10.0, 1.0, 2000.0, 6));
    ASSERT_TRUE(srs.valid()) << srs.problem().toStdString();
    const double velocityChange = 2.0 * peakG * duration / PI; // g s
    const auto &f = srs.frequencies();
    // f duration below 0.03: dV 2 pi f, damped by 5 to 10 %.
    for (std::size_t k = 0; f[k] * duration < 0.03; ++k) {
        const double ratio = srs.maximax()[k] / (velocityChange * 2.0 * PI * f[k]);
        EXPECT_GT(ratio, 0.88) << f[k] << " Hz";
        EXPECT_LT(ratio, 0.97) << f[k] << " Hz";
    }
    // f duration above 10: the peak of the pulse, within 3 %.
    for (std::size_t k = 0; k < f.size(); ++k) {
        if (f[k] * duration > 10.0) {
            EXPECT_NEAR(srs.maximax()[k] / peakG, 1.0, 0.03) << f[k] << " Hz";
            EXPECT_NEAR(srs.positive()[k], srs.maximax()[k], 1e-12);
        }
    }
    const ShockResponseSpectrum::Peak peak = srs.maximax_peak();
    EXPECT_GT(peak.value / peakG, 1.5);
    EXPECT_LT(peak.value / peakG, 1.77);
    EXPECT_NEAR(peak.frequency_hz * duration, 0.8, 0.15);
    // Before the peak the primary response leads; the negative (residual) curve stays below it.
    for (std::size_t k = 0; k < f.size(); ++k)
        EXPECT_LE(srs.negative()[k], srs.maximax()[k]);
}

// A constant is at rest from the start: its response is the constant at every frequency.
TEST(ShockResponseSpectrum, AConstantIsAtRestFromTheStart)
{
    const std::vector<double> still(500, 1.0);
    const ShockResponseSpectrum srs = ShockResponseSpectrum::compute(still, 0.001, {});
    ASSERT_TRUE(srs.valid());
    for (std::size_t k = 0; k < srs.frequencies().size(); ++k) {
        EXPECT_EQ(srs.positive()[k], 1.0);
        EXPECT_EQ(srs.negative()[k], 0.0);
        EXPECT_EQ(srs.maximax()[k], 1.0);
    }
}

TEST(ShockResponseSpectrum, NaturalFrequenciesRunFromTheLowestUpToTheHighestInclusive)
{
    struct Case
    {
        double fLo;
        double fHi;
        int perOctave;
        std::size_t count;
        double last;
    };
    const Case cases[] = {
        {10.0, 100.0, 12, 40, 10.0 * std::exp2(39.0 / 12.0)},
        {10.0, 20.0, 12, 13, 20.0},              // an octave: both ends
        {10.0, 80.0, 3, 10, 80.0},               // three octaves at 3
        {10.0, 20.0 * (1.0 - 1e-12), 12, 13, 20.0}, // a hair below an octave (rounding): still in
        {10.0, 20.0 * (1.0 - 1e-6), 12, 12, 10.0 * std::exp2(11.0 / 12.0)}, // clearly below: out
        {100.0, 200.0, 24, 25, 200.0},
        {10.0, 14.0, 6, 3, 10.0 * std::exp2(2.0 / 6.0)},
        {1.0, 1000.0, 6, 60, std::exp2(59.0 / 6.0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fLo << " to " << c.fHi << " Hz at " << c.perOctave);
        const std::vector<double> f = ShockResponseSpectrum::natural_frequencies(c.fLo, c.fHi, c.perOctave);
        ASSERT_EQ(f.size(), c.count);
        EXPECT_EQ(f.front(), c.fLo);
        EXPECT_DOUBLE_EQ(f.back(), c.last);
        for (std::size_t k = 1; k < f.size(); ++k)
            EXPECT_DOUBLE_EQ(f[k] / f[k - 1], std::exp2(1.0 / c.perOctave));
    }
    EXPECT_TRUE(ShockResponseSpectrum::natural_frequencies(100.0, 100.0, 12).empty());
    EXPECT_TRUE(ShockResponseSpectrum::natural_frequencies(0.0, 100.0, 12).empty());

    // By default from 10 Hz to a tenth of the sample rate.
    const ShockResponseSpectrum srs = ShockResponseSpectrum::compute(std::vector<double>(100, 0.0), 1.0 / 2000.0, {});
    ASSERT_TRUE(srs.valid());
    EXPECT_EQ(srs.f_hi(), 200.0);
    EXPECT_EQ(srs.frequencies().size(), 52u);
    EXPECT_EQ(srs.frequencies().front(), 10.0);
    EXPECT_LE(srs.frequencies().back(), 200.0);
    EXPECT_TRUE(srs.warnings().isEmpty());
}

TEST(ShockResponseSpectrum, RefusesOptionsAndSamplesItCannotUseWithAClearMessage)
{
    const std::vector<double> x(1000, 0.5);
    struct Case
    {
        ShockResponseSpectrum::Options options;
        double interval;
        const char *message;
    };
    const Case cases[] = {
        {options_of(0.0, 10.0, {}), 0.001, "Q must be a number above 0.5 (damping below critical), not 0."},
        {options_of(-3.0, 10.0, {}), 0.001, "Q must be a number above 0.5 (damping below critical), not -3."},
        {options_of(0.5, 10.0, {}), 0.001, "Q must be a number above 0.5 (damping below critical), not 0.5."},
        {options_of(NAN, 10.0, {}), 0.001, "Q must be a number above 0.5 (damping below critical), not nan."},
        {options_of(10.0, 10.0, {}, 5), 0.001, "The frequencies per octave must be 3, 6, 12 or 24, not 5."},
        {options_of(10.0, 10.0, {}, 0), 0.001, "The frequencies per octave must be 3, 6, 12 or 24, not 0."},
        {options_of(10.0, 10.0, {}, 48), 0.001, "The frequencies per octave must be 3, 6, 12 or 24, not 48."},
        {options_of(10.0, 0.0, {}), 0.001, "The lowest frequency must be a number above 0 Hz, not 0."},
        {options_of(10.0, 100.0, 100.0), 0.001, "The lowest frequency (100 Hz) must be below the highest (100 Hz)."},
        {options_of(10.0, 200.0, 100.0), 0.001, "The lowest frequency (200 Hz) must be below the highest (100 Hz)."},
        // The default highest, a tenth of 50 Hz, lies below the default lowest.
        {options_of(10.0, 10.0, {}), 0.02, "The lowest frequency (10 Hz) must be below the highest (5 Hz)."},
        {options_of(10.0, 10.0, 500.0), 0.001, "The highest frequency (500 Hz) must be below half the sample rate (500 Hz)."},
        {options_of(10.0, 1e-30, 400.0, 24), 0.001,
         "From 1e-30 Hz to 400 Hz at 24 per octave are 2600 frequencies, more than 1000."},
        {options_of(10.0, 10.0, {}), 0.0, "The sample interval must be a positive number of seconds, not 0."},
        {options_of(10.0, 10.0, {}), -0.001, "The sample interval must be a positive number of seconds, not -0.001."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const ShockResponseSpectrum srs = ShockResponseSpectrum::compute(x, c.interval, c.options);
        EXPECT_FALSE(srs.valid());
        EXPECT_EQ(srs.problem().toStdString(), c.message);
        EXPECT_TRUE(srs.frequencies().empty());
        EXPECT_TRUE(srs.maximax().empty());
    }

    const std::vector<double> one(1, 2.0);
    EXPECT_EQ(ShockResponseSpectrum::compute(one, 0.001, {}).problem().toStdString(),
              "1 samples are too few for a shock response spectrum (at least 2 are needed).");
    std::vector<double> holed(1000, 0.0);
    holed[41] = NAN;
    EXPECT_EQ(ShockResponseSpectrum::compute(holed, 0.001, {}).problem().toStdString(),
              "Sample 42 of 1000 is not a finite number.");
    const std::vector<double> huge(1000, 1e308);
    std::vector<double> swing = huge;
    swing[500] = -1e308;
    EXPECT_EQ(ShockResponseSpectrum::compute(swing, 0.001, {}).problem().toStdString(),
              "The response to these samples (from -1e+308 to 1e+308) is beyond a double.");

    // Above a quarter of the rate: a spectrum, with a warning.
    const ShockResponseSpectrum high = ShockResponseSpectrum::compute(x, 0.001, options_of(10.0, 10.0, 300.0));
    ASSERT_TRUE(high.valid());
    ASSERT_EQ(high.warnings().size(), 1);
    EXPECT_EQ(high.warnings()[0].toStdString(),
              "The highest frequency (300 Hz) is above a quarter of the sample rate (250 Hz): with fewer than four "
              "samples to a cycle the peaks between samples are missed, and the spectrum there runs low.");
    EXPECT_TRUE(ShockResponseSpectrum::compute(x, 0.001, options_of(10.0, 10.0, 250.0)).warnings().isEmpty());
}

// Each frequency is computed alike on any number of threads, two or four to an instruction.
TEST(ShockResponseSpectrum, GivesTheSameNumbersToTheBitOnAnyNumberOfThreads)
{
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<double> x(400000);
    for (double &v : x)
        v = noise(random);
    const ShockResponseSpectrum::Options options = options_of(10.0, 10.0, {}, 24);
    const ShockResponseSpectrum one = ShockResponseSpectrum::compute(x, 1.0 / 5000.0, options, {.threads = 1});
    ASSERT_TRUE(one.valid());
    ASSERT_EQ(one.frequencies().size(), 136u);
    for (const std::size_t threads : {2u, 3u, 7u, 16u, 0u}) {
        for (const bool wide : {true, false}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, wide " << wide);
            const ShockResponseSpectrum other =
                ShockResponseSpectrum::compute(x, 1.0 / 5000.0, options, {.threads = threads, .wide = wide});
            EXPECT_EQ(other.frequencies(), one.frequencies());
            EXPECT_EQ(other.positive(), one.positive());
            EXPECT_EQ(other.negative(), one.negative());
            EXPECT_EQ(other.maximax(), one.maximax());
        }
    }
}

// A series with time stamps, sampled as its clock says: evenly spaced ones (whole-millisecond
// stamps of a 400 Hz channel among them) give the samples' own spectrum; uneven ones are resampled
// onto the even grid and say so.
TEST(ShockResponseSpectrum, TakesTheRateFromTheSampleClockAndResamplesUnevenSamples)
{
    const double rate = 1000.0;
    const std::vector<double> x = half_sine(50.0, 0.011, rate, 0.01, 0.5);
    std::vector<double> t(x.size());
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = 12.5 + double(i) / rate;
    const ShockResponseSpectrum direct = ShockResponseSpectrum::compute(x, 1.0 / rate, {});
    const ShockResponseSpectrum even = ShockResponseSpectrum::of_series(t, x, {});
    ASSERT_TRUE(even.valid()) << even.problem().toStdString();
    EXPECT_FALSE(even.resampled());
    EXPECT_TRUE(even.unevenness().isEmpty());
    EXPECT_NEAR(even.sample_rate(), rate, 1e-6);
    EXPECT_EQ(even.sample_count(), x.size());
    for (std::size_t k = 0; k < direct.maximax().size(); ++k)
        EXPECT_NEAR(even.maximax()[k], direct.maximax()[k], 1e-9 * direct.maximax()[k]);

    // 400 Hz stamped in whole milliseconds (0, 2, 5, 7, 10 ms ...): an even clock at 400 Hz.
    const std::vector<double> slow = half_sine(50.0, 0.011, 400.0, 0.01, 0.5);
    std::vector<double> stamped(slow.size());
    for (std::size_t i = 0; i < stamped.size(); ++i)
        stamped[i] = std::floor(double(i) * 2.5) / 1000.0;
    const ShockResponseSpectrum coarse = ShockResponseSpectrum::of_series(stamped, slow, {});
    ASSERT_TRUE(coarse.valid()) << coarse.problem().toStdString();
    EXPECT_FALSE(coarse.resampled());
    EXPECT_NEAR(coarse.sample_rate(), 400.0, 0.01);
    const ShockResponseSpectrum at400 = ShockResponseSpectrum::compute(slow, 0.0025, {});
    ASSERT_EQ(coarse.maximax().size(), at400.maximax().size());
    for (std::size_t k = 0; k < at400.maximax().size(); ++k)
        EXPECT_NEAR(coarse.maximax()[k], at400.maximax()[k], 1e-4 * at400.maximax()[k]);

    // A hole of 100 samples in the quiet part: resampled onto the 1 kHz grid, the shock unchanged.
    std::vector<double> holedT;
    std::vector<double> holedX;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i < 300 || i >= 400) {
            holedT.push_back(t[i]);
            holedX.push_back(x[i]);
        }
    }
    const ShockResponseSpectrum holed = ShockResponseSpectrum::of_series(holedT, holedX, {});
    ASSERT_TRUE(holed.valid()) << holed.problem().toStdString();
    EXPECT_TRUE(holed.resampled());
    EXPECT_FALSE(holed.sorted());
    EXPECT_EQ(holed.unevenness(), QStringLiteral("1 gap of 101 ms"));
    EXPECT_EQ(holed.sample_count(), x.size());
    for (std::size_t k = 0; k < direct.maximax().size(); ++k)
        EXPECT_NEAR(holed.maximax()[k], direct.maximax()[k], 1e-6 * direct.maximax()[k]);

    // The quiet part stamped again from 0.3 s back (a clock that restarted): put in time order.
    std::vector<double> restarted = t;
    for (std::size_t i = 400; i < restarted.size(); ++i)
        restarted[i] -= 0.3;
    const ShockResponseSpectrum ordered = ShockResponseSpectrum::of_series(restarted, x, {});
    ASSERT_TRUE(ordered.valid()) << ordered.problem().toStdString();
    EXPECT_TRUE(ordered.sorted());
    EXPECT_TRUE(ordered.resampled());
    EXPECT_TRUE(ordered.unevenness().startsWith(QStringLiteral("1 time stamp repeats or goes back")))
        << ordered.unevenness().toStdString();

    const std::vector<double> still(100, 5.0);
    EXPECT_EQ(ShockResponseSpectrum::of_series(still, still, {}).problem().toStdString(),
              "The time stamps of these 100 samples give no sample rate.");
}

// The CSV: comment lines, the header, one line per natural frequency with every number read back
// exactly, the negative curve as a positive number.
TEST(ShockResponseSpectrum, WritesItsCurvesAsCsv)
{
    const std::vector<double> x = half_sine(50.0, 0.011, 1000.0, 0.01, 0.5);
    const ShockResponseSpectrum srs = ShockResponseSpectrum::compute(x, 0.001, {});
    ASSERT_TRUE(srs.valid());
    const std::vector<std::string> lines =
        lines_of(srs.csv({QStringLiteral("High-G Z"), QStringLiteral("g"), QStringLiteral("12.500 s to 13.020 s")}));
    const std::vector<std::string> head(lines.begin(), lines.begin() + 10);
    const std::vector<std::string> expected{
        "# variable: High-G Z",
        "# unit: g",
        "# span: 12.500 s to 13.020 s",
        "# sample rate: 1000 Hz",
        "# Q: 10",
        "# frequencies per octave: 12",
        "# f_lo: 10 Hz",
        "# f_hi: 100 Hz",
        "# resampled: no",
        "frequency_hz,positive_g,negative_g,maximax_g",
    };
    EXPECT_EQ(head, expected);
    ASSERT_EQ(lines.size(), 10u + srs.frequencies().size());
    for (std::size_t k = 0; k < srs.frequencies().size(); ++k) {
        const std::string &line = lines[10 + k];
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            fields.push_back(line.substr(from, comma - from));
        fields.push_back(line.substr(from));
        ASSERT_EQ(fields.size(), 4u) << line;
        EXPECT_EQ(parsed(fields[0]), srs.frequencies()[k]);
        EXPECT_EQ(parsed(fields[1]), srs.positive()[k]);
        EXPECT_EQ(parsed(fields[2]), srs.negative()[k]);
        EXPECT_EQ(parsed(fields[3]), srs.maximax()[k]);
        EXPECT_GT(srs.negative()[k], 0.0);
    }
    EXPECT_EQ(lines[10].substr(0, 3), "10,");
}
