// zephlin-cli analyze: the table of an analysis as CSV or JSON, into a file or standard output, and
// the exit status of a log that does not read and of a usage error (nothing read).
#include "analysis/ShockResponseSpectrum.h"
#include "logs/AnalysisSeries.h"
#include "support/CliProcess.h"
#include "support/TempFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <charconv>
#include <string>

namespace {

// 400 Hz in whole milliseconds (2, 3, 2, 3 ms): an even clock.
std::string log400(int lines)
{
    // A header line comes first, followed by one ACCLG and one ACCHG line per stamp, and both
    // lines share the same stamps.
    std::string text = "Zephlin data log\n";
    for (int i = 0; i < lines; ++i) {
        // Integer halving gives stamps of 18500, 18502, 18505, 18507 and so on, which alternate 2
        // and 3 ms apart and average 2.5 ms, or 400 Hz. The last of 401 stamps is 19500 ms.
        const std::string t = std::to_string(18500 + (i * 5) / 2);
        text += "ACCLG," + t + "," + t + ",0,6,5,246,6,5,246\n";
        text += "ACCHG," + t + "," + t + ",0,2,-1,19,2,-1,19\n";
    }
    return text;
}

} // namespace

TEST(CliAnalyze, PrintsTheTableAsCsvOrJsonIntoAFileOrStandardOutput)
{
    // 401 stamps, for which the samples column is expected to read 400.
    const TempFile log(log400(401));
    const CliRun csv = run_cli({QStringLiteral("analyze"), QStringLiteral("rate"), log.path()});
    EXPECT_EQ(csv.exit_code, 0) << csv.err.toStdString();
    const QStringList lines = csv.out.split(QLatin1Char('\n'));
    // The output must end with a newline, which leaves an empty last piece after the split.
    ASSERT_EQ(lines.size(), 3) << csv.out.toStdString(); // the header, a row, the end of the last line
    EXPECT_EQ(lines.at(0).toStdString(), "samples,rate_hz,even,resampled_reason");
    const QStringList cells = lines.at(1).split(QLatin1Char(','));
    ASSERT_EQ(cells.size(), 4);
    EXPECT_EQ(cells.at(0), QStringLiteral("400"));
    EXPECT_NEAR(cells.at(1).toDouble(), 400.0, 0.01); // the fitted rate of whole-millisecond stamps
    EXPECT_EQ(cells.at(2), QStringLiteral("yes"));
    EXPECT_EQ(cells.at(3), QString());

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rate.json"));
    // The window starts at 18.6 s, uses the high-g channel and writes JSON to a file, so standard
    // output must stay empty.
    const CliRun json = run_cli({QStringLiteral("analyze"), QStringLiteral("rate"), log.path(), QStringLiteral("--channel"),
                                 QStringLiteral("ACCHG"), QStringLiteral("--from"), QStringLiteral("18.6"),
                                 QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("-o"), file});
    EXPECT_EQ(json.exit_code, 0) << json.err.toStdString();
    EXPECT_TRUE(json.out.isEmpty());
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QJsonArray rows = QJsonDocument::fromJson(written.readAll()).array();
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = rows.at(0).toObject();
    // Stamps reach 18600 ms from i = 40 onwards, which gives 361 stamps up to i = 400; the count
    // is one fewer than that, as in the first run.
    EXPECT_EQ(row.value(QStringLiteral("samples")).toDouble(), 360.0); // from 18.6 s on
    EXPECT_EQ(row.value(QStringLiteral("even")).toBool(), true);
    EXPECT_EQ(row.value(QStringLiteral("resampled_reason")).toString(), QString());
}

