// analyze srs.
#include "Analyses.h"

QString check_srs(const AnalyzeOptions &)
{
    return QStringLiteral("analyze srs is not available in this build");
}

QString run_srs(const AnalyzeOptions &, const AnalysisSeries &, AnalysisTable &)
{
    return QStringLiteral("analyze srs is not available in this build");
}
