#pragma once

#include "Command.h"
#include "ParameterRegistry.h"
#include "common/Number.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QString>

#include <functional>
#include <optional>

// The configuration frames of one parameter, with the code of its data type and its config index.
QByteArray frame_GET_CONFIG(const Parameter &param);
QByteArray frame_SET_CONFIG(const Parameter &param, double value); // throws ValueEncodingError

// The list of parameter reads (GET) and writes (SET) waiting for the device, without a port: the
// owner calls tick() every COMMAND_SEND_INTERVAL_MS while the link is open and acknowledge() for
// every acknowledgement the device sends, and writes the frames that the queue hands to its sink.
// - A tick sends at most one command, strictly in list order with one command outstanding at a
//   time: a read as GET_CONFIG, a write as SET_CONFIG, SAVE_CONFIG, SAVE_CONFIG, GET_CONFIG.
// - An outstanding command is sent again on every tick until an acknowledgement confirms it: a GET
//   by any acknowledgement that names its parameter, a SET by a reported NaN or a reported value
//   within 0.1 % of its own (below 0.001 in size when 0 is reported).
// - A command still unconfirmed after COMMAND_MAX_ATTEMPTS + 1 sends makes the next tick give up:
//   the whole list is dropped and the tick says so. Acting on it is the owner's business.
// - Each acknowledgement gives the share of confirmed commands, 0 to 99 while any is outstanding;
//   100 means every command is confirmed, and the list is emptied.
class CommandQueue
{
public:
    using FrameSink = std::function<void(const QByteArray &frame)>;

    // What one tick did.
    struct TickResult
    {
        enum class Kind { Idle, Sent, GaveUp };
        Kind kind = Kind::Idle;
        Command command; // the command sent, or the one that ran out of attempts
    };

    // What one acknowledgement did.
    struct AckResult
    {
        QList<Command> confirmed;   // the commands it confirmed, in list order
        std::optional<int> percent; // the progress to publish; none when the list was empty
        bool all_acknowledged() const { return percent == 100; }
    };

    explicit CommandQueue(FrameSink send);

    // Each checks every command first: a data_type the protocol does not know, a config index
    // outside 0-65535 or a write value that cannot travel in its type throws ValueEncodingError
    // (naming the parameter) before anything is queued.
    void add(const QList<Command> &commands);
    void add_GET_cmds(const QList<Parameter> &params);
    void add_SET_cmds(const ParameterValueMap &values);

    // Position of the command that is outstanding or to be sent next, or -1 when none is.
    int check_buffer() const;
    TickResult tick();
    // Removes the unconfirmed commands of `action` for the named parameters (confirmed ones stay
    // until the list empties as usual); returns how many went. For a batch whose caller has
    // given up on it, so that none of it reaches the device later.
    int drop_unconfirmed(CommandAction action, const QStringList &internal_names);
    AckResult acknowledge(const QString &internal_parameter_name, const Number &value);

    const QList<Command> &commands() const { return m_commands; }

private:
    FrameSink m_send;
    QList<Command> m_commands;
};
