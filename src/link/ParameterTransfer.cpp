/*
 * Follows one batch of GET or SET commands on the serial link until it ends. read and write queue
 * the commands and call start, which records the batch's internal names in m_order and copies them
 * into m_pending. Acknowledgements from the link then take names off m_pending one by one, while a
 * failed command or a closed link ends the batch early. finish fills in the Outcome, takes an
 * unfinished batch's commands off the link's queue, and emits finished from the event loop.
 */
#include "ParameterTransfer.h"

#include "SerialParser.h"
#include "common/Number.h"

#include <QTimer>

#include <stdexcept>

ParameterTransfer::ParameterTransfer(SerialParser &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
    // The link reports values as Number; they are converted here so that Outcome::values holds
    // plain doubles.
    connect(&m_link, &SerialParser::command_acknowledged_signal, this,
            [this](const Command &command, const Number &reported) { onAcknowledged(command, to_double(reported)); });
    connect(&m_link, &SerialParser::connected_changed, this, &ParameterTransfer::onConnectedChanged);
    connect(&m_link, &SerialParser::command_failed_signal, this, &ParameterTransfer::onCommandFailed);
}

void ParameterTransfer::read(const QList<Parameter> &params)
{
    // start runs before queuing because it may finish the batch at once (empty list or no link),
    // leaving m_running false, and then nothing is queued.
    start(CommandAction::GET, params);
    if (m_running && m_link.is_connected())
        m_link.add_GET_cmds(params);
}

void ParameterTransfer::write(const ParameterValueMap &values)
{
    QList<Parameter> params;
    for (const auto &[param, value] : values)
        params.append(param);
    // Checked before add_SET_cmds so that a refused second write queues nothing; start checks
    // again for read.
    if (m_running)
        throw std::logic_error("a parameter transfer is already running");
    // Queuing comes before start, so an encoding error throws while no batch is marked running;
    // without a link nothing is queued and start ends the batch with the error.
    if (m_link.is_connected())
        m_link.add_SET_cmds(values); // throws before anything is queued or followed
    start(CommandAction::SET, params);
}

void ParameterTransfer::start(CommandAction action, const QList<Parameter> &params)
{
    if (m_running)
        throw std::logic_error("a parameter transfer is already running");
    m_action = action;
    m_running = true;
    m_outcome = Outcome();
    m_order.clear();
    for (const Parameter &p : params)
        m_order.append(p.internal_name());
    // A parameter listed twice stays pending twice and needs two acknowledgements; total() counts
    // it twice.
    m_pending = m_order;
    if (m_order.isEmpty())
        finish(QString());
    else if (!m_link.is_connected())
        finish(tr("The device is not connected."));
}

void ParameterTransfer::onAcknowledged(const Command &command, double reported)
{
    // Acknowledgements of commands outside a batch, or of the other action, belong to other
    // callers.
    if (!m_running || command.action != m_action)
        return;
    const QString &name = command.param.internal_name();
    // removeOne fails for names not in this batch or already confirmed, so a repeated
    // acknowledgement is not counted twice.
    if (!m_pending.removeOne(name))
        return;
    m_outcome.confirmed.append(name);
    if (m_action == CommandAction::GET)
        m_outcome.values.insert(name, reported);
    // With 5 queued and the third confirmed, this emits progress(3, 5).
    emit progress(int(m_outcome.confirmed.size()), total());
    if (m_pending.isEmpty())
        finish(QString());
}

void ParameterTransfer::onConnectedChanged(bool connected)
{
    if (connected || !m_running)
        return;
    // A give-up closes the link first and names the command right after, in the same call: wait
    // for the event loop so that the finer reason wins.
    QTimer::singleShot(0, this, [this] {
        // By the time this runs, onCommandFailed may already have finished the batch with its more
        // precise message.
        if (m_running)
            finish(tr("The link closed after the device confirmed %1 of %2 values.")
                       .arg(m_outcome.confirmed.size())
                       .arg(total()));
    });
}

void ParameterTransfer::onCommandFailed(const QString &internal_name)
{
    if (!m_running)
        return;
    finish(tr("The device did not confirm %1; the link closed after it confirmed %2 of %3 values.")
               .arg(internal_name)
               .arg(m_outcome.confirmed.size())
               .arg(total()));
}

void ParameterTransfer::finish(const QString &error)
{
    m_outcome.complete = error.isEmpty();
    m_outcome.error = error;
    m_outcome.unconfirmed = m_pending;
    m_running = false;
    // Only an unfinished batch takes its remaining commands off the queue.
    if (!m_outcome.complete)
        m_link.drop_unconfirmed(m_action, m_pending);
    // A copy is captured so the delayed signal reports this batch even if another batch starts
    // before the event loop runs.
    const Outcome outcome = m_outcome;
    // Callers connect after starting a batch that may end at once: report from the event loop.
    QTimer::singleShot(0, this, [this, outcome] { emit finished(outcome); });
}
