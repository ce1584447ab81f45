/*
 * Writes synthetic device logs as comma-separated text lines, each made of a channel tag, time
 * columns and values. LogWriter::write checks the options and opens the file, truncating it. It
 * then runs ShockGenerator when shock options are set, ToneGenerator when only tone options are
 * set, and otherwise LogGenerator, a simulated drive with every channel at its own rate. Each
 * generator adds lines to a LineBuffer and empties it into the file whenever it reaches
 * FLUSH_BYTES, and once more at the end. Noise comes from a seeded generator, so the same options
 * produce the same file.
 */
#include "LogWriter.h"

#include "logs/DataHandler.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr double DEG = std::numbers::pi / 180.0;
constexpr double STANDARD_GRAVITY = 9.80665;
constexpr double EARTH_RADIUS_M = 6371000.0;

// One tick is 2500 µs; LogGenerator derives its slower channels by skipping ticks.
constexpr std::int64_t TICK_US = 2500;           // 400 Hz, the fastest channels
constexpr std::int64_t BOOT_MS = 18500;          // the log starts 18.5 s after power-up
constexpr std::int64_t HS_TICKS_START = 3911275; // the microsecond counter at the first sample
// Ten days: the upper bound on a log's duration and on the time from one shock pulse to the next.
constexpr double MAX_SECONDS = 10.0 * 24 * 3600;
// Once the buffer reaches 1 MiB it is written to the file.
constexpr std::size_t FLUSH_BYTES = 1 << 20;

// Raw counts per unit, the inverses of the reader's factors.
constexpr double LOW_G_COUNTS_PER_G = 1.0 / sensor_log_columns::ACCLG_SCALE[3];
constexpr double HIGH_G_COUNTS_PER_G = 1.0 / sensor_log_columns::ACCHG_SCALE[3];
constexpr double GYRO_COUNTS_PER_DPS = 1.0 / sensor_log_columns::GYRO_SCALE[2];

// Every channel the writer produces has the columns the reader expects.
static_assert(sensor_log_columns::ACCLG.size() == 9 && sensor_log_columns::ACCHG.size() == 9);
static_assert(sensor_log_columns::GYRO.size() == 8 && sensor_log_columns::MAG.size() == 5);
static_assert(sensor_log_columns::BARO.size() == 4 && sensor_log_columns::BATTV.size() == 2);
static_assert(sensor_log_columns::GPS.size() == 30);

// splitmix64: small, fast and the same everywhere.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {}

    double uniform()
    {
        m_state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // The top 53 bits, times 2^−53, give a double in [0, 1).
        return double(z >> 11) * 0x1.0p-53;
    }

    // Approximately normal with standard deviation `sigma` (sum of four uniforms).
    double noise(double sigma)
    {
        // Four uniforms sum to a mean of 2 with variance 4/12; subtracting 2 and multiplying by √3
        // gives mean 0 and variance 1, so the result has standard deviation sigma and stays within
        // ±2√3 sigma.
        const double sum = uniform() + uniform() + uniform() + uniform() - 2.0;
        return sum * std::sqrt(3.0) * sigma;
    }

private:
    std::uint64_t m_state;
};

// A first-order low-pass, as the device's filtered columns.
class LowPass
{
public:
    double step(double value)
    {
        // The first input passes straight through; after that the output moves 20 % of the way
        // toward each input: 0 followed by 10 gives 2.
        m_value = m_started ? m_value + 0.2 * (value - m_value) : value;
        m_started = true;
        return m_value;
    }

private:
    double m_value = 0.0;
    bool m_started = false;
};

// The vehicle: a drive at a varying speed with gentle turns, a little roll and pitch from the road,
// and a slow change of altitude. Closed forms, so that any instant can be evaluated.
struct Motion
{
    double speed;         // m/s
    double acceleration;  // m/s^2 along the track
    double yaw_rate;      // deg/s
    double heading;       // deg, clockwise from north
    double roll_rate;     // deg/s
    double pitch_rate;    // deg/s
    double roll;          // deg
    double pitch;         // deg
    double altitude;      // m above mean sea level
    double climb;         // m/s
};

