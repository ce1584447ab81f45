#pragma once

#include "CalibrationSamples.h"

#include <Eigen/Dense>

#include <bitset>

// Which parts of the sphere of directions a set of magnetometer samples covers, seen from a centre.
//
// The sphere is cut into 100 cells of equal area: 10 bands of equal height along z (a band between
// two heights has an area proportional to its height) times 10 sectors of 36° of longitude, the
// angle of (x, y) counted from the x axis. Cell = band · 10 + sector, band 0 at the bottom (z = −1),
// sector 0 starting at +x; drawn as a 10 × 10 grid this is an equal-area map of the sphere.
class SphereCoverage
{
public:
    static constexpr int BANDS = 10;
    static constexpr int SECTORS = 10;
    static constexpr int CELL_COUNT = BANDS * SECTORS;

    // The cell of a direction (any length); −1 for a zero or non-finite one.
    static int cell_of(const Eigen::Vector3d &direction);

    // The cells that the directions from `centre` to the samples (rows holding NaN are skipped) fall in.
    static SphereCoverage of(const RotationSamples &samples, const Eigen::Vector3d &centre);

    void add(const Eigen::Vector3d &direction);
    bool covers(int cell) const { return cell >= 0 && cell < CELL_COUNT && m_cells.test(size_t(cell)); }
    int covered() const { return int(m_cells.count()); }

private:
    std::bitset<CELL_COUNT> m_cells;
};
