#include "ParamsCommand.h"

#include "ConsoleText.h"
#include "DeviceSession.h"
#include "ParameterGroups.h"
#include "common/Number.h"
#include "configure/ValueChoices.h"
#include "link/FrameCodec.h"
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

constexpr int EXIT_NOT_CONFIRMED = 1;
constexpr int EXIT_REFUSED = 2;
constexpr int EXIT_INTERRUPTED = 130;
// How long a dump waits for the device's status message (sent every second while it streams)
// once the values are read.
constexpr int STATUS_WAIT_MS = 3000;

// A parameter by its internal name, else by its name in the parameter table.
const Parameter *parameterNamed(const QString &name)
{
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
    bool converted = true;
};
ShownValue shown(const Parameter &param, double raw)
{
    const Number number = rawNumber(param, raw);
    try {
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

// Checks one NAME=VALUE as the Configure dialog's editors allow it: a ranged parameter takes a
// whole number within its range, an optioned one a value of its list; any value must convert to
// the device's unit and fit the parameter's type. Returns why not, or an empty text.
QString checkAssignment(const QString &text, Assignment *out)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const QString name = text.left(eq);
    const QString valueText = text.mid(eq + 1);
    const Parameter *param = parameterNamed(name);
    if (!param)
        return QStringLiteral("\"%1\" is not a parameter of this device").arg(name);
    const std::optional<double> value = parse_finite_number(valueText);
    if (!value)
        return QStringLiteral("%1: \"%2\" is not a number").arg(param->internal_name(), valueText);
    const double v = *value;
    if (param->is_ranged()) {
        if (v != std::floor(v) || v < double(param->minimum()) || v > double(param->maximum()))
            return QStringLiteral("%1 takes a whole number from %2 to %3, not %4")
                .arg(param->internal_name())
                .arg(param->minimum())
                .arg(param->maximum())
                .arg(valueText);
    } else if (param->is_optioned()) {
        const std::span<const int> choices = value_choices(*param);
        if (!choices.empty() && std::find(choices.begin(), choices.end(), v) == choices.end()) {
            QStringList offered;
            for (int c : choices)
                offered << QString::number(c);
            return QStringLiteral("%1 takes one of %2, not %3")
                .arg(param->internal_name(), offered.join(QStringLiteral(", ")), valueText);
        }
    }
    double raw = 0;
    try {
        const Number entered = v == std::floor(v) && std::abs(v) < 1e15 ? Number(qint64(v)) : Number(v);
        raw = to_double(param_convert_to_raw(*param, entered));
        encode_value_field(param->type_code(), raw);
    } catch (const ConversionError &e) {
        return QStringLiteral("%1: %2").arg(param->internal_name(), e.text());
    } catch (const ValueEncodingError &) {
        return QStringLiteral("%1 cannot hold %2").arg(param->internal_name(), valueText);
    }
    *out = {*param, v, raw};
    return {};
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
            if (r.is(CLASS_MESSAGE, STATUS)) {
                if (const auto identity = ReadoutText::status_identity(r))
                    m_status = identity;
            }
        });
        connect(&m_session, &DeviceSession::termination_requested, this, [this] {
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
    const auto connection = connect(&m_transfer, &ParameterTransfer::finished, &loop,
                                    [&](const ParameterTransfer::Outcome &o) {
                                        outcome = o;
                                        loop.quit();
                                    });
    start();
    loop.exec();
    disconnect(connection);
    m_lastOutcome = outcome;
    if (!outcome || !outcome->complete)
        return std::nullopt;
    return outcome;
}

int ParamsRun::notConfirmed(const ParameterTransfer::Outcome &outcome)
{
    if (!outcome.unconfirmed.isEmpty())
        m_session.report(QStringLiteral("not confirmed by the device: %1").arg(outcome.unconfirmed.join(QStringLiteral(", "))));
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
        if (!params.contains(*p))
            params << *p;
    }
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
        assignments.erase(std::remove_if(assignments.begin(), assignments.end(),
                                         [&](const Assignment &b) { return b.param == a.param; }),
                          assignments.end());
        assignments << a;
    }
    // A limit by another parameter: its value given here (checked before anything is sent), else
    // the device's (read first).
    InsertionOrderedMap<QString, double> limits; // shown values, by internal name
    for (const Assignment &a : std::as_const(assignments))
        limits.insert(a.param.internal_name(), a.shown);
    QList<Parameter> limitsToRead;
    for (const Assignment &a : std::as_const(assignments)) {
        const QString &limitName = a.param.limiting_param();
        if (limitName.isEmpty() || limits.contains(limitName))
            continue;
        const Parameter *limit = first_param_named(limitName);
        if (!limit)
            return refuse(QStringLiteral("%1 is limited by \"%2\", which is not a known parameter; nothing was sent")
                              .arg(a.param.internal_name(), limitName));
        if (!limitsToRead.contains(*limit))
            limitsToRead << *limit;
    }
    const auto overLimit = [&]() -> QString {
        for (const Assignment &a : std::as_const(assignments)) {
            const QString &limitName = a.param.limiting_param();
            if (!limitName.isEmpty() && limits.contains(limitName) && a.shown > limits.value(limitName))
                return QStringLiteral("%1 must be less than or equal to %2 (%3)")
                    .arg(a.param.internal_name(), limitName, whole_or_shortest_text(limits.value(limitName)));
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

int ParamsRun::dump()
{
    if (!open())
        return EXIT_NOT_CONFIRMED;
    const QList<Parameter> params = everyParameter();
    const auto outcome = transfer([&] { m_transfer.read(params); });
    if (!outcome)
        return notConfirmed(*m_lastOutcome);
    if (!m_status) {
        QEventLoop loop;
        QTimer::singleShot(STATUS_WAIT_MS, &loop, &QEventLoop::quit);
        const auto connection = connect(&m_session.link(), &SerialParser::new_serial_packet_signal, &loop,
                                        [&] { if (m_status) loop.quit(); });
        loop.exec();
        disconnect(connection);
    }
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
        dump.values.insert(p.internal_name(), raw);
        const ShownValue v = shown(p, raw);
        if (v.converted && std::isfinite(to_double(v.value)))
            dump.external.insert(p.internal_name(), to_double(v.value));
        if (p.internal_name() == QLatin1String("serial_number"))
            dump.device.serial_number = v.text;
    }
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

int ParamsRun::restore()
{
    const ParameterDumpReading reading = read_parameter_dump(m_options.file);
    if (!reading.dump)
        return refuse(reading.error + QStringLiteral("; nothing was sent"));
    QStringList only;
    if (const ParameterGroup *group = parameter_group_named(m_options.only))
        only = group->internal_names();
    ParameterValueMap values;
    for (const auto &[name, raw] : reading.dump->values) {
        if (!only.isEmpty() && !only.contains(name))
            continue;
        for (const Parameter &p : params_named(name))
            values.insert(p, raw);
    }
    if (values.isEmpty())
        return refuse(QStringLiteral("%1 holds no %2values; nothing was sent")
                          .arg(m_options.file, m_options.only.isEmpty() ? QString() : m_options.only + QLatin1Char(' ')));
    if (!open())
        return EXIT_NOT_CONFIRMED;
    const auto written = transfer([&] { m_transfer.write(values); });
    if (!written)
        return notConfirmed(*m_lastOutcome);
    close();
    print(QStringLiteral("%1 values from %2 written and confirmed").arg(values.size()).arg(m_options.file));
    return 0;
}

} // namespace

int run_params_command(const CliOptions &options, std::FILE *output, std::FILE *errors)
{
    try {
        load_PARAMS();
    } catch (const ParameterFileError &error) {
        print_line(errors, QStringLiteral("zephlin-cli: ") + error.text());
        return EXIT_NOT_CONFIRMED;
    }
    ParamsRun run(options, output, errors);
    return run.run();
}
