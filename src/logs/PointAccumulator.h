#pragma once

#include "common/LargePages.h"
#include "logs/PlotPointRule.h"
#include "logs/RecordLineKeeper.h"
#include "logs/RowEstimate.h"

#include <cstddef>

// Collects the points a plot draws straight from the record lines of one channel: every record
// line but the last (RecordLineKeeper) gives one (x, y) point by its PlotPointRule, appended to
// `points` (a QList-like container of points built from x and y, as the plot keeps them), so that
// no column of the channel is kept on the way. Room grows by the walk's RowEstimate.
template <typename Points>
class PointAccumulator final : public RecordLineKeeper
{
public:
    PointAccumulator(const PlotPointRule &rule, std::size_t text_size, Points &points)
        : RecordLineKeeper(rule.tag, rule.needed())
        , m_rule(rule)
        , m_estimate(rule.tag, text_size)
        , m_points(points)
    {}

private:
    void waiting(std::size_t offset) override { m_offset = offset; }
    void keep() override
    {
        const auto rows = std::size_t(m_points.size());
        if (rows == std::size_t(m_points.capacity())) {
            const std::size_t capacity = m_estimate.next_capacity(rows, m_offset);
            m_points.reserve(decltype(m_points.size())(capacity));
            advise_large_pages(m_points.data(), capacity * sizeof(*m_points.data()));
        }
        const double *values = row();
        m_points.emplace_back(values[m_rule.x], m_rule.y(values));
    }

    PlotPointRule m_rule;
    RowEstimate m_estimate;
    Points &m_points;
    std::size_t m_offset = 0; // where the waiting line starts
};