Motion motion_at(double t)
{
    auto wave = [t](double amplitude, double period) { return amplitude * std::sin(TWO_PI * t / period); };
    auto waveRate = [t](double amplitude, double period) {
        return amplitude * TWO_PI / period * std::cos(TWO_PI * t / period);
    };
    // Integral of amplitude * sin(2 pi t / period) from 0 to t.
    auto waveIntegral = [t](double amplitude, double period) {
        // Heading is the integral of yaw rate, so both stay consistent at every t.
        return amplitude * period / TWO_PI * (1.0 - std::cos(TWO_PI * t / period));
    };

    Motion m;
    // The speed stays between 11 − 4.5 and 11 + 4.5 m/s, and acceleration is its exact derivative.
    m.speed = 11.0 + wave(3.0, 97.0) + wave(1.5, 31.0);
    m.acceleration = waveRate(3.0, 97.0) + waveRate(1.5, 31.0);
    m.yaw_rate = wave(6.0, 73.0) + wave(2.5, 19.0) + wave(1.2, 1800.0);
    m.heading = 35.0 + waveIntegral(6.0, 73.0) + waveIntegral(2.5, 19.0) + waveIntegral(1.2, 1800.0);
    m.roll = wave(2.0, 7.0);
    m.roll_rate = waveRate(2.0, 7.0);
    m.pitch = wave(1.5, 11.0);
    m.pitch_rate = waveRate(1.5, 11.0);
    // A 30 m swing over 900 s on top of a steady climb of 2 mm/s; climb is its derivative.
    m.altitude = 430.0 + wave(30.0, 900.0) + 0.002 * t;
    m.climb = waveRate(30.0, 900.0) + 0.002;
    return m;
}

double wrap_degrees(double degrees)
{
    const double wrapped = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its argument, so −30 gives −30 here and 330 after the correction.
    return wrapped < 0 ? wrapped + 360.0 : wrapped;
}

// Standard atmosphere: pressure in Pa at an altitude in metres.
double pressure_at(double altitude)
{
    // Gives about 101325 Pa at 0 m and decreases with altitude.
    return 101325.0 * std::pow(1.0 - 2.25577e-5 * altitude, 5.25588);
}

class LineBuffer
{
public:
    void tag(const char *tag)
    {
        m_text += tag;
    }
    void whole(std::int64_t value)
    {
        char digits[24];
        // to_chars ignores the locale; 24 characters hold any int64, whose longest form is 20
        // characters.
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        m_text += ',';
        m_text.append(digits, result.ptr);
    }
    // llround rounds halves away from zero: 2.5 becomes 3 and −2.5 becomes −3.
    void counts(double value) { whole(std::llround(value)); }
    void fixed(double value, int decimals)
    {
        char digits[48];
        const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
        m_text += ',';
        m_text.append(digits, result.ptr);
    }
    void end() { m_text += '\n'; }
    void text(const std::string &text) { m_text += text; }

    std::size_t size() const { return m_text.size(); }
    const std::string &data() const { return m_text; }
    void clear() { m_text.clear(); }

private:
    std::string m_text;
};

// Writes the buffered lines to `file` and empties the buffer; false with *error set when it fails.
bool write_lines(QFile &file, LineBuffer &lines, QString *error)
{
    const std::string &data = lines.data();
    // An empty buffer writes nothing, and a short write counts as a failure.
    if (!data.empty() && file.write(data.data(), qint64(data.size())) != qint64(data.size())) {
        *error = file.errorString();
        return false;
    }
    // The buffer is cleared only after a successful write.
    lines.clear();
    return true;
}

struct GpsFix
{
    double latitude; // deg
    double longitude;
};

class LogGenerator
{
public:
    explicit LogGenerator(const DeviceLogOptions &options)
        : m_options(options)
        , m_random(options.seed)
        , m_start(QDate(2024, 6, 15), QTime(9, 30, 0), Qt::UTC)
    {}

    bool write(QFile &file, QString *error)
    {
        m_out.text("Zephlin data log, firmware v1.4.2, board 24C07, serial 00124B001F2E3D4C, started "
                   + m_start.toString(Qt::ISODate).toStdString() + "\n");
        // The tick count truncates: 1.001 s gives 400 ticks.
        const auto ticks = std::int64_t(m_options.seconds * 1e6 / double(TICK_US));
        for (std::int64_t tick = 0; tick < ticks; ++tick) {
            writeTick(tick);
            if (m_out.size() >= FLUSH_BYTES && !flush(file, error))
                return false;
        }
        return flush(file, error);
    }

private:
    bool flush(QFile &file, QString *error) { return write_lines(file, m_out, error); }

