// analyze psd.
#include "Analyses.h"

// Any options get the same non-empty message; an empty one accepts.
QString check_psd(const AnalyzeOptions &)
{
    return QStringLiteral("analyze psd is not available in this build");
}

// Fills no table and returns the same message.
QString run_psd(const AnalyzeOptions &, const AnalysisSeries &, AnalysisTable &)
{
    return QStringLiteral("analyze psd is not available in this build");
}
