#include "link/FrameCodec.h"
#include "link/FrameScanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// A frame as the scanner hands it out, re-framed for comparison.
QByteArray asFrame(const FrameScanner::Frame &f)
{
    return build_frame(f.msgClass, f.msgId, f.payload);
}

std::vector<QByteArray> drain(FrameScanner &scanner)
{
    std::vector<QByteArray> out;
    while (auto f = scanner.next())
        out.push_back(asFrame(*f));
    return out;
}

QByteArray frameA() { return build_frame(2, 1, hex("00 06 00 0C 3F C0 00 00")); }
QByteArray frameB() { return build_frame(2, 2, hex("01 05 02 00 00 02 00 00 00 00 02")); }
QByteArray frameC() { return build_frame(2, 9, QByteArray("\x7E\x2A\x7E", 3)); } // syncs inside its payload

} // namespace

TEST(FrameScanner, FrameFedByteByByteComesOutOnceWhenItsLastCheckByteArrives)
{
    const QByteArray stream = hex("00 11 7E") + frameA() + frameC();
    FrameScanner scanner;
    std::vector<QByteArray> got;
    std::vector<qsizetype> emittedAt;
    for (qsizetype i = 0; i < stream.size(); ++i) {
        scanner.append(stream.sliced(i, 1));
        for (QByteArray &f : drain(scanner)) {
            got.push_back(f);
            emittedAt.push_back(i + 1);
        }
    }
    EXPECT_EQ(got, (std::vector<QByteArray>{frameA(), frameC()}));
    EXPECT_EQ(emittedAt, (std::vector<qsizetype>{3 + frameA().size(), stream.size()}));
    EXPECT_EQ(scanner.buffered(), 0);
    EXPECT_EQ(scanner.crcErrors(), 0);
}

TEST(FrameScanner, SplitAndMergedReadsGiveTheSameFramesInOrder)
{
    const QByteArray stream = frameA() + frameB() + hex("55 AA") + frameC() + frameA();
    const std::vector<QByteArray> expected{frameA(), frameB(), frameC(), frameA()};
    for (qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(13), stream.size()}) {
        FrameScanner scanner;
        std::vector<QByteArray> got;
        for (qsizetype i = 0; i < stream.size(); i += chunk) {
            scanner.append(stream.mid(i, chunk));
            for (QByteArray &f : drain(scanner))
                got.push_back(f);
        }
        EXPECT_EQ(got, expected) << "chunk " << chunk;
    }
}

TEST(FrameScanner, BadChecksumIsCountedAndTheValidFramesBehindItComeOutAtOnce)
{
    struct Case
    {
        const char *what;
        int flip1; // offsets from the end of the bad frame to corrupt (0 = unchanged)
        int flip2;
    };
    const Case cases[] = {{"ck_B wrong", 1, 0}, {"ck_A wrong", 2, 0}, {"both wrong", 1, 2}, {"payload byte", 4, 0}};
    for (const Case &c : cases) {
        QByteArray bad = frameB();
        bad[bad.size() - c.flip1] = char(bad[bad.size() - c.flip1] ^ 0x5A);
        if (c.flip2)
            bad[bad.size() - c.flip2] = char(bad[bad.size() - c.flip2] ^ 0x33);
        FrameScanner scanner;
        scanner.append(bad + frameA() + frameC());
        EXPECT_EQ(drain(scanner), (std::vector<QByteArray>{frameA(), frameC()})) << c.what;
        EXPECT_EQ(scanner.crcErrors(), 1) << c.what;
        EXPECT_EQ(scanner.buffered(), 0) << c.what;
    }
}

TEST(FrameScanner, FalseSyncsDoNotSwallowRealFrames)
{
    // A header announcing more than any real frame: dropped at once.
    {
        FrameScanner scanner;
        scanner.append(hex("7E 2A 02 03 FF FF") + frameA() + frameB());
        EXPECT_EQ(drain(scanner), (std::vector<QByteArray>{frameA(), frameB()}));
        EXPECT_EQ(scanner.crcErrors(), 0);
        EXPECT_EQ(scanner.buffered(), 0);
    }
    // A plausible length: it waits for its bytes, fails its checksum and the frames inside it
    // are recovered.
    {
        FrameScanner scanner;
        const QByteArray falseSync = hex("7E 2A 02 03 00 30");
        scanner.append(falseSync + frameA() + frameB());
        EXPECT_TRUE(drain(scanner).empty()); // still waiting for the announced 0x30 + 8 bytes
        scanner.append(QByteArray(60, '\0'));
        EXPECT_EQ(drain(scanner), (std::vector<QByteArray>{frameA(), frameB()}));
        EXPECT_EQ(scanner.crcErrors(), 1);
    }
}

