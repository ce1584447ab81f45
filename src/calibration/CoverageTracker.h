#pragma once

#include "CalibrationSamples.h"
#include "SphereCoverage.h"

#include <Eigen/Dense>

// The middle from which the coverage of magnetometer samples is seen: the centre of the ellipsoid
// fitted to them, or the mean of the samples when no ellipsoid fits (too few samples, samples in
// one plane ...). Rows holding NaN are skipped; a zero vector without samples.
Eigen::Vector3d coverage_centre(const RotationSamples &samples);

// The coverage of the rotation step while it samples: each new sample adds its cell seen from the
// current centre, and every REFIT_INTERVAL samples the centre is fitted again over every sample so
// far and the cells are counted anew. After the last sample, finish() counts with the centre of all
// of them, as the magnetometer's coverage check does.
class CoverageTracker
{
public:
    static constexpr int REFIT_INTERVAL = 10;

    // The first `count` rows of `samples` are taken; row count − 1 is the new one.
    void sample_added(const RotationSamples &samples, Eigen::Index count);
    void finish(const RotationSamples &samples, Eigen::Index count);
    void clear();

    const SphereCoverage &coverage() const { return m_coverage; }
    int covered() const { return m_coverage.covered(); }

private:
    void recount(const RotationSamples &samples, Eigen::Index count);

    SphereCoverage m_coverage;
    Eigen::Vector3d m_centre = Eigen::Vector3d::Zero();
};
