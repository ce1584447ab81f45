/*
 * Runs the params command's four actions over one serial session. get reads values and prints
 * them, and set checks NAME=VALUE pairs and writes them. dump reads every parameter into a file,
 * and restore checks a file's values and writes them. Every device exchange goes through transfer,
 * which runs a ParameterTransfer batch in a nested event loop and keeps its outcome for
 * notConfirmed. Values, including limits set by another parameter, are checked before anything is
 * written, and Ctrl+C closes the port so the running batch ends. The exit codes are 0, 1 (not
 * confirmed), 2 (refused) and 130 (interrupted).
 */
#include "ParamsCommand.h"

#include "ConsoleText.h"
#include "DeviceSession.h"
#include "ParameterGroups.h"
#include "common/Number.h"
#include "configure/WriteRules.h"
#include "link/MessageCatalogue.h"
#include "link/MessageRecord.h"
#include "link/ParamConversion.h"
#include "link/ParameterDump.h"
#include "link/ParameterRegistry.h"
#include "link/ParameterTransfer.h"
#include "link/ReadoutText.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace {

// Also returned for local failures, such as a port that will not open or a dump file that cannot
// be read or written.
constexpr int EXIT_NOT_CONFIRMED = 1;
constexpr int EXIT_REFUSED = 2;
constexpr int EXIT_INTERRUPTED = 130;
// How long a dump waits for the device's status message (sent every second while it streams)
// once the values are read.
constexpr int STATUS_WAIT_MS = 3000;
// The parameter that tells one unit from another.
constexpr char SERIAL_NUMBER[] = "serial_number";

// A parameter by its internal name, else by its name in the parameter table.
const Parameter *parameterNamed(const QString &name)
{
    // An internal name wins. An external match is mapped back through its internal name, so the
    // result is always the first registry row of that name.
    if (const Parameter *p = first_param_named(name))
        return p;
    const QList<Parameter> byExternal = params_with_external_name(name);
    return byExternal.isEmpty() ? nullptr : first_param_named(byExternal.first().internal_name());
}

// Every parameter of the registry once, in its order.
QList<Parameter> everyParameter()
{
    QList<Parameter> params;
    QStringList seen;
    // The registry may hold several rows with one internal name; only the first is kept.
    for (const Parameter &p : PARAMS) {
        if (seen.contains(p.internal_name()))
            continue;
        seen << p.internal_name();
        params << p;
    }
    return params;
}

// A raw value as the device reports it: a whole number for the whole-number types.
Number rawNumber(const Parameter &param, double raw)
{
    const int code = param.type_code();
    // F32 and unknown type codes keep the double, and so does a raw value that is not finite,
    // since converting it to qint64 is undefined. Example: raw 3.0 for an integer type gives
    // qint64 3, shown without a fraction.
    if (code >= 0 && data_format_map[std::size_t(code)] != FieldType::F32 && std::isfinite(raw))
        return qint64(raw);
    return raw;
}

// The value as the parameter table shows it, with its unit; a value without a conversion is shown
// raw, with the device's unit.
struct ShownValue
{
    Number value;
    QString text;
    QString unit;
    // False when param_convert_from_raw threw; value and unit are then the raw ones, and dump
    // leaves such a value out of the file's external values.
    bool converted = true;
};
ShownValue shown(const Parameter &param, double raw)
{
    const Number number = rawNumber(param, raw);
    try {
        // A parameter without a conversion throws ConversionError and is shown raw with its
        // internal unit.
        const Number value = param_convert_from_raw(param, number);
        return {value, shown_plain(value), param.external_unit(), true};
    } catch (const ConversionError &) {
        return {number, shown_plain(number), param.internal_unit(), false};
    }
}

// "name=value unit", the unit left out when there is none.
QString valueLine(const Parameter &param, double raw)
{
    const ShownValue v = shown(param, raw);
    QString line = param.internal_name() + QLatin1Char('=') + v.text;
    if (!v.unit.isEmpty())
        line += QLatin1Char(' ') + v.unit;
    return line;
}

// One value of `set`, checked: the value as given (the table's unit) and the raw value to write.
struct Assignment
{
    Parameter param;
    double shown = 0;
    double raw = 0;
};

