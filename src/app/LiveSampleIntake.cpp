#include "LiveSampleIntake.h"

#include "common/Config.h"
#include "common/Diagnostics.h"
#include "common/Number.h"
#include "link/MessageRecord.h"

#include <array>

namespace {

// Samples stamped at or before this device time never enter the buffers; the first accepted one
// fills the buffers with copies reaching back this far, so each plot starts with a full window.
constexpr int PREFILL_WINDOW_MS = 5000;
constexpr int PREFILL_STEP_MS = PREFILL_WINDOW_MS / RING_BUFFER_LENGTH;
// Gyroscope samples closer than this to the newest one (or before it) replace it.
constexpr double GYRO_MIN_SPACING_S = 0.008;
// A timestamp (ms) this many times the newest buffered time (s) is a corrupted one.
constexpr double ERRONEOUS_TIMESTAMP_RATIO = 500000.0;

using Buffer = RingBuffer LiveSampleIntake::*;

struct LiveSensor
{
    const char *xField;
    const char *yField;
    const char *zField;
    const char *timeField;
    const char *fillName;   // in "Filling empty deque for the {NAME} sensor, ..."
    const char *skipFormat; // printed for an erroneous timestamp: seconds, then the ratio
    bool replacesCloseSamples;
    const char *fig;
    const char *label;
    Buffer x, y, z, m, time;
};

using L = LiveSampleIntake;

// In intake order: 16-G accelerometer, gyroscope, magnetometer.
constexpr std::array<LiveSensor, 3> LIVE_SENSORS{{
    {"low_g_x", "low_g_y", "low_g_z", "low_g_timestamp", "LOW-G",
     "Found erroneous Low_G timestamp of %.3f, check =  %.3f -> Skippping data point.", false, "one", "LowG [G]",
     &L::lowG_x, &L::lowG_y, &L::lowG_z, &L::lowG_m, &L::lowG_time_s},
    {"gyro_x", "gyro_y", "gyro_z", "gyro_timestamp", "GYRO",
     "Found erroneous Gyro timestamp of %.3f, check = %.3f -> Skipping data point.", true, "two", "Gyro [deg/s]",
     &L::gyro_x, &L::gyro_y, &L::gyro_z, &L::gyro_m, &L::gyro_time_s},
    {"mag_x", "mag_y", "mag_z", "mag_timestamp", "MAGNETIC",
     "Found erroneous Magnetic timestamp of %.3f, check = %.3f -> Skippping data point.", false, "three", "Mag [mG]",
     &L::mag_x, &L::mag_y, &L::mag_z, &L::mag_m, &L::mag_time_s},
}};

void push(RingBuffer &buffer, double value)
{
    if (buffer.size() >= size_t(RING_BUFFER_LENGTH))
        buffer.pop_front();
    buffer.push_back(value);
}

} // namespace

LiveSampleIntake::LiveSampleIntake(LiveGraphs *graphs)
    : m_graphs(graphs)
{
}

void LiveSampleIntake::intake(const MessageRecord &record, double lowG_m, double gyro_m, double mag_m)
{
    const std::array<double, 3> magnitudes{lowG_m, gyro_m, mag_m};
    for (size_t i = 0; i < LIVE_SENSORS.size(); ++i) {
        const LiveSensor &s = LIVE_SENSORS[i];
        // A stream record of an unexpected length carries no fields and adds no sample.
        const std::optional<Number> stamp = record.numeric(s.timeField);
        if (!stamp)
            continue;
        const double t = to_double(*stamp); // milliseconds of device time
        if (t <= PREFILL_WINDOW_MS)
            continue;

        RingBuffer &x = this->*s.x;
        RingBuffer &y = this->*s.y;
        RingBuffer &z = this->*s.z;
        RingBuffer &m = this->*s.m;
        RingBuffer &time = this->*s.time;
        const double vx = record.number(s.xField);
        const double vy = record.number(s.yField);
        const double vz = record.number(s.zField);
        const double vm = magnitudes[i];

        if (time.empty()) {
            diag(QStringLiteral("Filling empty deque for the %1 sensor, start time = %2")
                     .arg(QLatin1String(s.fillName), shown_plain(*stamp)));
            for (double ms = t - PREFILL_WINDOW_MS; ms < t; ms += PREFILL_STEP_MS) {
                push(x, vx);
                push(y, vy);
                push(z, vz);
                push(m, vm);
                push(time, ms / 1000.0);
            }
        }

        if (s.replacesCloseSamples && !time.empty()) {
            const double d = t / 1000.0 - time.back();
            if (d < GYRO_MIN_SPACING_S) {
                const QString seconds = QString::asprintf("%.5f", t / 1000.0);
                if (d < 0)
                    diag(QStringLiteral("Removing Gyro timestamp at %1 Out of order! Diff = %2").arg(seconds, shortest_text(d)));
                else
                    diag(QStringLiteral("Removing Gyro timestamp at %1 Diff = %2").arg(seconds, shortest_text(d)));
                for (RingBuffer *b : {&x, &y, &z, &m, &time})
                    b->pop_back();
            }
        }

        if (!time.empty()) {
            const double ratio = t / time.back();
            if (ratio > ERRONEOUS_TIMESTAMP_RATIO) {
                diag(QString::asprintf(s.skipFormat, t / 1000.0, ratio));
                continue;
            }
        }

        push(x, vx);
        push(y, vy);
        push(z, vz);
        push(m, vm);
        push(time, t / 1000.0);
        if (m_graphs)
            m_graphs->update_live_graph(QLatin1String(s.fig), QLatin1String(s.label), time, x, y, z, m);
    }
}

void LiveSampleIntake::reset()
{
    for (RingBuffer *b : {&lowG_x, &lowG_y, &lowG_z, &lowG_m, &lowG_time_s, &gyro_x, &gyro_y, &gyro_z, &gyro_m,
                          &gyro_time_s, &mag_x, &mag_y, &mag_z, &mag_m, &mag_time_s})
        b->clear();
}
