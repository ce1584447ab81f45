// The timestamp filters and ring buffers of the live graphs, fed with calibrated stream records.
#include "app/LiveSampleIntake.h"

#include "common/Config.h"
#include "common/Diagnostics.h"
#include "link/MessageRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Selects which sensor a test record carries a sample for. That sensor's fields get real values
// and the other two get zeros.
enum class Sensor { LowG, Gyro, Mag };

// Gives the field-name prefix the intake reads for each sensor. The record fields are named prefix
// plus "_x", "_y", "_z" and "_timestamp".
const char *prefix(Sensor s)
{
    switch (s) {
    case Sensor::LowG:
        return "low_g";
    case Sensor::Gyro:
        return "gyro";
    case Sensor::Mag:
        return "mag";
    }
    return "";
}

// A calibrated stream record carrying one sensor's sample (the other sensors' clocks read 0,
// so they are ignored).
MessageRecord stream_record(Sensor sensor, qint64 timestampMs, double x = 1.0, double y = 2.0, double z = 3.0)
{
    MessageRecord r;
    for (Sensor s : {Sensor::LowG, Sensor::Gyro, Sensor::Mag}) {
        const std::string p = prefix(s);
        const bool mine = s == sensor;
        r.append(p + "_x", mine ? x : 0.0);
        r.append(p + "_y", mine ? y : 0.0);
        r.append(p + "_z", mine ? z : 0.0);
        r.append(p + "_timestamp", mine ? timestampMs : qint64(0));
    }
    r.append("_class", qint64(2));
    r.append("_id", qint64(3));
    return r;
}

// Holds the five ring buffers one sensor fills. The pointers refer into a LiveSampleIntake, so
// they are only valid while that object lives.
struct Buffers
{
    RingBuffer *x, *y, *z, *m, *time;
};

Buffers buffers_of(LiveSampleIntake &in, Sensor s)
{
    switch (s) {
    case Sensor::LowG:
        return {&in.lowG_x, &in.lowG_y, &in.lowG_z, &in.lowG_m, &in.lowG_time_s};
    case Sensor::Gyro:
        return {&in.gyro_x, &in.gyro_y, &in.gyro_z, &in.gyro_m, &in.gyro_time_s};
    case Sensor::Mag:
        return {&in.mag_x, &in.mag_y, &in.mag_z, &in.mag_m, &in.mag_time_s};
    }
    return {};
}

// Feeds one sample to the intake. The magnitude goes only into the argument slot for sensor s, and
// the other two slots get 0.0. This shows that intake's three magnitude arguments are ordered
// low-G, gyroscope, magnetometer. The y and z values come from stream_record's defaults, 2.0 and
// 3.0.
void feed(LiveSampleIntake &in, Sensor s, qint64 t, double x = 1.0, double magnitude = 7.0)
{
    const double m = magnitude;
    in.intake(stream_record(s, t, x), s == Sensor::LowG ? m : 0.0, s == Sensor::Gyro ? m : 0.0, s == Sensor::Mag ? m : 0.0);
}

struct SensorCase
{
    Sensor sensor;
    const char *fillLine;
    const char *skipLine;
};

const SensorCase SENSOR_CASES[] = {
    {Sensor::LowG, "Filling empty deque for the LOW-G sensor, start time = 5001",
     "Found erroneous Low_G timestamp of 4294967.295, check =  429496729.500 -> Skippping data point."},
    {Sensor::Gyro, "Filling empty deque for the GYRO sensor, start time = 5001",
     "Found erroneous Gyro timestamp of 4294967.295, check = 429496729.500 -> Skipping data point."},
    {Sensor::Mag, "Filling empty deque for the MAGNETIC sensor, start time = 5001",
     "Found erroneous Magnetic timestamp of 4294967.295, check = 429496729.500 -> Skippping data point."},
};

class PerSensor : public ::testing::TestWithParam<SensorCase>
{
};

} // namespace

