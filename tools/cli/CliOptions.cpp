#include "CliOptions.h"

#include "common/Config.h"

#include <QThread>

namespace {
// The value of an option given as "-o DIR", "-oDIR", "--output DIR" or "--output=DIR"; false with
// *error when it is missing. `i` moves past what was used.
bool takeValue(const QStringList &arguments, qsizetype &i, const QString &shortName, const QString &longName,
               QString *value, bool *matched, QString *error)
{
    const QString &argument = arguments.at(i);
    *matched = true;
    if (argument == shortName || argument == longName) {
        if (i + 1 >= arguments.size()) {
            *error = QStringLiteral("%1 needs a value").arg(argument);
            return false;
        }
        *value = arguments.at(++i);
        return true;
    }
    if (argument.startsWith(longName + QLatin1Char('='))) {
        *value = argument.mid(longName.size() + 1);
        return true;
    }
    if (argument.startsWith(shortName) && argument.size() > shortName.size() && !argument.startsWith(QLatin1String("--"))) {
        *value = argument.mid(shortName.size());
        return true;
    }
    *matched = false;
    return true;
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
    if (command != QLatin1String("export")) {
        *error = QStringLiteral("unknown command \"%1\"").arg(command);
        return false;
    }

    bool outputGiven = false;
    bool jobsGiven = false;
    bool optionsEnded = false;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnded || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
            options->logs << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            options->help = true;
            return true;
        }
        if (argument == QLatin1String("-q") || argument == QLatin1String("--quiet")) {
            options->quiet = true;
            continue;
        }
        bool matched = false;
        QString value;
        if (!takeValue(arguments, i, QStringLiteral("-o"), QStringLiteral("--output"), &value, &matched, error))
            return false;
        if (matched) {
            if (outputGiven) {
                *error = QStringLiteral("the output folder is given twice");
                return false;
            }
            if (value.isEmpty()) {
                *error = QStringLiteral("the output folder is empty");
                return false;
            }
            outputGiven = true;
            options->output_folder = value;
            continue;
        }
        if (!takeValue(arguments, i, QStringLiteral("-j"), QStringLiteral("--jobs"), &value, &matched, error))
            return false;
        if (matched) {
            bool ok = false;
            const int jobs = value.toInt(&ok);
            if (!ok || jobs < 1) {
                *error = QStringLiteral("the number of jobs must be a whole number of 1 or more, not \"%1\"").arg(value);
                return false;
            }
            if (jobsGiven) {
                *error = QStringLiteral("the number of jobs is given twice");
                return false;
            }
            jobsGiven = true;
            options->jobs = jobs;
            continue;
        }
        *error = QStringLiteral("unknown option \"%1\"").arg(argument);
        return false;
    }
    if (!outputGiven) {
        *error = QStringLiteral("no output folder given (-o DIR)");
        return false;
    }
    if (options->logs.isEmpty()) {
        *error = QStringLiteral("no log files given");
        return false;
    }
    return true;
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
