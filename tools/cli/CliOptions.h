#pragma once

#include <QString>
#include <QStringList>

// The command line of zephlin-cli:  zephlin-cli export -o DIR [-j N] [--quiet] LOG...
struct CliOptions
{
    bool help = false;
    bool version = false;
    QString output_folder;
    int jobs = 0; // 0: not given (the number of cores)
    bool quiet = false;
    QStringList logs;

    // Reads `arguments` (the program's name first). False with *error set to one clear line on a
    // usage error.
    static bool parse(const QStringList &arguments, CliOptions *options, QString *error);

    static QString help_text();
};