TEST_P(PerSensor, FirstSamplePrefillsAFullWindowThenTheSampleIsAppended)
{
    const SensorCase c = GetParam();
    LiveSampleIntake intake(nullptr);
    DiagnosticCapture capture;

    feed(intake, c.sensor, 5001, 1.5, 9.25);

    EXPECT_EQ(capture.lines(), QStringList{QString::fromLatin1(c.fillLine)});
    const Buffers b = buffers_of(intake, c.sensor);
    // Prefill 0.001 .. 4.951 s (100 copies); appending 5.001 s drops the oldest.
    ASSERT_EQ(b.time->size(), size_t(RING_BUFFER_LENGTH));
    // Stops one short of the end, because the last slot holds the appended 5.001 s rather than a
    // prefill time.
    for (size_t i = 0; i + 1 < b.time->size(); ++i)
        EXPECT_DOUBLE_EQ((*b.time)[i], double(51 + 50 * qint64(i)) / 1000.0) << "position " << i;
    EXPECT_EQ(b.time->front(), 0.051);
    EXPECT_EQ(b.time->back(), 5.001);
    for (RingBuffer *v : {b.x, b.y, b.z, b.m})
        EXPECT_EQ(v->size(), size_t(RING_BUFFER_LENGTH));
    // The prefill copies the first sample's values, so even the oldest entry reads x = 1.5 and m =
    // 9.25.
    EXPECT_EQ(b.x->front(), 1.5);
    EXPECT_EQ(b.y->front(), 2.0);
    EXPECT_EQ(b.z->back(), 3.0);
    EXPECT_EQ(b.m->front(), 9.25);

    // Only this sensor took the sample.
    int filled = 0;
    for (Sensor s : {Sensor::LowG, Sensor::Gyro, Sensor::Mag})
        filled += buffers_of(intake, s).time->empty() ? 0 : 1;
    EXPECT_EQ(filled, 1);

    // From then on the buffers keep the newest 100 samples.
    capture.clear();
    // Feeds 200 samples 100 ms apart. The newest 100 remain, so the front is 25001 − 99·100 =
    // 15101 ms. A 100 ms spacing is also too wide for the gyroscope's replace rule, so no line is
    // logged.
    for (qint64 t = 5101; t <= 25001; t += 100)
        feed(intake, c.sensor, t, double(t));
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join('\n').toStdString();
    EXPECT_EQ(b.time->size(), size_t(RING_BUFFER_LENGTH));
    EXPECT_EQ(b.time->front(), 15.101);
    EXPECT_EQ(b.time->back(), 25.001);
    EXPECT_EQ(b.x->back(), 25001.0);
}

TEST_P(PerSensor, TimestampOfFiveSecondsOrLessIsIgnored)
{
    const SensorCase c = GetParam();
    LiveSampleIntake intake(nullptr);
    DiagnosticCapture capture;

    // Timestamps up to and including 5000 ms neither fill the window nor log anything.
    for (qint64 t : {0, 1, 4999, 5000})
        feed(intake, c.sensor, t);
    EXPECT_TRUE(buffers_of(intake, c.sensor).time->empty());
    EXPECT_TRUE(capture.lines().isEmpty());

    feed(intake, c.sensor, 5001);
    EXPECT_EQ(buffers_of(intake, c.sensor).time->size(), size_t(RING_BUFFER_LENGTH));
    // Once filled, a sample from the first five seconds is still ignored.
    feed(intake, c.sensor, 4000);
    EXPECT_EQ(buffers_of(intake, c.sensor).time->back(), 5.001);
}

TEST_P(PerSensor, ErroneousTimestampIsSkippedWithItsLine)
{
    const SensorCase c = GetParam();
    LiveSampleIntake intake(nullptr);
    DiagnosticCapture capture;
    feed(intake, c.sensor, 10000);
    const Buffers b = buffers_of(intake, c.sensor);
    // These are value copies, so the comparisons after the bad sample prove that nothing was
    // appended or overwritten.
    const RingBuffer timesBefore = *b.time;
    const RingBuffer xBefore = *b.x;
    ASSERT_EQ(b.time->back(), 10.0);

    capture.clear();
    feed(intake, c.sensor, 4294967295LL, 99.0);

    EXPECT_EQ(capture.lines(), QStringList{QString::fromLatin1(c.skipLine)});
    EXPECT_EQ(*b.time, timesBefore);
    EXPECT_EQ(*b.x, xBefore);
}

// Runs each PerSensor test once per entry of SENSOR_CASES, three times in all.
INSTANTIATE_TEST_SUITE_P(LiveSampleIntake, PerSensor, ::testing::ValuesIn(SENSOR_CASES));

