#include "TestPty.h"

#include "common/Diagnostics.h"
#include "link/FrameCodec.h"
#include "link/SerialParser.h"
#include "support/ScopedParams.h"
#include "support/WaitUntil.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

const QByteArray STREAM_OFF = hex("7E 2A 01 03 00 01 00 05 13");

// A status frame whose revision byte tells the frames apart.
QByteArray statusFrame(int n)
{
    QByteArray payload = hex("01 05 00 00 00 00 00 00 00 00 00");
    payload[2] = char(n);
    return build_frame(2, 2, payload);
}

QByteArray ackFrame(const char *payload)
{
    return build_frame(2, 1, hex(payload));
}

// Records every emitted message in order.
struct Received
{
    std::vector<MessageRecord> records;
    std::vector<int> revisions() const
    {
        std::vector<int> out;
        for (const MessageRecord &r : records)
            out.push_back(int(r.integer("revision", -1)));
        return out;
    }
};

class SerialParserTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    void connectToPty(SerialParser &parser) { connect_to_pty(parser, pty); }

    TestPty pty;

private:
    ScopedParams m_params{PARAMS}; // whatever a test does to the registry is undone
};

Parameter param(const char *name, const char *type, int index)
{
    return Parameter({
        .internal_name = QString::fromLatin1(name),
        .external_name = QString::fromLatin1(name),
        .data_type = QString::fromLatin1(type),
        .config_index = index,
    });
}

} // namespace

TEST_F(SerialParserTest, ConnectWritesStreamOnAndStaysOpenOnAPseudoTerminal)
{
    SerialParser parser;
    EXPECT_FALSE(parser.is_connected());
    EXPECT_EQ(parser.port_name(), QString());
    QSignalSpy closed(&parser, &SerialParser::link_closed_signal);
    QSignalSpy changed(&parser, &SerialParser::connected_changed);

    const SerialParser::ConnectResult result = parser.connectUSB(pty.port());
    ASSERT_TRUE(result.connected) << result.error.toStdString();
    EXPECT_TRUE(bool(result));
    EXPECT_EQ(result.error, QString());
    ASSERT_TRUE(parser.is_connected()) << parser.port_error_text().toStdString();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_TRUE(parser.timer().isActive());
    EXPECT_EQ(parser.timer().interval(), 100);
    EXPECT_EQ(parser.port(), pty.port());
    EXPECT_EQ(parser.port_error_text(), QString());
    ASSERT_TRUE(pty.waitForReceived(STREAM_ON.size()));
    EXPECT_EQ(pty.received(), STREAM_ON);

    // The pseudo-terminal refuses DTR; that error does not close the link.
    QTest::qWait(50);
    EXPECT_TRUE(parser.is_connected());
    EXPECT_EQ(closed.count(), 0);

    pty.clearReceived();
    parser.disconnectUSB();
    EXPECT_FALSE(parser.is_connected());
    ASSERT_TRUE(pty.waitForReceived(STREAM_OFF.size()));
    EXPECT_EQ(pty.received(), STREAM_OFF);
    EXPECT_TRUE(parser.timer().isActive()); // the queue keeps ticking
    EXPECT_EQ(closed.count(), 0);           // the window asked for this one
    ASSERT_EQ(changed.count(), 2);
    EXPECT_FALSE(changed.at(1).at(0).toBool());

    parser.disconnectUSB(); // already closed: nothing more on the wire
    QTest::qWait(20);
    EXPECT_EQ(pty.received(), STREAM_OFF);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SerialParserTest, PortThatDoesNotOpenIsReportedAndStartsNothing)
{
    SerialParser parser;
    DiagnosticCapture capture;
    QSignalSpy changed(&parser, &SerialParser::connected_changed);
    const SerialParser::ConnectResult result =
        parser.connectUSB(PortDescription::fromPath(QStringLiteral("/nonexistent/zephlin-port")));
    EXPECT_FALSE(result.connected);
    EXPECT_FALSE(bool(result));
    EXPECT_FALSE(parser.is_connected());
    EXPECT_FALSE(parser.timer().isActive());
    ASSERT_FALSE(parser.port_error_text().isEmpty());
    EXPECT_EQ(result.error, parser.port_error_text());
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("Error on open serial port: ") + parser.port_error_text()});
    EXPECT_TRUE(changed.isEmpty()); // it never opened
}