// Checks one NAME=VALUE by the window's rules (WriteRules): not read-only, within the editor's
// range or list, convertible to the device's unit and held by the parameter's type. Returns why
// not, or an empty text.
QString checkAssignment(const QString &text, Assignment *out)
{
    // Without '=', eq is -1, so both the name and the value text are the whole argument.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const QString name = text.left(eq);
    const QString valueText = text.mid(eq + 1);
    const Parameter *param = parameterNamed(name);
    if (!param)
        return QStringLiteral("\"%1\" is not a parameter of this device").arg(name);
    if (is_read_only(*param))
        return QStringLiteral("%1 is read-only").arg(param->internal_name());
    // The number is read in the table's unit; check_shown_value yields both that shown value and
    // the raw value to send.
    const std::optional<double> value = parse_finite_number(valueText);
    if (!value)
        return QStringLiteral("%1: \"%2\" is not a number").arg(param->internal_name(), valueText);
    const CheckedValue checked = check_shown_value(*param, *value);
    if (!checked.problem.isEmpty())
        return checked.problem;
    *out = {*param, checked.shown, checked.raw};
    return {};
}

// The values of a parameter file that `restore` writes, checked by the window's rules before
// anything is sent.
struct RestorePlan
{
    ParameterValueMap values;           // raw, for every registry row of each name written
    InsertionOrderedMap<QString, double> shown; // shown values of those written, by internal name
    QStringList skipped;                // read-only names, not written
    QList<Parameter> limitsToRead;      // limiting parameters that the file does not give
};

// The device named as a message says it: "Zephlin Rev-2 serial number 10234".
QString deviceText(const DeviceIdentity &device)
{
    const QString model = device.model.isEmpty() ? QStringLiteral("a device") : device.model;
    return device.serial_number.isEmpty() ? model : QStringLiteral("%1 serial number %2").arg(model, device.serial_number);
}

// One run of `params`: the session on the port, the transfer on its queue, the latest status.
class ParamsRun : public QObject
{
public:
    ParamsRun(const CliOptions &options, std::FILE *output, std::FILE *errors)
        : m_options(options)
        , m_output(output)
        , m_session(errors, options.verbose)
        , m_transfer(m_session.link())
    {
        connect(&m_session.link(), &SerialParser::new_serial_packet_signal, this, [this](const MessageRecord &r) {
            // Every status record replaces the stored identity; waitForStatus and the dump and
            // restore identity checks read it.
            if (r.is(CLASS_MESSAGE, STATUS)) {
                if (const auto identity = ReadoutText::status_identity(r))
                    m_status = identity;
            }
        });
        connect(&m_session, &DeviceSession::termination_requested, this, [this] {
            // Closing the port makes the running batch finish with what was confirmed, so
            // transfer's loop returns and notConfirmed reports the interrupt.
            m_interrupted = true;
            m_session.link().disconnectUSB(); // the transfer ends with what was confirmed
        });
    }

    int run();

private:
    int get();
    int set();
    int dump();
    int restore();

    // Runs one batch to its end; nullopt (reported) when the device did not confirm every value.
    std::optional<ParameterTransfer::Outcome> transfer(const std::function<void()> &start);
    int notConfirmed(const ParameterTransfer::Outcome &outcome);
    // Waits up to STATUS_WAIT_MS for a status message, unless one has come already.
    void waitForStatus();
    QStringList planRestore(const ParameterDumpValues &values, RestorePlan *plan) const;
    void print(const QString &line)
    {
        print_line(m_output, line);
        std::fflush(m_output);
    }
    int refuse(const QString &why)
    {
        m_session.report(why);
        return EXIT_REFUSED;
    }
    bool open() { return m_session.open(m_options.port); }
    void close() { m_session.link().disconnectUSB(); }

    const CliOptions &m_options;
    std::FILE *m_output;
    DeviceSession m_session;
    ParameterTransfer m_transfer;
    std::optional<ReadoutText::StatusIdentity> m_status; // the latest status message's
    bool m_interrupted = false;
    std::optional<ParameterTransfer::Outcome> m_lastOutcome;
};

// Any action other than get, set or dump runs restore.
int ParamsRun::run()
{
    const QString &action = m_options.action;
    if (action == QLatin1String("get"))
        return get();
    if (action == QLatin1String("set"))
        return set();
    if (action == QLatin1String("dump"))
        return dump();
    return restore();
}

