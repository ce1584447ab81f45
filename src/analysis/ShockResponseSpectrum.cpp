#include "ShockResponseSpectrum.h"

#include "analysis/SampleClock.h"
#include "analysis/StridedValues.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <system_error>
#include <thread>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// Four frequencies to an instruction where the processor has AVX (chosen when the program runs).
// The same additions, subtractions and multiplications, one by one, as the two-wide form, so that
// both give the same numbers to the bit.
#define ZEPHLIN_SRS_AVX 1
#endif

namespace {

// The filter of one natural frequency: 2C, E^2 and S of the header's formula.
struct Coefficients
{
    double twoC = 0.0;
    double eSquared = 0.0;
    double s = 0.0;
};

Coefficients coefficients_of(double frequency, double q, double interval)
{
    const double zeta = 1.0 / (2.0 * q);
    const double w = 2.0 * std::numbers::pi * frequency;
    const double e = std::exp(-zeta * w * interval);
    const double k = w * std::sqrt(1.0 - zeta * zeta) * interval;
    return {2.0 * e * std::cos(k), e * e, e * std::sin(k) / k};
}

// Frequencies filtered together in one pass, two to an instruction where the processor allows:
// independent recursions side by side keep its arithmetic units busy, where one alone would wait
// for each result before the next.
constexpr std::size_t PAIRS = 3;
constexpr std::size_t LANES = 3; // of four, with AVX

// Two oscillators filtered side by side: their coefficients, the last two values of v and the
// extremes of the response so far.
struct Lane
{
    DoublePair twoC;
    DoublePair eSquared;
    DoublePair s;
    DoublePair v1 = DoublePair::both(0.0);
    DoublePair v2 = DoublePair::both(0.0);
    DoublePair high = DoublePair::both(-std::numeric_limits<double>::infinity());
    DoublePair low = DoublePair::both(std::numeric_limits<double>::infinity());

    explicit Lane(const Coefficients *c)
        : twoC(c[0].twoC, c[1].twoC)
        , eSquared(c[0].eSquared, c[1].eSquared)
        , s(c[0].s, c[1].s)
    {}

    // One sample: its second difference d and its value x.
    void step(DoublePair d, DoublePair x)
    {
        // (d - E^2 v2) does not wait for v1, the result of the step before.
        const DoublePair v = (d - eSquared * v2) + twoC * v1;
        const DoublePair a = x - s * v;
        high = high.max(a);
        low = low.min(a);
        v2 = v1;
        v1 = v;
    }

    void store(double *highest, double *lowest) const
    {
        highest[0] = high.first();
        highest[1] = high.second();
        lowest[0] = low.first();
        lowest[1] = low.second();
    }
};

// The largest and smallest response of 2 * PAIRS oscillators to the `n` samples `x`. Every frequency
// takes the same arithmetic whatever its place in the block, so that its result does not depend on
// its neighbours. The lanes are named one by one so that they stay in registers.
void filter_block(const double *x, std::size_t n, const Coefficients *c, double *highest, double *lowest)
{
    static_assert(PAIRS == 3);
    Lane first(c);
    Lane second(c + 2);
    Lane third(c + 4);
    // At rest under the first sample.
    double x1 = x[0];
    double x2 = x[0];
    for (std::size_t i = 0; i < n; ++i) {
        const double xi = x[i];
        const DoublePair d = DoublePair::both((xi - x1) - (x1 - x2));
        const DoublePair now = DoublePair::both(xi);
        x2 = x1;
        x1 = xi;
        first.step(d, now);
        second.step(d, now);
        third.step(d, now);
    }
    first.store(highest, lowest);
    second.store(highest + 2, lowest + 2);
    third.store(highest + 4, lowest + 4);
}

#ifdef ZEPHLIN_SRS_AVX
// Compiled for AVX whatever the build's target; called only where the processor has it.
#define ZEPHLIN_AVX __attribute__((target("avx")))

// Four oscillators filtered side by side, as Lane does two.
struct WideLane
{
    __m256d twoC;
    __m256d eSquared;
    __m256d s;
    __m256d v1;
    __m256d v2;
    __m256d high;
    __m256d low;

