// analyze rate: how the series is sampled (SampleClock), as every analysis takes it.
#include "Analyses.h"

#include "analysis/SampleClock.h"

// Takes no options, so the empty string accepts any.
QString check_rate(const AnalyzeOptions &)
{
    return {};
}

QString run_rate(const AnalyzeOptions &, const AnalysisSeries &series, AnalysisTable &table)
{
    // The rate and its evenness come from the time stamps alone; the values are not read.
    const SampleClock clock = SampleClock::of(StridedValues(series.t));
    table.set_columns({QStringLiteral("samples"), QStringLiteral("rate_hz"), QStringLiteral("even"),
                       QStringLiteral("resampled_reason")});
    QString reason = clock.unevenness();
    // No usable rate overrides whatever unevenness text the clock gave.
    if (!clock.usable())
        reason = QStringLiteral("the time stamps give no sample rate");
    table.add_row({double(clock.samples), clock.rate(), clock.even, reason});
    return {};
}
