// The calibration fits: the six-side accelerometer fit, the ellipsoid fit of the magnetometer, the
// explicit inverse they use, the quality checks and the whole computation of the wizard.
//
// Input: one byte for the shape of the accelerometer samples (raw doubles, few per orientation; or
// a device with a gain, offset and misalignment of its own, with noise), their parameters, one
// byte for the shape of the magnetometer samples (raw doubles; or points of an ellipsoid with its
// centre, semi-axes and orientation from the input), their parameters, then nine values for a
// matrix to invert.
//
// Checks: nothing but CalibrationError leaves a fit, and nothing leaves compute_calibrations; a
// six-side fit fails on samples whose means are not finite and fits finite ones, and its
// correction inverts X (the least-squares solution) where X is well conditioned; the ellipsoid fit
// of points on an ellipsoid finds its centre and maps every point to one distance from it; an
// explicit inverse of a well-conditioned matrix is one; finite samples within the binary32 range
// give only finite binary32 values to upload, and one message per failed fit.

#include "FuzzSupport.h"

#include "calibration/CalibrationError.h"
#include "calibration/CalibrationMath.h"
#include "calibration/EllipsoidFit.h"
#include "calibration/LuInverse.h"
#include "calibration/QualityChecks.h"
#include "calibration/SixSideFit.h"
#include "calibration/SphereCoverage.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

double small_real(FuzzInput &input, double scale)
{
    return double(std::int16_t(input.u16())) / 32768.0 * scale;
}

// A device's accelerometer (or gyroscope) in the six orientations, or raw values.
OrientationSamples static_samples(FuzzInput &input, bool *within_float)
{
    OrientationSamples samples;
    const std::uint8_t mode = input.byte() % 3;
    if (mode == 0) {
        for (Eigen::MatrixX3d &block : samples) {
            block.resize(Eigen::Index(input.below(5)), 3);
            for (Eigen::Index r = 0; r < block.rows(); ++r)
                for (int a = 0; a < 3; ++a)
                    block(r, a) = input.bits();
        }
    } else {
        // reading = M · ideal + offset + noise, with M near a gain on each axis (mode 2: near zero).
        Eigen::Matrix3d m = Eigen::Matrix3d::Identity() * (mode == 1 ? 1.0 + small_real(input, 0.5) : 1e-3);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m(i, j) += small_real(input, 0.2);
        const Eigen::Vector3d offset(small_real(input, 2), small_real(input, 2), small_real(input, 2));
        const double noise = std::ldexp(1.0, -int(input.byte() % 40));
        const Eigen::Index count = 1 + Eigen::Index(input.below(50));
        for (int o = 0; o < ORIENTATION_COUNT; ++o) {
            const Eigen::Vector3d ideal(IDEAL_ORIENTATIONS[size_t(o)][0], IDEAL_ORIENTATIONS[size_t(o)][1],
                                        IDEAL_ORIENTATIONS[size_t(o)][2]);
            samples[size_t(o)].resize(count, 3);
            for (Eigen::Index r = 0; r < count; ++r)
                samples[size_t(o)].row(r) = (m * ideal + offset).transpose()
                                            + noise * Eigen::RowVector3d(small_real(input, 1), small_real(input, 1),
                                                                         small_real(input, 1));
        }
    }
    for (const Eigen::MatrixX3d &block : samples)
        *within_float = *within_float && (block.array().abs() <= double(std::numeric_limits<float>::max())).all();
    return samples;
}

struct Ellipsoid
{
    Eigen::Vector3d centre;
    Eigen::Matrix3d shape; // point = centre + shape · unit direction
};

