/*
 * Simulates what a device's sensors read while it rests, tilts, rocks or turns. sample() first
 * advances a world-to-device rotation according to the mode set by setPose, setTilt, setMoving and
 * setRotating. It then rotates the world's fixed gravity and magnetic field into the device frame
 * and applies each sensor's error matrix, offset and seeded normal noise. calibrationOf and
 * calibrated() correct raw readings with the parameters a ParameterStore holds, and the two record
 * builders turn a reading into named message fields. sample() and streamRecord draw from one
 * random generator, so the order of calls decides which noise each one gets.
 */
#include "DeviceModel.h"

#include "ParameterStore.h"
#include "calibration/CalibrationMath.h"

#include <QDateTime>
#include <QString>

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

// What the sensors should read with the device level, Z up, in this place.
const Vector3d GRAVITY_UP_G(0.0, 0.0, 1.0);
// World-frame field in mG, rotated into the device frame exactly like gravity, so a change of pose
// moves both readings together.
const Vector3d EARTH_FIELD_MG(200.0, -50.0, 400.0);
constexpr double PRESSURE_PA = 95000.0;
constexpr double TEMPERATURE_C = 22.0;

// Standard deviations in Pa and °C; sample() multiplies them by the errors' noiseScale before
// drawing.
constexpr double PRESSURE_NOISE = 2.0;
constexpr double TEMPERATURE_NOISE = 0.02;

// A GPS with a good fix, at rest.
constexpr double LATITUDE = 47.376887;
constexpr double LONGITUDE = 8.541694;
constexpr double HEIGHT_MSL = 540.2;

// World-to-device rotations of the six calibration orientations: the column up (world Z) reads
// in the device frame as the orientation's ideal direction.
Matrix3d poseMatrix(int pose)
{
    Matrix3d m;
    switch (pose) {
    case 1: // X up
        // Eigen's comma initializer fills row by row, so the third column, where world up lands,
        // is (1, 0, 0): gravity reads +1 G on device x.
        m << 0, 0, 1, 0, 1, 0, -1, 0, 0;
        break;
    case 2: // Y up
        m << 1, 0, 0, 0, 0, 1, 0, -1, 0;
        break;
    case 3: // X down
        m << 0, 0, -1, 0, 1, 0, 1, 0, 0;
        break;
    case 4: // Y down
        m << 1, 0, 0, 0, 0, -1, 0, 1, 0;
        break;
    case 5: // Z down
        m << 1, 0, 0, 0, -1, 0, 0, 0, -1;
        break;
    // Catches 6 and every other number; setPose rejects numbers outside 1 to 6 before they get
    // here.
    default: // 6: Z up
        m.setIdentity();
        break;
    }
    return m;
}

// The symmetric matrix of the six-entry form stored under the calibration keys of `prefix`.
Matrix3d sixEntryMatrix(const ParameterStore &store, const QString &prefix)
{
    std::array<double, 6> e{};
    // A missing key falls back, entry by entry, to this pattern, so a store without the keys
    // yields the matrix built from it; keys are numbered 1 to 6 while the array runs 0 to 5.
    const double identity[6] = {1, 0, 0, 1, 0, 1};
    for (int i = 0; i < 6; ++i)
        e[size_t(i)] = store.valueOf(skew_matrix_key(prefix, i + 1), identity[i]);
    return matrix_from_six_entries(e);
}

// Missing bias keys read as 0, so an uncalibrated store leaves readings unshifted.
Vector3d biasVector(const ParameterStore &store, const QString &prefix)
{
    Vector3d b;
    for (int i = 0; i < 3; ++i)
        b[i] = store.valueOf(bias_key(prefix, i + 1), 0.0);
    return b;
}

void appendVector(MessageRecord &r, const char *prefix, const Vector3d &v)
{
    static constexpr const char *AXES[] = {"_x", "_y", "_z"};
    // Narrowing through float makes the record carry only what a single-precision field would
    // hold.
    for (int i = 0; i < 3; ++i)
        r.append(std::string(prefix) + AXES[i], double(float(v[i])));
}