// The first sample at 10000 ms prefills 5.000 … 9.950 s, then appends 10.0 s and drops 5.000 s. A
// later sample less than 10 ms away, in either direction, replaces that last slot.
TEST(LiveSampleIntake, GyroscopeSampleTooCloseToTheNewestReplacesIt)
{
    struct Case
    {
        qint64 t;
        const char *line;
    };
    const Case cases[] = {
        {10005, "Removing Gyro timestamp at 10.00500 Diff = 0.005000000000000782"},
        {9997, "Removing Gyro timestamp at 9.99700 Out of order! Diff = -0.0030000000000001137"},
        {10000, "Removing Gyro timestamp at 10.00000 Diff = 0.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        LiveSampleIntake intake(nullptr);
        DiagnosticCapture capture;
        feed(intake, Sensor::Gyro, 10000, 1.0);
        ASSERT_EQ(intake.gyro_time_s.back(), 10.0);

        capture.clear();
        feed(intake, Sensor::Gyro, c.t, 42.0, 11.0);

        EXPECT_EQ(capture.lines(), QStringList{QString::fromLatin1(c.line)});
        // The new sample took the place of the newest one.
        for (const RingBuffer *v : {&intake.gyro_x, &intake.gyro_y, &intake.gyro_z, &intake.gyro_m, &intake.gyro_time_s})
            EXPECT_EQ(v->size(), size_t(RING_BUFFER_LENGTH));
        EXPECT_EQ(intake.gyro_time_s.back(), double(c.t) / 1000.0);
        // Position 98 still holds the last prefill time. That shows the new sample overwrote the
        // newest entry instead of appending, which would have shifted 10.0 s into this slot.
        EXPECT_EQ(intake.gyro_time_s[RING_BUFFER_LENGTH - 2], 9.95);
        EXPECT_EQ(intake.gyro_x.back(), 42.0);
        EXPECT_EQ(intake.gyro_m.back(), 11.0);
    }
}

TEST(LiveSampleIntake, GyroscopeSamplesTenMillisecondsApartAreKept)
{
    LiveSampleIntake intake(nullptr);
    DiagnosticCapture capture;
    feed(intake, Sensor::Gyro, 10000);
    capture.clear();
    // A gap of exactly 10 ms is not "too close", so the sample is appended normally.
    feed(intake, Sensor::Gyro, 10010);
    EXPECT_TRUE(capture.lines().isEmpty());
    EXPECT_EQ(intake.gyro_time_s[RING_BUFFER_LENGTH - 2], 10.0);
    EXPECT_EQ(intake.gyro_time_s.back(), 10.01);

    // The accelerometer and magnetometer have no such rule.
    feed(intake, Sensor::LowG, 10000);
    feed(intake, Sensor::LowG, 10001);
    EXPECT_TRUE(capture.lines().filter(QStringLiteral("Removing")).isEmpty());
    EXPECT_EQ(intake.lowG_time_s[RING_BUFFER_LENGTH - 2], 10.0);
    EXPECT_EQ(intake.lowG_time_s.back(), 10.001);
}

TEST(LiveSampleIntake, RecordWithoutItsFieldsAddsNoSample)
{
    LiveSampleIntake intake(nullptr);
    MessageRecord shortRecord;
    shortRecord.append("_class", qint64(2));
    shortRecord.append("_id", qint64(3));
    DiagnosticCapture capture;

    // A record with only "_class" and "_id" yields no sample and no diagnostic line, whatever
    // magnitudes are passed.
    intake.intake(shortRecord, 1.0, 1.0, 1.0);

    EXPECT_TRUE(capture.lines().isEmpty());
    EXPECT_TRUE(intake.lowG_time_s.empty());
    EXPECT_TRUE(intake.gyro_time_s.empty());
    EXPECT_TRUE(intake.mag_time_s.empty());
}

TEST(LiveSampleIntake, OneRecordFeedsAllThreeSensorsInOrder)
{
    LiveSampleIntake intake(nullptr);
    MessageRecord r;
    // The fields are appended in the order low-G, magnetometer, gyroscope. The expected lines
    // below follow the intake's own sensor order, not the record's field order.
    for (const char *p : {"low_g", "mag", "gyro"}) {
        const std::string s = p;
        r.append(s + "_x", 1.0);
        r.append(s + "_y", 2.0);
        r.append(s + "_z", 2.0);
        r.append(s + "_timestamp", qint64(6000));
    }
    DiagnosticCapture capture;

    // The three magnitudes are distinct, so each m buffer's last value shows which argument
    // reached which sensor.
    intake.intake(r, 3.0, 30.0, 300.0);

    EXPECT_EQ(capture.lines(), (QStringList{"Filling empty deque for the LOW-G sensor, start time = 6000",
                                            "Filling empty deque for the GYRO sensor, start time = 6000",
                                            "Filling empty deque for the MAGNETIC sensor, start time = 6000"}));
    EXPECT_EQ(intake.lowG_m.back(), 3.0);
    EXPECT_EQ(intake.gyro_m.back(), 30.0);
    EXPECT_EQ(intake.mag_m.back(), 300.0);
}

TEST(LiveSampleIntake, ResetEmptiesEveryBufferAndTheNextSamplePrefillsAgain)
{
    LiveSampleIntake intake(nullptr);
    DiagnosticCapture capture;
    for (Sensor s : {Sensor::LowG, Sensor::Gyro, Sensor::Mag})
        feed(intake, s, 8000);

    // Clears all fifteen buffers. An empty time buffer is what makes the next sample prefill
    // again.
    intake.reset();

    for (Sensor s : {Sensor::LowG, Sensor::Gyro, Sensor::Mag}) {
        const Buffers b = buffers_of(intake, s);
        for (RingBuffer *v : {b.x, b.y, b.z, b.m, b.time})
            EXPECT_TRUE(v->empty());
    }
    capture.clear();
    feed(intake, Sensor::Mag, 9000);
    EXPECT_EQ(capture.lines(), QStringList{"Filling empty deque for the MAGNETIC sensor, start time = 9000"});
    // The new start is 9000 ms, so the prefill runs 4.000 … 8.950 s. Appending 9.0 s drops 4.000
    // s, which leaves 4.05 s at the front.
    EXPECT_EQ(intake.mag_time_s.front(), 4.05);
}