RotationSamples rotation_samples(FuzzInput &input, std::optional<Ellipsoid> *ellipsoid, bool *within_float)
{
    RotationSamples samples;
    if (input.byte() % 2 == 0) {
        samples.resize(Eigen::Index(input.below(40)), 3);
        for (Eigen::Index r = 0; r < samples.rows(); ++r)
            for (int a = 0; a < 3; ++a)
                samples(r, a) = input.bits();
    } else {
        const double radius = 1.0 + input.below(1000);
        Ellipsoid e;
        e.centre = Eigen::Vector3d(small_real(input, 2 * radius), small_real(input, 2 * radius), small_real(input, 2 * radius));
        const Eigen::Vector3d axes(radius * (0.3 + 0.7 * input.byte() / 255.0), radius * (0.3 + 0.7 * input.byte() / 255.0),
                                   radius);
        const Eigen::Vector3d axis(small_real(input, 1), small_real(input, 1), 1.0 + small_real(input, 1));
        const Eigen::Matrix3d rotation =
            Eigen::AngleAxisd(small_real(input, std::numbers::pi), axis.normalized()).toRotationMatrix();
        e.shape = rotation * axes.asDiagonal();
        // Directions spread over the sphere (a Fibonacci lattice).
        const int count = 30 + int(input.below(271));
        samples.resize(count, 3);
        for (int i = 0; i < count; ++i) {
            const double z = 1.0 - 2.0 * (i + 0.5) / count;
            const double ring = std::sqrt(1.0 - z * z);
            const double angle = i * std::numbers::pi * (3.0 - std::sqrt(5.0));
            samples.row(i) = (e.centre + e.shape * Eigen::Vector3d(ring * std::cos(angle), ring * std::sin(angle), z)).transpose();
        }
        *ellipsoid = e;
    }
    *within_float = *within_float && (samples.array().abs() <= double(std::numeric_limits<float>::max())).all();
    return samples;
}

double condition(const Eigen::MatrixXd &m)
{
    if (!m.allFinite())
        return INFINITY;
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(m);
    const auto &s = svd.singularValues();
    return s(s.size() - 1) > 0 ? s(0) / s(s.size() - 1) : INFINITY;
}

