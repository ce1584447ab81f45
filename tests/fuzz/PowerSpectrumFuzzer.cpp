// The spectrum (PowerSpectrum::welch) of a series with any time stamps.
//
// Input: the times (FuzzSeries.h), one byte for how y is made (a tone with a little noise, raw
// doubles, small whole numbers), the y, then one byte for the segment length (0: the default).
//
// Checks: the call returns without taking memory out of proportion to the samples (an even grid of
// at most four times the samples; libFuzzer's -rss_limit_mb and the replay's address-space limit
// catch a larger one); a spectrum has one frequency per density value, from 0 up in equal steps to
// at most half the rate, as many as the segment gives, finite densities of zero or more when the
// values are moderate (below 1e100), at most five peaks among its frequencies, a finite rate; a
// spectrum that is refused says why.

#include "FuzzSeries.h"

#include "analysis/PowerSpectrum.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::vector<double> make_values(FuzzInput &input, const std::vector<double> &t)
{
    std::vector<double> y(t.size());
    const std::uint8_t mode = input.byte() % 3;
    const double frequency = 1.0 + input.byte();
    for (std::size_t i = 0; i < y.size(); ++i) {
        switch (mode) {
        case 0:
            y[i] = std::sin(2.0 * std::numbers::pi * frequency * t[i]) + double(std::int8_t(input.byte())) / 1024.0;
            break;
        case 1:
            y[i] = input.bits();
            break;
        default:
            y[i] = double(std::int8_t(input.byte()));
            break;
        }
    }
    return y;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::vector<double> t = fuzz_times(input);
    const std::vector<double> y = make_values(input, t);
    const std::uint8_t segmentPick = input.byte();
    const std::size_t segment = segmentPick < 128 ? 0 : std::size_t(segmentPick - 126) * 3;

    const PowerSpectrum spectrum = PowerSpectrum::welch(t, y, segment);

    // The pairs that count (both finite), and whether their values are small enough that their
    // squares summed cannot overflow.
    std::size_t pairs = 0;
    bool moderate = true;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (std::isfinite(t[i]) && std::isfinite(y[i])) {
            ++pairs;
            moderate = moderate && std::fabs(y[i]) < 1e100;
        }
    }
    const std::string where = std::to_string(t.size()) + " samples, segment " + std::to_string(segment);
    if (!spectrum.valid()) {
        FUZZ_CHECK(!spectrum.problem().isEmpty()) << where;
        return 0;
    }
    FUZZ_CHECK(spectrum.sample_count() <= 4 * pairs)
        << where << ": " << spectrum.sample_count() << " samples transformed from " << pairs;
    const std::vector<double> &f = spectrum.frequencies();
    const std::vector<double> &p = spectrum.density();
    const std::size_t length = spectrum.segment_length();
    FUZZ_CHECK(length >= 2 && length <= spectrum.sample_count() && (segment == 0 || length == segment)) << where;
    FUZZ_CHECK(f.size() == p.size() && f.size() == length / 2 + 1) << where << ": " << f.size() << " frequencies";
    FUZZ_CHECK(spectrum.segment_count() >= 1) << where;
    const double rate = spectrum.sample_rate();
    FUZZ_CHECK(std::isfinite(rate) && rate > 0) << where << ": rate " << describe(rate);
    for (std::size_t k = 0; k < f.size(); ++k) {
        FUZZ_CHECK(f[k] >= 0 && f[k] <= rate / 2 * (1 + 1e-12) && (k == 0 || f[k] > f[k - 1]))
            << where << ": frequency " << k << " = " << describe(f[k]);
        if (moderate)
            FUZZ_CHECK(std::isfinite(p[k]) && p[k] >= 0) << where << ": density " << k << " = " << describe(p[k]);
    }
    FUZZ_CHECK(spectrum.peaks().size() <= PowerSpectrum::PEAK_COUNT) << where;
    for (const SpectrumPeak &peak : spectrum.peaks())
        FUZZ_CHECK(std::find(f.begin(), f.end(), peak.frequency_hz) != f.end()) << where << ": a peak off the frequencies";
    (void)spectrum.csv({QStringLiteral("Low-G X"), QStringLiteral("g"), QStringLiteral("the whole log")});
    (void)spectrum.total_power();
    return 0;
}
