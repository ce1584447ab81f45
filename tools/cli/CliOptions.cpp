/*
 * Parses the command line of the command-line tool into a CliOptions value and holds its usage and
 * help texts. CliOptions::parse picks one entry of the COMMANDS table by the first argument. A
 * QCommandLineParser built from that entry's option list then parses the rest, takeOptions hands
 * each option met, in command-line order, to the entry's take_option function, and the leftover
 * positional arguments go to its take_arguments function. Options are checked against the
 * arguments only in take_arguments, so every option must be taken before it runs. Each step
 * reports its first problem as text in *error and returns false or Met::Fault.
 */
#include "CliOptions.h"

#include "MessageLineWriter.h"
#include "ParameterGroups.h"
#include "analyze/Analyses.h"
#include "common/Config.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace {

// Takes one option met on the command line, in the order given: `name` is the option's first
// name, `value` its value (empty for a switch). False with *error when it cannot be taken.
using TakeOption = bool (*)(CliOptions &options, const QString &name, const QString &value, QString *error);
// Takes the arguments that are not options, once every option is taken; false with *error when the
// command line is incomplete.
using TakeArguments = bool (*)(CliOptions &options, const QStringList &arguments, QString *error);

// One command of zephlin-cli: its name, its options (for QCommandLineParser) and how they are taken.
struct CliCommand
{
    // The command name as typed after the program name; CliOptions::parse compares it with
    // arguments[1].
    const char *name;
    // Builds the command's option list; every function that needs the list calls it anew, so
    // nothing is stored.
    QList<QCommandLineOption> (*options)();
    TakeOption take_option;
    TakeArguments take_arguments;
};

