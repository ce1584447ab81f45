/*
 * Sorts magnetometer sample directions into the 100 equal-area cells and keeps a bitset of the
 * cells reached. A direction is counted only once it has a finite, non-zero length.
 */
#include "SphereCoverage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

int SphereCoverage::cell_of(const Eigen::Vector3d &direction)
{
    const double length = direction.norm();
    if (!std::isfinite(length) || length == 0)
        return -1;
    const Eigen::Vector3d u = direction / length;
    // For example, u.z() = −0.05 gives 0.95 / 2 · 10 = 4.75, which is band 4. u.z() = 1 gives 10,
    // which the clamp turns into band 9.
    const int band = std::clamp(int(std::floor((u.z() + 1.0) / 2.0 * BANDS)), 0, BANDS - 1);
    double longitude = std::atan2(u.y(), u.x()); // −π .. π
    if (longitude < 0)
        longitude += 2 * std::numbers::pi;
    const int sector = std::clamp(int(std::floor(longitude / (2 * std::numbers::pi) * SECTORS)), 0, SECTORS - 1);
    return band * SECTORS + sector;
}

SphereCoverage SphereCoverage::of(const RotationSamples &samples, const Eigen::Vector3d &centre)
{
    SphereCoverage coverage;
    for (Eigen::Index i = 0; i < samples.rows(); ++i) {
        if (!samples.row(i).hasNaN())
            coverage.add(samples.row(i).transpose() - centre);
    }
    return coverage;
}

void SphereCoverage::add(const Eigen::Vector3d &direction)
{
    const int cell = cell_of(direction);
    // A repeated cell leaves the count unchanged.
    if (cell >= 0)
        m_cells.set(size_t(cell));
}