void check_six_side(const OrientationSamples &samples, const char *which)
{
    bool finiteMeans = true;
    Eigen::Matrix<double, ORIENTATION_COUNT, 3> means;
    for (int o = 0; o < ORIENTATION_COUNT; ++o) {
        const Eigen::MatrixX3d &block = samples[size_t(o)];
        finiteMeans = finiteMeans && block.rows() > 0 && block.allFinite()
                      && (block.array().abs() < 1e300).all();
        means.row(o) = block.rows() > 0 ? Eigen::RowVector3d(block.colwise().mean()) : Eigen::RowVector3d::Constant(NAN);
    }
    const bool brokenMeans = !means.allFinite();
    try {
        const SixSideFit fit = six_side_calibration(samples);
        FUZZ_CHECK(!brokenMeans) << which << ": a fit of samples whose means are not finite";
        const Eigen::Vector3d bias((means(XUp, 0) + means(XDown, 0)) / 2, (means(YUp, 1) + means(YDown, 1)) / 2,
                                   (means(ZDown, 2) + means(ZUp, 2)) / 2);
        Eigen::Matrix3d x;
        x.row(0) = (means.row(XUp) - means.row(XDown)) / 2;
        x.row(1) = (means.row(YUp) - means.row(YDown)) / 2;
        x.row(2) = (means.row(ZUp) - means.row(ZDown)) / 2;
        if (finiteMeans && condition(x) < 1e8 && x.cwiseAbs().maxCoeff() < 1e100 && x.cwiseAbs().maxCoeff() > 1e-100) {
            const double error = (fit.correction * x - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff();
            FUZZ_CHECK(error < 1e-6) << which << ": the correction does not invert X (off by " << error << ")\n" << x;
            FUZZ_CHECK((fit.bias - bias).cwiseAbs().maxCoeff() <= 1e-9 * (1 + bias.cwiseAbs().maxCoeff()))
                << which << ": bias " << fit.bias.transpose() << ", expected " << bias.transpose();
        }
    } catch (const CalibrationError &error) {
        if (finiteMeans) {
            FUZZ_CHECK(error.text() == QLatin1String(SINGULAR_MATRIX_TEXT))
                << which << ": finite samples fail with " << error.text().toStdString();
        } else {
            FUZZ_CHECK(error.text() == QLatin1String(LEAST_SQUARES_FAILED_TEXT) || !brokenMeans)
                << which << ": means that are not finite fail with " << error.text().toStdString();
        }
    }
}

void check_ellipsoid(const RotationSamples &samples, const std::optional<Ellipsoid> &ellipsoid)
{
    try {
        const EllipsoidFit fit = ellipsoidal_calibration(samples);
        if (samples.allFinite() && (samples.array().abs() < 1e100).all()) {
            FUZZ_CHECK(fit.centre.allFinite() && fit.soft_iron.allFinite())
                << "a fit of finite samples that is not finite: centre " << fit.centre.transpose() << "\n" << fit.soft_iron;
        }
        if (ellipsoid) {
            const double size = ellipsoid->shape.cwiseAbs().maxCoeff() + ellipsoid->centre.cwiseAbs().maxCoeff();
            FUZZ_CHECK((fit.centre - ellipsoid->centre).norm() <= 1e-6 * size)
                << "the centre " << fit.centre.transpose() << " of the ellipsoid around " << ellipsoid->centre.transpose();
            double low = INFINITY, high = 0;
            for (Eigen::Index i = 0; i < samples.rows(); ++i) {
                const double r = (fit.soft_iron * (samples.row(i).transpose() - fit.centre)).norm();
                low = std::min(low, r);
                high = std::max(high, r);
            }
            FUZZ_CHECK(high - low <= 1e-6 * high) << "corrected, the ellipsoid's points lie between " << low << " and " << high;
        }
    } catch (const CalibrationError &error) {
        FUZZ_CHECK(!ellipsoid) << "the fit of an ellipsoid around " << ellipsoid->centre.transpose()
                               << " fails: " << error.text().toStdString() << "\n" << ellipsoid->shape;
    }
}

void check_inverse(FuzzInput &input)
{
    const int n = input.byte() % 2 ? 3 : 9;
    Eigen::MatrixXd m(n, n);
    const bool raw = input.byte() % 2;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            m(i, j) = raw ? input.bits() : double(std::int8_t(input.byte()));
    try {
        const Eigen::MatrixXd inverse = lu_inverse(m);
        if (condition(m) < 1e8 && m.cwiseAbs().maxCoeff() < 1e100 && m.cwiseAbs().maxCoeff() > 1e-100) {
            const double error = (m * inverse - Eigen::MatrixXd::Identity(n, n)).cwiseAbs().maxCoeff();
            FUZZ_CHECK(error < 1e-6) << "the inverse is off by " << error << ":\n" << m;
        }
    } catch (const CalibrationError &error) {
        FUZZ_CHECK(error.text() == QLatin1String(SINGULAR_MATRIX_TEXT)) << error.text().toStdString();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    load_fuzz_registry();
    silence_diagnostics();
    FuzzInput input(data, size);
    bool withinFloat = true;
    const OrientationSamples high = static_samples(input, &withinFloat);
    const OrientationSamples low = static_samples(input, &withinFloat);
    std::optional<Ellipsoid> ellipsoid;
    const RotationSamples mag = rotation_samples(input, &ellipsoid, &withinFloat);
    OrientationSamples gyro = low;
    for (Eigen::MatrixX3d &block : gyro)
        block *= 3.0;
    bool finite = true;
    for (const OrientationSamples *s : {&high, &low})
        for (const Eigen::MatrixX3d &block : *s)
            finite = finite && block.allFinite();
    finite = finite && mag.allFinite();

    check_six_side(high, "200-G");
    check_six_side(low, "16-G");
    check_ellipsoid(mag, ellipsoid);
    check_inverse(input);
    (void)SphereCoverage::of(mag, Eigen::Vector3d(small_real(input, 100), small_real(input, 100), small_real(input, 100)));
    for (int o = 0; o < ORIENTATION_COUNT; ++o)
        (void)static_page_checks(low[size_t(o)], gyro[size_t(o)], o);

    const CalibrationResults results = compute_calibrations(high, low, gyro, mag);
    int failed = 0;
    failed += results.high_g_calibration_compute_successful ? 0 : 1;
    failed += results.low_g_calibration_compute_successful ? 0 : 1;
    failed += results.mag_calibration_compute_successful ? 0 : 1;
    FUZZ_CHECK(results.messages.size() >= failed) << results.messages.size() << " messages for " << failed << " failed fits";
    if (finite && withinFloat) {
        for (const auto &[param, value] : results.upload) {
            FUZZ_CHECK(std::isfinite(value) && std::fabs(value) <= double(std::numeric_limits<float>::max()))
                << param.internal_name().toStdString() << " = " << describe(value) << " would be uploaded";
        }
    }
    return 0;
}