std::optional<ParameterTransfer::Outcome> ParamsRun::transfer(const std::function<void()> &start)
{
    std::optional<ParameterTransfer::Outcome> outcome;
    QEventLoop loop;
    // The loop runs until the batch's finished signal; the outcome is copied out before the loop
    // quits.
    const auto connection = connect(&m_transfer, &ParameterTransfer::finished, &loop,
                                    [&](const ParameterTransfer::Outcome &o) {
                                        outcome = o;
                                        loop.quit();
                                    });
    start();
    loop.exec();
    disconnect(connection);
    // Stored even when incomplete, so that callers can pass *m_lastOutcome to notConfirmed after a
    // nullopt.
    m_lastOutcome = outcome;
    if (!outcome || !outcome->complete)
        return std::nullopt;
    return outcome;
}

int ParamsRun::notConfirmed(const ParameterTransfer::Outcome &outcome)
{
    // Unconfirmed names are reported before the interrupt check, so an interrupted write still
    // lists what the device did not take.
    if (!outcome.unconfirmed.isEmpty())
        m_session.report(QStringLiteral("not confirmed by the device: %1").arg(outcome.unconfirmed.join(QStringLiteral(", "))));
    // On an interrupt the termination handler has already closed the port, so close() is not
    // repeated, and the outcome's error is not printed.
    if (m_interrupted) {
        m_session.report(QStringLiteral("interrupted"));
        return EXIT_INTERRUPTED;
    }
    if (!outcome.error.isEmpty())
        m_session.report(outcome.error);
    close();
    return EXIT_NOT_CONFIRMED;
}

int ParamsRun::get()
{
    QList<Parameter> params;
    for (const QString &name : m_options.names) {
        const Parameter *p = parameterNamed(name);
        if (!p)
            return refuse(QStringLiteral("\"%1\" is not a parameter of this device").arg(name));
        // A parameter named twice, or by both its internal and external names, is read once.
        if (!params.contains(*p))
            params << *p;
    }
    // No names at all means every parameter of the registry.
    if (params.isEmpty())
        params = everyParameter();
    if (!open())
        return EXIT_NOT_CONFIRMED;
    const auto outcome = transfer([&] { m_transfer.read(params); });
    if (!outcome)
        return notConfirmed(*m_lastOutcome);
    close();
    if (m_options.json) {
        QJsonObject all;
        for (const Parameter &p : params) {
            const double raw = outcome->values.value(p.internal_name());
            const ShownValue v = shown(p, raw);
            QJsonObject entry;
            // JSON gives both the device's raw value and the converted value with its unit.
            entry.insert(QStringLiteral("raw"), raw);
            entry.insert(QStringLiteral("value"), to_double(v.value));
            entry.insert(QStringLiteral("unit"), v.unit);
            all.insert(p.internal_name(), entry);
        }
        const QByteArray json = QJsonDocument(all).toJson(QJsonDocument::Indented);
        std::fwrite(json.constData(), 1, std::size_t(json.size()), m_output);
        std::fflush(m_output);
        return 0;
    }
    for (const Parameter &p : params)
        print(valueLine(p, outcome->values.value(p.internal_name())));
    return 0;
}

