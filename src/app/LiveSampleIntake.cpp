#include "LiveSampleIntake.h"

#include "link/MessageRecord.h"

// Placeholder until the live graphs land.
LiveSampleIntake::LiveSampleIntake(LiveGraphs *graphs)
    : m_graphs(graphs)
{
}

void LiveSampleIntake::intake(const MessageRecord &, double, double, double) {}

void LiveSampleIntake::reset()
{
    for (RingBuffer *b : {&lowG_x, &lowG_y, &lowG_z, &lowG_m, &lowG_time_s, &gyro_x, &gyro_y, &gyro_z, &gyro_m,
                          &gyro_time_s, &mag_x, &mag_y, &mag_z, &mag_m, &mag_time_s})
        b->clear();
}
