#pragma once

#include <QByteArray>

#include <cstdint>
#include <random>

// Line faults on what the device sends, for tests of the application's receive path. Each kind is
// switched on by its own option; with none on, frames pass unchanged.
class FaultInjector
{
public:
    struct Settings
    {
        bool noise = false;         // line noise in front of frames
        int corruptCrcEvery = 0;    // every Nth frame with a wrong check byte; 0 never
        bool unknownFrames = false; // now and then a frame of unknown class or id
        bool badLengths = false;    // now and then a message of a wrong payload length
    };

    FaultInjector(const Settings &settings, std::uint32_t seed);

    // The bytes that go on the wire for `frame`: with noise, one time in eight random bytes or a
    // false sync pair with a large length value in front of it; with --corrupt-crc N, every Nth
    // frame gets a wrong ck_A (odd multiples) or ck_B (even multiples).
    QByteArray onWire(const QByteArray &frame);

    // With --bad-lengths, the payload length to send instead of the real one for a device message
    // of this id, or -1 to send it whole: every 3rd status 13 bytes, every 10th stream message 120
    // bytes, every 10th uncalibrated message (not the same samples) 70 bytes.
    int replacementLength(int msgId);

    // Every 10th call, a frame of a class or id the application does not know (valid checksum);
    // otherwise empty.
    QByteArray unknownFrame();

private:
    QByteArray noiseBytes();

    Settings m_settings;
    std::mt19937 m_random;
    qint64 m_frames = 0;
    qint64 m_statusCount = 0;
    qint64 m_streamCount = 0;
    qint64 m_uncalibratedCount = 0;
    qint64 m_unknownCalls = 0;
};
