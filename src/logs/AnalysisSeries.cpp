/*
 * Builds one channel's series of time and value, limited to [from, to], from a log. For
 * accelerometer requests, read_analysis_series reads the time and axis columns of the 16-G and/or
 * 200-G channel in one call and hands them to acceleration_series. That function computes clip
 * flags over the whole 16-G channel, joins the two channels for DUAL, and keeps the windowed
 * samples with the asked axis or norm. For other channels it resolves one column, reads only time
 * and that column, and copies the windowed samples. Requests that cannot be met come back as
 * FAIL_OTHER series carrying a message.
 */
#include "AnalysisSeries.h"

#include "logs/ChannelRecord.h"
#include "logs/LogReader.h"
#include "logs/PlotCatalogue.h"

#include <QStringList>

#include <array>
#include <cmath>

namespace {

const QString LOW_G = QStringLiteral("ACCLG");
const QString HIGH_G = QStringLiteral("ACCHG");
const QString DUAL = QStringLiteral("DUAL");
// The order x, y, z matches slots 1 to 3 of the axes arrays and the DualRangeAcceleration X, Y, Z
// bits.
constexpr std::array<std::string_view, 3> AXIS_COLUMNS{"x_g", "y_g", "z_g"};

bool is_acceleration(const QString &channel)
{
    return channel == LOW_G || channel == HIGH_G || channel == DUAL;
}

// A refused series keeps empty vectors and the default NaN full scale, so callers must check ok()
// before using it.
AnalysisSeries refused(const AnalysisRequest &request, const QString &message)
{
    AnalysisSeries series;
    series.channel = request.channel;
    series.code = ZephlinParserEnum::FAIL_OTHER;
    series.message = message;
    return series;
}

// Sets bit i for each name found at column index i; unknown names are skipped. For example, if
// time, x_g, y_g and z_g sit at indices 0 to 3, the mask is 0b1111 = 15.
ColumnMask mask_of(ChannelTag tag, std::initializer_list<std::string_view> names)
{
    ColumnMask mask = 0;
    for (std::string_view name : names) {
        if (const auto index = channel_column_index(tag, name))
            mask |= ColumnMask(1) << *index;
    }
    return mask;
}

// The catalogue's name of an accelerometer's axis or norm ("Low-G X", "Accel norm (dual range)").
QString acceleration_label(const QString &channel, const QString &axis)
{
    // "norm" stays lowercase and the axes are uppercased, so "x" on ACCHG gives "High-G X".
    const QString which = axis == QLatin1String("norm") ? QStringLiteral("norm") : axis.toUpper();
    if (channel == DUAL)
        return QStringLiteral("Accel %1 (dual range)").arg(which);
    return (channel == LOW_G ? QStringLiteral("Low-G %1") : QStringLiteral("High-G %1")).arg(which);
}

// The first row of the plot catalogue for channel `tag` (and column `column`, when given): its
// column and unit; empty texts when there is none or no catalogue.
std::pair<QString, QString> catalogue_column(const QString &tag, const QString &column)
{
    try {
        // Reads the catalogue file again on every call. Field 4 is the tag, field 5 the column and
        // field 2 the unit; rows with fewer than six fields are skipped.
        for (const PlotCatalogueRow &row : read_plot_catalogue_rows(plot_catalogue_path())) {
            // With no column given, the tag's first row wins; with a column given, only that
            // column's row supplies the unit.
            if (row.fields.size() >= 6 && row.fields.at(4) == tag && (column.isEmpty() || row.fields.at(5) == column))
                return {row.fields.at(5), row.fields.at(2)};
        }
    } catch (const PlotCatalogueError &) {
        // No catalogue: the values go without a unit.
    }
    return {};
}

QString column_list(ChannelTag tag)
{
    QStringList names;
    for (std::string_view name : channel_fields(tag))
        names << QString::fromLatin1(name.data(), qsizetype(name.size()));
    return names.join(QStringLiteral(", "));
}

void take_failure(AnalysisSeries &series, ChannelReadResult &result)
{
    series.code = result.code;
    series.message = result.message;
    series.cancelled = result.cancelled;
}

bool within(double t, const AnalysisRequest &request)
{
    // Both ends are included. A NaN time fails both comparisons and is left out.
    return t >= request.from && t <= request.to;
}

} // namespace

