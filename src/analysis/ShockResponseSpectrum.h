#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What a shock response spectrum is computed with.
struct SrsOptions
{
    static constexpr double DEFAULT_Q = 10.0;
    static constexpr double DEFAULT_F_LO_HZ = 10.0;
    static constexpr int DEFAULT_PER_OCTAVE = 12;

    double q = DEFAULT_Q;
    double f_lo_hz = DEFAULT_F_LO_HZ;
    std::optional<double> f_hi_hz; // none: a tenth of the sample rate
    int per_octave = DEFAULT_PER_OCTAVE;
};

// How the work is done (the results do not depend on it).
struct SrsRun
{
    std::size_t threads = 0; // 0: every hardware thread
    // Four frequencies to an instruction where the processor has AVX; false keeps to two.
    bool wide = true;
};

// The shock response spectrum (SRS) of an acceleration: for each natural frequency f, the largest
// absolute acceleration, upwards and downwards, of a single-degree-of-freedom oscillator (a mass on
// a spring and a viscous damper with quality factor Q, damping ratio zeta = 1 / (2Q)) whose base
// moves with the samples.
//
// The oscillator. With x(t) the base's acceleration and a(t) the mass's absolute acceleration,
//     a'' + 2 zeta w a' + w^2 a = 2 zeta w x' + w^2 x,    w = 2 pi f,
// so that a = H x with H(s) = (2 zeta w s + w^2) / (s^2 + 2 zeta w s + w^2).
//
// The filter: Smallwood's ramp-invariant recursive filter. Taking x to run straight between its
// samples (T apart), the response at the sample times is exactly that of
//     H(z) = (z - 1)^2 / (T z) * Z{ the inverse transform of H(s) / s^2, sampled every T }.
// H(s) / s^2 = 1 / s^2 - 1 / (s^2 + 2 zeta w s + w^2), whose inverse transform is
// t - exp(-zeta w t) sin(wd t) / wd with wd = w sqrt(1 - zeta^2), and therefore
//     H(z) = 1 - S (1 - z^-1)^2 / (1 - 2C z^-1 + E^2 z^-2),
//     E = exp(-zeta w T),  K = wd T,  C = E cos K,  S = E sin K / K.
// In the usual direct form, a[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + 2C a[n-1] - E^2 a[n-2] with
// b0 = 1 - S, b1 = 2 (S - C), b2 = E^2 - S. It is evaluated as the same filter in the form above,
//     v[n] = (x[n] - 2 x[n-1] + x[n-2]) + 2C v[n-1] - E^2 v[n-2],    a[n] = x[n] - S v[n],
// whose coefficients do not suffer the cancellation of 1 - S at low frequencies and whose second
// difference of x serves every frequency alike.
//
// Choices:
//  - The oscillator starts at rest under the first sample (x[-1] = x[-2] = x[0], v = 0, so
//    a = x[0]): a constant offset such as gravity gives a constant response, not the step that a
//    start from zero would add.
//  - The peaks are those within the samples' span: the primary response and as much of the
//    residual (free vibration after the shock) as the samples cover. Nothing is added for the time
//    after the last sample, so that a record which ends soon after the shock can understate the
//    low frequencies, whose residual peaks come a quarter of their period or so after the shock;
//    a quiet part after it of at least that long shows them.
//  - The peaks are taken at the sample times; between samples the response can rise a little
//    higher (up to 1 - cos(pi f T) of it: 5 % at a tenth of the sample rate, 29 % at a quarter).
//  - positive: the largest response, 0 when it never rises above zero; negative: the most
//    negative response as a positive number, 0 when it never falls below zero; maximax: the larger
//    of the two, the largest magnitude of the response.
//
// Natural frequencies: f_k = f_lo * 2^(k / N) for k = 0, 1, ... while f_k <= f_hi (within a
// billionth of an octave, so that f_hi = f_lo * 2^m is one of them), N per octave.
//
// Each frequency is one pass over the samples; the frequencies are spread over threads, each
// frequency computed by the same arithmetic whatever the thread count and whether two or four go to
// an instruction, so that the results are the same to the bit with one thread or many, and every
// caller of these functions (a window, the command line) gets the same numbers.
class ShockResponseSpectrum
{
public:
    using Options = SrsOptions;
    using Run = SrsRun;

    static constexpr double DEFAULT_RATE_OVER_F_HI = 10.0; // by default the highest frequency is a tenth of the rate
    static constexpr double WARN_F_HI_OF_RATE = 0.25;      // a warning above this part of the rate
    static constexpr std::array<int, 4> PER_OCTAVE_CHOICES = {3, 6, 12, 24};
    static constexpr std::size_t MAX_FREQUENCIES = 1000;
    static constexpr std::size_t MIN_SAMPLES = 2;
    // An uneven series is resampled onto a grid of at most this many points per sample.
    static constexpr std::size_t GRID_FACTOR = 4;

