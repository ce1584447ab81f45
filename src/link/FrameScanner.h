#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

// Cuts a byte stream into checksum-verified frames.
//
// Bytes are appended as they arrive; next() returns the next complete, valid frame, or nullopt
// when more bytes are needed. Its state is consistent after every call, so a caller may append
// more bytes (for example from a nested event loop) between two calls without losing or
// repeating a frame.
//
// Resynchronisation rules: bytes before a sync pair are dropped; without any sync pair at most a
// trailing 0x7E is kept; a header announcing more than MAX_PAYLOAD_LENGTH bytes is a false sync
// (its first byte is dropped and scanning goes on); a frame whose checksum fails is counted, its
// first sync byte dropped, and scanning goes on at once in the same buffer.
class FrameScanner
{
public:
    struct Frame
    {
        std::uint8_t msgClass = 0;
        std::uint8_t msgId = 0;
        QByteArray payload;
    };

    void append(QByteArrayView bytes);
    std::optional<Frame> next();
    void clear();

    qsizetype buffered() const;
    int crcErrors() const { return m_crcErrors; }
    void resetCrcErrors() { m_crcErrors = 0; }

private:
    QByteArray m_buffer;
    qsizetype m_start = 0; // bytes before m_start are consumed
    int m_crcErrors = 0;
};
