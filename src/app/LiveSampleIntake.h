#pragma once

#include "LiveGraphs.h"

#include <QPointer>

class MessageRecord;

// The fifteen ring buffers of the live graphs (x, y, z, magnitude and time for the 16-G
// accelerometer, the gyroscope and the magnetometer) and the timestamp filters that samples of
// the calibrated stream pass before they enter them.
class LiveSampleIntake
{
public:
    explicit LiveSampleIntake(LiveGraphs *graphs);

    // One calibrated sensor-stream record with the magnitudes the readouts computed.
    void intake(const MessageRecord &record, double lowG_m, double gyro_m, double mag_m);
    // Empties all fifteen buffers; the plots keep their picture.
    void reset();

    RingBuffer lowG_x, lowG_y, lowG_z, lowG_m, lowG_time_s;
    RingBuffer gyro_x, gyro_y, gyro_z, gyro_m, gyro_time_s;
    RingBuffer mag_x, mag_y, mag_z, mag_m, mag_time_s;

private:
    QPointer<LiveGraphs> m_graphs;
};
