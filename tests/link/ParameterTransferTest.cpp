// Batches of parameter reads and writes against zephlin-sim over a real pseudo-terminal: the
// values the device reports, a device that never confirms, an unplug half-way, and batches that
// cannot start.
#include "link/FrameCodec.h"
#include "link/ParameterTransfer.h"
#include "link/SerialParser.h"
#include "support/ScopedParams.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

const Parameter &named(const char *name)
{
    const Parameter *p = first_param_named(QString::fromLatin1(name));
    if (!p)
        throw std::runtime_error(name);
    return *p;
}

ParameterTransfer::Outcome waitForOutcome(QSignalSpy &finished, int timeoutMs = 30000)
{
    if (!waitUntil([&] { return !finished.isEmpty(); }, timeoutMs)) {
        ParameterTransfer::Outcome none;
        none.error = QStringLiteral("no outcome");
        return none;
    }
    return finished.first().at(0).value<ParameterTransfer::Outcome>();
}

class ParameterTransferTest : public ::testing::Test
{
private:
    ScopedParams m_params; // the shipped registry
};

// A simulator with `args`, a link connected to it and a transfer on the link, with spies.
struct LinkedTransfer
{
    explicit LinkedTransfer(const QStringList &args)
        : sim(args)
    {
        if (sim.ok())
            link.connectUSB(sim.port());
    }
    bool ready() const { return sim.ok() && link.is_connected(); }

    SimProcess sim;
    SerialParser link;
    ParameterTransfer transfer{link};
    QSignalSpy finished{&transfer, &ParameterTransfer::finished};
    QSignalSpy progress{&transfer, &ParameterTransfer::progress};
};

} // namespace


TEST_F(ParameterTransferTest, WritesAreConfirmedByReadBackAndReadsReportTheStoredValues)
{
    LinkedTransfer b({"--rate", "50"});
    ASSERT_TRUE(b.ready()) << b.sim.errorText().toStdString();
    SerialParser &link = b.link;
    ParameterTransfer &transfer = b.transfer;
    QSignalSpy &finished = b.finished;
    QSignalSpy &progress = b.progress;

    // The window's own read of the same parameter on the queue does not count for the batch.
    link.add_GET_cmds({named("gyro_bias_2")});
    transfer.write({{named("gyro_bias_1"), 0.25}, {named("gyro_bias_2"), -1.5}});
    EXPECT_TRUE(transfer.running());
    ParameterTransfer::Outcome written = waitForOutcome(finished);
    EXPECT_TRUE(written.complete) << written.error.toStdString();
    EXPECT_EQ(written.confirmed, QStringList({"gyro_bias_1", "gyro_bias_2"}));
    EXPECT_TRUE(written.unconfirmed.isEmpty());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), QVariantList({2, 2}));

    finished.clear();
    transfer.read({named("gyro_bias_2"), named("gyro_bias_1")});
    ParameterTransfer::Outcome read = waitForOutcome(finished);
    ASSERT_TRUE(read.complete) << read.error.toStdString();
    EXPECT_EQ(read.values.value("gyro_bias_1", -99), 0.25);
    EXPECT_EQ(read.values.value("gyro_bias_2", -99), -1.5);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(ParameterTransferTest, AGiveUpOrAnUnplugEndsTheBatchNamingWhatWasConfirmed)
{
    {   // The device never answers: the queue gives up on the first write and the link closes.
        LinkedTransfer b({"--ack-mode", "none"});
        ASSERT_TRUE(b.ready()) << b.sim.errorText().toStdString();
        SerialParser &link = b.link;
        QSignalSpy &finished = b.finished;
        b.transfer.write({{named("gyro_bias_1"), 0.5}, {named("gyro_bias_2"), 0.5}});
        ParameterTransfer::Outcome outcome = waitForOutcome(finished, 20000);
        EXPECT_FALSE(outcome.complete);
        EXPECT_EQ(outcome.error.toStdString(),
                  "The device did not confirm gyro_bias_1; the link closed after it confirmed 0 of 2 values.");
        EXPECT_EQ(outcome.unconfirmed, QStringList({"gyro_bias_1", "gyro_bias_2"}));
        EXPECT_FALSE(link.is_connected());
        QTest::qWait(50);
        EXPECT_EQ(finished.count(), 1);
    }
    {   // Unplugged after the first confirmation: the link keeps its list, the batch does not.
        LinkedTransfer b({"--ack-mode", "delayed", "--ack-delay", "400"});
        ASSERT_TRUE(b.ready()) << b.sim.errorText().toStdString();
        b.transfer.read({named("gyro_bias_1"), named("gyro_bias_2"), named("gyro_bias_3")});
        ASSERT_TRUE(waitUntil([&] { return !b.progress.isEmpty(); }, 10000));
        b.sim.kill();
        ParameterTransfer::Outcome outcome = waitForOutcome(b.finished, 10000);
        EXPECT_FALSE(outcome.complete);
        EXPECT_EQ(outcome.error.toStdString(), "The link closed after the device confirmed 1 of 3 values.");
        EXPECT_EQ(outcome.confirmed, QStringList({"gyro_bias_1"}));
        EXPECT_EQ(outcome.unconfirmed, QStringList({"gyro_bias_2", "gyro_bias_3"}));
        // Nothing of the failed batch is left to go out at the next connect.
        for (const Command &c : b.link.buffer())
            EXPECT_TRUE(c.acknowledged) << c.param.internal_name().toStdString();
    }
}

TEST_F(ParameterTransferTest, BatchesThatCannotStartSaySoAndQueueNothing)
{
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
    SerialParser link;
    ParameterTransfer transfer(link);
    QSignalSpy finished(&transfer, &ParameterTransfer::finished);

    transfer.read({named("gyro_bias_1")});
    ParameterTransfer::Outcome outcome = waitForOutcome(finished);
    EXPECT_EQ(outcome.error.toStdString(), "The device is not connected.");
    EXPECT_TRUE(link.buffer().isEmpty());

    ASSERT_TRUE(link.connectUSB(sim.port()));
    finished.clear();
    EXPECT_THROW(transfer.write({{named("gyro_bias_1"), 0.5}, {named("low_g_accel_range"), 1e9}}), ValueEncodingError);
    EXPECT_FALSE(transfer.running());
    EXPECT_TRUE(link.buffer().isEmpty());

    transfer.write({});
    outcome = waitForOutcome(finished);
    EXPECT_TRUE(outcome.complete);
}