    ZEPHLIN_AVX explicit WideLane(const Coefficients *c)
        : twoC(_mm256_setr_pd(c[0].twoC, c[1].twoC, c[2].twoC, c[3].twoC))
        , eSquared(_mm256_setr_pd(c[0].eSquared, c[1].eSquared, c[2].eSquared, c[3].eSquared))
        , s(_mm256_setr_pd(c[0].s, c[1].s, c[2].s, c[3].s))
        , v1(_mm256_setzero_pd())
        , v2(_mm256_setzero_pd())
        , high(_mm256_set1_pd(-std::numeric_limits<double>::infinity()))
        , low(_mm256_set1_pd(std::numeric_limits<double>::infinity()))
    {}

    ZEPHLIN_AVX void step(__m256d d, __m256d x)
    {
        const __m256d v = _mm256_add_pd(_mm256_sub_pd(d, _mm256_mul_pd(eSquared, v2)), _mm256_mul_pd(twoC, v1));
        const __m256d a = _mm256_sub_pd(x, _mm256_mul_pd(s, v));
        high = _mm256_max_pd(high, a);
        low = _mm256_min_pd(low, a);
        v2 = v1;
        v1 = v;
    }

    ZEPHLIN_AVX void store(double *highest, double *lowest) const
    {
        _mm256_storeu_pd(highest, high);
        _mm256_storeu_pd(lowest, low);
    }
};

ZEPHLIN_AVX void filter_block_wide(const double *x, std::size_t n, const Coefficients *c, double *highest, double *lowest)
{
    static_assert(LANES == 3);
    WideLane first(c);
    WideLane second(c + 4);
    WideLane third(c + 8);
    double x1 = x[0];
    double x2 = x[0];
    for (std::size_t i = 0; i < n; ++i) {
        const double xi = x[i];
        const __m256d d = _mm256_set1_pd((xi - x1) - (x1 - x2));
        const __m256d now = _mm256_set1_pd(xi);
        x2 = x1;
        x1 = xi;
        first.step(d, now);
        second.step(d, now);
        third.step(d, now);
    }
    first.store(highest, lowest);
    second.store(highest + 4, lowest + 4);
    third.store(highest + 8, lowest + 8);
    _mm256_zeroupper();
}
#endif

// The filter of a block of frequencies that suits the processor, and how many it takes.
struct Kernel
{
    std::size_t width;
    void (*filter)(const double *x, std::size_t n, const Coefficients *c, double *highest, double *lowest);
};

Kernel kernel(bool wide)
{
#ifdef ZEPHLIN_SRS_AVX
    if (wide && __builtin_cpu_supports("avx"))
        return {4 * LANES, filter_block_wide};
#else
    (void)wide;
#endif
    return {2 * PAIRS, filter_block};
}

// Below this many sample passes (samples times frequencies) a thread is not worth starting.
constexpr double PASSES_PER_THREAD = 2e6;

std::size_t thread_count(std::size_t asked, std::size_t blocks, std::size_t width, std::size_t samples)
{
    std::size_t threads = asked > 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
    const double passes = double(blocks) * double(width) * double(samples);
    const auto worthwhile = std::size_t(std::max(1.0, std::floor(passes / PASSES_PER_THREAD)));
    return std::max<std::size_t>(1, std::min({threads, blocks, worthwhile}));
}

QString number_text(double value)
{
    return QString::number(value, 'g', 6);
}

QString count_text(std::size_t n)
{
    return QString::number(qulonglong(n));
}

// A length of time as the messages give it: to the millisecond from a second up, else with three
// significant digits.
QString seconds_text(double value)
{
    return (std::fabs(value) >= 1.0 ? QString::number(value, 'f', 3) : QString::number(value, 'g', 3))
           + QStringLiteral(" s");
}

void append_number(std::string &out, double value)
{
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

std::string shortest(double value)
{
    std::string text;
    append_number(text, value);
    return text;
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

// The samples in time order, of samples with the same time the later one in the given order kept.
// Times closer than their rounding (a few units in the last place) are the same time.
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

// The k of the highest natural frequency f_lo * 2^(k / N) at most f_hi, within a billionth of an
// octave.
double last_step(double fLo, double fHi, int perOctave)
{
    return std::floor(double(perOctave) * std::log2(fHi / fLo) + 1e-9 * double(perOctave));
}

} // namespace

double ShockResponseSpectrum::f_hi_of(const Options &options, double sample_rate)
{
    return options.f_hi_hz ? *options.f_hi_hz : sample_rate / DEFAULT_RATE_OVER_F_HI;
}

std::vector<double> ShockResponseSpectrum::natural_frequencies(double f_lo_hz, double f_hi_hz, int per_octave)
{
    std::vector<double> frequencies;
    if (!(f_lo_hz > 0.0) || !(f_hi_hz > f_lo_hz) || !std::isfinite(f_hi_hz) || per_octave <= 0)
        return frequencies;
    const double last = last_step(f_lo_hz, f_hi_hz, per_octave);
    if (!(last < double(MAX_FREQUENCIES) * 1000.0))
        return frequencies;
    frequencies.reserve(std::size_t(last) + 1);
    for (std::size_t k = 0; double(k) <= last; ++k)
        frequencies.push_back(f_lo_hz * std::exp2(double(k) / double(per_octave)));
    return frequencies;
}

QString ShockResponseSpectrum::refusal(const Options &options, double sample_rate)
{
    if (!(options.q > 0.5) || !std::isfinite(options.q))
        return QStringLiteral("Q must be a number above 0.5 (damping below critical), not %1.").arg(number_text(options.q));
    if (std::find(PER_OCTAVE_CHOICES.begin(), PER_OCTAVE_CHOICES.end(), options.per_octave) == PER_OCTAVE_CHOICES.end())
        return QStringLiteral("The frequencies per octave must be 3, 6, 12 or 24, not %1.").arg(options.per_octave);
    if (!(sample_rate > 0.0) || !std::isfinite(sample_rate))
        return QStringLiteral("The sample rate must be a positive number of hertz, not %1.").arg(number_text(sample_rate));
    const double fLo = options.f_lo_hz;
    const double fHi = f_hi_of(options, sample_rate);
    if (!(fLo > 0.0) || !std::isfinite(fLo))
        return QStringLiteral("The lowest frequency must be a number above 0 Hz, not %1.").arg(number_text(fLo));
    if (!(fHi > fLo))
        return QStringLiteral("The lowest frequency (%1 Hz) must be below the highest (%2 Hz).")
            .arg(number_text(fLo), number_text(fHi));
    if (!(fHi < sample_rate / 2.0))
        return QStringLiteral("The highest frequency (%1 Hz) must be below half the sample rate (%2 Hz).")
            .arg(number_text(fHi), number_text(sample_rate / 2.0));
    const double count = last_step(fLo, fHi, options.per_octave) + 1.0;
    if (count > double(MAX_FREQUENCIES))
        return QStringLiteral("From %1 Hz to %2 Hz at %3 per octave are %4 frequencies, more than %5.")
            .arg(number_text(fLo), number_text(fHi))
            .arg(options.per_octave)
            .arg(QString::number(count, 'g', 10), count_text(MAX_FREQUENCIES));
    return {};
}

ShockResponseSpectrum ShockResponseSpectrum::compute(std::span<const double> values, double interval_s,
                                                     const Options &options, Run run)
{
    ShockResponseSpectrum srs;
    srs.m_options = options;
    srs.m_samples = values.size();
    if (!(interval_s > 0.0) || !std::isfinite(interval_s) || !std::isfinite(1.0 / interval_s)) {
        srs.m_problem = QStringLiteral("The sample interval must be a positive number of seconds, not %1.")
                            .arg(number_text(interval_s));
        return srs;
    }
    srs.m_rate = 1.0 / interval_s;
    srs.m_fHi = f_hi_of(options, srs.m_rate);
    if (const QString refused = refusal(options, srs.m_rate); !refused.isEmpty()) {
        srs.m_problem = refused;
        return srs;
    }
    if (values.size() < MIN_SAMPLES) {
        srs.m_problem = QStringLiteral("%1 samples are too few for a shock response spectrum (at least %2 are needed).")
                            .arg(count_text(values.size()), count_text(MIN_SAMPLES));
        return srs;
    }
    const auto notFinite = std::find_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); });
    if (notFinite != values.end()) {
        srs.m_problem = QStringLiteral("Sample %1 of %2 is not a finite number.")
                            .arg(count_text(std::size_t(notFinite - values.begin()) + 1), count_text(values.size()));
        return srs;
    }

    const std::vector<double> frequencies = natural_frequencies(options.f_lo_hz, srs.m_fHi, options.per_octave);
    const std::size_t count = frequencies.size();
    const Kernel filter = kernel(run.wide);
    const std::size_t width = filter.width;
    const std::size_t blocks = (count + width - 1) / width;
    // The last block is filled up with its last frequency again.
    std::vector<Coefficients> coefficients(blocks * width);
    for (std::size_t k = 0; k < coefficients.size(); ++k)
        coefficients[k] = coefficients_of(frequencies[std::min(k, count - 1)], options.q, interval_s);
    std::vector<double> highest(blocks * width);
    std::vector<double> lowest(blocks * width);

    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < blocks;)
            filter.filter(values.data(), values.size(), &coefficients[b * width], &highest[b * width], &lowest[b * width]);
    };
    {
        std::vector<std::jthread> helpers;
        const std::size_t wanted = thread_count(run.threads, blocks, width, values.size());
        for (std::size_t i = 1; i < wanted; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error &) {
                break; // fewer threads: the others take its blocks
            }
        }
        work();
    }

    srs.m_frequencies = frequencies;
    srs.m_positive.resize(count);
    srs.m_negative.resize(count);
    srs.m_maximax.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        srs.m_positive[k] = std::max(0.0, highest[k]);
        srs.m_negative[k] = std::max(0.0, -lowest[k]);
        srs.m_maximax[k] = std::max(srs.m_positive[k], srs.m_negative[k]);
        if (!std::isfinite(highest[k]) || !std::isfinite(lowest[k])) {
            const auto [smallest, largest] = std::minmax_element(values.begin(), values.end());
            srs.m_problem = QStringLiteral("The response to these samples (from %1 to %2) is beyond a double.")
                                .arg(number_text(*smallest), number_text(*largest));
            srs.m_frequencies.clear();
            srs.m_positive.clear();
            srs.m_negative.clear();
            srs.m_maximax.clear();
            return srs;
        }
    }
    if (srs.m_fHi > WARN_F_HI_OF_RATE * srs.m_rate)
        srs.m_warnings << QStringLiteral("The highest frequency (%1 Hz) is above a quarter of the sample rate (%2 Hz): "
                                         "with fewer than four samples to a cycle the peaks between samples are "
                                         "missed, and the spectrum there runs low.")
                              .arg(number_text(srs.m_fHi), number_text(srs.m_rate / 4.0));
    return srs;
}

