#include "PowerSpectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <numeric>

namespace {

// FFTW's planner is not thread-safe; only executing a plan is.
std::mutex &planner_mutex()
{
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
        const std::lock_guard lock(planner_mutex());
        m_in = fftw_alloc_real(length);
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

// y at the `count` even times t0 + k * interval, by linear interpolation between the samples
// around each (t ascending, no time repeated).
std::vector<double> resample(const std::vector<double> &t, const std::vector<double> &y, double interval,
                             std::size_t count)
{
    const double t0 = t.front();
    std::vector<double> out(count);
    std::size_t j = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const double at = t0 + double(k) * interval;
        while (j + 2 < t.size() && t[j + 1] <= at)
            ++j;
        const double span = t[j + 1] - t[j];
        const double f = span > 0.0 ? std::clamp((at - t[j]) / span, 0.0, 1.0) : 1.0;
        out[k] = y[j] + f * (y[j + 1] - y[j]);
    }
    return out;
}

// The samples in time order, of samples with the same time the later one in the given order kept.
// Times closer than their rounding (a few units in the last place) are the same time: the stamps of
// a clock that restarts, computed again, differ by about that much.
void put_in_time_order(std::vector<double> &times, std::vector<double> &values)
{
    std::vector<std::size_t> order(times.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    const double same = order.empty() ? 0.0
                                      : 8.0 * std::numeric_limits<double>::epsilon()
                                            * std::max(std::fabs(times[order.front()]), std::fabs(times[order.back()]));
    std::vector<double> sortedTimes;
    std::vector<double> sortedValues;
    sortedTimes.reserve(order.size());
    sortedValues.reserve(order.size());
    for (std::size_t i : order) {
        if (!sortedTimes.empty() && times[i] - sortedTimes.back() <= same) {
            sortedValues.back() = values[i];
            continue;
        }
        sortedTimes.push_back(times[i]);
        sortedValues.push_back(values[i]);
    }
    times.swap(sortedTimes);
    values.swap(sortedValues);
}

// A length of time as the messages give it: to the millisecond from a second up, else with three
// significant digits.
QString seconds_text(double value)
{
    return (std::fabs(value) >= 1.0 ? QString::number(value, 'f', 3) : QString::number(value, 'g', 3))
           + QStringLiteral(" s");
}

QString count_text(std::size_t n)
{
    return QString::number(qulonglong(n));
}

void append_number(std::string &out, double value)
{
    char digits[32];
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
    while (length * 2 <= samples / 4 && length * 2 <= MAX_DEFAULT_SEGMENT)
        length *= 2;
    return length;
}

PowerSpectrum PowerSpectrum::welch(std::span<const double> t, std::span<const double> y, std::size_t segment_length)
{
    PowerSpectrum spectrum;
    std::vector<double> times;
    std::vector<double> values;
    const std::size_t n = std::min(t.size(), y.size());
    times.reserve(n);
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isfinite(t[i]) && std::isfinite(y[i])) {
            times.push_back(t[i]);
            values.push_back(y[i]);
        }
    }
    const std::size_t samples = times.size();

    spectrum.m_timing = SampleTiming::of(StridedValues(times));
    const SampleTiming &timing = spectrum.m_timing;
    for (std::size_t i = 1; i < samples; ++i)
        spectrum.m_furthestBack = std::min(spectrum.m_furthestBack, times[i] - times[i - 1]);

    // The grid's interval from the times in order, where every interval is positive: those of
    // times that go back say nothing of the rate, and would shrink it towards zero.
    spectrum.m_orderedTiming = timing;
    if (timing.non_increasing > 0) {
        put_in_time_order(times, values);
        spectrum.m_orderedTiming = SampleTiming::of(StridedValues(times));
        spectrum.m_sorted = true;
    }
    const SampleTiming &grid = spectrum.m_orderedTiming;
    for (std::size_t i = 1; i < times.size(); ++i)
        spectrum.m_longestInterval = std::max(spectrum.m_longestInterval, times[i] - times[i - 1]);
    if (!grid.usable()) {
        spectrum.m_problem = QStringLiteral("The time stamps of these %1 samples give no sample rate.")
                                 .arg(count_text(samples));
        return spectrum;
    }
    if (!timing.even()) {
        const double duration = times.back() - times.front();
        const double points = std::floor(duration / grid.interval) + 1.0;
        if (!(points <= double(GRID_FACTOR) * double(samples))) {
            spectrum.m_problem =
                QStringLiteral("The time stamps of these %1 samples span %2: an even grid at %3 Hz would need %4 "
                               "points, more than %5 times the samples.")
                    .arg(count_text(samples), seconds_text(duration), QString::number(grid.rate(), 'g', 6),
                         QString::number(points, 'g', 10), count_text(GRID_FACTOR));
            return spectrum;
        }
        values = resample(times, values, grid.interval, std::size_t(points));
        spectrum.m_resampled = true;
    }
    spectrum.m_rate = grid.rate();
    spectrum.m_samples = values.size();