TEST(FrameScanner, NoiseWithoutSyncKeepsAtMostATrailingSyncByte)
{
    FrameScanner scanner;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        QByteArray noise;
        for (int i = 0; i < 256; ++i) {
            int b = byte(rng);
            if (b == 0x2A && !noise.isEmpty() && std::uint8_t(noise.back()) == 0x7E)
                b = 0x2B;
            noise.append(char(b));
        }
        if (round == 199)
            noise.append('\x7E');
        else if (std::uint8_t(noise.back()) == 0x7E)
            noise.append('\0'); // a trailing 7E followed by 2A next round would be a real sync
        scanner.append(noise);
        EXPECT_TRUE(drain(scanner).empty());
        ASSERT_LE(scanner.buffered(), 1);
    }
    // The kept 0x7E pairs with a 0x2A of the next read.
    EXPECT_EQ(scanner.buffered(), 1);
    scanner.append(frameA().sliced(1));
    EXPECT_EQ(drain(scanner), std::vector<QByteArray>{frameA()});
}

TEST(FrameScanner, ClearDropsBufferedBytesButKeepsTheCount)
{
    FrameScanner scanner;
    QByteArray bad = frameA();
    bad[bad.size() - 1] = char(bad.back() ^ 1);
    scanner.append(bad + frameB().first(7));
    EXPECT_TRUE(drain(scanner).empty());
    EXPECT_EQ(scanner.crcErrors(), 1);
    EXPECT_EQ(scanner.buffered(), 7);
    scanner.clear();
    EXPECT_EQ(scanner.buffered(), 0);
    EXPECT_EQ(scanner.crcErrors(), 1);
    scanner.append(frameB().sliced(7)); // the rest of a frame whose start was cleared
    EXPECT_TRUE(drain(scanner).empty());
    scanner.resetCrcErrors();
    EXPECT_EQ(scanner.crcErrors(), 0);
}

// Valid frames mixed with noise and corrupted frames, fed in reads of random size: every intact
// frame comes out once, in order, and the buffer never holds more than one frame's worth.
TEST(FrameScanner, RandomisedStreamOfFramesNoiseAndCorruption)
{
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    auto randomBytes = [&](int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b.append(char(byte(rng)));
        return b;
    };

    QByteArray stream;
    std::vector<QByteArray> intact;
    int corrupted = 0;
    for (int n = 0; n < 3000; ++n) {
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        // Tagged payload: a serial number first, so frames made by chance from noise stand out.
        QByteArray payload = QByteArray("ZF") + QByteArray::number(n).rightJustified(5, '0');
        payload += randomBytes(std::uniform_int_distribution<int>(0, 150)(rng));
        if (std::uniform_int_distribution<int>(0, 3)(rng) == 0)
            payload.insert(std::uniform_int_distribution<int>(7, int(payload.size()))(rng), "\x7E\x2A");
        QByteArray frame = build_frame(2, std::uint8_t(1 + n % 4), payload);
        if (kind <= 5) {
            intact.push_back(frame);
            stream += frame;
        } else if (kind <= 7) {
            stream += randomBytes(std::uniform_int_distribution<int>(1, 40)(rng));
        } else {
            // One byte changed anywhere except the sync pair (a broken sync is just noise).
            const int pos = std::uniform_int_distribution<int>(2, int(frame.size()) - 1)(rng);
            frame[pos] = char(frame[pos] ^ std::uniform_int_distribution<int>(1, 255)(rng));
            stream += frame;
            ++corrupted;
        }
    }

    FrameScanner scanner;
    std::vector<QByteArray> got;
    qsizetype peak = 0;
    for (qsizetype i = 0; i < stream.size();) {
        const qsizetype n = std::uniform_int_distribution<qsizetype>(1, 700)(rng);
        scanner.append(stream.mid(i, n));
        i += n;
        while (auto f = scanner.next())
            if (f->payload.startsWith("ZF"))
                got.push_back(asFrame(*f));
        peak = std::max(peak, scanner.buffered());
    }
    EXPECT_EQ(got.size(), intact.size());
    EXPECT_TRUE(got == intact);
    EXPECT_LT(peak, MAX_PAYLOAD_LENGTH + FRAME_OVERHEAD);
    EXPECT_GE(scanner.crcErrors(), corrupted / 2); // most corrupted frames fail their checksum
}