// Every sensor in one record gets the same timestamp `ms`.
void appendSensors(MessageRecord &r, const DeviceModel::Reading &s, std::uint32_t ms)
{
    appendVector(r, "low_g", s.lowG);
    r.append("low_g_timestamp", qint64(ms));
    appendVector(r, "high_g", s.highG);
    r.append("high_g_timestamp", qint64(ms));
    appendVector(r, "mag", s.mag);
    r.append("mag_timestamp", qint64(ms));
    appendVector(r, "gyro", s.gyro);
    r.append("gyro_timestamp", qint64(ms));
    r.append("pressure", double(float(s.pressure)));
    r.append("temperature", double(float(s.temperature)));
    r.append("baro_timestamp", qint64(ms));
}

} // namespace

// The error matrices are built once here from `errors`, which never changes afterwards; the seed
// makes the noise sequence repeatable.
DeviceModel::DeviceModel(std::uint32_t seed, const SensorErrors &errors)
    : m_errors(errors)
    , m_lowGMatrix(accelMatrix(errors.lowG))
    , m_highGMatrix(accelMatrix(errors.highG))
    , m_softIron(softIronMatrix(errors))
    , m_random(seed)
{
}

Matrix3d DeviceModel::accelMatrix(const AccelErrors &e)
{
    Matrix3d m;
    // Gains sit on the diagonal and each misalignment term appears twice, mirrored:
    // misalignment[0] couples x with y both ways, so the matrix is symmetric.
    m << e.gain[0], e.misalignment[0], e.misalignment[1],
         e.misalignment[0], e.gain[1], e.misalignment[2],
         e.misalignment[1], e.misalignment[2], e.gain[2];
    return m;
}

Matrix3d DeviceModel::softIronMatrix(const SensorErrors &errors)
{
    return matrix_from_six_entries(errors.magSoftIron);
}

const Vector3d DeviceModel::MAGNET_FIELD_MG(250.0, 100.0, 200.0);

bool DeviceModel::setPose(int pose)
{
    // An invalid pose leaves the orientation and the rotation state untouched.
    if (pose < 1 || pose > 6)
        return false;
    m_pose = pose;
    // Levelling also stops any rotation and drops the orientation that rotation accumulated.
    setTilt(0.0);
    return true;
}

void DeviceModel::setTilt(double degrees)
{
    m_rotating = false;
    const Matrix3d tilt = Eigen::AngleAxisd(degrees * std::numbers::pi / 180.0, Vector3d::UnitX()).toRotationMatrix();
    // A world vector is first turned back by the tilt, then through the pose, so the tilt acts
    // about the world's x axis and not the device's.
    m_restingPose = poseMatrix(m_pose) * tilt.transpose();
    m_worldToDevice = m_restingPose;
}

void DeviceModel::setMoving(bool moving)
{
    m_moving = moving;
    // Stopping the rocking returns to the resting orientation, but not during a rotation, whose
    // accumulated orientation is kept.
    if (!moving && !m_rotating)
        m_worldToDevice = m_restingPose;
}

void DeviceModel::setRotating(bool rotating, double speed)
{
    // The time origin is taken only when a rotation begins, so a repeated call keeps the wandering
    // path where it is; before any sample m_lastSeconds is −1, which gives an origin of 0.
    if (rotating && !m_rotating)
        m_rotationStart = std::max(m_lastSeconds, 0.0);
    m_rotating = rotating;
    m_rotationSpeed = speed;
    // A plain rotation goes back to the wandering axis; setRotatingInPlane sets its axis right
    // after this reset.
    m_planeAxis = -1;
}

void DeviceModel::setRotatingInPlane(int axis, double speed)
{
    setRotating(true, speed);
    // An out-of-range axis goes to the nearest of 0 and 2.
    m_planeAxis = std::clamp(axis, 0, 2);
}

Vector3d DeviceModel::noise(double sigma)
{
    return Vector3d(m_normal(m_random), m_normal(m_random), m_normal(m_random)) * sigma;
}

Vector3d DeviceModel::angularVelocity(double seconds) const
{
    // The same wandering path at any speed: time runs `speed` times faster.
    const double k = m_rotationSpeed;
    if (m_planeAxis >= 0)
        return k * 90.0 * Vector3d::Unit(m_planeAxis);
    // Both the time and the rate are scaled by k, so a faster speed traces the same sequence of
    // axes in less time.
    const double t = (seconds - m_rotationStart) * k;
    return k * Vector3d(120.0 * std::sin(0.9 * t + 0.3), 150.0 * std::sin(0.6 * t + 1.0), 100.0 * std::cos(0.45 * t));
}