// export -o DIR [-j N] [--quiet] LOG...
QList<QCommandLineOption> exportOptions()
{
    // -o and -j take a value and -q is a switch. The first name of each, o, j or q, is the name
    // takeExportOption receives.
    return {
        QCommandLineOption({QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("DIR")),
        QCommandLineOption({QStringLiteral("j"), QStringLiteral("jobs")}, QString(), QStringLiteral("N")),
        QCommandLineOption(QStringList{QStringLiteral("q"), QStringLiteral("quiet")}),
    };
}

// Handles one export option. A second -o is refused rather than replacing the first.
bool takeExportOption(CliOptions &options, const QString &name, const QString &value, QString *error)
{
    if (name == QLatin1String("o")) {
        if (!options.output_folder.isEmpty()) {
            *error = QStringLiteral("the output folder is given twice");
            return false;
        }
        if (value.isEmpty()) {
            *error = QStringLiteral("the output folder is empty");
            return false;
        }
        options.output_folder = value;
    } else if (name == QLatin1String("j")) {
        // The value is checked before the repeat, so "-j 2 -j x" reports the bad number. toInt
        // refuses anything that is not a whole number, such as "2.5", and 0 and negatives are
        // refused too. jobs stays 0 until taken, which is what shows a second -j.
        bool ok = false;
        const int jobs = value.toInt(&ok);
        if (!ok || jobs < 1) {
            *error = QStringLiteral("the number of jobs must be a whole number of 1 or more, not \"%1\"").arg(value);
            return false;
        }
        if (options.jobs != 0) {
            *error = QStringLiteral("the number of jobs is given twice");
            return false;
        }
        options.jobs = jobs;
    } else if (name == QLatin1String("q")) {
        // Repeating -q is accepted.
        options.quiet = true;
    }
    return true;
}

// The parser treats -o as optional, so it is required here, and every positional argument is taken
// as a log path, duplicates included.
bool takeExportArguments(CliOptions &options, const QStringList &logs, QString *error)
{
    if (options.output_folder.isEmpty()) {
        *error = QStringLiteral("no output folder given (-o DIR)");
        return false;
    }
    if (logs.isEmpty()) {
        *error = QStringLiteral("no log files given");
        return false;
    }
    options.logs = logs;
    return true;
}

// ---- ports [--json] ------------------------------------------------------------------------

QList<QCommandLineOption> portsOptions()
{
    return {QCommandLineOption(QStringList{QStringLiteral("json")})};
}

bool takePortsOption(CliOptions &options, const QString &name, const QString &, QString *)
{
    // Only --json reaches this function, because takeOptions passes on only the command's own
    // options and help ends the taking before any option after it.
    if (name == QLatin1String("json"))
        options.json = true;
    return true;
}

bool takePortsArguments(CliOptions &, const QStringList &arguments, QString *error)
{
    if (!arguments.isEmpty()) {
        *error = QStringLiteral("ports takes no arguments, not \"%1\"").arg(arguments.first());
        return false;
    }
    return true;
}

// ---- monitor PORT [--format F] [--messages KINDS] [--seconds N] [--count N] [-v] ------------

QCommandLineOption verboseOption()
{
    // Shared by monitor and params, which both accept -v.
    return QCommandLineOption(QStringList{QStringLiteral("v"), QStringLiteral("verbose")});
}

QList<QCommandLineOption> monitorOptions()
{
    return {
        QCommandLineOption(QStringList{QStringLiteral("format")}, QString(), QStringLiteral("FORMAT")),
        QCommandLineOption(QStringList{QStringLiteral("messages")}, QString(), QStringLiteral("KINDS")),
        QCommandLineOption(QStringList{QStringLiteral("seconds")}, QString(), QStringLiteral("N")),
        QCommandLineOption(QStringList{QStringLiteral("count")}, QString(), QStringLiteral("N")),
        verboseOption(),
    };
}

bool takeMonitorOption(CliOptions &options, const QString &name, const QString &value, QString *error)
{
    // line_format_named checks the value, but the text as the user gave it is what gets stored.
    if (name == QLatin1String("format")) {
        LineFormat format;
        if (!line_format_named(value.toStdString(), &format)) {
            *error = QStringLiteral("--format takes jsonl or csv, not \"%1\"").arg(value);
            return false;
        }
        options.format = value;
    } else if (name == QLatin1String("messages")) {
        // Each comma-separated kind must equal the name of an entry in MESSAGE_KINDS. Repeats
        // within one list or across several --messages are kept once: "--messages ack,stream
        // --messages ack" leaves ack, stream.
        for (const QString &kind : value.split(QLatin1Char(','))) {
            const bool known = std::any_of(std::begin(MESSAGE_KINDS), std::end(MESSAGE_KINDS),
                                           [&](const MessageKind &k) { return kind.toStdString() == k.name; });
            if (!known) {
                *error = QStringLiteral("--messages takes a list of ack, status, stream and uncalibrated, not \"%1\"")
                             .arg(kind);
                return false;
            }
            if (!options.messages.contains(kind))
                options.messages << kind;
        }
    } else if (name == QLatin1String("seconds")) {
        // parse_finite_number refuses text that is not one finite number, and the range check
        // keeps the seconds above 0 and at most 1e9.
        const auto seconds = parse_finite_number(value);
        if (!seconds || *seconds <= 0 || *seconds > 1e9) {
            *error = QStringLiteral("--seconds takes a number of seconds above 0, not \"%1\"").arg(value);
            return false;
        }
        options.seconds = *seconds;
    } else if (name == QLatin1String("count")) {
        bool ok = false;
        const qint64 count = value.toLongLong(&ok);
        // A count must be a whole number of at least 1; toLongLong refuses decimals such as "2.5".
        if (!ok || count < 1) {
            *error = QStringLiteral("--count takes a whole number of 1 or more, not \"%1\"").arg(value);
            return false;
        }
        options.count = count;
    } else if (name == QLatin1String("v")) {
        options.verbose = true;
    }
    return true;
}

bool takeMonitorArguments(CliOptions &options, const QStringList &arguments, QString *error)
{
    // Exactly one positional argument is allowed, and it is stored as the port unchanged.
    if (arguments.isEmpty()) {
        *error = QStringLiteral("no port given");
        return false;
    }
    if (arguments.size() > 1) {
        *error = QStringLiteral("monitor takes one port, not also \"%1\"").arg(arguments.at(1));
        return false;
    }
    options.port = arguments.first();
    return true;
}

// ---- params PORT ACTION ... ----------------------------------------------------------------

QList<QCommandLineOption> paramsOptions()
{
    return {
        QCommandLineOption(QStringList{QStringLiteral("json")}),
        QCommandLineOption(QStringList{QStringLiteral("no-save")}),
        QCommandLineOption(QStringList{QStringLiteral("only")}, QString(), QStringLiteral("GROUP")),
        QCommandLineOption(QStringList{QStringLiteral("force")}),
        verboseOption(),
    };
}

bool takeParamsOption(CliOptions &options, const QString &name, const QString &value, QString *error)
{
    if (name == QLatin1String("json")) {
        options.json = true;
    } else if (name == QLatin1String("no-save")) {
        options.no_save = true;
    } else if (name == QLatin1String("only")) {
        // parameter_group_named decides which groups are accepted; the value is stored as given.
        if (!parameter_group_named(value)) {
            *error = QStringLiteral("--only takes calibration, not \"%1\"").arg(value);
            return false;
        }
        options.only = value;
    } else if (name == QLatin1String("force")) {
        options.force = true;
    } else if (name == QLatin1String("v")) {
        options.verbose = true;
    }
    return true;
}

// What each action of params takes: its arguments and the options that belong to it.
struct ParamsAction
{
    const char *name;
    // The fewest arguments the action takes.
    int least_arguments; // after the action's name
    int most_arguments;  // -1: no limit
    const char *arguments_text; // for the message about a wrong count
    // This flag and the three after it say whether --json, --no-save, --only and --force may go
    // with the action; takeParamsArguments refuses an option given with an action whose flag is
    // false.
    bool json;
    bool no_save;
    bool only;
    bool force;
};
// Example: "restore unit.json --force" passes, while "dump unit.json --force" fails because dump's
// force flag is false.
constexpr ParamsAction PARAMS_ACTIONS[] = {
    {"get", 0, -1, "any number of names", true, false, false, false},
    {"set", 1, -1, "one or more NAME=VALUE", false, true, false, false},
    {"dump", 1, 1, "one file", false, false, false, false},
    {"restore", 1, 1, "one file", false, false, true, true},
};

// The port is arguments[0] and the action arguments[1], and the rest belong to the action. An
// action is matched by exact name against the table, and the first problem found is reported.
bool takeParamsArguments(CliOptions &options, const QStringList &arguments, QString *error)
{
    if (arguments.isEmpty()) {
        *error = QStringLiteral("no port given");
        return false;
    }
    if (arguments.size() < 2) {
        *error = QStringLiteral("no action given (get, set, dump or restore)");
        return false;
    }
    options.port = arguments.at(0);
    const QString &action = arguments.at(1);
    const QStringList rest = arguments.mid(2);
    for (const ParamsAction &a : PARAMS_ACTIONS) {
        if (action != QLatin1String(a.name))
            continue;
        // Example: dump with no file gives rest.size() 0, below 1, and "dump a b" gives 2, above
        // 1; the -1 of get and set leaves their upper end open.
        if (rest.size() < a.least_arguments || (a.most_arguments >= 0 && rest.size() > a.most_arguments)) {
            *error = QStringLiteral("params %1 takes %2").arg(action, QLatin1String(a.arguments_text));
            return false;
        }
        // Each pair is true when an option was given that this action does not take; the first
        // true pair, in this order, is reported.
        const std::pair<bool, const char *> misplaced[] = {
            {options.json && !a.json, "--json"},
            {options.no_save && !a.no_save, "--no-save"},
            {!options.only.isEmpty() && !a.only, "--only"},
            {options.force && !a.force, "--force"},
        };
        for (const auto &[wrong, option] : misplaced) {
            if (wrong) {
                *error = QStringLiteral("%1 does not go with params %2").arg(QLatin1String(option), action);
                return false;
            }
        }
        options.action = action;
        if (action == QLatin1String("get")) {
            options.names = rest;
        } else if (action == QLatin1String("set")) {
            for (const QString &assignment : rest) {
                // indexOf below 1 refuses both a missing '=' (-1) and an empty name, as in "=5"
                // (0); an empty value, as in "log_rate=", passes this check.
                if (assignment.indexOf(QLatin1Char('=')) < 1) {
                    *error = QStringLiteral("\"%1\" is not NAME=VALUE").arg(assignment);
                    return false;
                }
            }
            options.assignments = rest;
        } else {
            // Only dump and restore reach this branch, and the count check has left exactly one
            // argument.
            options.file = rest.first();
        }
        return true;
    }
    *error = QStringLiteral("unknown action \"%1\" (get, set, dump or restore)").arg(action);
    // Reached only when no table entry has the action's name.
    return false;
}

// ---- analyze WHAT LOG [options] ------------------------------------------------------------

// The options of the analyses, with the analyze_option bit of those that belong to some only (0:
// every analysis takes it).
struct AnalyzeOptionRow
{
    const char *name;
    const char *value_name;
    // The analyze_option bit set in AnalyzeOptions::given when this option is met.
    unsigned bit;
};
// A row with bit 0 is accepted by every analysis; any other row must have its bit in the
// analysis's options mask, which takeAnalyzeArguments checks.
constexpr AnalyzeOptionRow ANALYZE_OPTIONS[] = {
    {"output", "FILE", 0},       {"format", "FORMAT", 0},
    {"channel", "CHANNEL", 0},   {"axis", "AXIS", 0},
    {"column", "NAME", 0},       {"from", "S", 0},
    {"to", "S", 0},              {"full-scale", "G", 0},
    {"threshold", "G", analyze_option::THRESHOLD}, {"hold", "MS", analyze_option::HOLD},
    {"q", "Q", analyze_option::Q},                 {"fmin", "HZ", analyze_option::FMIN},
    {"fmax", "HZ", analyze_option::FMAX},          {"per-octave", "N", analyze_option::PER_OCTAVE},
    {"segment", "N", analyze_option::SEGMENT},     {"band", "F1:F2", analyze_option::BAND},
    {"window", "S", analyze_option::WINDOW},
};

QList<QCommandLineOption> analyzeOptions()
{
    QList<QCommandLineOption> options;
    // Every row becomes an option that takes a value; output alone gets the short alias o placed
    // first, so o is the first name that takeOptions passes on.
    for (const AnalyzeOptionRow &row : ANALYZE_OPTIONS) {
        QStringList names{QString::fromLatin1(row.name)};
        // row.name is a C string, so it is compared by content through string_view and not by
        // pointer.
        if (row.name == std::string_view("output"))
            names.prepend(QStringLiteral("o"));
        options << QCommandLineOption(names, QString(), QString::fromLatin1(row.value_name));
    }
    return options;
}

// Handles one analyze option: each value is checked against its own rule and stored in
// options.analyze, and the option is marked in the given bits.
bool takeAnalyzeOption(CliOptions &options, const QString &name, const QString &value, QString *error)
{
    AnalyzeOptions &a = options.analyze;
    // Parses the current value and refuses it, writing an error that names the option, when it is
    // not finite, or is not above 0 (positive) or not at least 0. The callers assign the result
    // before testing it, so a refused value leaves the field empty.
    const auto number = [&](bool positive) -> std::optional<double> {
        const auto n = parse_finite_number(value);
        if (!n || (positive ? *n <= 0 : *n < 0)) {
            *error = QStringLiteral("--%1 takes a number %2, not \"%3\"")
                         .arg(name, QLatin1String(positive ? "above 0" : "of 0 or more"), value);
            return std::nullopt;
        }
        return n;
    };
    // -o arrives as its first name o and is renamed, so the row lookup and the branches below see
    // output.
    const QString key = name == QLatin1String("o") ? QStringLiteral("output") : name;
    // The bit is set before the value is checked; a refused value ends the parse anyway, and a row
    // with bit 0 adds nothing.
    for (const AnalyzeOptionRow &row : ANALYZE_OPTIONS) {
        if (key == QLatin1String(row.name))
            a.given |= row.bit;
    }
    if (key == QLatin1String("output")) {
        if (value.isEmpty()) {
            *error = QStringLiteral("the output file is empty");
            return false;
        }
        a.output = value;
    } else if (key == QLatin1String("format")) {
        if (value != QLatin1String("csv") && value != QLatin1String("json")) {
            *error = QStringLiteral("--format takes csv or json, not \"%1\"").arg(value);
            return false;
        }
        a.format = value;
    } else if (key == QLatin1String("channel")) {
        a.channel = value;
    } else if (key == QLatin1String("axis")) {
        if (value != QLatin1String("x") && value != QLatin1String("y") && value != QLatin1String("z")
            && value != QLatin1String("norm")) {
            *error = QStringLiteral("--axis takes x, y, z or norm, not \"%1\"").arg(value);
            return false;
        }
        a.axis = value;
    } else if (key == QLatin1String("column")) {
        a.column = value;
    } else if (key == QLatin1String("from") || key == QLatin1String("to")) {
        // from and to accept any finite number, negatives included, and no order between them is
        // checked here.
        const auto n = parse_finite_number(value);
        if (!n) {
            *error = QStringLiteral("--%1 takes a number of seconds, not \"%2\"").arg(key, value);
            return false;
        }
        (key == QLatin1String("from") ? a.from : a.to) = *n;
    } else if (key == QLatin1String("full-scale")) {
        const auto n = parse_finite_number(value);
        // Only these four ranges in g are accepted, so "16.0" passes as 16 but "12" does not.
        if (!n || (*n != 2 && *n != 4 && *n != 8 && *n != 16)) {
            *error = QStringLiteral("--full-scale takes 2, 4, 8 or 16 (g), not \"%1\"").arg(value);
            return false;
        }
        a.full_scale_g = *n;
    } else if (key == QLatin1String("threshold")) {
        if (!(a.threshold_g = number(true)))
            return false;
    } else if (key == QLatin1String("hold")) {
        if (!(a.hold_ms = number(false)))
            return false;
    } else if (key == QLatin1String("q")) {
        if (!(a.q = number(true)))
            return false;
    } else if (key == QLatin1String("fmin")) {
        if (!(a.fmin_hz = number(true)))
            return false;
    } else if (key == QLatin1String("fmax")) {
        if (!(a.fmax_hz = number(true)))
            return false;
    } else if (key == QLatin1String("per-octave")) {
        // The value is compared as text, so "3" is accepted but "03" or "3.0" is not.
        if (value != QLatin1String("3") && value != QLatin1String("6") && value != QLatin1String("12")
            && value != QLatin1String("24")) {
            *error = QStringLiteral("--per-octave takes 3, 6, 12 or 24, not \"%1\"").arg(value);
            return false;
        }
        a.per_octave = value.toInt();
    } else if (key == QLatin1String("segment")) {
        bool ok = false;
        const qulonglong n = value.toULongLong(&ok);
        // 1 << 24 is 16777216, the top of the range in the message; a value that is not a whole
        // unsigned number, or lies outside 16 to 16777216, is refused.
        if (!ok || n < 16 || n > (qulonglong(1) << 24)) {
            *error = QStringLiteral("--segment takes a number of samples from 16 to 16777216, not \"%1\"").arg(value);
            return false;
        }
        a.segment = std::size_t(n);
    } else if (key == QLatin1String("band")) {
        const QStringList ends = value.split(QLatin1Char(':'));
        // A value without exactly one ':' yields no numbers and is refused. Example: "10:200"
        // gives 10 and 200, while "200:10" and "-1:5" are refused.
        const auto low = ends.size() == 2 ? parse_finite_number(ends.at(0)) : std::nullopt;
        const auto high = ends.size() == 2 ? parse_finite_number(ends.at(1)) : std::nullopt;
        if (!low || !high || *low < 0 || *high <= *low) {
            *error = QStringLiteral("--band takes F1:F2 in Hz with 0 <= F1 < F2, not \"%1\"").arg(value);
            return false;
        }
        a.band_hz = std::pair(*low, *high);
    } else if (key == QLatin1String("window")) {
        if (!(a.window_s = number(true)))
            return false;
    }
    return true;
}

bool takeAnalyzeArguments(CliOptions &options, const QStringList &arguments, QString *error)
{
    // given holds the bits of every analysis-specific option met. They are checked here because
    // the analysis is named by a positional argument, known only after all options are taken.
    const unsigned given = options.analyze.given;
    if (arguments.isEmpty()) {
        *error = QStringLiteral("no analysis given (events, srs, psd, rms, spectrogram, clipping or rate)");
        return false;
    }
    // analysis_named decides which names are accepted.
    const Analysis *analysis = analysis_named(arguments.first());
    if (!analysis) {
        *error = QStringLiteral("unknown analysis \"%1\" (events, srs, psd, rms, spectrogram, clipping or rate)")
                     .arg(arguments.first());
        return false;
    }
    if (arguments.size() < 2) {
        *error = QStringLiteral("no log file given");
        return false;
    }
    if (arguments.size() > 2) {
        *error = QStringLiteral("analyze %1 takes one log file, not also \"%2\"").arg(arguments.at(0), arguments.at(2));
        return false;
    }
    // Example: --threshold with an analysis whose options lack THRESHOLD is refused; a bit-0 row
    // never fails, since given & 0 is 0.
    for (const AnalyzeOptionRow &row : ANALYZE_OPTIONS) {
        if ((given & row.bit) != 0 && (analysis->options & row.bit) == 0) {
            *error = QStringLiteral("--%1 does not go with analyze %2").arg(QLatin1String(row.name), arguments.first());
            return false;
        }
    }
    options.analyze.what = arguments.at(0);
    options.analyze.log = arguments.at(1);
    return true;
}

// Candidates are tried in this order and the first whose name matches is used.
constexpr CliCommand COMMANDS[] = {
    {"export", &exportOptions, &takeExportOption, &takeExportArguments},
    {"ports", &portsOptions, &takePortsOption, &takePortsArguments},
    {"monitor", &monitorOptions, &takeMonitorOption, &takeMonitorArguments},
    {"params", &paramsOptions, &takeParamsOption, &takeParamsArguments},
    {"analyze", &analyzeOptions, &takeAnalyzeOption, &takeAnalyzeArguments},
};

const QCommandLineOption &helpOption()
{
    // A single static option shared by every parser and by the name checks in isSwitch,
    // takeOptions and firstFault.
    static const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    return help;
}

// `name` is a switch of `command` (an option without a value), -h and --help included.
bool isSwitch(const CliCommand &command, const QString &name)
{
    // -h and --help are switches of every command.
    if (helpOption().names().contains(name))
        return true;
    const QList<QCommandLineOption> known = command.options();
    return std::any_of(known.begin(), known.end(), [&](const QCommandLineOption &option) {
        // An option without a value name takes no value, which is what makes it a switch.
        return option.valueName().isEmpty() && option.names().contains(name);
    });
}

// What parsing met on the command line.
enum class Met { Options, Help, Fault };

// Takes the options that `parser` found, in the order given: -h or --help ends the taking.
Met takeOptions(const CliCommand &command, const QCommandLineParser &parser, CliOptions *options, QString *error)
{
    const QList<QCommandLineOption> known = command.options();
    // The parser gives all of an option's values as one list, and this counter picks the value of
    // each occurrence in turn. Example: "-j 2 --jobs 4" lists j and jobs in optionNames, and the
    // values of j are 2 and 4, so the first take receives 2 and the second 4.
    QHash<QString, qsizetype> taken; // values taken so far, per option
    for (const QString &name : parser.optionNames()) {
        // A help option returns at once: options before it are already taken and options after it
        // are not.
        if (helpOption().names().contains(name))
            return Met::Help;
        for (const QCommandLineOption &option : known) {
            if (!option.names().contains(name))
                continue;
            // Matching any of the option's names but passing only the first means the take_option
            // functions compare against o, j, v and so on, never the long form.
            const QString first = option.names().first();
            QString value;
            // For a switch the value stays empty.
            if (!option.valueName().isEmpty())
                value = parser.values(first).value(taken[first]++);
            if (!command.take_option(*options, first, value, error))
                return Met::Fault;
        }
    }
    return Met::Options;
}

// A parser that knows the options of `command`, -h and --help.
void addOptions(QCommandLineParser &parser, const CliCommand &command)
{
    // Each parser is given a new list from options(), and help is added to every command.
    parser.addOptions(command.options());
    parser.addOption(helpOption());
}

// Where a parse failed: the first argument that the parser could not take (an unknown option, a
// switch given a value, or else an option at the end without its value) and what is wrong with it.
struct Fault
{
    // An index into the parsed list, whose first entry is the program name.
    qsizetype argument = 0;
    QString text;
};

// Scans the arguments in order for the first one the parse could not accept. When none is found,
// the parse failed on a value-taking option with nothing after it, which can only be the last
// argument.
Fault firstFault(const CliCommand &command, const QCommandLineParser &parser, const QStringList &arguments)
{
    // The unknown names come without their dashes.
    const QStringList unknown = parser.unknownOptionNames();
    // Starts at 1 to skip the program name, and stops at "--", after which every argument is
    // positional.
    for (qsizetype i = 1; i < arguments.size() && arguments.at(i) != QLatin1String("--"); ++i) {
        const QString &argument = arguments.at(i);
        bool wrong = false;
        if (argument.startsWith(QLatin1String("--"))) {
            // For "--jobs=4" the name is jobs. A long argument is wrong when its name is unknown
            // or when it gives a value to a switch, as in "--quiet=1".
            const QString name = argument.mid(2).section(QLatin1Char('='), 0, 0);
            wrong = unknown.contains(name) || (argument.contains(QLatin1Char('=')) && isSwitch(command, name));
        } else if (argument.startsWith(QLatin1Char('-'))) {
            // A short group such as "-qx" is wrong when it contains any one-letter unknown name;
            // in "-q=1" the '=' is at 2 and the letter before it, q, is a switch.
            const qsizetype assign = argument.indexOf(QLatin1Char('='));
            wrong = std::any_of(unknown.begin(), unknown.end(),
                                [&](const QString &name) { return name.size() == 1 && argument.contains(name); })
                    || (assign > 1 && isSwitch(command, argument.at(assign - 1)));
        }
        if (wrong)
            return {i, QStringLiteral("unknown option \"%1\"").arg(argument)};
    }
    return {arguments.size() - 1, QStringLiteral("%1 needs a value").arg(arguments.last())};
}

// Parses `arguments` (the program name first) with the options of `command`; *rest receives the
// arguments that are not options.
Met parseOptions(const CliCommand &command, const QStringList &arguments, CliOptions *options, QString *error,
                 QStringList *rest)
{
    QCommandLineParser parser;
    addOptions(parser, command);
    // On success, every option is taken and the positional arguments are handed back for
    // take_arguments.
    if (parser.parse(arguments)) {
        *rest = parser.positionalArguments();
        return takeOptions(command, parser, options, error);
    }
    // What comes before the fault is taken first, so that an earlier -h or fault wins.
    const Fault fault = firstFault(command, parser, arguments);
    // The first `fault.argument` entries are the program name and the arguments before the faulty
    // one. Example: for "-j 0 --bogus" the fault is at 3, "-j 0" is taken first, and the bad job
    // count is reported instead of the unknown option.
    QCommandLineParser before;
    addOptions(before, command);
    // If even that prefix fails to parse, none of its options are taken and the fault's text is
    // reported.
    if (before.parse(arguments.first(fault.argument))) {
        const Met met = takeOptions(command, before, options, error);
        if (met != Met::Options)
            return met;
    }
    *error = fault.text;
    return Met::Fault;
}

} // namespace

