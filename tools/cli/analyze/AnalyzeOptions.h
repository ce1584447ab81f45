#pragma once

#include <QString>

#include <cstddef>
#include <limits>
#include <optional>
#include <utility>

// The options of `zephlin-cli analyze WHAT LOG [options]`, as the command line gave them; checked
// for their form when read (numbers, lists), and by each analysis for what it needs.
struct AnalyzeOptions
{
    static constexpr double INF = std::numeric_limits<double>::infinity();

    QString what; // events, srs, psd, rms, spectrogram, clipping, rate
    QString log;

    // What is read (read_analysis_series).
    QString channel = QStringLiteral("DUAL"); // ACCLG, ACCHG, DUAL or any channel tag
    QString axis = QStringLiteral("norm");    // x, y, z or norm (the accelerometers)
    QString column;                           // other channels; empty: the catalogue's first
    double from = -INF;                       // --from S, seconds of `time`
    double to = INF;                          // --to S

    // Where and how the table goes.
    QString output;                           // -o FILE; empty: standard output
    QString format = QStringLiteral("csv");   // csv or json

    // Each analysis's own options; absent: its default.
    std::optional<double> threshold_g;        // events --threshold G
    std::optional<double> hold_ms;            // events --hold MS
    std::optional<double> q;                  // srs --q Q
    std::optional<double> fmin_hz;            // srs --fmin HZ
    std::optional<double> fmax_hz;            // srs --fmax HZ
    std::optional<int> per_octave;            // srs --per-octave N (3, 6, 12 or 24)
    std::optional<std::size_t> segment;       // psd, spectrogram --segment N
    std::optional<std::pair<double, double>> band_hz; // psd --band F1:F2
    std::optional<double> window_s;           // rms --window S
    std::optional<double> full_scale_g;       // --full-scale G (2, 4, 8 or 16): the 16-G range

    unsigned given = 0; // the analyze_option bits of the options given (for the misplaced ones)
};
