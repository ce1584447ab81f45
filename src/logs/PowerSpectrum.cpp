/*
 * Computes a Welch power spectral density from paired times and values. welch drops pairs with a
 * non-finite time or value and takes the sample rate from SampleTiming. Uneven times are stably
 * sorted if needed and linearly resampled onto the nominal interval. The series is then cut into
 * half-overlapping segments; each is mean-removed, Hann-windowed and transformed by FFTW, and the
 * powers are averaged into a scaled one-sided density. find_peaks runs last on the finished
 * density. Plans are created and destroyed under one shared mutex, while executing a plan takes no
 * lock.
 */
#include "PowerSpectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <numbers>
#include <numeric>

namespace {

// FFTW's planner is not thread-safe; only executing a plan is.
std::mutex &planner_mutex()
{
    // A function-local static is created once, on first use, and the same mutex is shared by every
    // RealTransform.
    static std::mutex mutex;
    return mutex;
}

// A real-to-complex transform of one length, with its buffers.
class RealTransform
{
public:
    explicit RealTransform(std::size_t length)
        : m_length(length)
    {
        // Allocation and freeing sit under the lock together with planning, so the whole
        // constructor is serialised against other planners.
        const std::lock_guard lock(planner_mutex());
        m_in = fftw_alloc_real(length);
        // A real input of length n has n/2 + 1 distinct complex outputs, from 0 Hz to Nyquist; for
        // example, 16 samples give 9 bins.
        m_out = fftw_alloc_complex(length / 2 + 1);
        m_plan = fftw_plan_dft_r2c_1d(int(length), m_in, m_out, FFTW_ESTIMATE);
    }
    ~RealTransform()
    {
        const std::lock_guard lock(planner_mutex());
        fftw_destroy_plan(m_plan);
        fftw_free(m_out);
        fftw_free(m_in);
    }
    RealTransform(const RealTransform &) = delete;
    RealTransform &operator=(const RealTransform &) = delete;

    double *input() { return m_in; }
    void execute() { fftw_execute(m_plan); }
    // |X_k|^2
    double power(std::size_t k) const { return m_out[k][0] * m_out[k][0] + m_out[k][1] * m_out[k][1]; }

private:
    std::size_t m_length;
    double *m_in = nullptr;
    fftw_complex *m_out = nullptr;
    fftw_plan m_plan = nullptr;
};

// y at the even times t0 + k * interval, by linear interpolation between the samples around each
// (t ascending; of repeated times the later sample counts).
std::vector<double> resample(const std::vector<double> &t, const std::vector<double> &y, double interval)
{
    const double t0 = t.front();
    // The grid never runs past the last time: t from 0 to 1.05 with interval 0.1 gives floor(10.5)
    // + 1 = 11 points, 0 to 1.0.
    const auto count = std::size_t(std::floor((t.back() - t0) / interval)) + 1;
    std::vector<double> out(count);
    std::size_t j = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double at = t0 + double(k) * interval;
        // j only moves forward because the grid ascends, so one pass suffices. The bound keeps j +
        // 1 a valid index. The loop stops at the last sample at or before `at`, which is why the
        // later of two equal times wins.
        while (j + 2 < t.size() && t[j + 1] <= at)
            ++j;
        const double span = t[j + 1] - t[j];
        // A zero span takes y[j + 1]. The clamp prevents extrapolation. Example: t 0 and 2, at 0.5
        // gives f 0.25, so the value is y0 + 0.25 (y1 - y0).
        const double f = span > 0.0 ? std::clamp((at - t[j]) / span, 0.0, 1.0) : 1.0;
        out[k] = y[j] + f * (y[j + 1] - y[j]);
    }
    return out;
}

QString count_text(std::size_t n)
{
    return QString::number(qulonglong(n));
}

void append_number(std::string &out, double value)
{
    char digits[32];
    // std::to_chars without a precision writes the shortest text that reads back as the same
    // double, which fits well within 32 characters.
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string &text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        // An embedded quote is doubled, so a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

} // namespace

