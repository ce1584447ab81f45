#pragma once

#include "Command.h"
#include "ParameterRegistry.h"
#include "common/InsertionOrderedMap.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

class SerialParser;

// One batch of parameter reads or writes on the link's command queue, followed until the device
// has confirmed every one of them, the queue gave up on a command, or the link closed. Other
// commands on the same queue (the window's own reads, say) are not its business: it counts only
// the commands it queued.
//
// A write goes out as the queue sends every write (SET_CONFIG, SAVE_CONFIG, SAVE_CONFIG and the
// GET_CONFIG read-back) and counts as confirmed only when the read-back reports the value written.
// A read counts as confirmed when the device reports the parameter; the reported raw value is kept.
// A batch that ends unconfirmed takes its remaining commands off the queue: after an unplug the
// link keeps its list, and a half-done write must not go on by itself at the next connect, after
// its caller has said that it failed.
class ParameterTransfer : public QObject
{
    Q_OBJECT

public:
    struct Outcome
    {
        bool complete = false;   // every value confirmed
        QStringList confirmed;   // internal names, in the order the device confirmed them
        QStringList unconfirmed; // internal names not confirmed, in the order they were queued
        InsertionOrderedMap<QString, double> values; // raw values reported, by internal name
        QString error;           // empty when complete, else why the transfer stopped
    };

    explicit ParameterTransfer(SerialParser &link, QObject *parent = nullptr);

    // Each starts a batch (one at a time: throws std::logic_error while one runs). An empty batch
    // finishes at once, complete. The link must be connected, else the batch finishes at once
    // with the error "The device is not connected.". write throws ValueEncodingError (naming the
    // parameter) before queuing anything when a value cannot travel in its type.
    void read(const QList<Parameter> &params);
    void write(const ParameterValueMap &values);

    bool running() const { return m_running; }
    int total() const { return int(m_order.size()); }

Q_SIGNALS:
    void progress(int confirmed, int total);
    // Emitted once per batch, from the event loop (never from inside read or write).
    void finished(const ParameterTransfer::Outcome &outcome);

private:
    void start(CommandAction action, const QList<Parameter> &params);
    void onAcknowledged(const Command &command, double reported);
    void onConnectedChanged(bool connected);
    void onCommandFailed(const QString &internal_name);
    void finish(const QString &error);

    SerialParser &m_link;
    CommandAction m_action = CommandAction::GET;
    bool m_running = false;
    QStringList m_order;     // internal names queued, in order
    QStringList m_pending;   // not yet confirmed
    Outcome m_outcome;
};
Q_DECLARE_METATYPE(ParameterTransfer::Outcome)
