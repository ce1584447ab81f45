#include "CliOptions.h"

#include "common/Config.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHash>
#include <QThread>

#include <algorithm>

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
    const char *name;
    QList<QCommandLineOption> (*options)();
    TakeOption take_option;
    TakeArguments take_arguments;
};

// export -o DIR [-j N] [--quiet] LOG...
QList<QCommandLineOption> exportOptions()
{
    return {
        QCommandLineOption({QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("DIR")),
        QCommandLineOption({QStringLiteral("j"), QStringLiteral("jobs")}, QString(), QStringLiteral("N")),
        QCommandLineOption(QStringList{QStringLiteral("q"), QStringLiteral("quiet")}),
    };
}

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
        options.quiet = true;
    }
    return true;
}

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

constexpr CliCommand COMMANDS[] = {
    {"export", &exportOptions, &takeExportOption, &takeExportArguments},
};

const QCommandLineOption &helpOption()
{
    static const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    return help;
}

// `name` is a switch of `command` (an option without a value), -h and --help included.
bool isSwitch(const CliCommand &command, const QString &name)
{
    if (helpOption().names().contains(name))
        return true;
    const QList<QCommandLineOption> known = command.options();
    return std::any_of(known.begin(), known.end(), [&](const QCommandLineOption &option) {
        return option.valueName().isEmpty() && option.names().contains(name);
    });
}

// What parsing met on the command line.
enum class Met { Options, Help, Fault };

// Takes the options that `parser` found, in the order given: -h or --help ends the taking.
Met takeOptions(const CliCommand &command, const QCommandLineParser &parser, CliOptions *options, QString *error)
{
    const QList<QCommandLineOption> known = command.options();
    QHash<QString, qsizetype> taken; // values taken so far, per option
    for (const QString &name : parser.optionNames()) {
        if (helpOption().names().contains(name))
            return Met::Help;
        for (const QCommandLineOption &option : known) {
            if (!option.names().contains(name))
                continue;
            const QString first = option.names().first();
            QString value;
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
    parser.addOptions(command.options());
    parser.addOption(helpOption());
}

// Where a parse failed: the first argument that the parser could not take (an unknown option, a
// switch given a value, or else an option at the end without its value) and what is wrong with it.
struct Fault
{
    qsizetype argument = 0;
    QString text;
};

Fault firstFault(const CliCommand &command, const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    for (qsizetype i = 1; i < arguments.size() && arguments.at(i) != QLatin1String("--"); ++i) {
        const QString &argument = arguments.at(i);
        bool wrong = false;
        if (argument.startsWith(QLatin1String("--"))) {
            const QString name = argument.mid(2).section(QLatin1Char('='), 0, 0);
            wrong = unknown.contains(name) || (argument.contains(QLatin1Char('=')) && isSwitch(command, name));
        } else if (argument.startsWith(QLatin1Char('-'))) {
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
    if (parser.parse(arguments)) {
        *rest = parser.positionalArguments();
        return takeOptions(command, parser, options, error);
    }
    // What comes before the fault is taken first, so that an earlier -h or fault wins.
    const Fault fault = firstFault(command, parser, arguments);
    QCommandLineParser before;
    addOptions(before, command);
    if (before.parse(arguments.first(fault.argument))) {
        const Met met = takeOptions(command, before, options, error);
        if (met != Met::Options)
            return met;
    }
    *error = fault.text;
    return Met::Fault;
}

} // namespace

bool CliOptions::parse(const QStringList &arguments, CliOptions *options, QString *error)
{
    *options = CliOptions();
    if (arguments.size() < 2) {
        *error = QStringLiteral("no command given");
        return false;
    }
    const QString &command = arguments.at(1);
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
        switch (parseOptions(candidate, QStringList{arguments.at(0)} + arguments.mid(2), options, error, &rest)) {
        case Met::Help:
            *options = CliOptions();
            options->help = true;
            return true;
        case Met::Fault:
            return false;
        case Met::Options:
            break;
        }
        if (!candidate.take_arguments(*options, rest, error))
            return false;
        options->command = command;
        return true;
    }
    *error = QStringLiteral("unknown command \"%1\"").arg(command);
    return false;
}

QString CliOptions::help_text()
{
    return QStringLiteral(
               "Usage: zephlin-cli export -o DIR [-j N] [--quiet] LOG...\n"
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
               "  -h, --help        this text\n"
               "      --version     the program's version\n"
               "\n"
               "Problems are reported on standard error, one line each, in list and channel\n"
               "order and in the words of the Batch Exporter's message boxes (their lines joined\n"
               "by \": \", each report starting with the log's path, control characters shown as\n"
               "\\xNN): a channel without data, an unreadable record line, an undecodable log, a\n"
               "log that cannot be opened, a folder or CSV file that cannot be made or written.\n"
               "A log without external-GPS data is not reported.\n"
               "While standard error is a terminal, a progress line is shown there too.\n"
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
               "  zephlin-cli export -o exports -j 2 flight-01.txt flight-02.txt\n")
        .arg(QThread::idealThreadCount());
}
