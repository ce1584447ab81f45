// analyze clipping.
#include "Analyses.h"

// Any options get the same non-empty message; an empty one would accept them.
QString check_clipping(const AnalyzeOptions &)
{
    return QStringLiteral("analyze clipping is not available in this build");
}

// Fills no table and returns the same message.
QString run_clipping(const AnalyzeOptions &, const AnalysisSeries &, AnalysisTable &)
{
    return QStringLiteral("analyze clipping is not available in this build");
}