    std::int64_t deviceMs(std::int64_t us) const { return BOOT_MS + us / 1000; }
    // Wraps to 32 bits like a hardware counter, then widens again so the value written is never
    // negative.
    std::int64_t hsTicks(std::int64_t us) const { return std::int64_t(std::uint32_t(HS_TICKS_START + us)); }

    void writeTick(std::int64_t tick)
    {
        const std::int64_t us = tick * TICK_US;
        const double t = double(us) * 1e-6;
        const Motion m = motion_at(t);
        advancePosition(m);

        // Each channel has a fixed offset within the tick, from +0 to +1900 µs, so a tick's lines
        // come out in time order.
        writeLowG(us, m);
        writeGyro(us + 120, m);
        // Every 2nd tick gives 200 Hz; below, every 8th is 50 Hz, 16th 25 Hz, 40th 10 Hz and 400th
        // 1 Hz, and the external GPS also runs at 1 Hz but half a second later.
        if (tick % 2 == 0)
            writeHighG(us + 240, m);
        if (tick % 8 == 0)
            writeMag(us + 600, m);
        if (tick % 16 == 0)
            writeBaro(us + 900, m);
        if (tick % 40 == 0)
            writeGps("GPS", us + 1300, m, m_gpsCounter, 0x124B0012, 1.0);
        if (tick % 400 == 0)
            writeBattery(us + 1700, t);
        if (m_options.external_gps && tick % 400 == 200)
            writeGps("GPSEXT", us + 1900, m, m_extCounter, 0x124B00A7, 0.5);
    }

    void advancePosition(const Motion &m)
    {
        const double dt = double(TICK_US) * 1e-6;
        // A forward-Euler step over one tick, using the heading as degrees clockwise from north.
        const double north = m.speed * std::cos(m.heading * DEG) * dt;
        const double east = m.speed * std::sin(m.heading * DEG) * dt;
        m_position.latitude += north / EARTH_RADIUS_M / DEG;
        // A degree of longitude shrinks with the cosine of the latitude.
        m_position.longitude += east / (EARTH_RADIUS_M * std::cos(m_position.latitude * DEG)) / DEG;
    }

    // Specific force in g along the body axes (x forward, y left, z up), without sensor noise.
    static void specificForce(const Motion &m, double force[3])
    {
        // Centripetal acceleration is speed times yaw rate in rad/s: 11 m/s at 6 deg/s gives about
        // 1.15 m/s².
        const double lateral = m.speed * m.yaw_rate * DEG; // centripetal, m/s^2
        // Gravity, seen along body axes tilted by pitch and roll, together with the track
        // acceleration.
        force[0] = m.acceleration / STANDARD_GRAVITY - std::sin(m.pitch * DEG);
        force[1] = lateral / STANDARD_GRAVITY + std::sin(m.roll * DEG);
        force[2] = std::cos(m.roll * DEG) * std::cos(m.pitch * DEG);
    }

    void writeAccel(const char *tag, std::int64_t us, const Motion &m, double countsPerG, double noiseG,
                    LowPass filters[3])
    {
        double force[3];
        specificForce(m, force);
        double raw[3];
        double filtered[3];
        for (int axis = 0; axis < 3; ++axis) {
            // Noise plus a 0.01 g vibration at 23 Hz whose phase differs by 1 rad from one axis to
            // the next.
            const double g = force[axis] + m_random.noise(noiseG) + 0.01 * std::sin(TWO_PI * 23.0 * double(us) * 1e-6 + axis);
            raw[axis] = g * countsPerG;
            filtered[axis] = filters[axis].step(raw[axis]);
        }
        m_out.tag(tag);
        m_out.whole(deviceMs(us));
        m_out.whole(deviceMs(us - 150)); // the sensor's own sample time, a little earlier
        m_out.whole(hsTicks(us));
        for (double value : raw)
            m_out.counts(value);
        for (double value : filtered)
            m_out.counts(value);
        m_out.end();
    }

    void writeLowG(std::int64_t us, const Motion &m)
    {
        writeAccel("ACCLG", us, m, LOW_G_COUNTS_PER_G, 0.012, m_lowGFilter);
    }

    void writeHighG(std::int64_t us, const Motion &m)
    {
        writeAccel("ACCHG", us, m, HIGH_G_COUNTS_PER_G, 0.05, m_highGFilter);
    }