DeviceModel::Reading DeviceModel::sample(std::uint32_t ms)
{
    const double now = ms / 1000.0;
    Vector3d omega = Vector3d::Zero();
    if (m_rotating) {
        // The step is zero on the first sample and clamped to 0 to 0.5 s, so a long gap or a clock
        // going backwards cannot cause a large jump; e.g. samples at 1.0 and 3.0 s turn as if only
        // 0.5 s had passed.
        const double dt = m_lastSeconds < 0 ? 0.0 : std::clamp(now - m_lastSeconds, 0.0, 0.5);
        // The rate is taken at the middle of the step, which keeps the integration closer to the
        // path than taking it at either end.
        omega = angularVelocity(now - dt / 2);
        const double rate = omega.norm() * std::numbers::pi / 180.0;
        if (rate > 0 && dt > 0) {
            // A vector fixed in the world turns the other way in the device frame.
            const Matrix3d step = Eigen::AngleAxisd(-rate * dt, omega.normalized()).toRotationMatrix();
            // Multiplying on the left applies this step after everything accumulated so far.
            m_worldToDevice = step * m_worldToDevice;
        }
    }
    Vector3d shaking = Vector3d::Zero(); // world frame, G
    // Rocking applies only while not rotating; a rotation overrides the moving flag.
    if (!m_rotating && m_moving) {
        // Rocking about the world's x axis; the rate reads in the device frame.
        constexpr double ROCK_DEGREES = 10.0, ROCK_HZ = 1.2, SHAKE_G = 0.15, SHAKE_HZ = 2.3;
        const double phase = 2 * std::numbers::pi * ROCK_HZ * now;
        const double angle = ROCK_DEGREES * std::sin(phase) * std::numbers::pi / 180.0;
        // The orientation is recomputed from the resting pose on every sample rather than
        // accumulated, so the rocking cannot drift.
        m_worldToDevice = m_restingPose * Eigen::AngleAxisd(-angle, Vector3d::UnitX()).toRotationMatrix();
        // This is the derivative of the rocking angle, taken along the world x axis as the device
        // frame sees it; the peak is 10 × 2π × 1.2 ≈ 75.4 deg/s.
        omega = m_restingPose * Vector3d::UnitX() * (ROCK_DEGREES * 2 * std::numbers::pi * ROCK_HZ * std::cos(phase));
        shaking = Vector3d(0, 0, SHAKE_G * std::sin(2 * std::numbers::pi * SHAKE_HZ * now));
    }
    // Stored for the next sample's step and for lastSampleSeconds().
    m_lastSeconds = now;

    const Vector3d accel = m_worldToDevice * (GRAVITY_UP_G + shaking);
    // The magnet counts from the first sample at or after m_magnetFrom; setMagnet resets
    // m_magnetFrom to −1, which disables the timed start.
    const bool magnet = m_magnetOn || (m_magnetFrom >= 0 && now >= m_magnetFrom);
    const Vector3d field = m_worldToDevice * (EARTH_FIELD_MG + (magnet ? MAGNET_FIELD_MG : Vector3d::Zero()));

    const SensorErrors &e = m_errors;
    const double k = e.noiseScale;
    const auto vec = [](const std::array<double, 3> &a) { return Vector3d(a[0], a[1], a[2]); };
    Reading r;
    // Error model for each accelerometer: the gain and misalignment matrix times the true value,
    // plus an offset, plus noise with a standard deviation of noiseScale times the sensor's own
    // sigma.
    r.lowG = m_lowGMatrix * accel + vec(e.lowG.offset) + noise(k * e.lowG.noise);
    r.highG = m_highGMatrix * accel + vec(e.highG.offset) + noise(k * e.highG.noise);
    r.gyro = omega + vec(e.gyroOffset) + noise(k * e.gyroNoise);
    // Soft iron acts on the field first, then the hard-iron offset is added.
    r.mag = m_softIron * field + vec(e.magHardIron) + noise(k * e.magNoise);
    if (e.magFault == MagFault::NoField)
        r.mag.setZero();
    if (e.magFault == MagFault::Stuck)
        r.mag = m_stuckMag ? *m_stuckMag : *(m_stuckMag = r.mag);
    // The scalar noises are drawn after the vector noises, so they take the next numbers in the
    // generator's sequence.
    r.pressure = PRESSURE_PA + m_normal(m_random) * k * PRESSURE_NOISE;
    r.temperature = TEMPERATURE_C + m_normal(m_random) * k * TEMPERATURE_NOISE;
    return r;
}

