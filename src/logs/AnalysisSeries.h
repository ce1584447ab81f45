#pragma once

#include "analysis/DualRangeAcceleration.h"
#include "logs/ChunkedLogWalker.h"
#include "logs/DataHandler.h"

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// What an analysis reads from a log, the same for the windows and for zephlin-cli: one channel's
// time and one value per sample (an axis, the norm of the three axes, or a column), between two
// times; for the accelerometers also their three axes; for the 16-G accelerometer and the dual
// range the full scale and which values are clipped or taken from the 200-G channel.
//
// Channels: "ACCLG" (the 16-G accelerometer), "ACCHG" (the 200-G one), "DUAL" (both joined: the
// 16-G samples with every clipped value taken from the 200-G channel, DualRangeAcceleration) or any
// other channel tag. Values: for the accelerometers an axis "x", "y", "z" (the columns x_g, y_g,
// z_g) or "norm"; for the other channels a column by its name (by default the one the plot
// catalogue names first for the channel, e.g. pressure_pa of BARO).
struct AnalysisRequest
{
    static constexpr double INF = std::numeric_limits<double>::infinity();

    QString path;
    QString channel = QStringLiteral("DUAL");
    QString axis = QStringLiteral("norm"); // accelerometers
    QString column;                        // other channels; empty: the first after time
    double from = -INF;                    // seconds of `time`, both ends included
    double to = INF;
    // The 16-G accelerometer's full scale when the caller knows it (the device's range, the user's
    // choice); otherwise taken from the largest value of the whole log (low_g_full_scale).
    std::optional<double> full_scale;
    ChunkedLogWalker::Progress progress; // bytes read so far; returning false cancels
};

struct AnalysisSeries
{
    static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

    // PARSED, or why not: the reader's code and message (for "DUAL" that of the channel that failed),
    // or FAIL_OTHER with a message of its own for a request that cannot be met (an unknown channel,
    // axis or column). A cancelled read gives FAIL_OTHER, `cancelled` and no message.
    ZephlinParserEnum code = ZephlinParserEnum::FAIL_OTHER;
    QString message;
    bool cancelled = false;
    bool ok() const { return code == ZephlinParserEnum::PARSED; }

    QString channel;  // as asked ("DUAL", "ACCLG", ...)
    QString label;    // what the values are: "Accel norm (dual range)", "Low-G X", "BARO pressure_pa"
    QString unit;     // "g" for the accelerometers; the catalogue's unit where it names the column

    std::vector<double> t;      // seconds, the samples within [from, to] in file order
    std::vector<double> values; // the asked-for value of each
    std::vector<double> x, y, z; // accelerometers ("ACCLG", "ACCHG", "DUAL") only

    // "ACCLG" and "DUAL": the 16-G full scale, and per sample which axes were clipped in the 16-G
    // channel (DualRangeAcceleration::X, Y, Z bits); for "DUAL" also which were taken from the
    // 200-G channel, and how many samples were.
    double full_scale = NaN;
    std::vector<std::uint8_t> clipped;
    std::vector<std::uint8_t> replaced;
    std::size_t replaced_samples = 0;
    QString dual_problem; // why the 200-G channel gave nothing (DualRangeAcceleration::problem)

    // The samples' index range [first, first + count) in the whole channel (for a caller that
    // holds the whole channel too).
    std::size_t first = 0;
};

// Reads what `request` asks for, in one pass over the log (both accelerometers in the one pass for
// "DUAL"). Throws LogOpenError when the file cannot be opened.
AnalysisSeries read_analysis_series(const AnalysisRequest &request);

// The same from columns already read: `low` and `high` the 16-G and 200-G channels (either may be
// absent for a request that does not need it), for a caller that holds them (the Visualize tab).
// `channel` must be "ACCLG", "ACCHG" or "DUAL".
class ChannelRecord;
AnalysisSeries acceleration_series(const AnalysisRequest &request, const ChannelRecord *low,
                                   const ChannelRecord *high);