    void writeGyro(std::int64_t us, const Motion &m)
    {
        // Roll rate goes on x, pitch rate on y and yaw rate on z, matching the body axes of
        // specificForce.
        const double rates[3] = {m.roll_rate, m.pitch_rate, m.yaw_rate};
        const double bias[3] = {0.35, -0.2, 0.12};
        m_out.tag("GYRO");
        m_out.whole(deviceMs(us));
        m_out.whole(hsTicks(us));
        double filtered[3];
        for (int axis = 0; axis < 3; ++axis) {
            // A constant bias per axis plus noise, converted to counts; the filter runs on counts.
            const double raw = (rates[axis] + bias[axis] + m_random.noise(0.08)) * GYRO_COUNTS_PER_DPS;
            filtered[axis] = m_gyroFilter[axis].step(raw);
            m_out.counts(raw);
        }
        for (double value : filtered)
            m_out.counts(value);
        m_out.end();
    }

    void writeMag(std::int64_t us, const Motion &m)
    {
        // Earth's field (mG): 210 horizontal towards north, 430 downwards; plus the board's own offset.
        const double heading = m.heading * DEG;
        m_out.tag("MAG");
        m_out.whole(deviceMs(us));
        m_out.whole(hsTicks(us));
        // The horizontal field is split by heading into x and y, and the board's offset is added
        // to each axis.
        m_out.fixed(210.0 * std::cos(heading) + 35.0 + m_random.noise(1.5), 1);
        m_out.fixed(210.0 * std::sin(heading) - 12.0 + m_random.noise(1.5), 1);
        m_out.fixed(-430.0 + 20.0 + 4.0 * std::sin(m.roll * DEG) + m_random.noise(1.5), 1);
        m_out.end();
    }

    void writeBaro(std::int64_t us, const Motion &m)
    {
        const double t = double(us) * 1e-6;
        m_out.tag("BARO");
        m_out.whole(deviceMs(us));
        m_out.whole(hsTicks(us));
        m_out.fixed(pressure_at(m.altitude) + m_random.noise(2.0), 2);
        // The temperature falls 6.5 °C per km of climb above 430 m, on top of a slow 2400 s swing.
        m_out.fixed(21.5 + 0.8 * std::sin(TWO_PI * t / 2400.0) - 0.0065 * (m.altitude - 430.0) + m_random.noise(0.02), 2);
        m_out.end();
    }

    void writeBattery(std::int64_t us, double t)
    {
        m_out.tag("BATTV");
        m_out.whole(deviceMs(us));
        // The voltage falls 1.6e-5 V per second.
        m_out.fixed(4.152 - 1.6e-5 * t + m_random.noise(0.002), 3);
        m_out.end();
    }

    void writeGps(const char *tag, std::int64_t us, const Motion &m, std::int64_t &counter, std::int64_t address,
                  double accuracyScale)
    {
        const double t = double(us) * 1e-6;
        // Wall time of the fix, 20 ms before the line's device time.
        const qint64 utcMs = m_start.toMSecsSinceEpoch() + qint64(us / 1000) - 20; // fix time just before
        const QDateTime utc = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
        const QDate date = utc.date();
        const QTime time = utc.time();
        const double north = m.speed * std::cos(m.heading * DEG);
        const double east = m.speed * std::sin(m.heading * DEG);
        const double noise = accuracyScale;

        m_out.tag(tag);
        m_out.whole(deviceMs(us));
        // Grows by 1 ms every 600 s.
        m_out.whole(412 + std::int64_t(t / 600.0));          // offset: device clock against GPS time, ms
        m_out.whole(hsTicks(us));
        m_out.whole(address);                                  // ieeeAddr
        m_out.whole(counter);
        // The counter wraps after 255.
        counter = (counter + 1) % 256;
        m_out.whole(date.year());
        m_out.whole(date.month());
        m_out.whole(date.day());
        m_out.whole(time.hour());
        m_out.whole(time.minute());
        m_out.whole(time.second());
        m_out.whole(std::int64_t(time.msec()) * 1000000 - 4213); // nano
        m_out.whole(7);                                           // valid: date, time, fully resolved
        m_out.whole(3);                                           // time standard
        // Degrees times 1e7, rounded to counts.
        m_out.counts((m_position.latitude + m_random.noise(0.000004 * noise)) * 1e7);
        m_out.counts((m_position.longitude + m_random.noise(0.000006 * noise)) * 1e7);
        m_out.counts((m.altitude + m_random.noise(0.6 * noise)) * 1000.0);  // hMSL, mm
        // accuracyScale scales both the noise and the reported accuracies; the external receiver
        // uses 0.5.
        m_out.counts((1800.0 + 400.0 * std::sin(TWO_PI * t / 300.0)) * noise); // hAcc, mm
        m_out.counts((3100.0 + 500.0 * std::sin(TWO_PI * t / 410.0)) * noise); // vAcc, mm
        m_out.counts((north + m_random.noise(0.05 * noise)) * 1000.0);       // velN, mm/s
        m_out.counts((east + m_random.noise(0.05 * noise)) * 1000.0);        // velE, mm/s
        m_out.counts((-m.climb + m_random.noise(0.08 * noise)) * 1000.0);    // velD, mm/s
        m_out.counts((m.speed + m_random.noise(0.05 * noise)) * 1000.0);     // gSpeed, mm/s
        m_out.counts(260.0 * noise);                                          // sAcc, mm/s
        // The heading is wrapped after the noise, so 359.9 plus 0.3 becomes 0.2.
        m_out.counts(wrap_degrees(m.heading + m_random.noise(0.3 * noise)) * 1e5); // heading, 1e-5 deg
        m_out.counts(0.9 * noise * 1e5);                                      // cAcc, 1e-5 deg
        m_out.counts(145.0 + 20.0 * std::sin(TWO_PI * t / 500.0));           // pDOP, 0.01
        m_out.whole(12 + std::int64_t(std::lround(1.4 * std::sin(TWO_PI * t / 700.0)))); // numSV
        m_out.whole(3);                                                       // gpsFix: 3-D
        m_out.whole(1);                                                       // GPSfixOK
        m_out.end();
    }