DeviceModel::Calibration DeviceModel::calibrationOf(const ParameterStore &store)
{
    const QString lowG = QString::fromLatin1(LOW_G_ACCEL_PREFIX);
    const QString highG = QString::fromLatin1(HIGH_G_ACCEL_PREFIX);
    const QString mag = QString::fromLatin1(MAG_PREFIX);
    // The values follow the Calibration member order: three matrices first, then the four biases.
    return {sixEntryMatrix(store, lowG),
            sixEntryMatrix(store, highG),
            sixEntryMatrix(store, mag),
            biasVector(store, lowG),
            biasVector(store, highG),
            biasVector(store, QString::fromLatin1(GYRO_PREFIX)),
            biasVector(store, mag)};
}

DeviceModel::Reading DeviceModel::calibrated(const Reading &raw, const Calibration &calibration)
{
    Reading c = raw;
    // The bias is subtracted before the matrix is applied, as in S · (raw − b).
    c.lowG = calibration.lowG * (raw.lowG - calibration.lowGBias);
    c.highG = calibration.highG * (raw.highG - calibration.highGBias);
    // The gyroscope is corrected by its bias alone; it has no matrix.
    c.gyro = raw.gyro - calibration.gyroBias;
    c.mag = calibration.mag * (raw.mag - calibration.magBias);
    return c;
}

MessageRecord DeviceModel::streamRecord(const Reading &calibrated, std::uint32_t ms, int counter)
{
    MessageRecord r;
    appendSensors(r, calibrated, ms);

    // Wall-clock time, so these fields differ from run to run even with the same seed.
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    r.append("utc_year", qint64(utc.date().year()));
    r.append("utc_month", qint64(utc.date().month()));
    r.append("utc_day", qint64(utc.date().day()));
    r.append("utc_hour", qint64(utc.time().hour()));
    r.append("utc_minute", qint64(utc.time().minute()));
    r.append("utc_second", qint64(utc.time().second()));
    // Draws from the same generator as sample(), which shifts the noise of later samples.
    const auto jitter = [this](double sigma) { return m_normal(m_random) * sigma; };
    r.append("latitude", double(float(LATITUDE + jitter(2e-6))));
    r.append("longitude", double(float(LONGITUDE + jitter(2e-6))));
    r.append("hmsl", double(float(HEIGHT_MSL + jitter(0.3))));
    // The absolute value keeps each accuracy at or above its base value of 2.1 or 3.4.
    r.append("hacc", double(float(2.1 + std::abs(jitter(0.1)))));
    r.append("vacc", double(float(3.4 + std::abs(jitter(0.15)))));
    const double vn = jitter(0.02), ve = jitter(0.02), vd = jitter(0.03);
    r.append("veln", double(float(vn)));
    r.append("vele", double(float(ve)));
    r.append("veld", double(float(vd)));
    r.append("gspeed", double(float(std::hypot(vn, ve))));
    r.append("sacc", double(float(0.35)));
    // atan2 gives −180 to 180 degrees and fmod(+360) maps that to 0 to 360; e.g. vn = 0 and ve =
    // 0.01 give 90.
    r.append("heading", double(float(std::fmod(std::atan2(ve, vn) * 180.0 / std::numbers::pi + 360.0, 360.0))));
    r.append("cacc", double(float(4500.0))); // hundredths of a degree
    r.append("numsv", qint64(11));
    r.append("gpsfix", qint64(3));
    // Rounds down to the whole second: ms = 12345 gives 12000.
    r.append("gps_timestamp", qint64(ms - ms % 1000)); // the receiver solves once a second
    // 257 becomes 1.
    r.append("counter", qint64(counter & 0xFF));
    return r;
}

MessageRecord DeviceModel::uncalibratedRecord(const Reading &raw, std::uint32_t ms, int counter)
{
    MessageRecord r;
    appendSensors(r, raw, ms);
    r.append("counter", qint64(counter & 0xFF));
    return r;
}