int ParamsRun::set()
{
    if (m_options.no_save)
        return refuse(QStringLiteral("--no-save cannot be done: the device stores each value as it takes it (every "
                                     "write is followed by a save on the wire); nothing was sent"));
    QList<Assignment> assignments;
    for (const QString &text : m_options.assignments) {
        Assignment a;
        if (const QString problem = checkAssignment(text, &a); !problem.isEmpty())
            return refuse(problem + QStringLiteral("; nothing was sent"));
        // A later assignment to the same parameter replaces the earlier one, so the last value
        // given is written, placed at the end.
        assignments.erase(std::remove_if(assignments.begin(), assignments.end(),
                                         [&](const Assignment &b) { return b.param == a.param; }),
                          assignments.end());
        assignments << a;
    }
    // A limit by another parameter: its value given here (checked before anything is sent), else
    // the device's (read first).
    InsertionOrderedMap<QString, double> limits; // shown values, by internal name
    // Values assigned in this call act as limits, so a limit set in the same call is checked
    // against its new value.
    for (const Assignment &a : std::as_const(assignments))
        limits.insert(a.param.internal_name(), a.shown);
    QList<Parameter> limitsToRead;
    for (const Assignment &a : std::as_const(assignments)) {
        const QString &limitName = a.param.limiting_param();
        // Limits already known need no read, and an unknown limit name is refused before the port
        // opens.
        if (limitName.isEmpty() || limits.contains(limitName))
            continue;
        const Parameter *limit = first_param_named(limitName);
        if (!limit)
            return refuse(QStringLiteral("%1 is limited by \"%2\", which is not a known parameter; nothing was sent")
                              .arg(a.param.internal_name(), limitName));
        if (!limitsToRead.contains(*limit))
            limitsToRead << *limit;
    }
    // Checks each assignment whose limit value is known and returns the first problem. It runs
    // once before the port opens and again after the device's limits are read.
    const auto overLimit = [&]() -> QString {
        for (const Assignment &a : std::as_const(assignments)) {
            const QString &limitName = a.param.limiting_param();
            if (limits.contains(limitName))
                if (const QString problem = limit_problem(a.param, a.shown, limits.value(limitName)); !problem.isEmpty())
                    return problem;
        }
        return {};
    };
    if (const QString problem = overLimit(); !problem.isEmpty())
        return refuse(problem + QStringLiteral("; nothing was sent"));
    if (!open())
        return EXIT_NOT_CONFIRMED;
    if (!limitsToRead.isEmpty()) {
        const auto read = transfer([&] { m_transfer.read(limitsToRead); });
        if (!read)
            return notConfirmed(*m_lastOutcome);
        for (const Parameter &p : limitsToRead)
            limits.insert(p.internal_name(), to_double(shown(p, read->values.value(p.internal_name())).value));
        if (const QString problem = overLimit(); !problem.isEmpty()) {
            // The port is open here, so it is closed before refusing.
            close();
            return refuse(problem + QStringLiteral("; nothing was written"));
        }
    }
    ParameterValueMap values;
    for (const Assignment &a : std::as_const(assignments))
        values.insert(a.param, a.raw);
    const auto written = transfer([&] { m_transfer.write(values); });
    if (!written)
        return notConfirmed(*m_lastOutcome);
    close();
    for (const Assignment &a : std::as_const(assignments))
        print(valueLine(a.param, a.raw));
    return 0;
}

void ParamsRun::waitForStatus()
{
    // A status that has already arrived skips the wait.
    if (m_status)
        return;
    QEventLoop loop;
    QTimer::singleShot(STATUS_WAIT_MS, &loop, &QEventLoop::quit);
    // The constructor's handler was connected earlier, and Qt calls it first for the same signal,
    // so m_status is already set when a status record reaches this lambda; other records leave the
    // loop running until the timeout.
    const auto connection = connect(&m_session.link(), &SerialParser::new_serial_packet_signal, &loop, [&] {
        if (m_status)
            loop.quit();
    });
    loop.exec();
    disconnect(connection);
}

int ParamsRun::dump()
{
    // A file that cannot be written is found before the device is read.
    if (const QString problem = check_parameter_dump_path(m_options.file); !problem.isEmpty()) {
        m_session.report(problem + QStringLiteral("; nothing was read"));
        return EXIT_NOT_CONFIRMED;
    }
    if (!open())
        return EXIT_NOT_CONFIRMED;
    const QList<Parameter> params = everyParameter();
    const auto outcome = transfer([&] { m_transfer.read(params); });
    if (!outcome)
        return notConfirmed(*m_lastOutcome);
    // The status wait comes after the read, with the port still open, because model and firmware
    // come only from status messages.
    waitForStatus();
    close();

    ParameterDump dump;
    dump.utc = QDateTime::currentDateTimeUtc();
    if (m_status) {
        dump.device.model = m_status->model;
        dump.device.firmware = m_status->firmware;
    } else {
        m_session.report(QStringLiteral("the device sent no status: its model and firmware are left out"));
    }
    for (const Parameter &p : params) {
        const double raw = outcome->values.value(p.internal_name());
        // Raw values are kept for every parameter, and the external values only for those that
        // converted to a finite number.
        dump.values.insert(p.internal_name(), raw);
        const ShownValue v = shown(p, raw);
        if (v.converted && std::isfinite(to_double(v.value)))
            dump.external.insert(p.internal_name(), to_double(v.value));
        if (p.internal_name() == QLatin1String(SERIAL_NUMBER))
            dump.device.serial_number = v.text;
    }
    // The file is written only after the port is closed; a write failure reports and returns 1,
    // though the device was read.
    if (const QString problem = write_parameter_dump(m_options.file, dump); !problem.isEmpty()) {
        m_session.report(problem);
        return EXIT_NOT_CONFIRMED;
    }
    print(QStringLiteral("%1 parameters of %2 (serial number %3) written to %4")
              .arg(dump.values.size())
              .arg(dump.device.model.isEmpty() ? QStringLiteral("the device") : dump.device.model,
                   dump.device.serial_number, m_options.file));
    return 0;
}

