/*
 * Measures how much of the sphere the magnetometer samples cover while the rotation step runs.
 * coverage_centre gives the point the samples are seen from, and sample_added adds a cheap single
 * cell between periodic full recounts. finish() recounts once from the centre of all the samples.
 */
#include "CoverageTracker.h"

#include "CalibrationError.h"
#include "EllipsoidFit.h"

#include <algorithm>

// Any CalibrationError from the fit falls back to the plain mean of the rows without NaN.
Eigen::Vector3d coverage_centre(const RotationSamples &samples)
{
    try {
        return ellipsoidal_calibration(samples).centre;
    } catch (const CalibrationError &) {
        Eigen::Vector3d sum = Eigen::Vector3d::Zero();
        Eigen::Index n = 0;
        for (Eigen::Index i = 0; i < samples.rows(); ++i) {
            if (!samples.row(i).hasNaN()) {
                sum += samples.row(i).transpose();
                ++n;
            }
        }
        return n > 0 ? Eigen::Vector3d(sum / double(n)) : Eigen::Vector3d::Zero();
    }
}

void CoverageTracker::sample_added(const RotationSamples &samples, Eigen::Index count)
{
    // Counts outside 1 to rows are ignored, and the state stays unchanged.
    if (count <= 0 || count > samples.rows())
        return;
    // A full recount at counts 1, 10, 20 and so on; at count 25 only row 24 is added, using the
    // centre fitted at 20.
    if (count == 1 || count % REFIT_INTERVAL == 0) {
        recount(samples, count);
        return;
    }
    if (!samples.row(count - 1).hasNaN())
        m_coverage.add(samples.row(count - 1).transpose() - m_centre);
}

void CoverageTracker::finish(const RotationSamples &samples, Eigen::Index count)
{
    // Clamped so a count past the end still recounts every row.
    recount(samples, std::min(count, samples.rows()));
}

void CoverageTracker::clear()
{
    m_coverage = SphereCoverage();
    m_centre.setZero();
}

void CoverageTracker::recount(const RotationSamples &samples, Eigen::Index count)
{
    const RotationSamples taken = samples.topRows(count);
    m_centre = coverage_centre(taken);
    m_coverage = SphereCoverage::of(taken, m_centre);
}