    const std::size_t length = segment_length > 0 ? segment_length : default_segment_length(values.size());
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
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(length));
        windowPower += window[i] * window[i];
    }

    RealTransform transform(length);
    const std::size_t bins = length / 2 + 1;
    std::vector<double> sum(bins, 0.0);
    const std::size_t hop = std::max<std::size_t>(1, length / 2);
    std::size_t segments = 0;
    for (std::size_t start = 0; start + length <= values.size(); start += hop) {
        const double *segment = values.data() + start;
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

    const double scale = 1.0 / (double(segments) * spectrum.m_rate * windowPower);
    spectrum.m_frequencies.resize(bins);
    spectrum.m_density.resize(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        // One-sided: every frequency but 0 and (for an even length) the Nyquist one stands for two.
        const bool single = k == 0 || (length % 2 == 0 && k == length / 2);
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
        const bool aboveLeft = p[k] > p[k - 1];
        const bool notBelowRight = k + 1 == p.size() || p[k] >= p[k + 1];
        if (aboveLeft && notBelowRight)
            maxima.push_back(k);
    }
    std::stable_sort(maxima.begin(), maxima.end(), [&p](std::size_t a, std::size_t b) { return p[a] > p[b]; });
    const double width = resolution();
    std::vector<std::size_t> chosen;
    for (std::size_t k : maxima) {
        if (chosen.size() == PEAK_COUNT)
            break;
        const bool apart = std::none_of(chosen.begin(), chosen.end(), [k](std::size_t c) {
            return (k > c ? k - c : c - k) < 3;
        });
        if (!apart)
            continue;
        chosen.push_back(k);
        double power = 0.0;
        for (std::size_t j = k >= 2 ? k - 2 : 0; j <= std::min(k + 2, p.size() - 1); ++j)
            power += p[j];
        m_peaks.push_back({m_frequencies[k], std::sqrt(power * width)});
    }
    // Listed by what they show: a peak between two bins is lower than one on a bin, yet may hold more.
    std::stable_sort(m_peaks.begin(), m_peaks.end(),
                     [](const SpectrumPeak &a, const SpectrumPeak &b) { return a.rms > b.rms; });
}

double PowerSpectrum::total_power() const
{
    return std::accumulate(m_density.begin(), m_density.end(), 0.0) * resolution();
}

int PowerSpectrum::frequency_decimals() const
{
    const double width = resolution();
    if (!(width > 0.0) || !std::isfinite(width))
        return 0;
    // 10^-d no finer than the width; a width of exactly 0.1 keeps one decimal.
    const double place = -std::log10(width);
    return std::clamp(int(std::ceil(place - 1e-9)), 0, 15);
}

QStringList PowerSpectrum::time_stamp_faults() const
{
    // Times that go back are counted as given; the spread and the gaps are those of the times in
    // order (as given when they increase), which the grid is made from.
    const std::size_t back = m_timing.non_increasing;
    const SampleTiming &ordered = m_orderedTiming;
    QStringList faults;
    const QString by = seconds_text(-m_furthestBack);
    if (back == 1 && m_furthestBack < 0.0)
        faults << QStringLiteral("1 time stamp goes back (by %1)").arg(by);
    else if (back > 1 && m_furthestBack < 0.0)
        faults << QStringLiteral("%1 time stamps go back or repeat (the furthest back by %2)").arg(count_text(back), by);
    else if (back == 1)
        faults << QStringLiteral("1 time stamp repeats the one before it");
    else if (back > 1)
        faults << QStringLiteral("%1 time stamps repeat the one before them").arg(count_text(back));
    if (ordered.spread > SampleTiming::EVEN_SPREAD)
        faults << QStringLiteral("the intervals vary by up to %1 %").arg(QString::number(100.0 * ordered.spread, 'f', 1));
    if (ordered.gap_count == 1)
        faults << QStringLiteral("1 gap longer than twice the usual interval (%1)").arg(seconds_text(m_longestInterval));
    else if (ordered.gap_count > 1)
        faults << QStringLiteral("%1 gaps longer than twice the usual interval (the longest %2)")
                      .arg(count_text(ordered.gap_count), seconds_text(m_longestInterval));
    return faults;
}

namespace {

// One comment line of the CSV, kept to one line.
void append_comment(std::string &out, const char *name, const QString &value)
{
    QString text = value;
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    out += "# ";
    out += name;
    out += ": ";
    out += text.toStdString();
    out += '\n';
}

QString shortest(double value)
{
    std::string text;
    append_number(text, value);
    return QString::fromStdString(text);
}

} // namespace

std::string PowerSpectrum::csv(const CsvLabels &labels) const
{
    std::string out;
    append_comment(out, "variable", labels.variable);
    append_comment(out, "unit", labels.unit);
    append_comment(out, "span", labels.span);
    append_comment(out, "sample rate", shortest(m_rate) + QStringLiteral(" Hz"));
    append_comment(out, "segment length", QStringLiteral("%1 samples").arg(count_text(m_segment)));
    append_comment(out, "segments", count_text(m_segments));
    append_comment(out, "window", QStringLiteral("Hann"));
    const std::size_t hop = std::max<std::size_t>(1, m_segment / 2);
    const std::size_t overlap = m_segment > hop ? m_segment - hop : 0;
    append_comment(out, "overlap",
                   QStringLiteral("%1 samples (%2 %)")
                       .arg(count_text(overlap), shortest(m_segment > 0 ? 100.0 * double(overlap) / double(m_segment) : 0.0)));
    QString resampled = QStringLiteral("no");
    if (m_resampled) {
        resampled = QStringLiteral("yes, onto an even grid of ") + shortest(m_rate)
                    + QStringLiteral(" Hz by linear interpolation");
        if (m_sorted)
            resampled += QStringLiteral(" after putting the samples in time order");
        const QStringList faults = time_stamp_faults();
        if (!faults.isEmpty())
            resampled += QStringLiteral(" (") + faults.join(QStringLiteral("; ")) + QLatin1Char(')');
    }
    append_comment(out, "resampled", resampled);
    out += "frequency_Hz," + csv_field("PSD_" + labels.unit.toStdString() + "^2/Hz") + "\n";
    out.reserve(out.size() + m_density.size() * 40);
    for (std::size_t k = 0; k < m_density.size(); ++k) {
        append_number(out, m_frequencies[k]);
        out += ',';
        append_number(out, m_density[k]);
        out += '\n';
    }
    return out;
}
