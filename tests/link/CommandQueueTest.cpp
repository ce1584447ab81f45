/*
 * Exercises the command list of the serial link in two ways: through SerialParser, driven directly
 * or over a pseudo-terminal, and through a bare CommandQueue whose frames go to a list. Commands
 * are queued first. Sends then happen one per tick, and acknowledgements by parameter name mark
 * the commands. Progress is published per acknowledgement, and the list is dropped once all are
 * confirmed or too many sends go unanswered. DiagnosticCapture collects the printed lines that
 * many checks compare, and the fixture puts the parameter registry back after each test.
 */
#include "TestPty.h"

#include "common/Diagnostics.h"
#include "link/CommandQueue.h"
#include "link/FrameCodec.h"
#include "link/SerialParser.h"
#include "support/ScopedParams.h"
#include "support/WaitUntil.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

// Used both as a written and as a reported value; the tolerance cases treat NaN apart from the
// numeric comparison.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Both names are the same, so acknowledgements, diagnostics and failure signals refer to a
// parameter by one string. The data type stays text, so an unknown or empty type only surfaces
// when a command is queued.
Parameter param(const QString &name, const char *type, int index)
{
    return Parameter({
        .internal_name = name,
        .external_name = name,
        .data_type = QString::fromLatin1(type),
        .config_index = index,
    });
}

// The first argument of each emission of the progress signal, in emission order, so a test sees
// every published percent, repeats included.
std::vector<int> progressValues(const QSignalSpy &spy)
{
    std::vector<int> out;
    for (const auto &args : spy)
        out.push_back(args.at(0).toInt());
    return out;
}

// These match frame_ENBL_STREAM(false) and frame_SAVE_CONFIG() as pinned in the frame codec tests;
// each SET goes out followed by two SAVE frames.
const QByteArray STREAM_OFF = hex("7E 2A 01 03 00 01 00 05 13");
const QByteArray SAVE = hex("7E 2A 01 04 00 01 01 07 18");

class CommandQueueTest : public ::testing::Test
{
private:
    // One test below assigns PARAMS directly and relies on this member for isolation from the
    // others.
    ScopedParams m_params{PARAMS}; // whatever a test does to the registry is undone
};

} // namespace

TEST_F(CommandQueueTest, SetIsConfirmedWithinTheTolerance)
{
    struct Case
    {
        double set;
        double reported;
        const char *line; // nullptr: stays unacknowledged
    };
    // The cases pin a relative tolerance of 0.001 against the reported value: 0.0099 / 10.0099
    // passes and 0.01 / 9.99 fails. They also pin a small absolute band near zero (0.0005 against
    // 0 passes, 0.002 fails) and no match across signs. A reported NaN confirms any write.
    const Case cases[] = {
        {10, 10.005, "acknowledged   SET  p"},
        {10, 10.02, nullptr},
        {-10, -10.005, "acknowledged   SET  p"},
        {-10, -5, nullptr},
        {10, 10.0099, "acknowledged   SET  p"}, // 0.0099 / 10.0099 < 0.001
        {10, 9.99, nullptr},                     // 0.01 / 9.99 is just above
        {0.0005, 0, "acknowledged   SET  p"},
        {0.002, 0, nullptr},
        {1, -1, nullptr},
        {5, kNaN, "acknowledged   SET  p - caught NaN"},
        {kNaN, kNaN, "acknowledged   SET  p - caught NaN"},
        {kNaN, double(0.12345f), nullptr}, // a NaN write is confirmed only by a reported NaN
    };
    for (const Case &c : cases) {
        // A fresh parser per case, so the buffer holds only this one SET, and an empty buffer
        // means that SET was confirmed and completed the list.
        SerialParser parser;
        parser.add_SET_cmds({{param("p", "float32", 1), c.set}});
        DiagnosticCapture capture;
        parser.acknowledge_param("p", c.reported);
        // The checking line is printed for every acknowledgement, matched or not, with the
        // reported value in its shortest text; a confirmation adds a second line.
        QStringList expected{QStringLiteral("checking ACK p    new_value=") + shortest_text(c.reported)};
        if (c.line)
            expected << QString::fromLatin1(c.line);
        EXPECT_EQ(capture.lines(), expected) << c.set << " " << c.reported;
        EXPECT_EQ(parser.buffer().isEmpty(), c.line != nullptr) << c.set << " " << c.reported;
    }
}