    DeviceLogOptions m_options;
    Random m_random;
    QDateTime m_start;
    LineBuffer m_out;
    GpsFix m_position{46.5196535, 6.6322734};
    LowPass m_lowGFilter[3];
    LowPass m_highGFilter[3];
    LowPass m_gyroFilter[3];
    std::int64_t m_gpsCounter = 0;
    std::int64_t m_extCounter = 0;
};

// A tone log: one channel, evenly sampled, its value columns the sum of the tones plus noise.
class ToneGenerator
{
public:
    explicit ToneGenerator(const DeviceLogOptions &options)
        : m_seconds(options.seconds)
        , m_tone(*options.tone)
        , m_random(options.seed)
    {}

    bool write(QFile &file, QString *error)
    {
        // The tag, the column names and the per-column scales all come from the reader's own
        // channel description.
        const std::string_view tag = channel_tag_text(m_tone.channel);
        const auto fields = channel_fields(m_tone.channel);
        const auto scale = channel_scale(m_tone.channel);
        const double interval = 1.0 / m_tone.rate_hz;
        // The sample count truncates: 1 s at 2.5 Hz gives 2 samples.
        const auto count = std::int64_t(m_seconds * m_tone.rate_hz);
        const std::string tagText(tag);

        m_out.text("Zephlin data log, synthetic tones on " + tagText + "\n");
        for (std::int64_t k = 0; k < count; ++k) {
            const double t = double(k) * interval;
            // Each stamp moves by less than half an interval, which the option check enforces, so
            // before rounding the stamps stay strictly increasing.
            const double stamp = t + m_tone.jitter * interval * (2.0 * m_random.uniform() - 1.0);
            double ms = double(BOOT_MS) + stamp * 1000.0;
            if (m_tone.time_decimals == 0)
                ms = std::floor(ms);
            double signal = 0.0;
            for (const ToneComponent &tone : m_tone.tones)
                signal += tone.amplitude * std::sin(TWO_PI * tone.frequency_hz * t);

            m_out.tag(tagText.c_str());
            for (std::size_t c = 0; c < fields.size(); ++c) {
                const std::string_view name = fields[c];
                // Columns are matched by name: time columns get the stamp, hs_ticks the wrapped
                // microsecond counter, and every other column the signal.
                if (name == "time" || name == "timestamp" || name == "timestamp_slow")
                    m_out.fixed(ms, m_tone.time_decimals);
                else if (name == "hs_ticks")
                    m_out.whole(std::int64_t(std::uint32_t(HS_TICKS_START + std::llround(t * 1e6))));
                else
                    m_out.counts((signal + m_random.noise(m_tone.noise_rms)) / scale[c]);
            }
            m_out.end();
            if (m_out.size() >= FLUSH_BYTES && !flush(file, error))
                return false;
        }
        return flush(file, error);
    }

private:
    bool flush(QFile &file, QString *error) { return write_lines(file, m_out, error); }

    double m_seconds;
    ToneLogOptions m_tone;
    Random m_random;
    LineBuffer m_out;
};