std::size_t PowerSpectrum::default_segment_length(std::size_t samples)
{
    if (samples < MIN_SEGMENT)
        return 0;
    // Segments of L overlapping by L/2: (n - L) / (L / 2) + 1 >= 7 when L <= n / 4.
    std::size_t length = MIN_SEGMENT;
    // Example: 1000 samples grow the length 16, 32, 64, 128 and stop there because 256 > 250. That
    // gives (1000 - 128) / 64 + 1 = 14 segments.
    while (length * 2 <= samples / 4 && length * 2 <= MAX_DEFAULT_SEGMENT)
        length *= 2;
    return length;
}

PowerSpectrum PowerSpectrum::welch(std::span<const double> t, std::span<const double> y, std::size_t segment_length)
{
    PowerSpectrum spectrum;
    std::vector<double> times;
    std::vector<double> values;
    // Extra entries in the longer span are ignored.
    const std::size_t n = std::min(t.size(), y.size());
    times.reserve(n);
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isfinite(t[i]) && std::isfinite(y[i])) {
            times.push_back(t[i]);
            values.push_back(y[i]);
        }
    }

    spectrum.m_timing = SampleTiming::of(StridedValues(times));
    const SampleTiming &timing = spectrum.m_timing;
    if (!timing.usable()) {
        spectrum.m_problem = QStringLiteral("The sample times of these %1 samples give no sample rate.")
                                 .arg(count_text(times.size()));
        return spectrum;
    }
    if (!timing.even()) {
        // Sorting is needed only when some time fails to increase. stable_sort keeps equal times
        // in their given order, and resample then uses the later one.
        if (timing.non_increasing > 0) {
            std::vector<std::size_t> order(times.size());
            std::iota(order.begin(), order.end(), std::size_t(0));
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
            std::vector<double> sortedTimes(order.size());
            std::vector<double> sortedValues(order.size());
            for (std::size_t i = 0; i < order.size(); ++i) {
                sortedTimes[i] = times[order[i]];
                sortedValues[i] = values[order[i]];
            }
            times.swap(sortedTimes);
            values.swap(sortedValues);
        }
        values = resample(times, values, timing.interval);
        spectrum.m_resampled = true;
    }
    // From here on the counts and the rate describe the resampled series when resampling happened.
    spectrum.m_rate = timing.rate();
    spectrum.m_samples = values.size();

    const std::size_t length = segment_length > 0 ? segment_length : default_segment_length(values.size());
    // A default length of 0 gets the "at least MIN_SEGMENT" message. An explicit length that is
    // too large, or 1, gets the per-segment message.
    if (length < 2 || length > values.size()) {
        spectrum.m_problem = length < 2 && segment_length == 0
                                 ? QStringLiteral("%1 samples are too few for a spectrum (at least %2 are needed).")
                                       .arg(count_text(values.size()), count_text(MIN_SEGMENT))
                                 : QStringLiteral("%1 samples are too few for segments of %2.")
                                       .arg(count_text(values.size()), count_text(length));
        return spectrum;
    }
    spectrum.m_segment = length;

    // Periodic Hann window.
    std::vector<double> window(length);
    double windowPower = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        // Dividing by length rather than length - 1 makes the window periodic: window[0] is 0.
        // windowPower, the sum of w squared, normalises the density.
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(length));
        windowPower += window[i] * window[i];
    }

    RealTransform transform(length);
    const std::size_t bins = length / 2 + 1;
    std::vector<double> sum(bins, 0.0);
    const std::size_t hop = std::max<std::size_t>(1, length / 2);
    std::size_t segments = 0;
    // Example: 100 samples with length 32 and hop 16 give starts 0, 16, 32, 48 and 64, so five
    // segments; the last four samples are unused.
    for (std::size_t start = 0; start + length <= values.size(); start += hop) {
        const double *segment = values.data() + start;
        // Removing each segment's own mean keeps its offset out of the 0 Hz bin.
        const double mean = std::accumulate(segment, segment + length, 0.0) / double(length);
        double *in = transform.input();
        for (std::size_t i = 0; i < length; ++i)
            in[i] = (segment[i] - mean) * window[i];
        transform.execute();
        for (std::size_t k = 0; k < bins; ++k)
            sum[k] += transform.power(k);
        ++segments;
    }
    spectrum.m_segments = segments;

    // segments is at least 1 here because length is at most the sample count. Dividing by
    // segments, rate and windowPower turns summed squared magnitudes into unit^2/Hz.
    const double scale = 1.0 / (double(segments) * spectrum.m_rate * windowPower);
    spectrum.m_frequencies.resize(bins);
    spectrum.m_density.resize(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        // One-sided: every frequency but 0 and (for an even length) the Nyquist one stands for two.
        const bool single = k == 0 || (length % 2 == 0 && k == length / 2);
        // Example: at 100 Hz with length 128 the bins are 0.78125 Hz apart, and bin 64 is 50 Hz.
        spectrum.m_frequencies[k] = double(k) * spectrum.m_rate / double(length);
        spectrum.m_density[k] = sum[k] * scale * (single ? 1.0 : 2.0);
    }
    spectrum.find_peaks();
    return spectrum;
}

