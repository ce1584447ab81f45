#pragma once

#include "AnalysisTable.h"
#include "AnalyzeOptions.h"
#include "logs/AnalysisSeries.h"

#include <QString>

#include <span>

// The analyses of `zephlin-cli analyze WHAT LOG [options]`, one row each in ANALYSES. Each reads
// the series the common options ask for (read_analysis_series), calls the same core function as the
// window, and fills a table. An analysis's own options are named by its `options` bits; any other
// analysis option on its command line is a usage error.
namespace analyze_option {
inline constexpr unsigned THRESHOLD = 1u << 0;
inline constexpr unsigned HOLD = 1u << 1;
inline constexpr unsigned Q = 1u << 2;
inline constexpr unsigned FMIN = 1u << 3;
inline constexpr unsigned FMAX = 1u << 4;
inline constexpr unsigned PER_OCTAVE = 1u << 5;
inline constexpr unsigned SEGMENT = 1u << 6;
inline constexpr unsigned BAND = 1u << 7;
inline constexpr unsigned WINDOW = 1u << 8;
} // namespace analyze_option

// What the analysis needs beyond the form of its options, before anything is read: an empty text,
// or the usage problem (exit 2).
using AnalysisCheck = QString (*)(const AnalyzeOptions &options);
// Fills `table` from `series`: an empty text, or why the analysis cannot be made of these samples
// (exit 1).
using AnalysisRun = QString (*)(const AnalyzeOptions &options, const AnalysisSeries &series, AnalysisTable &table);

struct Analysis
{
    const char *name;
    unsigned options; // analyze_option bits
    AnalysisCheck check;
    AnalysisRun run;
};

QString check_events(const AnalyzeOptions &options);
QString run_events(const AnalyzeOptions &options, const AnalysisSeries &series, AnalysisTable &table);
QString check_srs(const AnalyzeOptions &options);
QString run_srs(const AnalyzeOptions &options, const AnalysisSeries &series, AnalysisTable &table);
QString check_psd(const AnalyzeOptions &options);
QString run_psd(const AnalyzeOptions &options, const AnalysisSeries &series, AnalysisTable &table);
QString check_rms(const AnalyzeOptions &options);
QString run_rms(const AnalyzeOptions &options, const AnalysisSeries &series, AnalysisTable &table);
QString check_spectrogram(const AnalyzeOptions &options);
QString run_spectrogram(const AnalyzeOptions &options, const AnalysisSeries &series, AnalysisTable &table);
QString check_clipping(const AnalyzeOptions &options);
QString run_clipping(const AnalyzeOptions &options, const AnalysisSeries &series, AnalysisTable &table);
QString check_rate(const AnalyzeOptions &options);
QString run_rate(const AnalyzeOptions &options, const AnalysisSeries &series, AnalysisTable &table);

inline constexpr Analysis ANALYSES[] = {
    {"events", analyze_option::THRESHOLD | analyze_option::HOLD, &check_events, &run_events},
    {"srs", analyze_option::Q | analyze_option::FMIN | analyze_option::FMAX | analyze_option::PER_OCTAVE, &check_srs,
     &run_srs},
    {"psd", analyze_option::SEGMENT | analyze_option::BAND, &check_psd, &run_psd},
    {"rms", analyze_option::WINDOW, &check_rms, &run_rms},
    {"spectrogram", analyze_option::SEGMENT, &check_spectrogram, &run_spectrogram},
    {"clipping", 0, &check_clipping, &run_clipping},
    {"rate", 0, &check_rate, &run_rate},
};

// The analysis called `name`; nullptr when there is none.
const Analysis *analysis_named(const QString &name);