constexpr std::int64_t BOOT_US = BOOT_MS * 1000;

const char *axis_name(ShockAxis axis)
{
    switch (axis) {
    case ShockAxis::X: return "x";
    case ShockAxis::Y: return "y";
    case ShockAxis::Z: return "z";
    }
    // Reached only for a value outside the three named axes.
    return "?";
}

// Whether a shock pulse peaking `peakUs` microseconds into a log of `seconds` ends within it (to a
// nanosecond, so that a log as long as the pulses' decimal figures add up to holds them).
bool pulse_ends_within(double peakUs, double durationMs, double seconds)
{
    // A pulse peaking at 500000 µs and lasting 10 ms ends at 505000 µs; the 1e-3 µs slack keeps
    // rounding from rejecting a pulse that ends exactly at the end of the log.
    return peakUs + durationMs * 1e3 / 2.0 <= seconds * 1e6 + 1e-3;
}

// A shock log: a resting device whose two accelerometers record the pulses (see ShockLogOptions).
class ShockGenerator
{
public:
    explicit ShockGenerator(const DeviceLogOptions &options)
        : m_shock(*options.shock)
        , m_seconds(options.seconds)
        , m_random(options.seed)
        , m_lowG{"ACCLG", m_shock.low_g_rate_hz, sensor_log_columns::ACCLG_SCALE[3],
                 double(m_shock.low_g_range_g), std::int64_t(options.seconds * m_shock.low_g_rate_hz), {}}
        , m_highG{"ACCHG", m_shock.high_g_rate_hz, sensor_log_columns::ACCHG_SCALE[3], HIGH_G_FULL_SCALE_G,
                  std::int64_t(options.seconds * m_shock.high_g_rate_hz), {}}
    {
        if (options.tone) {
            m_tones = options.tone->tones;
            m_noiseRms = options.tone->noise_rms;
        }
    }

    bool write(QFile &file, QString *error)
    {
        m_out.text(header());
        // Both channels' samples in time order; at one instant the 16-G one first.
        std::int64_t low = 0;
        std::int64_t high = 0;
        // Merges both channels by sample instant, like merging two sorted lists.
        while (low < m_lowG.count || high < m_highG.count) {
            const bool lowNext =
                low < m_lowG.count && (high >= m_highG.count || instantUs(m_lowG, low) <= instantUs(m_highG, high));
            if (lowNext)
                writeSample(m_lowG, instantUs(m_lowG, low++));
            else
                writeSample(m_highG, instantUs(m_highG, high++));
            if (m_out.size() >= FLUSH_BYTES && !write_lines(file, m_out, error))
                return false;
        }
        return write_lines(file, m_out, error);
    }

private:
    struct Channel
    {
        const char *tag;
        double rate_hz;
        double g_per_count;
        double full_scale_g;
        std::int64_t count; // samples in the log
        LowPass filters[3];
    };

    static std::int64_t instantUs(const Channel &channel, std::int64_t sample)
    {
        // Instants are rounded to whole µs: at 3 Hz the first samples fall at 0, 333333 and
        // 666667.
        return std::llround(double(sample) * 1e6 / channel.rate_hz);
    }

    std::string header() const
    {
        QStringList pulses;
        for (const ShockPulse &p : m_shock.pulses)
            pulses << QStringLiteral("%1 g for %2 ms along %3")
                          .arg(p.amplitude_g)
                          .arg(p.duration_ms)
                          .arg(QLatin1String(axis_name(p.axis)));
        return QStringLiteral("Zephlin data log, synthetic shocks on ACCLG (%1 Hz, range %2 g) and ACCHG (%3 Hz): "
                              "%4; one pulse every %5 s, the first peaking at %6 s\n")
            .arg(m_shock.low_g_rate_hz)
            .arg(m_shock.low_g_range_g)
            .arg(m_shock.high_g_rate_hz)
            .arg(pulses.join(QStringLiteral(", then ")))
            .arg(m_shock.every_s)
            .arg(m_shock.every_s / 2.0)
            .toStdString();
    }

