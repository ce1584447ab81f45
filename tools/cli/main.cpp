// zephlin-cli: the batch export of device log files into CSV files, on the command line.
// See `zephlin-cli --help`.
#include "CliOptions.h"
#include "ExportCommand.h"
#include "common/Config.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zephlin-cli"));

    CliOptions options;
    QString error;
    if (!CliOptions::parse(QCoreApplication::arguments(), &options, &error)) {
        std::fprintf(stderr, "zephlin-cli: %s\nUsage: zephlin-cli export -o DIR [-j N] [--quiet] LOG...\n"
                             "Try 'zephlin-cli --help' for more.\n",
                     error.toLocal8Bit().constData());
        return 2;
    }
    if (options.help) {
        std::fputs(CliOptions::help_text().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zephlin-cli %s\n", APP_VERSION_TEXT);
        return 0;
    }
    return run_export_command(options, stdout, stderr);
}
