#pragma once

#include "logs/SampleTiming.h"

#include <QString>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// One of the highest peaks of a spectrum: its frequency (the centre of its bin) and the RMS
// amplitude of what lies under it (the density summed over the window's main lobe, five bins).
struct SpectrumPeak
{
    double frequency_hz = 0.0;
    double rms = 0.0;
};

// The power spectral density of one series by Welch's method: the samples are cut into segments of
// `segment_length` that overlap by half, each segment has its mean taken off and is weighted by a
// periodic Hann window, and the squared magnitudes of their transforms (FFTW) are averaged and
// scaled to a one-sided density in {unit}^2/Hz, so that the density summed over the frequencies
// times the bin width is the variance of the samples.
//
// The sample rate comes from the sample times (SampleTiming). When the times are not evenly spaced
// (a spread above 5 %, gaps, or times that do not increase) the samples are first resampled onto an
// even grid of the nominal interval by linear interpolation, and the spectrum says so.
class PowerSpectrum
{
public:
    static constexpr std::size_t MIN_SEGMENT = 16;
    static constexpr std::size_t MAX_DEFAULT_SEGMENT = std::size_t(1) << 16;
    static constexpr std::size_t PEAK_COUNT = 5;

    // The spectrum of y sampled at the times t (seconds). Pairs with a time or value that is not a
    // number are left out. `segment_length` 0 chooses one from the number of samples
    // (default_segment_length); any other is used as given when the samples suffice.
    static PowerSpectrum welch(std::span<const double> t, std::span<const double> y, std::size_t segment_length = 0);

    // The largest power of two that gives at least seven half-overlapping segments, within
    // [MIN_SEGMENT, MAX_DEFAULT_SEGMENT]; 0 when there are fewer than MIN_SEGMENT samples.
    static std::size_t default_segment_length(std::size_t samples);

    // Why there is no spectrum ("too few samples ..."); empty when there is one.
    const QString &problem() const { return m_problem; }
    bool valid() const { return m_problem.isEmpty(); }

    const std::vector<double> &frequencies() const { return m_frequencies; } // Hz, 0 to rate / 2
    const std::vector<double> &density() const { return m_density; }         // unit^2 / Hz
    const SampleTiming &timing() const { return m_timing; }                  // of the samples as given
    bool resampled() const { return m_resampled; }
    double sample_rate() const { return m_rate; }                            // Hz, of the transformed samples
    double resolution() const { return m_segment > 0 ? m_rate / double(m_segment) : 0.0; } // bin width, Hz
    std::size_t sample_count() const { return m_samples; }                   // samples transformed
    std::size_t segment_length() const { return m_segment; }
    std::size_t segment_count() const { return m_segments; }
    const std::vector<SpectrumPeak> &peaks() const { return m_peaks; }       // highest first

    // The density summed over all frequencies times the bin width: the variance it accounts for.
    double total_power() const;

    // The spectrum as CSV: a header "frequency_Hz,PSD_{unit}^2/Hz", then one line per frequency.
    std::string csv(const QString &unit) const;

private:
    void find_peaks();

    QString m_problem;
    std::vector<double> m_frequencies;
    std::vector<double> m_density;
    SampleTiming m_timing;
    bool m_resampled = false;
    double m_rate = 0.0;
    std::size_t m_samples = 0;
    std::size_t m_segment = 0;
    std::size_t m_segments = 0;
    std::vector<SpectrumPeak> m_peaks;
};