    // The pulse's acceleration along `axis` at `us` microseconds into the log, in g.
    double pulseAt(double us, ShockAxis axis) const
    {
        // Pulse k peaks in the middle of its period and the pulses are used in turn: with every_s
        // = 2, k = 0 peaks at 1 s and k = 1 at 3 s.
        const double period = m_shock.every_s * 1e6;
        const double k = std::floor(us / period);
        const double peak = (k + 0.5) * period;
        const ShockPulse &pulse = m_shock.pulses[std::size_t(k) % m_shock.pulses.size()];
        const double duration = pulse.duration_ms * 1e3;
        const double phase = us - peak;
        // Zero off the pulse's axis, beyond half its duration from the peak, or for a pulse that
        // would not end within the log.
        if (pulse.axis != axis || !(std::abs(phase) < duration / 2.0)
            || !pulse_ends_within(peak, pulse.duration_ms, m_seconds))
            return 0.0;
        // A half cosine: the full amplitude at the peak, falling to zero at both edges.
        return pulse.amplitude_g * std::cos(std::numbers::pi * phase / duration);
    }

    void writeSample(Channel &channel, std::int64_t us)
    {
        const double t = double(us) * 1e-6;
        double tones = 0.0;
        for (const ToneComponent &tone : m_tones)
            tones += tone.amplitude * std::sin(TWO_PI * tone.frequency_hz * t);
        // The clipping limit in counts is the full scale divided by g per count, rounded.
        const double clip = std::round(channel.full_scale_g / channel.g_per_count);
        const double gravity[3] = {0.0, 0.0, 1.0};
        const ShockAxis axes[3] = {ShockAxis::X, ShockAxis::Y, ShockAxis::Z};

        double raw[3];
        double filtered[3];
        for (int axis = 0; axis < 3; ++axis) {
            // Gravity reads +1 g on z, and the tones are added to every axis alike.
            double g = gravity[axis] + pulseAt(double(us), axes[axis]) + tones;
            if (m_noiseRms > 0.0)
                g += m_random.noise(m_noiseRms);
            // Clipped like a saturated sensor; the filters see the clipped value.
            raw[axis] = std::clamp(g / channel.g_per_count, -clip, clip);
            filtered[axis] = channel.filters[axis].step(raw[axis]);
        }
        m_out.tag(channel.tag);
        // Integer division truncates to whole ms.
        m_out.whole((BOOT_US + us) / 1000);
        m_out.whole((BOOT_US + us - 150) / 1000); // the sensor's own sample time, a little earlier
        m_out.whole(std::int64_t(std::uint32_t(HS_TICKS_START + us)));
        for (double value : raw)
            m_out.counts(value);
        for (double value : filtered)
            m_out.counts(value);
        m_out.end();
    }

    ShockLogOptions m_shock;
    double m_seconds;
    std::vector<ToneComponent> m_tones;
    double m_noiseRms = 0.0;
    Random m_random;
    Channel m_lowG;
    Channel m_highG;
    LineBuffer m_out;
};

// What is wrong with the tone options, or an empty text.
QString tone_options_error(const ToneLogOptions &tone)
{
    // !(x > 0) also rejects NaN, which fails every comparison.
    if (!(tone.rate_hz > 0.0) || tone.rate_hz > 1e6)
        return QStringLiteral("the tone log's rate must be above 0 and at most 1000000 Hz");
    for (const ToneComponent &component : tone.tones) {
        if (!std::isfinite(component.frequency_hz) || !std::isfinite(component.amplitude))
            return QStringLiteral("a tone's frequency and amplitude must be numbers");
    }
    if (!(tone.noise_rms >= 0.0) || !std::isfinite(tone.noise_rms))
        return QStringLiteral("the tone log's noise must be a number of at least 0");
    // Keeping the jitter below half an interval keeps the jittered stamps in order.
    if (!(tone.jitter >= 0.0 && tone.jitter < 0.5))
        return QStringLiteral("the timestamp jitter must be at least 0 and below 0.5 of the interval");
    if (tone.time_decimals < 0 || tone.time_decimals > 6)
        return QStringLiteral("the time columns take 0 to 6 decimals");
    return QString();
}

} // namespace