ShockResponseSpectrum ShockResponseSpectrum::of_series(std::span<const double> t, std::span<const double> y,
                                                       const Options &options, Run run)
{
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
    const SampleClock clock = SampleClock::of(StridedValues(times));

    const auto refused = [&](const QString &problem) {
        ShockResponseSpectrum srs;
        srs.m_options = options;
        srs.m_samples = samples;
        srs.m_problem = problem;
        srs.m_unevenness = clock.unevenness();
        return srs;
    };
    if (samples < MIN_SAMPLES)
        return refused(QStringLiteral("%1 samples are too few for a shock response spectrum (at least %2 are needed).")
                           .arg(count_text(samples), count_text(MIN_SAMPLES)));
    if (clock.even) {
        ShockResponseSpectrum srs = compute(values, clock.interval(), options, run);
        srs.m_samples = samples;
        return srs;
    }

    // Uneven: in time order (where times repeat or go back, whose intervals say nothing of the
    // rate), then onto the grid of the ordered times' clock.
    bool sorted = false;
    SampleClock grid = clock;
    if (clock.timing.non_increasing > 0) {
        put_in_time_order(times, values);
        grid = SampleClock::of(StridedValues(times));
        sorted = true;
    }
    if (times.size() < MIN_SAMPLES || !grid.usable())
        return refused(QStringLiteral("The time stamps of these %1 samples give no sample rate.").arg(count_text(samples)));
    const double interval = grid.interval();
    const double duration = times.back() - times.front();
    const double points = std::floor(duration / interval) + 1.0;
    if (!(points <= double(GRID_FACTOR) * double(samples)))
        return refused(QStringLiteral("The time stamps of these %1 samples span %2: an even grid at %3 Hz would need "
                                      "%4 points, more than %5 times the samples.")
                           .arg(count_text(samples), seconds_text(duration), number_text(1.0 / interval),
                                QString::number(points, 'g', 10), count_text(GRID_FACTOR)));
    values = resample(times, values, interval, std::size_t(points));
    ShockResponseSpectrum srs = compute(values, interval, options, run);
    srs.m_resampled = true;
    srs.m_sorted = sorted;
    srs.m_unevenness = clock.unevenness();
    // A clock that gives no rate as the times come says nothing of them; their steps back do.
    const std::size_t back = clock.timing.non_increasing;
    if (srs.m_unevenness.isEmpty() && back > 0)
        srs.m_unevenness = back == 1 ? QStringLiteral("1 time stamp repeats or goes back")
                                     : QStringLiteral("%1 time stamps repeat or go back").arg(count_text(back));
    return srs;
}

