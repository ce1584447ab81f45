/*
 * Alters the bytes a simulated device sends, for testing how a receiver copes. onWire may put
 * random bytes or a false header in front of a frame and flips a checksum byte in every Nth frame.
 * replacementLength tells the sender, on counted schedules, which messages should have a wrong
 * payload length. unknownFrame builds a valid frame of a class or id the application does not
 * know, on every tenth call. All random choices come from one generator seeded from `seed`, so the
 * same seed and call order repeat the same faults.
 */
#include "FaultInjector.h"

#include "link/FrameCodec.h"
#include "link/MessageCatalogue.h"

namespace {

// Frames the application has no layout for: device messages of unknown ids, an unknown class,
// and a command (class 1) as if echoed back.
struct UnknownKind
{
    std::uint8_t msgClass;
    std::uint8_t msgId;
    int length;
};
// Used in turn, one kind per tenth call of unknownFrame.
constexpr UnknownKind UNKNOWN_KINDS[] = {
    {CLASS_MESSAGE, 9, 6},
    {CLASS_MESSAGE, 0, 0},
    {3, 1, 12},
    {CLASS_COMMAND, 7, 2},
};

} // namespace

FaultInjector::FaultInjector(const Settings &settings, std::uint32_t seed)
    : m_settings(settings)
    , m_random(seed ^ 0x5A5A5A5Au)
{
}

QByteArray FaultInjector::noiseBytes()
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, 3);
    QByteArray out;
    // One time in four the noise is a false header; otherwise it is 1 to 24 random bytes.
    if (pick(m_random) == 0) {
        // A false sync: a header whose length promises far more than follows.
        std::uniform_int_distribution<int> bigLength(MAX_PAYLOAD_LENGTH + 1, 65535);
        std::uniform_int_distribution<int> midLength(200, MAX_PAYLOAD_LENGTH);
        // The length is between 200 and the maximum one time in four, and above the maximum
        // otherwise; it is written big-endian into the last two header bytes.
        const int length = pick(m_random) == 0 ? midLength(m_random) : bigLength(m_random);
        out.append(char(SYNC_1));
        out.append(char(SYNC_2));
        out.append(char(byte(m_random)));
        out.append(char(byte(m_random)));
        out.append(char(length >> 8));
        out.append(char(length & 0xFF));
        return out;
    }
    std::uniform_int_distribution<int> count(1, 24);
    const int n = count(m_random);
    for (int i = 0; i < n; ++i)
        out.append(char(byte(m_random)));
    return out;
}

QByteArray FaultInjector::onWire(const QByteArray &frame)
{
    ++m_frames;
    QByteArray out;
    if (m_settings.noise && std::uniform_int_distribution<int>(0, 7)(m_random) == 0)
        out = noiseBytes();
    QByteArray f = frame;
    // Frames shorter than FRAME_OVERHEAD are left intact, so the index below is never negative.
    if (m_settings.corruptCrcEvery > 0 && m_frames % m_settings.corruptCrcEvery == 0 && f.size() >= FRAME_OVERHEAD) {
        // With N = 5, frame 5 is an odd multiple and changes the second-to-last byte, and frame 10
        // changes the last byte.
        const bool odd = (m_frames / m_settings.corruptCrcEvery) % 2 == 1;
        const qsizetype at = odd ? f.size() - 2 : f.size() - 1;
        f[at] = char(f[at] ^ 0x5A);
    }
    out.append(f);
    return out;
}

int FaultInjector::replacementLength(int msgId)
{
    if (!m_settings.badLengths)
        return -1;
    switch (msgId) {
    case STATUS:
        // The counter is incremented before the test, so the 3rd, 6th, 9th… status messages are
        // cut to 13 bytes.
        return ++m_statusCount % 3 == 0 ? 13 : -1;
    case SENSOR_STREAM:
        return ++m_streamCount % 10 == 0 ? 120 : -1;
    case SENSOR_UNCALIBRATED:
        // Remainder 5 picks the 5th, 15th, 25th… message, so these never coincide with the stream
        // message's 10th, 20th… counts.
        return ++m_uncalibratedCount % 10 == 5 ? 70 : -1;
    default:
        return -1;
    }
}

QByteArray FaultInjector::unknownFrame()
{
    if (!m_settings.unknownFrames || ++m_unknownCalls % 10 != 0)
        return {};
    // The 10th call uses kind (10/10) % 4 = 1, the 20th kind 2, and the 40th kind 0.
    const UnknownKind &k = UNKNOWN_KINDS[(m_unknownCalls / 10) % std::size(UNKNOWN_KINDS)];
    QByteArray payload;
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < k.length; ++i)
        payload.append(char(byte(m_random)));
    return build_frame(k.msgClass, k.msgId, payload);
}
