#pragma once

#include "analysis/SampleTiming.h"

#include <QString>
#include <QStringList>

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
// even grid of the nominal interval by linear interpolation, and the spectrum says so. Times that
// go back or repeat (a clock that restarted) are put in order first, of samples with the same time
// the later kept, and the nominal interval is that of the ordered times, whose intervals are all
// positive. The grid never holds more than GRID_FACTOR points per sample: time stamps that would
// need more (one stamp far from the others) give no spectrum, and the problem says why.
class PowerSpectrum
{
public:
    static constexpr std::size_t MIN_SEGMENT = 16;
    static constexpr std::size_t MAX_DEFAULT_SEGMENT = std::size_t(1) << 16;
    static constexpr std::size_t PEAK_COUNT = 5;
    static constexpr std::size_t GRID_FACTOR = 4;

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
    // What is uneven or wrong about the time stamps, one text each ("1 time stamp goes back (by
    // 4294966.294 s)", "the intervals vary by up to 12.5 %", "1 gap longer than twice the usual
    // interval (4294965.296 s)"); empty when they are even.
    QStringList time_stamp_faults() const;
    bool sorted() const { return m_sorted; } // put in time order before resampling

    const std::vector<double> &frequencies() const { return m_frequencies; } // Hz, 0 to rate / 2
    const std::vector<double> &density() const { return m_density; }         // unit^2 / Hz
    const SampleTiming &timing() const { return m_timing; }                  // of the samples as given
    bool resampled() const { return m_resampled; }
    double sample_rate() const { return m_rate; }                            // Hz, of the transformed samples
    double resolution() const { return m_segment > 0 ? m_rate / double(m_segment) : 0.0; } // bin width, Hz
    std::size_t sample_count() const { return m_samples; }                   // samples transformed
    std::size_t segment_length() const { return m_segment; }
    std::size_t segment_count() const { return m_segments; }
    const std::vector<SpectrumPeak> &peaks() const { return m_peaks; }       // largest RMS first

    // The density summed over all frequencies times the bin width: the variance it accounts for.
    double total_power() const;

    // The decimals of a frequency that the bin width justifies: the finest place no finer than it
    // (a bin of 0.24 Hz gives 1, of 2.5 Hz none).
    int frequency_decimals() const;

    // What the spectrum is of, for the comment lines of its CSV.
    struct CsvLabels
    {
        QString variable; // "Low-G X"
        QString unit;     // "g"
        QString span;     // "12.500 s to 48.250 s" or "the whole log"
    };
    // The spectrum as CSV: comment lines starting with "# " that name the variable, unit, span,
    // sample rate, segment length, window, overlap and whether the samples were resampled; a
    // header "frequency_Hz,PSD_{unit}^2/Hz"; then one line per frequency. Every number is written
    // in its shortest form that reads back to the same double.
    std::string csv(const CsvLabels &labels) const;

private:
    void find_peaks();

    QString m_problem;
    SampleTiming m_orderedTiming;   // of the times in order, every interval positive
    bool m_sorted = false;
    double m_longestInterval = 0.0; // of the times in order
    double m_furthestBack = 0.0;    // the most negative interval of the times as given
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