TEST_F(CommandQueueTest, GetIsConfirmedByAnyValueAndEveryMatchingCommandIsMarked)
{
    SerialParser parser;
    const Parameter a = param("a", "uint8", 1);
    const Parameter b = param("b", "uint8", 2);
    // a is queued twice as a read and once as a write: one acknowledgement marks both reads
    // whatever value it carries, and leaves the write to value matching.
    parser.add_GET_cmds({a, b, a});
    parser.add_SET_cmds({{a, 3}});
    DiagnosticCapture capture;
    parser.acknowledge_param("a", 200);
    EXPECT_EQ(capture.lines(), (QStringList{"checking ACK a    new_value=200.0", "acknowledged   GET  a", "acknowledged   GET  a"}));
    // Marked commands stay in the buffer until every one is confirmed, so all four entries remain,
    // two of them still open.
    ASSERT_EQ(parser.buffer().size(), 4);
    EXPECT_TRUE(parser.buffer()[0].acknowledged);
    EXPECT_FALSE(parser.buffer()[1].acknowledged);
    EXPECT_TRUE(parser.buffer()[2].acknowledged);
    EXPECT_FALSE(parser.buffer()[3].acknowledged); // a SET of 3 is not confirmed by 200
}

TEST_F(CommandQueueTest, ProgressCountsConfirmedCommandsAndOnlyAllOfThemMake100)
{
    struct Case
    {
        int commands;
        std::vector<int> values;
    };
    // The percent is confirmed × 100 / commands rounded half to even: 1/8 gives 12.5 → 12, 3/8
    // gives 37.5 → 38, 5/8 gives 62.5 → 62, and 2/3 gives 66.7 → 67.
    const Case cases[] = {
        {1, {100}},
        {2, {50, 100}},
        {3, {33, 67, 100}},
        {4, {25, 50, 75, 100}},
        {8, {12, 25, 38, 50, 62, 75, 88, 100}}, // 12.5 and 62.5 round to even
        {9, {11, 22, 33, 44, 56, 67, 78, 89, 100}},
    };
    for (const Case &c : cases) {
        SerialParser parser;
        QList<Parameter> params;
        for (int i = 0; i < c.commands; ++i)
            params.append(param(QStringLiteral("p%1").arg(i), "uint16", i));
        parser.add_GET_cmds(params);
        QSignalSpy progress(&parser, &SerialParser::percent_buffer_acknowledged_signal);
        // Captures the printed lines only to keep them out of the output; they are not checked
        // here.
        DiagnosticCapture quiet;
        for (const Parameter &p : params)
            parser.acknowledge_param(p.internal_name(), 1);
        EXPECT_EQ(progressValues(progress), c.values) << c.commands;
        EXPECT_TRUE(parser.buffer().isEmpty());
    }

    // 200 of 201 confirmed would round to 100: an unfinished list never shows 100.
    SerialParser parser;
    QList<Parameter> params;
    for (int i = 0; i < 201; ++i)
        params.append(param(QStringLiteral("p%1").arg(i), "uint16", i));
    parser.add_GET_cmds(params);
    QSignalSpy progress(&parser, &SerialParser::percent_buffer_acknowledged_signal);
    DiagnosticCapture quiet;
    for (int i = 0; i < 200; ++i)
        parser.acknowledge_param(params[i].internal_name(), 1);
    // 200 × 100 / 201 is 99.50…, which rounds to 100, yet 99 is published while one command is
    // still open.
    EXPECT_EQ(progress.last().at(0).toInt(), 99);
    // Nothing is removed before the last confirmation, which empties the whole list at once.
    EXPECT_EQ(parser.buffer().size(), 201);
    parser.acknowledge_param(QStringLiteral("p200"), 1);
    EXPECT_EQ(progress.last().at(0).toInt(), 100);
    EXPECT_TRUE(parser.buffer().isEmpty());
}