TEST_F(SerialParserTest, FramesArriveInPiecesAndTogetherAndCorruptOnesAreCounted)
{
    SerialParser parser;
    Received got;
    QObject::connect(&parser, &SerialParser::new_serial_packet_signal, &parser,
                     [&](const MessageRecord &r) { got.records.push_back(r); });
    connectToPty(parser);

    QByteArray bad = statusFrame(9);
    bad[bad.size() - 1] = char(bad.back() ^ 0x40);
    const QByteArray stream = hex("00 FF 7E") + statusFrame(1) + statusFrame(2) + bad + statusFrame(3);
    // The first piece ends inside a frame's header, the second inside the bad frame.
    ASSERT_TRUE(pty.write(stream.first(7)));
    ASSERT_TRUE(waitUntil([&] { return parser.receive_buffer_size() >= 4; }));
    EXPECT_TRUE(got.records.empty());
    ASSERT_TRUE(pty.write(stream.sliced(7, 40)));
    ASSERT_TRUE(waitUntil([&] { return got.records.size() >= 2; }));
    ASSERT_TRUE(pty.write(stream.sliced(47)));
    ASSERT_TRUE(waitUntil([&] { return got.records.size() >= 3; }));
    EXPECT_EQ(got.revisions(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(got.records[0].size(), 23);
    EXPECT_EQ(parser.crc_error_count(), 1);
    EXPECT_EQ(parser.receive_buffer_size(), 0);
    parser.reset_crc_error_count();
    EXPECT_EQ(parser.crc_error_count(), 0);

    // A frame of a class or id the catalogue does not know still reaches the slots.
    ASSERT_TRUE(pty.write(build_frame(2, 9, "xy")));
    ASSERT_TRUE(waitUntil([&] { return got.records.size() >= 4; }));
    EXPECT_EQ(got.records[3].size(), 2);
    EXPECT_TRUE(got.records[3].is(2, 9));
}

TEST_F(SerialParserTest, ConnectingStartsWithAnEmptyReceiveBuffer)
{
    SerialParser parser;
    Received got;
    QObject::connect(&parser, &SerialParser::new_serial_packet_signal, &parser,
                     [&](const MessageRecord &r) { got.records.push_back(r); });
    parser.receive_bytes(statusFrame(1).first(10)); // half a frame from an earlier connection
    EXPECT_EQ(parser.receive_buffer_size(), 10);
    connectToPty(parser);
    EXPECT_EQ(parser.receive_buffer_size(), 0);
    ASSERT_TRUE(pty.write(statusFrame(1).sliced(10) + statusFrame(2)));
    ASSERT_TRUE(waitUntil([&] { return !got.records.empty(); }));
    EXPECT_EQ(got.revisions(), std::vector<int>{2});
}

// A slot that runs the receive path again, directly or through a nested event loop while more
// bytes arrive, sees every frame exactly once and in order; bytes that reach the port while the
// slot runs are taken up when it returns, without waiting for more to arrive.
TEST_F(SerialParserTest, ReceivePathCanBeEnteredAgainFromASlot)
{
    enum class Reentry { NestedEventLoop, DirectCall };
    for (const Reentry mode : {Reentry::NestedEventLoop, Reentry::DirectCall}) {
        TestPty local;
        ASSERT_TRUE(local.ok());
        SerialParser parser;
        Received got;
        bool reentered = false;
        QObject::connect(&parser, &SerialParser::new_serial_packet_signal, &parser, [&](const MessageRecord &r) {
            got.records.push_back(r);
            if (r.integer("revision") != 1 || reentered)
                return;
            reentered = true;
            if (mode == Reentry::DirectCall) {
                parser.receive_data();
                return;
            }
            // A modal box, say: more bytes arrive while its event loop runs.
            local.write(statusFrame(4) + statusFrame(5).first(8));
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (got.records.size() >= 4)
                    loop.quit();
            });
            QTimer::singleShot(500, &loop, &QEventLoop::quit); // the box is closed after a while
            poll.start(5);
            loop.exec();
        });
        parser.connectUSB(local.port());
        ASSERT_TRUE(parser.is_connected());
        parser.timer().stop();
        ASSERT_TRUE(local.write(statusFrame(1) + statusFrame(2) + statusFrame(3)));
        if (mode == Reentry::DirectCall) {
            ASSERT_TRUE(waitUntil([&] { return got.records.size() >= 3; }));
            ASSERT_TRUE(local.write(statusFrame(4) + statusFrame(5).first(8)));
        }
        ASSERT_TRUE(waitUntil([&] { return got.records.size() >= 4; }));
        ASSERT_TRUE(local.write(statusFrame(5).sliced(8)));
        ASSERT_TRUE(waitUntil([&] { return got.records.size() >= 5; }));
        QTest::qWait(20);
        EXPECT_EQ(got.revisions(), (std::vector<int>{1, 2, 3, 4, 5})) << int(mode);
        EXPECT_EQ(parser.receive_buffer_size(), 0);
    }
}

