/*
 * Keeps an ordered list of parameter reads and writes and drives their transmission and
 * confirmation. add checks every command before any of them is appended, so a throw leaves the
 * list unchanged. tick sends the first command that is not both sent and acknowledged through the
 * FrameSink, retrying it on later ticks until its attempt count passes COMMAND_MAX_ATTEMPTS, at
 * which point the whole list is dropped. acknowledge marks commands confirmed by a value the
 * device reports and returns a progress percent, clearing the list once every command is
 * confirmed.
 */
#include "CommandQueue.h"

#include "FrameCodec.h"
#include "common/Diagnostics.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The config index as the frame builders take it; anything outside 0-65535 stays outside.
int frame_index(const Parameter &param)
{
    // For example, index 70000 becomes 65536 and -5 becomes -1, so both stay outside 0 to 65535,
    // and a qint64 too large for int cannot wrap into that range.
    return int(std::clamp<qint64>(param.config_index(), -1, 0x10000));
}

// Whether a write of `set_value` is confirmed by the device reporting `reported`.
bool set_matches(double set_value, double reported)
{
    // A relative tolerance of 0.1%: writing 100.05 against a reported 100 gives 0.0005, a match;
    // writing 100.2 gives 0.002, no match.
    if (reported != 0)
        return std::fabs(set_value - reported) / std::fabs(reported) < 0.001;
    // A reported zero gives no scale to compare against, so the written value must itself lie
    // within 0.001 of zero.
    return std::fabs(set_value) < 0.001;
}

// A write value as printed: whole numbers for the whole-number types, the shortest form otherwise.
QString set_value_text(const Command &command)
{
    const int code = command.param.type_code();
    // Type codes 0 through 5 take the whole-number form; every other code, negative ones included,
    // takes the shortest form.
    return code >= 0 && code <= 5 ? whole_or_shortest_text(command.set_value) : shortest_text(command.set_value);
}

// Throws ValueEncodingError, naming the parameter, for a command that cannot be sent.
void check_sendable(const Command &command)
{
    const Parameter &p = command.param;
    if (p.type_code() < 0)
        throw ValueEncodingError(QStringLiteral("%1: unknown data type \"%2\"")
                                     .arg(p.internal_name(), p.data_type())
                                     .toStdString());
    // The type is checked first, so a parameter with both faults is reported for its type.
    if (p.config_index() < 0 || p.config_index() > 0xFFFF)
        throw ValueEncodingError(QStringLiteral("%1: the config index %2 does not fit a configuration frame (0 to 65535)")
                                     .arg(p.internal_name())
                                     .arg(p.config_index())
                                     .toStdString());
    if (command.action == CommandAction::SET) {
        // The encoded result is discarded; encoding only proves that the value fits the type, and
        // a failure is rethrown with the parameter's name in front.
        try {
            encode_value_field(p.type_code(), command.set_value);
        } catch (const ValueEncodingError &e) {
            throw ValueEncodingError(QStringLiteral("%1: %2").arg(p.internal_name(), QString::fromStdString(e.what())).toStdString());
        }
    }
}

} // namespace

QByteArray frame_GET_CONFIG(const Parameter &param)
{
    return frame_GET_CONFIG(param.type_code(), frame_index(param));
}

QByteArray frame_SET_CONFIG(const Parameter &param, double value)
{
    return frame_SET_CONFIG(param.type_code(), frame_index(param), value);
}

CommandQueue::CommandQueue(FrameSink send)
    : m_send(std::move(send))
{
}

void CommandQueue::add(const QList<Command> &commands)
{
    // Every command is checked before any is appended, so one bad command rejects the whole batch.
    for (const Command &c : commands)
        check_sendable(c);
    m_commands.append(commands);
}

void CommandQueue::add_GET_cmds(const QList<Parameter> &params)
{
    QList<Command> commands;
    commands.reserve(params.size());
    // Only the parameter and the action are given, so set_value stays -1 and the send state keeps
    // its defaults.
    for (const Parameter &p : params)
        commands.append(Command{p, CommandAction::GET});
    add(commands);
}

void CommandQueue::add_SET_cmds(const ParameterValueMap &values)
{
    QList<Command> commands;
    commands.reserve(values.size());
    // The iteration order of the map decides the order in which the writes are queued.
    for (const auto &[param, value] : values)
        commands.append(Command{param, CommandAction::SET, value});
    add(commands);
}

