#pragma once

#include <QString>
#include <QStringList>

// The command line of zephlin-cli:  zephlin-cli COMMAND [options] [arguments]
// Today one command:                zephlin-cli export -o DIR [-j N] [--quiet] LOG...
// Each command is a row of the command table in CliOptions.cpp (its name, its options and how their
// values are taken); a new command adds a row, the members it sets and a branch in main.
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

    // Reads `arguments` (the program's name first). False with *error set to one clear line on a
    // usage error: the first fault in the order of the arguments.
    static bool parse(const QStringList &arguments, CliOptions *options, QString *error);

    static QString help_text();
};