    // A peak of one of the curves: its natural frequency and value.
    struct Peak
    {
        double frequency_hz = 0.0;
        double value = 0.0;
    };

    // The highest natural frequency `options` give at `sample_rate` Hz.
    static double f_hi_of(const Options &options, double sample_rate);

    // Why `options` cannot be used at `sample_rate` Hz ("Q must be a number above 0.5 ..."); empty
    // when they can. Refused: Q not above 0.5 (damping at or beyond critical), a lowest frequency
    // not above 0, a highest not above the lowest or not below half the rate, a number per octave
    // other than 3, 6, 12 or 24, more than MAX_FREQUENCIES frequencies.
    static QString refusal(const Options &options, double sample_rate);

    // f_lo * 2^(k / per_octave) for k = 0, 1, ... while at most f_hi; empty when f_lo is not below
    // f_hi (or either is not a positive number) or per_octave is not positive.
    static std::vector<double> natural_frequencies(double f_lo_hz, double f_hi_hz, int per_octave);

    // The SRS of evenly spaced samples `interval_s` seconds apart.
    static ShockResponseSpectrum compute(std::span<const double> values, double interval_s, const Options &options,
                                         Run run = {});

    // The SRS of y sampled at the times t (seconds), sampled as their SampleClock says: pairs with a
    // time or value that is not a finite number are left out; evenly spaced samples are taken as
    // they are, at the clock's fitted interval; uneven ones (gaps, times that repeat or go back,
    // jitter beyond the stamps' resolution) are put in time order (of samples with the same time
    // the later kept) and resampled onto the even grid of the clock's interval from the first time
    // by linear interpolation, at most GRID_FACTOR points per sample; the result says so.
    static ShockResponseSpectrum of_series(std::span<const double> t, std::span<const double> y,
                                           const Options &options, Run run = {});

    // Why there is no spectrum; empty when there is one.
    const QString &problem() const { return m_problem; }
    bool valid() const { return m_problem.isEmpty(); }
    // What is doubtful about a spectrum that was computed (a highest frequency above a quarter of
    // the rate); empty when nothing is.
    const QStringList &warnings() const { return m_warnings; }

    const std::vector<double> &frequencies() const { return m_frequencies; } // Hz, ascending
    const std::vector<double> &positive() const { return m_positive; }
    const std::vector<double> &negative() const { return m_negative; }
    const std::vector<double> &maximax() const { return m_maximax; }

    // The largest value of each curve (the lowest frequency of equal ones); zeros without frequencies.
    Peak positive_peak() const { return peak_of(m_positive); }
    Peak negative_peak() const { return peak_of(m_negative); }
    Peak maximax_peak() const { return peak_of(m_maximax); }

    const Options &options() const { return m_options; }
    double f_hi() const { return m_fHi; }                   // as used (given, or from the rate)
    double sample_rate() const { return m_rate; }           // Hz, of the samples filtered
    std::size_t sample_count() const { return m_samples; }  // samples filtered
    bool resampled() const { return m_resampled; }
    bool sorted() const { return m_sorted; }                // put in time order before resampling
    // What made the samples uneven, in the clock's words ("1 gap of 101 ms"); empty when they were
    // even.
    const QString &unevenness() const { return m_unevenness; }

    // What the spectrum is of, for the comment lines of its CSV.
    struct CsvLabels
    {
        QString variable; // "High-G Z"
        QString unit;     // "g"
        QString span;     // "12.500 s to 48.250 s" or "the whole log"
    };
    // The spectrum as CSV: comment lines starting with "# " that name the variable, unit, span,
    // sample rate, Q, frequencies per octave, f_lo, f_hi and whether the samples were resampled;
    // a header "frequency_hz,positive_{unit},negative_{unit},maximax_{unit}"; then one line per
    // natural frequency, the negative curve as a positive number. Every number is written in its
    // shortest form that reads back to the same double.
    std::string csv(const CsvLabels &labels) const;

private:
    Peak peak_of(const std::vector<double> &curve) const;

    QString m_problem;
    QStringList m_warnings;
    Options m_options;
    double m_fHi = 0.0;
    double m_rate = 0.0;
    std::size_t m_samples = 0;
    bool m_resampled = false;
    bool m_sorted = false;
    QString m_unevenness;
    std::vector<double> m_frequencies;
    std::vector<double> m_positive;
    std::vector<double> m_negative;
    std::vector<double> m_maximax;
};