AnalysisSeries acceleration_series(const AnalysisRequest &request, const ChannelRecord *low, const ChannelRecord *high)
{
    const QString &axis = request.axis;
    if (!is_acceleration(request.channel))
        return refused(request, QStringLiteral("%1 is not an accelerometer (ACCLG, ACCHG or DUAL).").arg(request.channel));
    if (axis != QLatin1String("x") && axis != QLatin1String("y") && axis != QLatin1String("z")
        && axis != QLatin1String("norm"))
        return refused(request, QStringLiteral("\"%1\" is not an axis: x, y, z or norm.").arg(axis));
    // ACCLG needs only the low channel, ACCHG only the high channel, and DUAL both.
    const bool needsLow = request.channel != HIGH_G;
    const bool needsHigh = request.channel != LOW_G;
    if ((needsLow && !low) || (needsHigh && !high))
        return refused(request, QStringLiteral("The accelerometer's samples were not read."));

    // The whole channel's axes first: the full scale comes from the whole log.
    const auto axes_of = [](const ChannelRecord &record) {
        // Slot 0 holds time and slots 1 to 3 hold x, y and z. Any slot is null when that column
        // was not read.
        std::array<const std::vector<double> *, 4> columns{record.find_column(std::string_view("time")), nullptr,
                                                           nullptr, nullptr};
        for (std::size_t a = 0; a < 3; ++a)
            columns[a + 1] = record.find_column(AXIS_COLUMNS[a]);
        return columns;
    };
    const auto lowAxes = needsLow ? axes_of(*low) : std::array<const std::vector<double> *, 4>{};
    const auto highAxes = needsHigh ? axes_of(*high) : std::array<const std::vector<double> *, 4>{};
    for (const auto *column : needsLow ? lowAxes : highAxes) {
        if (!column)
            return refused(request, QStringLiteral("The accelerometer's time and axis columns were not read."));
    }

    AnalysisSeries series;
    series.channel = request.channel;
    series.label = acceleration_label(request.channel, axis);
    series.unit = QStringLiteral("g");
    std::vector<double> fullX, fullY, fullZ;
    std::vector<std::uint8_t> fullClipped, fullReplaced;
    // Whenever the low channel is needed, its time drives the loop, so DUAL follows the 16-G
    // timeline.
    const std::vector<double> &time = *(needsLow ? lowAxes : highAxes)[0];
    if (needsLow) {
        // A caller's full scale wins. Otherwise it comes from the largest magnitude of the whole
        // log, so the clip flags do not depend on the window.
        series.full_scale = request.full_scale.value_or(
            low_g_full_scale(largest_magnitude(*lowAxes[1], *lowAxes[2], *lowAxes[3])));
        fullClipped.resize(time.size());
        for (std::size_t i = 0; i < time.size(); ++i) {
            // One bit per clipped axis: x and z clipped in a sample gives X|Z.
            fullClipped[i] = (is_clipped((*lowAxes[1])[i], series.full_scale) ? DualRangeAcceleration::X : 0)
                             | (is_clipped((*lowAxes[2])[i], series.full_scale) ? DualRangeAcceleration::Y : 0)
                             | (is_clipped((*lowAxes[3])[i], series.full_scale) ? DualRangeAcceleration::Z : 0);
        }
    }
    if (request.channel == DUAL) {
        // Clipped 16-G values are replaced by 200-G values. `replaced` marks the axes taken from
        // the high channel, and `problem` says why that channel gave nothing.
        DualRangeAcceleration dual = DualRangeAcceleration::of(
            {*lowAxes[0], *lowAxes[1], *lowAxes[2], *lowAxes[3]},
            {*highAxes[0], *highAxes[1], *highAxes[2], *highAxes[3]}, series.full_scale);
        fullX = std::move(dual.x);
        fullY = std::move(dual.y);
        fullZ = std::move(dual.z);
        fullReplaced = std::move(dual.replaced);
        series.dual_problem = dual.problem;
    }
    const auto &sourceAxes = needsLow ? lowAxes : highAxes;
    // These references bind either to the dual outputs or to the read columns; fullX, fullY and
    // fullZ live until the return.
    const std::vector<double> &ax = request.channel == DUAL ? fullX : *sourceAxes[1];
    const std::vector<double> &ay = request.channel == DUAL ? fullY : *sourceAxes[2];
    const std::vector<double> &az = request.channel == DUAL ? fullZ : *sourceAxes[3];

    bool first = true;
    for (std::size_t i = 0; i < time.size(); ++i) {
        if (!within(time[i], request))
            continue;
        // `first` is the whole-channel index of the first sample in the window. It stays 0 when
        // none falls inside, so an empty `t` is the real sign of no samples.
        if (first) {
            series.first = i;
            first = false;
        }
        series.t.push_back(time[i]);
        series.x.push_back(ax[i]);
        series.y.push_back(ay[i]);
        series.z.push_back(az[i]);
        // `clipped` is filled only when the low channel is read, and `replaced` only for DUAL.
        if (!fullClipped.empty())
            series.clipped.push_back(fullClipped[i]);
        if (!fullReplaced.empty()) {
            series.replaced.push_back(fullReplaced[i]);
            series.replaced_samples += fullReplaced[i] != 0 ? 1 : 0;
        }
        // The norm of (3, 4, 0) is 5.
        const double value = axis == QLatin1String("x")   ? ax[i]
                             : axis == QLatin1String("y") ? ay[i]
                             : axis == QLatin1String("z") ? az[i]
                                                          : std::sqrt(ax[i] * ax[i] + ay[i] * ay[i] + az[i] * az[i]);
        series.values.push_back(value);
    }
    series.code = ZephlinParserEnum::PARSED;
    return series;
}

