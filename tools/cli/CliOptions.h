#pragma once

#include "analyze/AnalyzeOptions.h"

#include <QString>
#include <QStringList>

#include <optional>

// The command line of zephlin-cli:  zephlin-cli COMMAND [options] [arguments]
//   zephlin-cli export -o DIR [-j N] [--quiet] LOG...
//   zephlin-cli ports [--json]
//   zephlin-cli monitor PORT [--format jsonl|csv] [--messages KINDS] [--seconds N] [--count N]
//   zephlin-cli params PORT get [NAME...] [--json] | set NAME=VALUE... | dump FILE
//                           | restore FILE [--only calibration] [--force]
//   zephlin-cli analyze WHAT LOG [options]
// Each command is a row of the command table in CliOptions.cpp (its name, its options and how their
// values are taken); a new command adds a row, the members it sets and a branch in main.
// A finite decimal number written whole ("2", "-0.5", "1e3"; blanks around allowed), or nothing.
std::optional<double> parse_finite_number(const QString &text);

struct CliOptions
{
    bool help = false;
    bool version = false;
    QString command; // the command to run ("export"); empty with help or version

    // export
    QString output_folder;
    int jobs = 0; // 0: not given (the number of cores)
    bool quiet = false;
    QStringList logs;

    // ports, params get
    bool json = false;

    // monitor, params
    QString port;         // as given: a listed port's name or system location, or a device path
    bool verbose = false; // the link's diagnostic lines on standard error

    // monitor
    QString format = QStringLiteral("jsonl"); // a name of MonitorFormat's table
    QStringList messages; // kinds to print (names of MESSAGE_KINDS); empty: every kind
    double seconds = 0;   // 0: no time limit
    qint64 count = 0;     // 0: no count limit

    // params
    QString action;       // get, set, dump, restore
    QStringList names;    // get: the parameters asked for (none: all)
    QStringList assignments; // set: NAME=VALUE
    bool no_save = false; // set --no-save (refused when run: the device saves every write)
    QString file;         // dump, restore
    QString only;         // restore --only: a group of PARAMETER_GROUPS, or empty for every value
    bool force = false;   // restore --force: also a file saved from another device

    // analyze
    AnalyzeOptions analyze;

    // Reads `arguments` (the program's name first). False with *error set to one clear line on a
    // usage error: the first fault in the order of the arguments.
    static bool parse(const QStringList &arguments, CliOptions *options, QString *error);

    static QString help_text();
    // The one-line synopsis of every command, for a usage error.
    static QString usage_text();
};