TEST(CliAnalyze, ALogThatDoesNotReadExitsOneAndAUsageErrorTwoBeforeAnythingIsRead)
{
    // A short log is enough, because these cases fail before any analysis is done.
    const TempFile log(log400(50));
    struct Case
    {
        QStringList arguments;
        int exit_code;
        const char *err; // a part of standard error
    };
    // Every usage-error case names this missing path, so getting exit 2 instead of "Cannot open"
    // shows the arguments are checked before the log is read.
    const QString missing = log.path() + QStringLiteral(".missing");
    // The first three cases read the log and fail with exit 1; the rest are rejected as usage
    // errors with exit 2.
    const Case cases[] = {
        {{QStringLiteral("rate"), missing}, 1, "Cannot open the log file"},
        {{QStringLiteral("rate"), log.path(), QStringLiteral("--channel"), QStringLiteral("GYRO")}, 1,
         "No data available for sensor channel GYRO"},
        {{QStringLiteral("rate"), log.path(), QStringLiteral("--channel"), QStringLiteral("MAG"),
          QStringLiteral("--column"), QStringLiteral("w")},
         1, "The MAG channel has no value column w"},
        {{QStringLiteral("rate"), missing, QStringLiteral("--q"), QStringLiteral("10")}, 2,
         "--q does not go with analyze rate"},
        {{QStringLiteral("rate"), missing, QStringLiteral("--axis"), QStringLiteral("w")}, 2,
         "--axis takes x, y, z or norm"},
        {{QStringLiteral("wobble"), missing}, 2, "unknown analysis \"wobble\""},
        {{QStringLiteral("rate")}, 2, "no log file given"},
        {{QStringLiteral("srs"), missing, QStringLiteral("--per-octave"), QStringLiteral("5")}, 2,
         "--per-octave takes 3, 6, 12 or 24"},
        {{QStringLiteral("psd"), missing, QStringLiteral("--band"), QStringLiteral("50:10")}, 2,
         "--band takes F1:F2"},
    };
    // SCOPED_TRACE labels each failure with the arguments of its case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CliRun run = run_cli(QStringList{QStringLiteral("analyze")} + c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code);
        // Only part of the message is matched, so any prefix or surrounding text is allowed.
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.err))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// The numbers the command line prints are the core's, to the last digit: the SRS of a shock's 200-G
// z axis read as the window reads it.
TEST(CliAnalyze, TheShockResponseSpectrumIsTheCoresToTheLastDigit)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("shock.txt"));
    // The simulator writes a 3 s log with a shock every 2 s, and both accelerometers are set to
    // 1000 Hz.
    const CliRun sim = run_program(qEnvironmentVariable("ZEPHLIN_SIM"),
                                   {QStringLiteral("--write-log"), log, QStringLiteral("--seconds"), QStringLiteral("3"),
                                    QStringLiteral("--shock"), QStringLiteral("50@11"), QStringLiteral("--shock-every"),
                                    QStringLiteral("2"), QStringLiteral("--low-g-rate"), QStringLiteral("1000"),
                                    QStringLiteral("--high-g-rate"), QStringLiteral("1000")});
    ASSERT_EQ(sim.exit_code, 0) << sim.err.toStdString();
    // Six bands per octave are requested here, and the same per_octave value is set in the
    // SrsOptions below.
    const CliRun run = run_cli({QStringLiteral("analyze"), QStringLiteral("srs"), log, QStringLiteral("--channel"),
                                QStringLiteral("ACCHG"), QStringLiteral("--axis"), QStringLiteral("z"),
                                QStringLiteral("--per-octave"), QStringLiteral("6")});
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();

    // Reads the same log, channel and axis through the core library, which is the path the window
    // takes.
    AnalysisRequest request;
    request.path = log;
    request.channel = QStringLiteral("ACCHG");
    request.axis = QStringLiteral("z");
    const AnalysisSeries series = read_analysis_series(request);
    ASSERT_TRUE(series.ok());
    SrsOptions options;
    options.per_octave = 6;
    const ShockResponseSpectrum srs = ShockResponseSpectrum::of_series(series.t, series.values, options);
    ASSERT_TRUE(srs.valid());

    // SkipEmptyParts drops the empty piece after the final newline, so the header plus one row per
    // frequency remain.
    QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.takeFirst(), QStringLiteral("frequency_hz,positive_g,negative_g,maximax_g"));
    // The CLI must print exactly one row per frequency of the core's spectrum.
    ASSERT_EQ(std::size_t(lines.size()), srs.frequencies().size());
    for (std::size_t k = 0; k < srs.frequencies().size(); ++k) {
        const QStringList cells = lines.at(qsizetype(k)).split(QLatin1Char(','));
        ASSERT_EQ(cells.size(), 4);
        const double expected[] = {srs.frequencies()[k], srs.positive()[k], srs.negative()[k], srs.maximax()[k]};
        for (int c = 0; c < 4; ++c) {
            const std::string text = cells.at(c).toStdString();
            double value = 0;
            // from_chars parses without the locale and to the nearest double, so the comparison
            // checks the printed digits themselves.
            std::from_chars(text.data(), text.data() + text.size(), value);
            // Exact equality holds only if each printed number reads back to the very same double.
            EXPECT_EQ(value, expected[c]) << k << "," << c;
        }
    }
}