AnalysisSeries read_analysis_series(const AnalysisRequest &request)
{
    ChannelReadOptions options;
    options.progress = request.progress;

    if (is_acceleration(request.channel)) {
        std::vector<ChannelTag> tags;
        if (request.channel != HIGH_G)
            tags.push_back(ChannelTag::ACCLG);
        if (request.channel != LOW_G)
            tags.push_back(ChannelTag::ACCHG);
        // The first tag turns the ALL_COLUMNS default into 0 before OR-ing its mask in. For DUAL,
        // the second tag then ORs its mask onto the first.
        for (ChannelTag tag : tags)
            options.columns = (options.columns == ALL_COLUMNS ? 0 : options.columns)
                              | mask_of(tag, {"time", AXIS_COLUMNS[0], AXIS_COLUMNS[1], AXIS_COLUMNS[2]});
        // Results follow the order of `tags`. The front is ACCLG when it was asked for and the
        // back is ACCHG; with one tag, front and back are the same result.
        std::vector<ChannelReadResult> results = read_log_channels(request.path, tags, options);
        for (ChannelReadResult &result : results) {
            // The first failure, including a cancelled read, is returned with the reader's code;
            // the other results are dropped.
            if (result.code != ZephlinParserEnum::PARSED || !result.record) {
                AnalysisSeries failed;
                failed.channel = request.channel;
                take_failure(failed, result);
                return failed;
            }
        }
        const ChannelRecord *low = request.channel != HIGH_G ? results.front().record.get() : nullptr;
        const ChannelRecord *high = request.channel != LOW_G ? results.back().record.get() : nullptr;
        return acceleration_series(request, low, high);
    }

    const std::optional<ChannelTag> tag = channel_tag_from_text(request.channel.toStdString());
    if (!tag)
        return refused(request, QStringLiteral("%1 is not a channel: ACCLG, ACCHG, DUAL, GYRO, BATTV, BARO, GPS, "
                                               "GPSEXT or MAG.")
                                    .arg(request.channel));
    // By default the column the catalogue plots first for the channel (pressure_pa of BARO), else
    // the first after time.
    const auto fields = channel_fields(*tag);
    // The catalogue is consulted even when a column is given, because it also supplies the unit.
    const auto [catalogued, unit] = catalogue_column(request.channel, request.column);
    QString column = request.column.isEmpty() ? catalogued : request.column;
    if (column.isEmpty())
        column = QString::fromLatin1(fields[1].data(), qsizetype(fields[1].size()));
    const std::optional<std::size_t> index = channel_column_index(*tag, column.toStdString());
    // Index 0 is time, so time cannot be asked for as the value.
    if (!index || *index == 0)
        return refused(request, QStringLiteral("The %1 channel has no value column %2; its columns are %3.")
                                    .arg(request.channel, column, column_list(*tag)));
    // Only time (bit 0) and the value column are read; for a value column at index 3 the mask is
    // 0b1001 = 9.
    options.columns = (ColumnMask(1) << 0) | (ColumnMask(1) << *index);
    ChannelReadResult result = read_log_channel(request.path, request.channel, options);
    AnalysisSeries series;
    series.channel = request.channel;
    if (result.code != ZephlinParserEnum::PARSED || !result.record) {
        take_failure(series, result);
        return series;
    }
    const std::vector<double> &time = result.record->column(std::size_t(0));
    const std::vector<double> &values = result.record->column(*index);
    bool first = true;
    for (std::size_t i = 0; i < time.size(); ++i) {
        if (!within(time[i], request))
            continue;
        if (first) {
            series.first = i;
            first = false;
        }
        series.t.push_back(time[i]);
        series.values.push_back(values[i]);
    }
    // For example "BARO pressure_pa". The unit stays empty when the catalogue has no row for the
    // column.
    series.label = request.channel + QLatin1Char(' ') + column;
    series.unit = unit;
    series.code = ZephlinParserEnum::PARSED;
    return series;
}
