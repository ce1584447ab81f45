// analyze rms.
#include "Analyses.h"

// Any options get the same non-empty message; an empty one accepts.
QString check_rms(const AnalyzeOptions &)
{
    return QStringLiteral("analyze rms is not available in this build");
}

// Fills no table and returns the same message.
QString run_rms(const AnalyzeOptions &, const AnalysisSeries &, AnalysisTable &)
{
    return QStringLiteral("analyze rms is not available in this build");
}