TEST_F(CommandQueueTest, DuplicateAndStrayAcknowledgementsNeverComplete)
{
    SerialParser parser;
    parser.add_GET_cmds({param("a", "uint8", 1), param("b", "uint8", 2)});
    QSignalSpy progress(&parser, &SerialParser::percent_buffer_acknowledged_signal);
    DiagnosticCapture capture;
    parser.acknowledge_param("a", 1);
    parser.acknowledge_param("a", 1);      // duplicated
    parser.acknowledge_param("stray", 1);  // names no command
    // Every acknowledge call while commands remain publishes the percent again, even when nothing
    // new is confirmed, so the repeat and the stray both emit 50.
    EXPECT_EQ(progressValues(progress), (std::vector<int>{50, 50, 50}));
    EXPECT_EQ(parser.buffer().size(), 2);
    parser.acknowledge_param("b", 1);
    EXPECT_EQ(progressValues(progress), (std::vector<int>{50, 50, 50, 100}));
    EXPECT_TRUE(parser.buffer().isEmpty());
    // The duplicate and the stray print only their checking line, because neither marks a command.
    EXPECT_EQ(capture.lines(), (QStringList{
                                   "checking ACK a    new_value=1.0",
                                   "acknowledged   GET  a",
                                   "checking ACK a    new_value=1.0",
                                   "checking ACK stray    new_value=1.0",
                                   "checking ACK b    new_value=1.0",
                                   "acknowledged   GET  b",
                               }));

    // An empty list emits nothing.
    parser.acknowledge_param("a", 1);
    // Still the four emissions from before: the call on the emptied list added none.
    EXPECT_EQ(progress.count(), 4);
}

