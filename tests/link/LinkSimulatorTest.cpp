// The link against zephlin-sim over a real pseudo-terminal: stream, faults on the line, reads and
// writes confirmed by the device, disconnect and unplug.
#include "common/Diagnostics.h"
#include "link/SerialParser.h"
#include "support/ScopedParams.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"

#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class LinkSimulatorTest : public ::testing::Test
{
private:
    ScopedParams m_params; // the shipped registry
};

int lastProgress(const QSignalSpy &spy)
{
    return spy.isEmpty() ? -1 : spy.last().at(0).toInt();
}

} // namespace

TEST_F(LinkSimulatorTest, StreamsThroughLineFaultsAndConfirmsReadsAndWrites)
{
    SimProcess sim({"--noise", "--corrupt-crc", "7", "--unknown-frames", "--bad-lengths", "--rate", "100"});
    ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
    DiagnosticCapture capture;

    SerialParser parser;
    int streamRecords = 0;
    int unknownRecords = 0;
    QObject::connect(&parser, &SerialParser::new_serial_packet_signal, &parser, [&](const MessageRecord &r) {
        if (r.is(2, 3) && r.size() == 43)
            ++streamRecords;
        if (r.msgClass() != 2 || r.msgId() < 1 || r.msgId() > 4)
            ++unknownRecords;
    });
    QSignalSpy progress(&parser, &SerialParser::percent_buffer_acknowledged_signal);
    parser.connectUSB(sim.port());
    ASSERT_TRUE(parser.is_connected()) << parser.port_error_text().toStdString();
    ASSERT_TRUE(sim.waitForWire([](const QList<QJsonObject> &w) { return !w.isEmpty(); }));
    EXPECT_EQ(sim.wireLog().first().value("hex").toString(), "7E2A01030001010614");

    ASSERT_TRUE(waitUntil([&] { return streamRecords >= 100 && parser.crc_error_count() > 0 && unknownRecords > 0; }, 20000));

    // Reads of the front-page parameters, then a write, each confirmed by the device.
    const QList<Parameter> front = front_page_params();
    ASSERT_FALSE(front.isEmpty());
    parser.add_GET_cmds(front);
    ASSERT_TRUE(waitUntil([&] { return lastProgress(progress) == 100; }, 30000));
    EXPECT_TRUE(parser.buffer().isEmpty());
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("acknowledged   GET  ") + front.first().internal_name()));

    const Parameter *bias = first_param_named(QStringLiteral("gyro_bias_1"));
    ASSERT_NE(bias, nullptr);
    progress.clear();
    parser.add_SET_cmds({{*bias, 0.25}});
    ASSERT_TRUE(waitUntil([&] { return lastProgress(progress) == 100; }, 30000));
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("acknowledged   SET  gyro_bias_1")));
    EXPECT_TRUE(capture.lines().contains(QStringLiteral("Testing: 2/3 has length: 120")));

    // Disconnect: stream-off is the last thing on the wire; the device goes quiet.
    parser.disconnectUSB();
    EXPECT_FALSE(parser.is_connected());
    ASSERT_TRUE(sim.waitForWire([](const QList<QJsonObject> &w) {
        return !w.isEmpty() && w.last().value("name").toString() == "ENBL_STREAM" && !w.last().value("on").toBool();
    }));

    // Unplugged while connected: the link reports it once.
    QSignalSpy closed(&parser, &SerialParser::link_closed_signal);
    parser.connectUSB(sim.port());
    ASSERT_TRUE(parser.is_connected());
    sim.kill();
    ASSERT_TRUE(waitUntil([&] { return closed.count() >= 1; }));
    EXPECT_FALSE(parser.is_connected());
    EXPECT_EQ(closed.count(), 1);
}
