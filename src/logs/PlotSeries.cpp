/*
 * Builds plot series for catalogue variables: axis labels, the columns to read, a per-line point
 * rule, and series from a record. variable_columns turns a variable into column names (time except
 * for a ground track, then the y columns from the special rule or the log_field), and point_rule
 * and columns_read both start from it. The constructor looks columns up by name in a ChannelRecord
 * instead and remembers the first one that is missing. For norm and pressure-altitude variables it
 * fills m_computed only when complete() holds.
 */
#include "PlotSeries.h"

#include "common/PressureAltitude.h"
#include "logs/ChannelRecord.h"
#include "logs/Info.h"
#include "logs/PlotCatalogue.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

QString PlotSeries::xlabel_of(const Info &info)
{
    const SpecialPlotRule *rule = special_plot_rule(info.name);
    // A ground track plots longitude on the horizontal axis and latitude on the vertical one.
    return rule && rule->kind == SpecialPlotKind::GroundTrack ? QStringLiteral("Longitude, deg")
                                                              : QStringLiteral("Time, sec");
}

QString PlotSeries::ylabel_of(const Info &info)
{
    const SpecialPlotRule *rule = special_plot_rule(info.name);
    return rule && rule->kind == SpecialPlotKind::GroundTrack ? QStringLiteral("Latitude, deg")
                                                              : info.name + QStringLiteral(", ") + info.unit;
}

namespace {
// The columns the series of `info` is worked out from, by name: time (but for a ground track), then
// those of y (the field; a rule's columns: a ground track's latitude and longitude, a norm's three,
// the pressure).
struct VariableColumns
{
    const SpecialPlotRule *rule = nullptr;
    bool time = true;
    std::array<std::string, 3> y;
    std::size_t count = 1; // of y
};

VariableColumns variable_columns(const Info &info)
{
    VariableColumns columns;
    columns.rule = special_plot_rule(info.name);
    // A variable without a rule has one y column, its log_field.
    if (!columns.rule) {
        columns.y[0] = info.log_field.toStdString();
        return columns;
    }
    columns.time = columns.rule->kind != SpecialPlotKind::GroundTrack;
    // count becomes the number of non-empty rule columns: 2 for a ground track, 3 for a norm, 1
    // for pressure.
    columns.count = 0;
    for (std::string_view name : columns.rule->columns) {
        if (!name.empty())
            columns.y[columns.count++] = std::string(name);
    }
    return columns;
}
} // namespace

std::optional<PlotPointRule> PlotSeries::point_rule(const Info &info)
{
    const std::optional<ChannelTag> tag = channel_tag_from_text(info.log_header.toStdString());
    const VariableColumns columns = variable_columns(info);
    // A ground track has no time axis, so it has no point rule, and neither does an unknown tag.
    if (!tag || !columns.time)
        return std::nullopt;
    PlotPointRule rule;
    rule.tag = *tag;
    // Any rule that is not a ground track is either Norm or PressureAltitude; without a rule the
    // kind stays Column.
    if (columns.rule)
        rule.kind = columns.rule->kind == SpecialPlotKind::Norm ? PlotPointRule::Kind::Norm
                                                                : PlotPointRule::Kind::PressureAltitude;
    const auto time = channel_column_index(*tag, "time");
    if (!time)
        return std::nullopt;
    rule.x = *time;
    for (std::size_t k = 0; k < columns.count; ++k) {
        // If any needed column is absent, the whole rule is refused instead of being left half
        // filled.
        const auto column = channel_column_index(*tag, columns.y[k]);
        if (!column)
            return std::nullopt;
        rule.columns[k] = *column;
    }
    return rule;
}

PlotSeries::PlotSeries(const Info &info, const ChannelRecord &record)
    : m_xlabel(xlabel_of(info))
    , m_ylabel(ylabel_of(info))
{
    // Only the first missing name is kept; later misses leave it unchanged.
    auto need = [&](QStringView name) {
        const std::vector<double> *column = record.find_column(name);
        if (!column && m_missingColumn.isEmpty())
            m_missingColumn = name.toString();
        return column;
    };

    const SpecialPlotRule *rule = special_plot_rule(info.name);
    auto ruleColumn = [&](std::size_t k) {
        const std::string_view column = rule->columns[k];
        return need(QString::fromLatin1(column.data(), qsizetype(column.size())));
    };
    // Latitude is rule column 0 and longitude column 1, so x takes index 1 and y takes index 0.
    if (rule && rule->kind == SpecialPlotKind::GroundTrack) {
        m_x = ruleColumn(1);
        m_y = ruleColumn(0);
        return;
    }

    m_x = need(u"time");
    if (rule && rule->kind == SpecialPlotKind::Norm) {
        const auto *x = ruleColumn(0);
        const auto *y = ruleColumn(1);
        const auto *z = ruleColumn(2);
        // All three lookups run before the complete() check, so a missing name among them can be
        // recorded.
        if (complete())
            m_computed = norms(*x, *y, *z);
    } else if (rule && rule->kind == SpecialPlotKind::PressureAltitude) {
        const auto *pressure = ruleColumn(0);
        if (complete())
            m_computed = pressure_altitudes_feet(*pressure);
    } else {
        m_y = need(info.log_field);
    }
}

ColumnMask PlotSeries::columns_read(const Info &info)
{
    const std::optional<ChannelTag> tag = channel_tag_from_text(info.log_header.toStdString());
    // With an unknown tag, every column is read.
    if (!tag)
        return ALL_COLUMNS;
    ColumnMask mask = 0;
    auto add = [&](std::string_view name) {
        // Unlike point_rule, a name the channel lacks is skipped here without failing.
        if (const auto index = channel_column_index(*tag, name))
            mask |= ColumnMask(1) << *index;
    };
    const VariableColumns columns = variable_columns(info);
    if (columns.time)
        add("time");
    for (std::size_t k = 0; k < columns.count; ++k)
        add(columns.y[k]);
    return mask;
}

std::vector<double> PlotSeries::norms(const std::vector<double> &x, const std::vector<double> &y,
                                      const std::vector<double> &z)
{
    // The result has as many entries as x.
    std::vector<double> norm(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        norm[i] = norm3(x[i], y[i], z[i]);
    return norm;
}

std::vector<double> PlotSeries::pressure_altitudes_feet(const std::vector<double> &pascal)
{
    // Each pressure in pascals becomes an altitude in feet, one for one, in the same order.
    std::vector<double> feet(pascal.size());
    for (std::size_t i = 0; i < pascal.size(); ++i)
        feet[i] = pressure_altitude_feet(pascal[i]);
    return feet;
}