int CommandQueue::check_buffer() const
{
    for (int i = 0; i < m_commands.size(); ++i) {
        const Command &c = m_commands.at(i);
        // A command is finished only when it is both sent and acknowledged; one acknowledged by a
        // report but never sent still counts as pending here.
        if (!c.sent || !c.acknowledged)
            return i;
    }
    return -1;
}

int CommandQueue::drop_unconfirmed(CommandAction action, const QStringList &internal_names)
{
    // Acknowledged commands are kept even when named, so they still count toward the progress
    // percent; the return value is the number removed.
    return int(m_commands.removeIf([&](const Command &c) {
        return !c.acknowledged && c.action == action && internal_names.contains(c.param.internal_name());
    }));
}

CommandQueue::TickResult CommandQueue::tick()
{
    const int index = check_buffer();
    if (index < 0)
        return {};
    // The count is checked before it is incremented, so the tick that finds more than
    // COMMAND_MAX_ATTEMPTS gives up instead of sending again.
    if (m_commands.at(index).attempts > COMMAND_MAX_ATTEMPTS) {
        // Nothing later in the list is worth sending: the whole list is dropped, so no later tick
        // gives up again on stale commands.
        diag(QStringLiteral("Too many attempts at getting a correct acknowledgement, stopping!"));
        // The copy is taken before the list is cleared, so the result still names the command that
        // was given up on.
        TickResult result{TickResult::Kind::GaveUp, m_commands.at(index)};
        m_commands.clear();
        return result;
    }

    Command &c = m_commands[index];
    c.sent = true;
    // Seconds as a double, keeping millisecond precision.
    c.last_transmit_time = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    ++c.attempts;
    const Command command = c; // the sink may run code that changes the list

    const QString name = command.param.internal_name();
    if (command.action == CommandAction::GET) {
        m_send(frame_GET_CONFIG(command.param));
        // The first attempt is silent; only retries are logged.
        if (command.attempts >= 2)
            diag(QStringLiteral("GET    %1    attempt=%2").arg(name).arg(command.attempts));
    } else {
        // A write sends the new value, two save frames and a read-back, so the device's report of
        // the value is what acknowledges the write.
        m_send(frame_SET_CONFIG(command.param, command.set_value));
        m_send(frame_SAVE_CONFIG());
        m_send(frame_SAVE_CONFIG());
        m_send(frame_GET_CONFIG(command.param));
        if (command.attempts >= 2)
            diag(QStringLiteral("SET    %1    %2    attempt=%3").arg(name, set_value_text(command)).arg(command.attempts));
    }
    return {TickResult::Kind::Sent, command};
}

// Every unacknowledged command with this name is examined, so a GET and a SET queued for the same
// parameter can both be confirmed by one report.
CommandQueue::AckResult CommandQueue::acknowledge(const QString &name, const Number &reported)
{
    diag(QStringLiteral("checking ACK %1    new_value=%2").arg(name, shown_plain(reported)));
    // A report that converts to NaN confirms any pending write for the name without a comparison.
    const double value = to_double(reported);
    AckResult result;
    for (Command &c : m_commands) {
        if (c.acknowledged || c.param.internal_name() != name)
            continue;
        if (c.action == CommandAction::GET) {
            c.acknowledged = true;
            diag(QStringLiteral("acknowledged   GET  %1").arg(name));
        } else if (std::isnan(value)) {
            c.acknowledged = true;
            diag(QStringLiteral("acknowledged   SET  %1 - caught NaN").arg(name));
        } else if (set_matches(c.set_value, value)) {
            c.acknowledged = true;
            diag(QStringLiteral("acknowledged   SET  %1").arg(name));
        }
        // Commands acknowledged earlier were skipped above, so confirmed lists only the ones this
        // report settled.
        if (c.acknowledged)
            result.confirmed.append(c);
    }

    // An empty list, for example after a give-up, returns without setting a percent.
    if (m_commands.isEmpty())
        return result;
    const auto total = m_commands.size();
    const auto acknowledged = std::count_if(m_commands.cbegin(), m_commands.cend(), [](const Command &c) { return c.acknowledged; });
    if (acknowledged == total) {
        m_commands.clear();
        result.percent = 100;
        return result;
    }
    // 100 means "all confirmed": an unfinished list shows at most 99.
    const int percent = int(round_half_even(100.0 * double(acknowledged) / double(total)));
    result.percent = std::min(percent, 99);
    return result;
}