TEST_F(CommandQueueTest, ValuesThatCannotTravelAreRefusedBeforeAnythingIsQueued)
{
    struct Case
    {
        Parameter bad;
        double value;
        const char *text;
    };
    // Each case pairs a good float32 write with one that cannot be encoded; the error text is
    // prefixed with the parameter name and carries the codec's reason.
    const Case cases[] = {
        {param("rate", "uint8", 4), 300, "rate: The value 300 does not fit uint8 (0 to 255)"},
        {param("rate", "int16", 4), kNaN, "rate: The value nan cannot be written as int16: only a finite number fits"},
        {param("rate", "double", 4), 1, "rate: unknown data type \"double\""},
        {param("rate", "uint8", -1), 1, "rate: the config index -1 does not fit a configuration frame (0 to 65535)"},
    };
    for (const Case &c : cases) {
        SerialParser parser;
        ParameterValueMap values;
        values.insert(param("fine", "float32", 2), 1.5);
        values.insert(c.bad, c.value);
        try {
            parser.add_SET_cmds(values);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const ValueEncodingError &e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        // The good write is not queued either: a refusal leaves the buffer as it was, here empty.
        EXPECT_TRUE(parser.buffer().isEmpty()) << c.text;
    }
    SerialParser parser;
    // Reads are checked too: an empty data type refuses the whole call, including the valid a.
    EXPECT_THROW(parser.add_GET_cmds({param("a", "uint8", 1), param("b", "", 2)}), ValueEncodingError);
    EXPECT_TRUE(parser.buffer().isEmpty());
}

// One command on the wire per tick, strictly in order, retries printed from the second send on.
TEST_F(CommandQueueTest, SendsOneCommandPerTickInOrderWithRetries)
{
    const Parameter alpha = param("alpha", "uint32", 7);
    const Parameter beta = param("beta", "float32", 12);
    const Parameter gamma = param("gamma", "int16", 3);
    // Assigned for this test only; the fixture's ScopedParams restores the registry afterwards.
    PARAMS = {alpha, beta, gamma};
    SerialParser parser;
    TestPty pty;
    connect_to_pty(parser, pty);
    parser.add_GET_cmds({alpha});
    parser.add_SET_cmds({{beta, 1.5}, {gamma, -2}});
    DiagnosticCapture capture;
    QSignalSpy progress(&parser, &SerialParser::percent_buffer_acknowledged_signal);

    // The same bytes as frame_GET_CONFIG(4, 7), the uint32 read of index 7; a read is one frame
    // per send.
    const QByteArray getAlpha = hex("7E 2A 01 02 00 04 00 04 00 07 12 3D");
    // A write is sent as four frames: the SET, two SAVEs, then a read of the same index, here
    // frame_GET_CONFIG(6, 12) for the float32 at 12.
    const QByteArray setBeta = hex("7E 2A 01 01 00 08 00 06 00 0C 3F C0 00 00 1B 01") + SAVE + SAVE +
                               frame_GET_CONFIG(6, 12);
    const QByteArray setGamma = hex("7E 2A 01 01 00 08 00 03 00 03 FF FE 00 00 0D 79") + SAVE + SAVE +
                                frame_GET_CONFIG(3, 3);
    QByteArray wire;
    // Each tick should add exactly the expected bytes to wire. Waiting until all of wire has
    // arrived keeps ticks from overlapping, and the final comparison checks the order.
    auto tick = [&](const QByteArray &expected) {
        parser.send_command();
        wire += expected;
        ASSERT_TRUE(pty.waitForReceived(wire.size()));
    };

    tick(getAlpha);
    tick(getAlpha);
    tick(getAlpha); // answered late: three sends
    // The device answers alpha with 5 in a frame of class 2, id 1. It reaches the parser through
    // the event loop, so the test waits on the progress signal instead of checking at once.
    pty.write(build_frame(2, 1, hex("00 04 00 07 00 00 00 05")));
    ASSERT_TRUE(waitUntil([&] { return progress.count() == 1; }));
    tick(setBeta); // the next command goes out only after the previous one is confirmed
    tick(setBeta);
    pty.write(build_frame(2, 1, hex("00 06 00 0C 3F C0 00 00")));
    ASSERT_TRUE(waitUntil([&] { return progress.count() == 2; }));
    tick(setGamma);
    pty.write(build_frame(2, 1, hex("00 03 00 03 FF FE 00 00")));
    ASSERT_TRUE(waitUntil([&] { return progress.count() == 3; }));
    parser.send_command(); // nothing left
    // Gives any stray bytes from that last tick time to arrive before the received stream is
    // compared.
    QTest::qWait(20);
    EXPECT_EQ(pty.received().toHex(' ').toStdString(), wire.toHex(' ').toStdString());
    EXPECT_EQ(progressValues(progress), (std::vector<int>{33, 67, 100}));
    EXPECT_TRUE(parser.buffer().isEmpty());
    // Attempt lines start at the second send: alpha went out three times and beta twice, while
    // gamma, answered after its first send, prints none.
    EXPECT_EQ(capture.lines(), (QStringList{
                                   "GET    alpha    attempt=2",
                                   "GET    alpha    attempt=3",
                                   "checking ACK alpha    new_value=5",
                                   "acknowledged   GET  alpha",
                                   "SET    beta    1.5    attempt=2",
                                   "checking ACK beta    new_value=1.5",
                                   "acknowledged   SET  beta",
                                   "checking ACK gamma    new_value=-2",
                                   "acknowledged   SET  gamma",
                               }));
}

TEST_F(CommandQueueTest, GivingUpDropsTheListAndClosesTheLinkOnce)
{
    const Parameter alpha = param("alpha", "uint32", 7);
    SerialParser parser;
    TestPty pty;
    connect_to_pty(parser, pty);
    parser.add_GET_cmds({alpha, param("beta", "uint8", 8)});
    parser.add_SET_cmds({{param("gamma", "float32", 9), 2.0}});
    QSignalSpy closed(&parser, &SerialParser::link_closed_signal);
    QSignalSpy failed(&parser, &SerialParser::command_failed_signal);
    QSignalSpy portGone(&parser, &SerialParser::port_disconnected_signal);
    QSignalSpy changed(&parser, &SerialParser::connected_changed);
    DiagnosticCapture capture;

    // 51 sends with no answer. Each one after the first prints an attempt line, giving 50 lines,
    // and the connection stays open.
    for (int i = 0; i < 51; ++i)
        parser.send_command();
    EXPECT_EQ(parser.buffer().at(0).attempts, 51);
    EXPECT_EQ(capture.lines().size(), 50);
    EXPECT_EQ(capture.lines().last(), "GET    alpha    attempt=51");
    EXPECT_TRUE(parser.is_connected());

    capture.clear();
    // The 52nd tick gives up instead of sending.
    parser.send_command();
    EXPECT_EQ(capture.lines(), QStringList{"Too many attempts at getting a correct acknowledgement, stopping!"});
    EXPECT_TRUE(parser.buffer().isEmpty());
    EXPECT_FALSE(parser.is_connected());
    // Giving up emits the closed, failed and connection-changed signals once each, and the failure
    // names the first open command.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(portGone.count(), 0); // the port is still there: the device only did not answer
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), "alpha");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_FALSE(changed.at(0).at(0).toBool());
    const QByteArray getAlpha = frame_GET_CONFIG(4, 7);
    // The only bytes after the 51 reads are the stream-off frame written when the link closes.
    ASSERT_TRUE(pty.waitForReceived(51 * getAlpha.size() + STREAM_OFF.size()));
    EXPECT_EQ(pty.received(), getAlpha.repeated(51) + STREAM_OFF);

    // A later connect starts clean: no tick disconnects again for the old commands.
    TestPty next;
    connect_to_pty(parser, next);
    // The dropped list is not resent on the new port, and no second give-up happens.
    for (int i = 0; i < 5; ++i)
        parser.send_command();
    EXPECT_TRUE(parser.is_connected());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(failed.count(), 1);
    QTest::qWait(20);
    EXPECT_TRUE(next.received().isEmpty());
}

