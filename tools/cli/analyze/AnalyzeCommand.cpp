/*
 * Runs the analyze command. It finds the analysis by name, runs its check, reads the requested
 * series, lets the analysis fill a table, and writes the table as CSV or JSON to the output stream
 * or to the -o file. Usage problems found before reading end with status 2, and reading, running
 * or saving problems end with 1, each with a line on the error stream.
 */
#include "AnalyzeCommand.h"

#include "Analyses.h"
#include "CliOptions.h"
#include "ConsoleText.h"
#include "common/SaveWholeFile.h"
#include "logs/LogFileBytes.h"

const Analysis *analysis_named(const QString &name)
{
    for (const Analysis &analysis : ANALYSES) {
        // The match is exact and case-sensitive against the table's names, so "SRS" finds nothing.
        if (name == QLatin1String(analysis.name))
            return &analysis;
    }
    return nullptr;
}

int run_analyze_command(const CliOptions &cli, std::FILE *output, std::FILE *errors)
{
    const AnalyzeOptions &options = cli.analyze;
    const Analysis *analysis = analysis_named(options.what);
    if (!analysis) {
        print_line(errors, QStringLiteral("zephlin-cli: unknown analysis \"%1\"").arg(options.what));
        return 2;
    }
    // The check comes before reading, so a usage error is reported with status 2 without the log
    // ever being opened.
    if (const QString problem = analysis->check(options); !problem.isEmpty()) {
        print_line(errors, QStringLiteral("zephlin-cli: ") + problem);
        return 2;
    }

    AnalysisRequest request;
    request.path = options.log;
    request.channel = options.channel;
    request.axis = options.axis;
    request.column = options.column;
    request.from = options.from;
    request.to = options.to;
    request.full_scale = options.full_scale_g;
    AnalysisSeries series;
    try {
        series = read_analysis_series(request);
    } catch (const LogOpenError &error) {
        print_line(errors, QStringLiteral("zephlin-cli: ") + error.text());
        return 1;
    }
    if (!series.ok()) {
        print_line(errors, series.message); // the reader's words, or why the request cannot be met
        return 1;
    }

    AnalysisTable table;
    if (const QString problem = analysis->run(options, series, table); !problem.isEmpty()) {
        print_line(errors, QStringLiteral("zephlin-cli: ") + problem);
        return 1;
    }
    // Any format other than "json" gives CSV.
    const std::string text = options.format == QLatin1String("json") ? table.json() : table.csv();
    if (options.output.isEmpty()) {
        std::fwrite(text.data(), 1, text.size(), output);
        std::fflush(output);
        return 0;
    }
    // With -o, nothing goes to the output stream, and a failed save ends with status 1.
    if (const FileSaveResult saved = save_whole_file(options.output, QByteArray::fromStdString(text)); !saved.ok()) {
        print_line(errors, QStringLiteral("zephlin-cli: ") + saved.error);
        return 1;
    }
    return 0;
}
