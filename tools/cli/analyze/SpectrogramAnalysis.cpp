// analyze spectrogram.
#include "Analyses.h"

// Any options get the same non-empty message; an empty one would accept them.
QString check_spectrogram(const AnalyzeOptions &)
{
    return QStringLiteral("analyze spectrogram is not available in this build");
}

// Fills no table, returning the same message as the check.
QString run_spectrogram(const AnalyzeOptions &, const AnalysisSeries &, AnalysisTable &)
{
    return QStringLiteral("analyze spectrogram is not available in this build");
}