TEST_F(CommandQueueTest, SendingWaitsWhileTheLinkIsClosed)
{
    SerialParser parser;
    const Parameter alpha = param("alpha", "uint32", 7);
    parser.add_GET_cmds({alpha});
    DiagnosticCapture capture;
    // Without a connection, ticks neither send, nor count attempts, nor print, and the timer has
    // not been started.
    for (int i = 0; i < 60; ++i)
        parser.send_command();
    EXPECT_FALSE(parser.buffer().at(0).sent);
    EXPECT_EQ(parser.buffer().at(0).attempts, 0);
    EXPECT_TRUE(capture.lines().isEmpty());
    EXPECT_FALSE(parser.timer().isActive());

    // The first connect starts the timer, which sends the waiting command on its own.
    TestPty pty;
    ASSERT_TRUE(pty.ok());
    // connectUSB starts the timer, and the stream-on frame precedes the waiting read with no
    // manual tick.
    parser.connectUSB(pty.port());
    ASSERT_TRUE(parser.is_connected());
    EXPECT_TRUE(parser.timer().isActive());
    const QByteArray expected = STREAM_ON + frame_GET_CONFIG(4, 7);
    ASSERT_TRUE(pty.waitForReceived(expected.size()));
    EXPECT_EQ(pty.received().first(expected.size()), expected);

    // Closed again: the timer keeps ticking but spends no attempts.
    parser.disconnectUSB();
    const int attempts = parser.buffer().at(0).attempts;
    // 350 ms of timer ticks must leave the attempt count where it was and the timer still running.
    QTest::qWait(350);
    EXPECT_EQ(parser.buffer().at(0).attempts, attempts);
    EXPECT_TRUE(parser.timer().isActive());
}

