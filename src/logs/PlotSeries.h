#pragma once

#include "logs/ChannelAccumulator.h"
#include "logs/PlotPointRule.h"

#include <QString>

#include <optional>
#include <vector>

class ChannelRecord;
struct Info;

// What one catalogue variable plots from its channel's record: x and y, either columns of the
// record or values worked out from them, and the axis labels. By the variable's rule
// (special_plot_rule): the ground tracks plot latitude against longitude, the two norms the
// Euclidean norm of x_g, y_g and z_g against time, the pressure altitude the standard-atmosphere
// altitude in feet of pressure_pa against time; every other variable plots its log_field against
// time. A series whose channel lacks a column it needs is not complete and names that column.
//
// The series refers to the record's columns: the record must outlive it.
class PlotSeries
{
public:
    PlotSeries(const Info &info, const ChannelRecord &record);

    bool complete() const { return m_missingColumn.isEmpty(); }
    // The first column the channel lacks, in the order they are needed (time first); empty when
    // the series is complete.
    const QString &missing_column() const { return m_missingColumn; }

    // Only for a complete series.
    const std::vector<double> &x() const { return *m_x; }
    const std::vector<double> &y() const { return m_y ? *m_y : m_computed; }

    const QString &xlabel() const { return m_xlabel; }
    const QString &ylabel() const { return m_ylabel; }

    // The columns of its channel that the series of `info` reads (for a read of those alone);
    // every column when the channel tag is unknown.
    static ColumnMask columns_read(const Info &info);

    // The axis labels of the series of `info`.
    static QString xlabel_of(const Info &info);
    static QString ylabel_of(const Info &info);

    // How the points of `info` are worked out line by line, for the variables plotted against time
    // whose channel has every column they need; nullopt for the others (the ground tracks, a
    // channel that lacks a column), which are plotted from a record.
    static std::optional<PlotPointRule> point_rule(const Info &info);

    // The Euclidean norm of (x, y, z) row by row; the three have one length.
    static std::vector<double> norms(const std::vector<double> &x, const std::vector<double> &y,
                                     const std::vector<double> &z);
    // The standard-atmosphere altitude in feet of each pressure in pascal.
    static std::vector<double> pressure_altitudes_feet(const std::vector<double> &pascal);

private:
    const std::vector<double> *m_x = nullptr;
    const std::vector<double> *m_y = nullptr; // nullptr: y is m_computed
    std::vector<double> m_computed;
    QString m_xlabel;
    QString m_ylabel;
    QString m_missingColumn;
};