// The values of the file that are to be written, checked as `set` checks a value: the --only
// group's alone, read-only ones skipped, each within its editor's range or list, and each limit
// between two values of the file kept. Limits by a parameter that the file does not give are read
// from the device later. Returns every problem found.
QStringList ParamsRun::planRestore(const ParameterDumpValues &values, RestorePlan *plan) const
{
    QStringList only;
    // A name that matches no group leaves the list empty, so every value of the file is planned.
    if (const ParameterGroup *group = parameter_group_named(m_options.only))
        only = group->internal_names();
    QStringList problems;
    for (const auto &[name, raw] : values) {
        if (!only.isEmpty() && !only.contains(name))
            continue;
        // One internal name can have several registry rows; the name is skipped as read-only if
        // any row is read-only.
        const QList<Parameter> rows = params_named(name);
        if (std::any_of(rows.begin(), rows.end(), [](const Parameter &p) { return is_read_only(p); })) {
            plan->skipped << name;
            continue;
        }
        QString problem;
        double shownValue = 0;
        // Each row is checked against the same raw value; the first problem is kept, and the shown
        // value comes from the last row.
        for (const Parameter &p : rows) {
            const CheckedValue checked = check_raw_value(p, raw);
            if (problem.isEmpty())
                problem = checked.problem;
            shownValue = checked.shown;
        }
        if (!problem.isEmpty()) {
            problems << problem;
            continue;
        }
        for (const Parameter &p : rows)
            plan->values.insert(p, raw);
        plan->shown.insert(name, shownValue);
    }
    // Limits are checked after every value is planned, so a limit that appears later in the file
    // is still found.
    for (const auto &[name, shownValue] : std::as_const(plan->shown)) {
        const QString &limitName = first_param_named(name)->limiting_param();
        if (limitName.isEmpty())
            continue;
        if (plan->shown.contains(limitName)) {
            if (const QString problem = limit_problem(*first_param_named(name), shownValue, plan->shown.value(limitName));
                !problem.isEmpty())
                problems << problem;
        } else if (const Parameter *limit = first_param_named(limitName)) {
            if (!plan->limitsToRead.contains(*limit))
                plan->limitsToRead << *limit;
        } else {
            problems << QStringLiteral("%1 is limited by \"%2\", which is not a known parameter").arg(name, limitName);
        }
    }
    return problems;
}