// ---- The queue on its own: ticks and acknowledgements in, frames and results out ---------------

namespace {

// A queue whose frames are recorded instead of written to a port.
struct RecordedQueue
{
    QList<QByteArray> frames;
    // frames is declared before queue, so it exists before the callback can run. The callback
    // captures this, so a RecordedQueue must stay where it is built: a copy's queue would still
    // append to the original's frames.
    CommandQueue queue{[this](const QByteArray &frame) { frames.append(frame); }};
};

// Parameter names of the commands in order, duplicates kept, so two confirmed reads of a show as
// a, a.
QStringList namesOf(const QList<Command> &commands)
{
    QStringList names;
    for (const Command &c : commands)
        names.append(c.param.internal_name());
    return names;
}

} // namespace

// The device confirms the command after a number of sends, or never: the command goes out once per
// tick until then, and after 51 unanswered sends the next tick gives up and drops the list.
TEST_F(CommandQueueTest, QueueSendsUntilConfirmedOrGivesUp)
{
    const Parameter alpha = param("alpha", "uint32", 7);
    const QByteArray getAlpha = hex("7E 2A 01 02 00 04 00 04 00 07 12 3D");
    // A write sends four frames per attempt: the SET with value 12, two SAVEs and a read of index
    // 7.
    const QList<QByteArray> setAlpha{hex("7E 2A 01 01 00 08 00 04 00 07 00 00 00 0C 21 AA"), SAVE, SAVE, getAlpha};
    struct Case
    {
        const char *what;
        CommandAction action;
        double reported;  // what the device reports for alpha
        int answeredSend; // the send after which the device answers; 0: it never does
        int sends;
        bool gaveUp;
    };
    // Reads of alpha are confirmed by any reported value. The write of 12 answered with 13 is
    // never confirmed and runs out the 51 sends. An answer after the 51st send still counts as
    // confirmed.
    const Case cases[] = {
        {"read confirmed at once", CommandAction::GET, 3, 1, 1, false},
        {"read confirmed after two retries", CommandAction::GET, 3, 3, 3, false},
        {"read confirmed on the last send", CommandAction::GET, 3, 51, 51, false},
        {"read never answered", CommandAction::GET, 3, 0, 51, true},
        {"write confirmed after a retry", CommandAction::SET, 12, 2, 2, false},
        {"write answered with another value", CommandAction::SET, 13, 1, 51, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordedQueue q;
        q.queue.add({Command{alpha, c.action, 12}});
        DiagnosticCapture capture;
        QList<CommandQueue::TickResult> ticks;
        std::optional<CommandQueue::AckResult> answer;
        // 60 ticks leave room past the 52nd, where giving up happens, to show that nothing is sent
        // afterwards.
        for (int tick = 0; tick < 60; ++tick) {
            ticks.append(q.queue.tick());
            // attempts is 1 on the first send, so an answeredSend of 0 never triggers an answer.
            if (ticks.last().kind == CommandQueue::TickResult::Kind::Sent && ticks.last().command.attempts == c.answeredSend)
                answer = q.queue.acknowledge("alpha", c.reported);
        }

        const QList<QByteArray> perSend = c.action == CommandAction::GET ? QList<QByteArray>{getAlpha} : setAlpha;
        QList<QByteArray> expectedFrames;
        for (int i = 0; i < c.sends; ++i)
            expectedFrames += perSend;
        EXPECT_EQ(q.frames, expectedFrames);
        for (int i = 0; i < c.sends; ++i) {
            EXPECT_EQ(ticks.at(i).kind, CommandQueue::TickResult::Kind::Sent);
            EXPECT_EQ(ticks.at(i).command.attempts, i + 1);
        }
        const auto giveUps = std::count_if(ticks.cbegin(), ticks.cend(), [](const CommandQueue::TickResult &t) {
            return t.kind == CommandQueue::TickResult::Kind::GaveUp;
        });
        EXPECT_EQ(giveUps, c.gaveUp ? 1 : 0);
        if (c.gaveUp) {
            // Ticks 0 to 50 are the 51 sends, so the give-up is the tick at index 51.
            const CommandQueue::TickResult &gaveUp = ticks.at(c.sends);
            EXPECT_EQ(gaveUp.kind, CommandQueue::TickResult::Kind::GaveUp);
            EXPECT_EQ(gaveUp.command.param, alpha);
            EXPECT_EQ(gaveUp.command.attempts, 51);
            EXPECT_FALSE(gaveUp.command.acknowledged);
            EXPECT_EQ(capture.lines().last(), "Too many attempts at getting a correct acknowledgement, stopping!");
        } else {
            ASSERT_TRUE(answer.has_value());
            EXPECT_TRUE(answer->all_acknowledged());
            EXPECT_EQ(namesOf(answer->confirmed), QStringList{"alpha"});
            // Attempt lines are printed from the second send on, one fewer than the sends.
            EXPECT_EQ(capture.lines().filter("attempt=").size(), c.sends - 1);
        }
        EXPECT_TRUE(q.queue.commands().isEmpty()); // completed or dropped: nothing is sent again
    }
}

// Each acknowledgement says which commands it confirmed and the progress to publish.
TEST_F(CommandQueueTest, QueueAcknowledgementsGiveConfirmedCommandsAndProgress)
{
    struct Case
    {
        const char *what;
        QStringList queued; // reads, by parameter name
        QStringList acknowledged;
        std::vector<std::optional<int>> percents;
        std::vector<QStringList> confirmed;
    };
    // Percents round as in the parser: 1/3 → 33 and 2/3 → 67. A name confirms every open read of
    // that name in one call, and with nothing queued, or after the list completed, there is no
    // percent.
    const Case cases[] = {
        {"one at a time", {"a", "b", "c", "d"}, {"a", "b", "c", "d"}, {25, 50, 75, 100}, {{"a"}, {"b"}, {"c"}, {"d"}}},
        {"out of order", {"a", "b", "c"}, {"c", "a", "b"}, {33, 67, 100}, {{"c"}, {"a"}, {"b"}}},
        {"repeated and stray", {"a", "b"}, {"a", "a", "x", "b"}, {50, 50, 50, 100}, {{"a"}, {}, {}, {"b"}}},
        {"one name confirms all its reads", {"a", "b", "a"}, {"a", "b"}, {67, 100}, {{"a", "a"}, {"b"}}},
        {"nothing queued", {}, {"a"}, {std::nullopt}, {{}}},
        {"nothing left after completion", {"a"}, {"a", "a"}, {100, std::nullopt}, {{"a"}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordedQueue q;
        QList<Parameter> params;
        for (const QString &name : c.queued)
            params.append(param(name, "uint8", 1));
        q.queue.add_GET_cmds(params);
        DiagnosticCapture quiet;
        std::vector<std::optional<int>> percents;
        std::vector<QStringList> confirmed;
        for (const QString &name : c.acknowledged) {
            // Reads accept any value, so a whole number 1 confirms them.
            const CommandQueue::AckResult ack = q.queue.acknowledge(name, Number(qint64(1)));
            percents.push_back(ack.percent);
            confirmed.push_back(namesOf(ack.confirmed));
            // all_acknowledged holds exactly when the published percent is 100, and never for an
            // absent percent.
            EXPECT_EQ(ack.all_acknowledged(), ack.percent == 100);
        }
        EXPECT_EQ(percents, c.percents);
        EXPECT_EQ(confirmed, c.confirmed);
        EXPECT_TRUE(q.queue.commands().isEmpty());
        EXPECT_TRUE(q.frames.isEmpty()); // acknowledgements send nothing
    }
}