QString shock_log_error(const DeviceLogOptions &options)
{
    // Without shock options there is nothing to check.
    if (!options.shock)
        return QString();
    const ShockLogOptions &shock = *options.shock;
    if (shock.pulses.empty())
        return QStringLiteral("a shock log needs at least one pulse");
    if (!(shock.every_s > 0.0) || shock.every_s > MAX_SECONDS)
        return QStringLiteral("the time from one shock pulse to the next must be above 0 and at most %1 s").arg(MAX_SECONDS);
    for (const ShockPulse &pulse : shock.pulses) {
        if (!std::isfinite(pulse.amplitude_g) || pulse.amplitude_g == 0.0 || std::abs(pulse.amplitude_g) > SHOCK_MAX_G)
            return QStringLiteral("a shock pulse's amplitude must be a number of g other than 0 and at most %1 in size")
                .arg(SHOCK_MAX_G);
        if (!(pulse.duration_ms > 0.0) || !std::isfinite(pulse.duration_ms))
            return QStringLiteral("a shock pulse's duration must be a number of milliseconds above 0");
        // A pulse longer than its period would overlap the next one.
        if (pulse.duration_ms > shock.every_s * 1e3)
            return QStringLiteral("a shock pulse of %1 ms does not fit in the %2 ms from one pulse to the next")
                .arg(pulse.duration_ms)
                .arg(shock.every_s * 1e3);
    }
    for (double rate : {shock.low_g_rate_hz, shock.high_g_rate_hz}) {
        if (!(rate > 0.0) || rate > SHOCK_MAX_RATE_HZ)
            return QStringLiteral("the accelerometers' rates in a shock log must be above 0 and at most %1 Hz")
                .arg(SHOCK_MAX_RATE_HZ);
    }
    // The range must exactly equal one of the listed values.
    if (std::find(LOW_G_RANGES_G.begin(), LOW_G_RANGES_G.end(), shock.low_g_range_g) == LOW_G_RANGES_G.end())
        return QStringLiteral("the range of the 16-G accelerometer must be 2, 4, 8 or 16 g");
    if (options.tone) {
        for (const ToneComponent &tone : options.tone->tones) {
            if (!std::isfinite(tone.frequency_hz) || !std::isfinite(tone.amplitude) || std::abs(tone.amplitude) > SHOCK_MAX_G)
                return QStringLiteral("in a shock log a tone's frequency must be a number and its amplitude at most %1 g")
                    .arg(SHOCK_MAX_G);
        }
        if (!(options.tone->noise_rms >= 0.0) || options.tone->noise_rms > SHOCK_MAX_G)
            return QStringLiteral("in a shock log the noise must be at least 0 and at most %1 g").arg(SHOCK_MAX_G);
    }
    const ShockPulse &first = shock.pulses.front();
    // The first pulse peaks at half the period and must end within the log, or the log would hold
    // no pulse at all.
    if (!pulse_ends_within(0.5 * (shock.every_s * 1e6), first.duration_ms, options.seconds))
        return QStringLiteral("the log of %1 s ends before the first shock pulse, %2 ms long and peaking at %3 s, is over")
            .arg(options.seconds)
            .arg(first.duration_ms)
            .arg(shock.every_s / 2.0);
    return QString();
}

LogWriter::LogWriter(const DeviceLogOptions &options)
    : m_options(options)
{
}

bool LogWriter::write(const QString &path, QString *error)
{
    // !(x > 0) rejects NaN as well as zero and negative durations.
    if (!(m_options.seconds > 0.0) || m_options.seconds > MAX_SECONDS) {
        *error = QStringLiteral("the duration must be a number of seconds above 0 and at most %1").arg(MAX_SECONDS);
        return false;
    }
    // Shock options take precedence; a tone then only adds tones and noise to the shock log.
    if (m_options.shock) {
        *error = shock_log_error(m_options);
        if (!error->isEmpty())
            return false;
    } else if (m_options.tone) {
        *error = tone_options_error(*m_options.tone);
        if (!error->isEmpty())
            return false;
    }
    QFile file(path);
    // Truncate replaces any earlier content at `path`.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    if (m_options.shock) {
        ShockGenerator generator(m_options);
        if (!generator.write(file, error))
            return false;
    } else if (m_options.tone) {
        ToneGenerator generator(m_options);
        if (!generator.write(file, error))
            return false;
    } else {
        LogGenerator generator(m_options);
        if (!generator.write(file, error))
            return false;
    }
    // Pushes QFile's own buffer out, so a write error that shows only now is still reported.
    if (!file.flush()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

int write_device_log(const QString &path, const DeviceLogOptions &options)
{
    QString error;
    // Returns 0 on success and 1 on failure, with the reason printed to standard error.
    if (LogWriter(options).write(path, &error))
        return 0;
    std::fprintf(stderr, "zephlin-sim: cannot write the log file %s: %s\n", qPrintable(path), qPrintable(error));
    return 1;
}

int write_device_log(const QString &path, double seconds)
{
    // All other options keep their defaults, which selects the simulated drive log.
    DeviceLogOptions options;
    options.seconds = seconds;
    return write_device_log(path, options);
}