int ParamsRun::restore()
{
    RestorePlan plan;
    // read_parameter_dump calls planRestore with the file's values, and the problems it returns
    // come back in reading.problems.
    const ParameterDumpReading reading = read_parameter_dump(
        m_options.file, [&](const ParameterDumpValues &values) { return planRestore(values, &plan); });
    // An unreadable file, refused values and a missing dump are each reported before the port
    // opens.
    if (reading.cannot_read) {
        m_session.report(reading.error + QStringLiteral("; nothing was sent"));
        return EXIT_NOT_CONFIRMED;
    }
    if (!reading.problems.isEmpty()) {
        m_session.report(QStringLiteral("%1: %2 refused; nothing was sent:")
                             .arg(m_options.file, reading.problems.size() == 1
                                                      ? QStringLiteral("1 value is")
                                                      : QStringLiteral("%1 values are").arg(reading.problems.size())));
        for (const QString &problem : reading.problems)
            m_session.report(QStringLiteral("  ") + problem);
        return EXIT_REFUSED;
    }
    if (!reading.dump)
        return refuse(reading.error + QStringLiteral("; nothing was sent"));
    const ParameterDump &dump = *reading.dump;
    const QString skipped = plan.skipped.isEmpty()
                                ? QString()
                                : QStringLiteral("skipped as read-only: %1").arg(plan.skipped.join(QStringLiteral(", ")));
    if (plan.values.isEmpty())
        return refuse(QStringLiteral("%1 holds no %2values to write%3; nothing was sent")
                          .arg(m_options.file, m_options.only.isEmpty() ? QString() : m_options.only + QLatin1Char(' '),
                               skipped.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(skipped)));
    if (!open())
        return EXIT_NOT_CONFIRMED;

    // The device it goes to: its serial number and the limits the file does not give, then its
    // model from its status.
    QList<Parameter> toRead;
    // The serial number and the limits the file lacks are read in one batch.
    if (const Parameter *serial = first_param_named(QLatin1String(SERIAL_NUMBER)))
        toRead << *serial;
    for (const Parameter &p : plan.limitsToRead) {
        if (!toRead.contains(p))
            toRead << p;
    }
    const auto read = transfer([&] { m_transfer.read(toRead); });
    if (!read)
        return notConfirmed(*m_lastOutcome);
    waitForStatus();
    DeviceIdentity connected;
    if (m_status)
        connected.model = m_status->model;
    else if (!dump.device.model.isEmpty())
        m_session.report(QStringLiteral("the device sent no status: its model is not compared with the file's"));
    if (const Parameter *serial = first_param_named(QLatin1String(SERIAL_NUMBER)))
        connected.serial_number = shown(*serial, read->values.value(serial->internal_name())).text;
    // A side left empty, with no status or no model or serial in the file, is not compared, so
    // only a known mismatch refuses.
    const bool otherModel = !dump.device.model.isEmpty() && !connected.model.isEmpty() && dump.device.model != connected.model;
    const bool otherSerial = !dump.device.serial_number.isEmpty() && !connected.serial_number.isEmpty()
                             && dump.device.serial_number != connected.serial_number;
    if ((otherModel || otherSerial) && !m_options.force) {
        close();
        return refuse(QStringLiteral("%1 was saved from %2, not from the connected %3; nothing was written (--force "
                                     "writes it all the same)")
                          .arg(m_options.file, deviceText(dump.device), deviceText(connected)));
    }

    // The limits held by the device.
    for (const auto &[name, shownValue] : plan.shown) {
        // Limits given in the file were checked by planRestore; only limits read from the device
        // remain here.
        const QString &limitName = first_param_named(name)->limiting_param();
        if (limitName.isEmpty() || plan.shown.contains(limitName))
            continue;
        // Not null here: planRestore refused any unknown limit name before the port opened.
        const Parameter *limit = first_param_named(limitName);
        const double limitValue = to_double(shown(*limit, read->values.value(limitName)).value);
        if (const QString problem = limit_problem(*first_param_named(name), shownValue, limitValue); !problem.isEmpty()) {
            close();
            return refuse(QStringLiteral("%1: %2, which the device holds; nothing was written").arg(m_options.file, problem));
        }
    }

    // Only reached after every check has passed, so a refusal above has written nothing.
    const auto written = transfer([&] { m_transfer.write(plan.values); });
    if (!written)
        return notConfirmed(*m_lastOutcome);
    close();
    print(QStringLiteral("%1 values from %2 written and confirmed").arg(plan.values.size()).arg(m_options.file));
    if (!skipped.isEmpty())
        print(skipped);
    return 0;
}

} // namespace

int run_params_command(const CliOptions &options, std::FILE *output, std::FILE *errors)
{
    try {
        // The registry must be loaded before any lookup; a bad parameter file ends the command
        // with 1 before the port is touched.
        load_PARAMS();
    } catch (const ParameterFileError &error) {
        print_line(errors, QStringLiteral("zephlin-cli: ") + error.text());
        return EXIT_NOT_CONFIRMED;
    }
    ParamsRun run(options, output, errors);
    return run.run();
}
