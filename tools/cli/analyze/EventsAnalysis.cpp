// analyze events.
#include "Analyses.h"

// Any options get the same non-empty message; an empty one would accept them.
QString check_events(const AnalyzeOptions &)
{
    return QStringLiteral("analyze events is not available in this build");
}

// Fills no table and returns the same message.
QString run_events(const AnalyzeOptions &, const AnalysisSeries &, AnalysisTable &)
{
    return QStringLiteral("analyze events is not available in this build");
}
