// zephlin-cli: the batch export of device log files into CSV files, and the device itself (its
// ports, its messages, its parameters), on the command line.
// See `zephlin-cli --help`.
#include "CliOptions.h"
#include "ConsoleText.h"
#include "ExportCommand.h"
#include "MonitorCommand.h"
#include "ParamsCommand.h"
#include "PortsCommand.h"
#include "analyze/AnalyzeCommand.h"
#include "common/Config.h"
#include "logs/LocalPath.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zephlin-cli"));

    // Log files are opened by the names the system gave, also those that are not text in its encoding.
#ifdef Q_OS_WIN
    const QStringList arguments = QCoreApplication::arguments();
#else
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << path_from_local_bytes(QByteArrayView(argv[i]));
#endif

    CliOptions options;
    QString error;
    if (!CliOptions::parse(arguments, &options, &error)) {
        print_line(stderr, QStringLiteral("zephlin-cli: ") + error);
        std::fputs(CliOptions::usage_text().toLocal8Bit().constData(), stderr);
        std::fputs("Try 'zephlin-cli --help' for more.\n", stderr);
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
    // Each command that CliOptions knows runs here.
    if (options.command == QLatin1String("export"))
        return run_export_command(options, stdout, stderr);
    if (options.command == QLatin1String("ports"))
        return run_ports_command(options, stdout);
    if (options.command == QLatin1String("monitor"))
        return run_monitor_command(options, stdout, stderr);
    if (options.command == QLatin1String("params"))
        return run_params_command(options, stdout, stderr);
    if (options.command == QLatin1String("analyze"))
        return run_analyze_command(options, stdout, stderr);
    return 2;
}
