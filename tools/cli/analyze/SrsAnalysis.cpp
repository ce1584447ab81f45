// analyze srs: the shock response spectrum of the series, as the SRS window computes it.
#include "Analyses.h"

#include "analysis/ShockResponseSpectrum.h"

namespace {

SrsOptions srs_options(const AnalyzeOptions &options)
{
    SrsOptions srs;
    srs.q = options.q.value_or(SrsOptions::DEFAULT_Q);
    srs.f_lo_hz = options.fmin_hz.value_or(SrsOptions::DEFAULT_F_LO_HZ);
    srs.f_hi_hz = options.fmax_hz;
    srs.per_octave = options.per_octave.value_or(SrsOptions::DEFAULT_PER_OCTAVE);
    return srs;
}

} // namespace

QString check_srs(const AnalyzeOptions &options)
{
    // What does not depend on the sample rate; the rest the spectrum refuses once the samples are read.
    const SrsOptions srs = srs_options(options);
    if (!(srs.q > 0.5))
        return QStringLiteral("--q must be above 0.5 (damping below critical), not %1").arg(srs.q);
    if (srs.f_hi_hz && !(*srs.f_hi_hz > srs.f_lo_hz))
        return QStringLiteral("--fmax must be above --fmin (%1 Hz), not %2 Hz").arg(srs.f_lo_hz).arg(*srs.f_hi_hz);
    return {};
}

QString run_srs(const AnalyzeOptions &options, const AnalysisSeries &series, AnalysisTable &table)
{
    const ShockResponseSpectrum srs = ShockResponseSpectrum::of_series(series.t, series.values, srs_options(options));
    if (!srs.valid())
        return srs.problem();
    const QString unit = series.unit.isEmpty() ? QStringLiteral("g") : series.unit;
    table.set_columns({QStringLiteral("frequency_hz"), QStringLiteral("positive_") + unit,
                       QStringLiteral("negative_") + unit, QStringLiteral("maximax_") + unit});
    for (std::size_t k = 0; k < srs.frequencies().size(); ++k)
        table.add_row({srs.frequencies()[k], srs.positive()[k], srs.negative()[k], srs.maximax()[k]});
    return {};
}