void PowerSpectrum::find_peaks()
{
    // Local maxima above 0 Hz, highest first, each at least three bins from a higher one (the
    // window's main lobe is two bins to either side).
    const std::vector<double> &p = m_density;
    std::vector<std::size_t> maxima;
    for (std::size_t k = 1; k < p.size(); ++k) {
        // The test is strict on the left and loose on the right, so a flat top of equal values
        // counts only its leftmost bin. The last bin qualifies if it rises above its left
        // neighbour.
        const bool aboveLeft = p[k] > p[k - 1];
        const bool notBelowRight = k + 1 == p.size() || p[k] >= p[k + 1];
        if (aboveLeft && notBelowRight)
            maxima.push_back(k);
    }
    // The stable sort keeps the lower frequency first among equal heights.
    std::stable_sort(maxima.begin(), maxima.end(), [&p](std::size_t a, std::size_t b) { return p[a] > p[b]; });
    const double width = resolution();
    std::vector<std::size_t> chosen;
    for (std::size_t k : maxima) {
        if (chosen.size() == PEAK_COUNT)
            break;
        const bool apart = std::none_of(chosen.begin(), chosen.end(), [k](std::size_t c) {
            // Bins within two of an already chosen peak are skipped; with 10 chosen, 12 is skipped
            // and 13 is accepted.
            return (k > c ? k - c : c - k) < 3;
        });
        if (!apart)
            continue;
        chosen.push_back(k);
        double power = 0.0;
        // Bins k - 2 to k + 2 are summed, clipped at both ends. Density times bin width is power,
        // and its square root is the RMS amplitude.
        for (std::size_t j = k >= 2 ? k - 2 : 0; j <= std::min(k + 2, p.size() - 1); ++j)
            power += p[j];
        m_peaks.push_back({m_frequencies[k], std::sqrt(power * width)});
    }
}

double PowerSpectrum::total_power() const
{
    // With no segments, resolution is 0 and the density is empty, so the result is 0.
    return std::accumulate(m_density.begin(), m_density.end(), 0.0) * resolution();
}

std::string PowerSpectrum::csv(const QString &unit) const
{
    // The unit goes into the header through csv_field, so a comma or quote in it gets quoted.
    std::string out = "frequency_Hz," + csv_field("PSD_" + unit.toStdString() + "^2/Hz") + "\n";
    out.reserve(out.size() + m_density.size() * 40);
    for (std::size_t k = 0; k < m_density.size(); ++k) {
        append_number(out, m_frequencies[k]);
        out += ',';
        append_number(out, m_density[k]);
        out += '\n';
    }
    return out;
}
