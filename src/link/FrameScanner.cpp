#include "FrameScanner.h"

#include "FrameCodec.h"
#include "MessageCatalogue.h"

#include <QtEndian>

namespace {
constexpr char SYNC_PAIR[2] = {char(SYNC_1), char(SYNC_2)};
}

void FrameScanner::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // Consumed bytes are dropped once they are at least as many as the unread ones, so each
    // byte is moved at most a bounded number of times (amortised O(1) per byte).
    if (m_start > 0 && m_start >= m_buffer.size() - m_start) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes);
}

std::optional<FrameScanner::Frame> FrameScanner::next()
{
    for (;;) {
        const qsizetype sync = m_buffer.indexOf(QByteArrayView(SYNC_PAIR, 2), m_start);
        if (sync < 0) {
            // Nothing but noise: keep only a trailing first sync byte, whose partner may follow.
            const qsizetype size = m_buffer.size();
            m_start = (size > m_start && std::uint8_t(m_buffer.at(size - 1)) == SYNC_1) ? size - 1 : size;
            if (m_start == size) {
                m_buffer.resize(0); // keeps the allocation for the next bytes
                m_start = 0;
            }
            return std::nullopt;
        }
        m_start = sync;
        const qsizetype available = m_buffer.size() - m_start;
        if (available < FRAME_HEADER_LENGTH)
            return std::nullopt;

        const char *frame = m_buffer.constData() + m_start;
        const int length = qFromBigEndian<std::uint16_t>(frame + 4);
        if (length > MAX_PAYLOAD_LENGTH) {
            ++m_start; // a false sync: no real frame is that long
            continue;
        }
        if (available < length + FRAME_OVERHEAD)
            return std::nullopt;

        const auto [ckA, ckB] = fletcherCRC(QByteArrayView(frame + 2, 4 + length));
        if (std::uint8_t(frame[6 + length]) != ckA || std::uint8_t(frame[7 + length]) != ckB) {
            ++m_crcErrors;
            ++m_start; // the frame may have been a false sync hiding real frames: look again behind it
            continue;
        }

        Frame result;
        result.msgClass = std::uint8_t(frame[2]);
        result.msgId = std::uint8_t(frame[3]);
        result.payload = QByteArray(frame + FRAME_HEADER_LENGTH, length);
        m_start += length + FRAME_OVERHEAD;
        if (m_start == m_buffer.size()) {
            m_buffer.resize(0);
            m_start = 0;
        }
        return result;
    }
}

void FrameScanner::clear()
{
    m_buffer.clear();
    m_start = 0;
}

qsizetype FrameScanner::buffered() const
{
    return m_buffer.size() - m_start;
}