TEST_F(SerialParserTest, PortThatClosesByItselfIsReportedOnce)
{
    SerialParser parser;
    QSignalSpy closed(&parser, &SerialParser::link_closed_signal);
    QSignalSpy gone(&parser, &SerialParser::port_disconnected_signal);
    connectToPty(parser);
    QSignalSpy changed(&parser, &SerialParser::connected_changed);
    parser.timer().start(); // ticking on as in the program
    parser.add_GET_cmds({param("alpha", "uint32", 7)});

    pty.closeMaster(); // the device is unplugged
    ASSERT_TRUE(waitUntil([&] { return closed.count() >= 1; }));
    EXPECT_FALSE(parser.is_connected());
    QTest::qWait(300); // a few ticks: nothing more is reported
    EXPECT_EQ(closed.count(), 1);
    parser.disconnectUSB(); // the window's later Disconnect is harmless
    EXPECT_EQ(closed.count(), 1);
    // The port's going away is told with the port's name, once.
    ASSERT_EQ(gone.count(), 1);
    EXPECT_EQ(gone.at(0).at(0).toString(), pty.port().name);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_FALSE(changed.at(0).at(0).toBool());
}

TEST_F(SerialParserTest, AcknowledgementIsOfferedToTheQueueAfterEverySlotRan)
{
    PARAMS = {param("beta", "float32", 12), param("alpha", "uint32", 7), param("beta_copy", "float32", 12)};
    SerialParser parser;
    parser.add_GET_cmds({PARAMS[0], PARAMS[2]});
    bool ackedWhenSlotRan = true;
    QObject::connect(&parser, &SerialParser::new_serial_packet_signal, &parser, [&](const MessageRecord &) {
        ackedWhenSlotRan = !parser.buffer().isEmpty() && parser.buffer().at(0).acknowledged;
    });
    QSignalSpy progress(&parser, &SerialParser::percent_buffer_acknowledged_signal);
    // Each confirmed command is announced before the progress it makes.
    QStringList events;
    QObject::connect(&parser, &SerialParser::command_acknowledged_signal, &parser,
                     [&](const Command &c, const Number &reported) {
                         events << c.param.internal_name() + QStringLiteral("=") + shown_plain(reported);
                     });
    QObject::connect(&parser, &SerialParser::percent_buffer_acknowledged_signal, &parser,
                     [&](int percent) { events << QString::number(percent); });
    DiagnosticCapture capture;

    parser.receive_bytes(ackFrame("00 06 00 0C 3F C0 00 00"));
    EXPECT_FALSE(ackedWhenSlotRan);
    EXPECT_EQ(events, (QStringList{"beta=1.5", "50", "beta_copy=1.5", "100"}));
    EXPECT_EQ(capture.lines(), (QStringList{
                                   "checking ACK beta    new_value=1.5",
                                   "acknowledged   GET  beta",
                                   "checking ACK beta_copy    new_value=1.5",
                                   "acknowledged   GET  beta_copy",
                               }));
    ASSERT_EQ(progress.count(), 2);
    EXPECT_EQ(progress.at(0).at(0).toInt(), 50);
    EXPECT_EQ(progress.at(1).at(0).toInt(), 100);
    EXPECT_TRUE(parser.buffer().isEmpty());

    // Whole-number values print as digits; an index that no parameter has, or an acknowledgement
    // that did not fit its layout, reaches no command.
    capture.clear();
    parser.receive_bytes(ackFrame("00 04 00 07 00 00 00 2A") + ackFrame("00 04 00 63 00 00 00 01") +
                         ackFrame("00 04 00 07 00 00 00 01 00"));
    EXPECT_EQ(capture.lines(), QStringList{"checking ACK alpha    new_value=42"});
}