// Trims surrounding white space, then needs std::from_chars to read all of the rest as one finite
// double. Example: " 2.5 " gives 2.5; "2.5s", "", "+2", "inf", "nan" and "1e999" give nothing, the
// last because from_chars reports it out of range.
std::optional<double> parse_finite_number(const QString &text)
{
    const std::string s = text.trimmed().toStdString();
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Resets *options first. After a false return it may still hold the options taken before the
// problem, but command stays empty, because command is set only once everything has been taken.
bool CliOptions::parse(const QStringList &arguments, CliOptions *options, QString *error)
{
    *options = CliOptions();
    if (arguments.size() < 2) {
        *error = QStringLiteral("no command given");
        return false;
    }
    const QString &command = arguments.at(1);
    // help as a word is accepted here, as the command itself.
    if (command == QLatin1String("-h") || command == QLatin1String("--help") || command == QLatin1String("help")) {
        options->help = true;
        return true;
    }
    if (command == QLatin1String("--version")) {
        options->version = true;
        return true;
    }
    for (const CliCommand &candidate : COMMANDS) {
        if (command != QLatin1String(candidate.name))
            continue;
        QStringList rest;
        // The command's name is dropped and the program name kept in front, because
        // QCommandLineParser skips its first argument as the program.
        switch (parseOptions(candidate, QStringList{arguments.at(0)} + arguments.mid(2), options, error, &rest)) {
        // Help discards every option taken before it, so the result carries only the help flag.
        case Met::Help:
            *options = CliOptions();
            options->help = true;
            return true;
        case Met::Fault:
            return false;
        case Met::Options:
            break;
        }
        // Runs only once every option is taken, so the checks of options against arguments see all
        // of them.
        if (!candidate.take_arguments(*options, rest, error))
            return false;
        options->command = command;
        return true;
    }
    *error = QStringLiteral("unknown command \"%1\"").arg(command);
    return false;
}

QString CliOptions::usage_text()
{
    // The short form: one line per command and one for each params action.
    return QStringLiteral(
        "Usage: zephlin-cli export -o DIR [-j N] [--quiet] LOG...\n"
        "       zephlin-cli ports [--json]\n"
        "       zephlin-cli monitor PORT [--format jsonl|csv] [--messages KINDS] [--seconds N] [--count N]\n"
        "       zephlin-cli params PORT get [NAME...] [--json]\n"
        "       zephlin-cli params PORT set NAME=VALUE...\n"
        "       zephlin-cli params PORT dump FILE\n"
        "       zephlin-cli params PORT restore FILE [--only calibration] [--force]\n"
        "       zephlin-cli analyze events|srs|psd|rms|spectrogram|clipping|rate LOG [options]\n");
}

QString CliOptions::help_text()
{
    // The %1 in the -j text is filled with QThread::idealThreadCount(), so the help shows this
    // machine's default number of jobs.
    return usage_text() + QStringLiteral(
               "\n"
               "zephlin-cli export -o DIR [-j N] [--quiet] LOG...\n"
               "\n"
               "Converts every sensor channel of each device log file LOG into a CSV file of its\n"
               "own, as the Batch Exporter of Zephlin Desktop does. For a log named {stem}.txt the\n"
               "folder DIR/{stem} receives {stem}_{channel}.csv for each channel that has data:\n"
               "Gyroscope, 200_G_Accelerometer, 16_G_Accelerometer, Battery, Barometer, GPS,\n"
               "External_GPS and Magnetometer. Each file starts with the channel's column names;\n"
               "every sample follows on a line of its own, its values printed as C's \"%f\" prints\n"
               "them. A later log with the stem of an earlier one goes to {stem}_2 (then _3, ...)\n"
               "and a log listed twice is exported once. Existing files of the same names are\n"
               "replaced; a channel that fails writes nothing.\n"
               "\n"
               "Options:\n"
               "  -o, --output DIR  the output folder; it must exist (one level is made in it)\n"
               "  -j, --jobs N      logs exported at the same time (default: the number of\n"
               "                    cores, %1 here)\n"
               "  -q, --quiet       no progress line and no summary\n"
               "\n"
               "Problems are reported on standard error, one line each, in list and channel\n"
               "order and in the words of the Batch Exporter's message boxes (their lines joined\n"
               "by \": \", each report starting with the log's path, control characters shown as\n"
               "\\xNN): a channel without data, an unreadable record line, an undecodable log, a\n"
               "log that cannot be opened (once, not once per channel), a folder or CSV file\n"
               "that cannot be made or written (with the system's reason: \"No space left on\n"
               "device\", \"File too large\"). A log without external-GPS data is not reported.\n"
               "While standard error is a terminal, a progress line is shown there too. At the\n"
               "end one line on standard output counts what was done, such as \"16 CSV files\n"
               "written for 2 of 5 logs; 3 logs failed\" (a log that got no CSV file failed).\n"
               "\n"
               "Exit status:\n"
               "  0    every log was read and every channel with data was written\n"
               "  1    a problem was reported for some channel or log (the other files are\n"
               "       written); missing external-GPS data alone is not a problem\n"
               "  2    usage error, or an output folder that is missing or cannot be written:\n"
               "       nothing was read or written\n"
               "  130  interrupted: the logs being read when it happened got no CSV files\n"
               "\n"
               "Example:\n"
               "  zephlin-cli export -o exports -j 2 flight-01.txt flight-02.txt\n"
               "\n"
               "zephlin-cli ports [--json]\n"
               "\n"
               "Lists the serial ports that Zephlin Desktop lists: the system's ports, then each\n"
               "path in the environment variable ZEPHLIN_EXTRA_PORTS. One port per line, its\n"
               "fields separated by tabs: name, system location, description, USB vendor and\n"
               "product id (hexadecimal, vvvv:pppp) and USB serial number; a field the system\n"
               "does not know is \"-\". With --json, one JSON array of objects with the keys\n"
               "name, location, description, vendor_id, product_id (numbers, or null) and\n"
               "serial_number (text, or null).\n"
               "\n"
               "zephlin-cli monitor PORT [options]\n"
               "\n"
               "Connects to the device on PORT as Zephlin Desktop does (115200 baud, stream on,\n"
               "DTR on) and prints every message the device sends, one line each, flushed as it\n"
               "arrives. PORT is a port's name or system location as `ports` lists them, or the\n"
               "path of a serial device.\n"
               "\n"
               "Options:\n"
               "  --format jsonl    one JSON object per message (the default): \"type\" (ack,\n"
               "                    status, stream or uncalibrated), \"class\", \"id\", \"host_time\"\n"
               "                    (when it arrived, UTC), then the message's fields under the\n"
               "                    protocol's names (status flags as true/false)\n"
               "  --format csv      comma-separated rows; a header line (type,host_time,class,id,\n"
               "                    fields...) comes before the first message of each type\n"
               "  --messages KINDS  only these types, comma-separated: ack, status, stream,\n"
               "                    uncalibrated (default: all)\n"
               "  --seconds N       stop after N seconds\n"
               "  --count N         stop after N printed messages\n"
               "  -v, --verbose     the link's diagnostic lines on standard error\n"
               "\n"
               "Without --seconds or --count it runs until interrupted. Ctrl+C (or a termination\n"
               "request) switches the stream off, prints what the device sent until then, closes\n"
               "the port and exits with 0. Frames that fail their checksum are dropped; their\n"
               "number is printed on standard error at the end, with the number of messages.\n"
               "When no frame has come 3 seconds after the start, standard error says so (it\n"
               "goes on listening).\n"
               "\n"
               "Exit status: 0 stopped as asked; 1 the port could not be opened or went away;\n"
               "2 usage error.\n"
               "\n"
               "zephlin-cli params PORT ACTION [options]\n"
               "\n"
               "Reads and writes the device's configuration parameters through the command queue\n"
               "of Zephlin Desktop: each read or write is repeated until the device acknowledges\n"
               "it (up to 51 times, 100 ms apart). NAME is a parameter's internal name\n"
               "(log_rate) or its name in the parameter table (\"Logging Rate\"). Only what the\n"
               "window writes is written: an unknown name, a parameter that the Configure dialog\n"
               "shows read-only (serial_number) or a value out of range is refused before\n"
               "anything is written.\n"
               "\n"
               "  get [NAME...] [--json]\n"
               "      Reads the named parameters (all when none is named) and prints one line\n"
               "      each, \"name=value unit\", the value as the parameter table shows it. With\n"
               "      --json: one object of name: {\"raw\", \"value\", \"unit\"}.\n"
               "  set NAME=VALUE...\n"
               "      Writes each value, given as the parameter table shows it (a rate in Hz),\n"
               "      as the Configure dialog does: every value is checked first (its range or\n"
               "      list of values, a float32 value finite and within float32's range, and a\n"
               "      limit by another parameter, taken from the values given or else read from\n"
               "      the device), then each is written (SET, SAVE, SAVE, GET) and read back.\n"
               "      Prints \"name=value unit\" for each value the device confirmed. The device\n"
               "      stores each value as it takes it.\n"
               "  dump FILE\n"
               "      Reads every parameter and writes FILE (JSON): the device's model, serial\n"
               "      number and firmware, the UTC time, each raw value under \"parameters\" and\n"
               "      each value as the parameter table shows it under \"external\". The\n"
               "      calibration wizard's backups are files of the same form. FILE is checked\n"
               "      before the device is read.\n"
               "  restore FILE [--only calibration] [--force]\n"
               "      Writes the raw values of FILE back (only the calibration's with --only\n"
               "      calibration) and reads each back to check it. Every value is checked as\n"
               "      set checks it, and the whole file is refused, each problem listed, before\n"
               "      anything is written; read-only parameters are skipped and listed. A file\n"
               "      saved from another device (its model or serial number differs from the\n"
               "      connected device's) is refused unless --force is given. A file larger than\n"
               "      16 MB, or one that gives a name twice, is refused.\n"
               "  -v, --verbose\n"
               "      the link's diagnostic lines on standard error\n"
               "\n"
               "Exit status: 0 every value read, or written and confirmed by reading it back;\n"
               "1 a value the device did not confirm (named on standard error), a port that\n"
               "could not be opened or went away, a file that cannot be opened, read or\n"
               "written; 2 usage error, unknown name, read-only parameter, value out of range,\n"
               "or a file refused for what it holds (another device's without --force):\n"
               "nothing was written; 130 interrupted.\n"
               "\n"
               "zephlin-cli analyze WHAT LOG [options]\n"
               "\n"
               "Analyses one channel of the device log LOG as the Visualize tab does, with the\n"
               "same numbers, and prints a table: CSV with a header line on standard output (or\n"
               "into FILE with -o), or with --format json an array of objects with the same\n"
               "names. Numbers are printed in their shortest form that reads back exactly.\n"
               "\n"
               "What is read:\n"
               "  --channel CHANNEL  ACCLG (the 16-G accelerometer), ACCHG (the 200-G one), DUAL\n"
               "                     (the default: the 16-G samples, each clipped value taken\n"
               "                     from the 200-G one) or any other channel tag (GYRO, BARO,\n"
               "                     ...)\n"
               "  --axis AXIS        x, y, z or norm (the default) of an accelerometer\n"
               "  --column NAME      a column of another channel (default: the one the plot\n"
               "                     catalogue names first for it)\n"
               "  --from S, --to S   only the samples whose time (seconds) lies within\n"
               "  --full-scale G     the 16-G accelerometer's range, 2, 4, 8 or 16 (default:\n"
               "                     the smallest at or above its largest value in the log)\n"
               "  -o, --output FILE  the table into FILE, written whole or not at all\n"
               "  --format FORMAT    csv (the default) or json\n"
               "\n"
               "Analyses:\n"
               "  events [--threshold G] [--hold MS]\n"
               "      start_s,end_s,duration_ms,peak_g,peak_time_s,peak_x_g,peak_y_g,peak_z_g,\n"
               "      dv_x_mps,dv_y_mps,dv_z_mps,clipped: the shocks, largest peak first\n"
               "  srs [--q Q] [--fmin HZ] [--fmax HZ] [--per-octave N]\n"
               "      frequency_hz,positive_g,negative_g,maximax_g: the shock response spectrum\n"
               "  psd [--segment N] [--band F1:F2]\n"
               "      frequency_hz,psd: the power spectral density (unit^2/Hz); with --band, a\n"
               "      last line band_rms,VALUE\n"
               "  rms [--window S]\n"
               "      time_s,rms,peak: the RMS over time, window by window\n"
               "  spectrogram [--segment N]\n"
               "      time_s,frequency_hz,psd: the spectrum over time, one line per cell\n"
               "  clipping\n"
               "      start_s,end_s,samples,axis: the stretches where the 16-G accelerometer\n"
               "      clipped\n"
               "  rate\n"
               "      samples,rate_hz,even,resampled_reason: how the samples are spaced\n"
               "\n"
               "Exit status: 0 done; 1 the channel did not read (the reader's message on\n"
               "standard error), or the analysis cannot be made of its samples; 2 usage error.\n"
               "\n"
               "Common options:\n"
               "  -h, --help        this text\n"
               "      --version     the program's version\n"
               "\n"
               "Examples:\n"
               "  zephlin-cli ports\n"
               "  zephlin-cli monitor ttyACM0 --messages stream --seconds 10 > stream.jsonl\n"
               "  zephlin-cli params ttyACM0 get log_rate \"16-G Accel Rate\"\n"
               "  zephlin-cli params ttyACM0 set low_g_accel_ODR=200 log_rate=100\n"
               "  zephlin-cli params ttyACM0 dump unit-10234.json\n"
               "  zephlin-cli params ttyACM0 restore unit-10234.json --only calibration\n")
        .arg(QThread::idealThreadCount());
}