ShockResponseSpectrum::Peak ShockResponseSpectrum::peak_of(const std::vector<double> &curve) const
{
    if (curve.empty())
        return {};
    const auto top = std::max_element(curve.begin(), curve.end());
    return {m_frequencies[std::size_t(top - curve.begin())], *top};
}

std::string ShockResponseSpectrum::csv(const CsvLabels &labels) const
{
    const auto hz = [](double value) { return QString::fromStdString(shortest(value)) + QStringLiteral(" Hz"); };
    std::string out;
    append_comment(out, "variable", labels.variable);
    append_comment(out, "unit", labels.unit);
    append_comment(out, "span", labels.span);
    append_comment(out, "sample rate", hz(m_rate));
    append_comment(out, "Q", QString::fromStdString(shortest(m_options.q)));
    append_comment(out, "frequencies per octave", QString::number(m_options.per_octave));
    append_comment(out, "f_lo", hz(m_options.f_lo_hz));
    append_comment(out, "f_hi", hz(m_fHi));
    QString resampledText = QStringLiteral("no");
    if (m_resampled) {
        resampledText = QStringLiteral("yes, onto an even grid of ") + hz(m_rate) + QStringLiteral(" by linear interpolation");
        if (m_sorted)
            resampledText += QStringLiteral(" after putting the samples in time order");
        if (!m_unevenness.isEmpty())
            resampledText += QStringLiteral(" (") + m_unevenness + QLatin1Char(')');
    }
    append_comment(out, "resampled", resampledText);
    const std::string unit = labels.unit.toStdString();
    out += "frequency_hz," + csv_field("positive_" + unit) + ',' + csv_field("negative_" + unit) + ','
           + csv_field("maximax_" + unit) + '\n';
    for (std::size_t k = 0; k < m_frequencies.size(); ++k) {
        append_number(out, m_frequencies[k]);
        out += ',';
        append_number(out, m_positive[k]);
        out += ',';
        append_number(out, m_negative[k]);
        out += ',';
        append_number(out, m_maximax[k]);
        out += '\n';
    }
    return out;
}
