// The calibration report: the summary text, the formatters' printed lines, the pages present for
// each outcome of the fits, and the export's handling of cancel, unwritable paths and repeats.
#include "calibration/ui/CalibrationReport.h"

#include "calibration/CalibrationMath.h"
#include "calibration/CalibrationSampleMaker.h"
#include "calibration/QualityChecks.h"
#include "calibration/ui/CalibrationDialog.h"
#include "common/Diagnostics.h"
#include "common/ResourcePath.h"
#include "link/SerialParser.h"
#include "support/MessageBoxCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using namespace calibration_test;

// A results map with easy numbers, as the computation would fill it.
CalibrationValueMap knownResults()
{
    // Builds the values under the same keys the computation uses: for each sensor, the bias values
    // are numbered 1 to 3 and the skew values 1 to 6. The summary prints the six skew values as a
    // mirrored 3×3 matrix filled row by row. For example, the magnetometer's {1.2, 0.1, -0.05,
    // 0.9, 0.0, 1.0} prints as rows [1.20, 0.10, -0.05], [0.10, 0.90, 0.00] and [-0.05, 0.00,
    // 1.00].
    CalibrationValueMap map;
    // The counter restarts at 1 for the matrix, so bias_1 and skew_matrix_1 share an index but not
    // a key.
    auto put = [&map](const char *prefix, std::initializer_list<double> bias, std::initializer_list<double> matrix) {
        int i = 1;
        for (double b : bias)
            map.insert(bias_key(QString::fromLatin1(prefix), i++), b);
        i = 1;
        for (double m : matrix)
            map.insert(skew_matrix_key(QString::fromLatin1(prefix), i++), m);
    };
    put(HIGH_G_ACCEL_PREFIX, {0.5, -0.25, 0.0}, {1.0, 0.001, -0.004, 1.02, 0.0, 0.98});
    put(LOW_G_ACCEL_PREFIX, {0.012, -0.0004, 10.5}, {0.999, -0.012, 0.0, 1.0, 0.02, 1.001});
    // The gyroscope gets no skew keys at all, which is why its summary section shows a bias line
    // only. Its 12.3456 is rounded to three decimals, giving 12.346.
    put(GYRO_PREFIX, {-1.5, 0.25, 12.3456}, {});
    put(MAG_PREFIX, {120.0, -45.5, 3.0}, {1.2, 0.1, -0.05, 0.9, 0.0, 1.0});
    return map;
}

// Only the results are filled in. The success flags keep their defaults, and with those defaults
// the summary test below expects every section printed in full.
CalibrationReport::Inputs knownInputs()
{
    CalibrationReport::Inputs in;
    in.update_requests = knownResults();
    return in;
}

// Realistic inputs: samples of slightly distorted sensors and the computation's results.
CalibrationReport::Inputs sampledInputs(bool high_ok = true, bool mag_ok = true)
{
    // Gives the page tests fits that either succeed or fail on purpose. Callers check the
    // resulting flags, so a change in the fitting that alters an outcome shows up as a failed
    // assertion rather than a wrong page count.
    CalibrationReport::Inputs in;
    Eigen::Matrix3d distortion;
    distortion << 1.05, 0.02, -0.01, 0.01, 0.97, 0.03, -0.02, 0.01, 1.02;
    // Constant samples all point one way, so the 200-G fit has no spread to work from, and the
    // page test asserts that it fails.
    in.samples_high_accel = high_ok ? accelerometerSamples(distortion, {0.3, -0.2, 0.5}, 50, 0.08)
                                    : constantSamples({0.1, 0.2, 0.9});
    // The transposed matrix gives the 16-G sensor a different distortion from the 200-G sensor.
    in.samples_low_accel = accelerometerSamples(distortion.transpose(), {0.02, 0.01, -0.03}, 50, 0.01);
    // A zero distortion leaves only the offset and the noise, as for a gyroscope at rest.
    in.samples_gyro = accelerometerSamples(Eigen::Matrix3d::Zero(), {0.7, -0.4, 0.2}, 50, 0.3);
    Eigen::Matrix3d shape = Eigen::Matrix3d::Identity();
    shape.diagonal() << 1.0 / 480.0, 1.0 / 520.0, 1.0 / 450.0;
    // Three hundred rows of zeros carry no sphere, so the magnetometer fit fails, as the page test
    // asserts.
    in.samples_mag_dynamic = mag_ok ? distortedSphere(shape, {120.0, -60.0, 35.0})
                                    : RotationSamples(RotationSamples::Zero(300, 3));
    // The mag_ok test sits in the loop condition, so the zero rows of a failing case get no noise
    // and stay exactly zero.
    for (Eigen::Index r = 0; mag_ok && r < in.samples_mag_dynamic.rows(); ++r) // a little sensor noise, in mG
        for (int k = 0; k < 3; ++k)
            in.samples_mag_dynamic(r, k) += 1.5 * std::sin(0.9 * double(r) + 2.1 * k);
    // Collects the lines the computation prints while it runs.
    DiagnosticCapture quiet;
    const CalibrationResults results = compute_calibrations(in.samples_high_accel, in.samples_low_accel,
                                                            in.samples_gyro, in.samples_mag_dynamic);
    in.update_requests = results.results;
    in.high_g_calibration_compute_successful = results.high_g_calibration_compute_successful;
    in.low_g_calibration_compute_successful = results.low_g_calibration_compute_successful;
    in.mag_calibration_compute_successful = results.mag_calibration_compute_successful;
    return in;
}

// The matches of `pattern` in the bytes of a PDF (its dictionaries are plain text).
QList<QRegularExpressionMatch> pdfMatches(const QString &path, const QRegularExpression &pattern)
{
    // A file that cannot be opened yields no matches, so the callers report zero pages or no fonts
    // rather than failing.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QRegularExpressionMatch> matches;
    // Latin-1 maps each byte to one character, so binary stream data passes through the pattern
    // unchanged.
    for (auto it = pattern.globalMatch(QString::fromLatin1(file.readAll())); it.hasNext();)
        matches.append(it.next());
    return matches;
}

// The page sizes of a PDF in points, in page order, from its /MediaBox entries.
QList<QSizeF> pageSizes(const QString &path)
{
    // Each size is the upper-right corner minus the lower-left one: [0 0 612 792] gives 612×792.
    // The matches come in byte order, which the tests take as page order.
    static const QRegularExpression box(QStringLiteral(R"(/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])"));
    QList<QSizeF> sizes;
    for (const QRegularExpressionMatch &m : pdfMatches(path, box))
        sizes.append(QSizeF(m.captured(3).toDouble() - m.captured(1).toDouble(),
                            m.captured(4).toDouble() - m.captured(2).toDouble()));
    return sizes;
}

// The names of the fonts a PDF embeds, from its /BaseFont entries.
QSet<QString> embeddedFonts(const QString &path)
{
    // The result is a set, so a font named on several pages appears once.
    static const QRegularExpression font(QStringLiteral(R"(/BaseFont\s*/([A-Za-z0-9+_-]+))"));
    QSet<QString> names;
    for (const QRegularExpressionMatch &m : pdfMatches(path, font))
        names.insert(m.captured(1));
    return names;
}

// A write that stopped part way lacks the closing %%EOF marker. trimmed() lets a trailing newline
// after that marker pass.
bool isCompletePdf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    return data.startsWith("%PDF-") && data.trimmed().endsWith("%%EOF");
}

// US Letter, 8.5 × 11 inches at 72 points per inch. The plot pages keep the width and are 5 inches
// tall.
const QSizeF SUMMARY_SIZE(612, 792);
const QSizeF PLOT_SIZE(612, 360);

} // namespace

TEST(CalibrationReport, SummaryTextIsWrittenExactly)
{
    DiagnosticCapture capture;
    const QString expected = QStringLiteral(
        "200G Accelerometer\n"
        "      Bias = [ 0.500, -0.250,  0.000]\n"
        "      Skew = [[ 1.00,  0.00, -0.00], \n"
        "             [ 0.00,  1.02,  0.00], \n"
        "             [-0.00,  0.00,  0.98]]\n"
        "\n"
        "16G  Accelerometer\n"
        "      Bias = [ 0.012, -0.000,  10.500]\n"
        "      Skew = [[ 1.00, -0.01,  0.00], \n"
        "             [-0.01,  1.00,  0.02], \n"
        "             [ 0.00,  0.02,  1.00]]\n"
        "\n"
        "Gyroscope\n"
        "      Bias = [-1.500,  0.250,  12.346]\n"
        "\n"
        "Magnetometer\n"
        "      Hard Iron Bias = [ 120.000, -45.500,  3.000]\n"
        "      Soft Iron Skew = [[ 1.20,  0.10, -0.05], \n"
        "                       [ 0.10,  0.90,  0.00], \n"
        "                       [-0.05,  0.00,  1.00]]\n"
        "\n");
    EXPECT_EQ(CalibrationReport(knownInputs()).summary_text(), expected);
}

// A failed fit replaces its whole section with one error line. The gyroscope has no success flag
// and is printed in full. The 16-G error line has one space after "16G", while its full header has
// two.
TEST(CalibrationReport, SummaryOfFailedFitsHasTheErrorLines)
{
    CalibrationReport::Inputs in = knownInputs();
    in.high_g_calibration_compute_successful = false;
    in.low_g_calibration_compute_successful = false;
    in.mag_calibration_compute_successful = false;
    DiagnosticCapture capture;
    EXPECT_EQ(CalibrationReport(in).summary_text(),
              QStringLiteral("200G Accelerometer: Error encountered\n\n"
                             "16G Accelerometer: Error encountered\n\n"
                             "Gyroscope\n"
                             "      Bias = [-1.500,  0.250,  12.346]\n\n"
                             "Magnetometer: Error encountered\n\n"));
}

// Each formatter returns its text and also prints it, prefixed by the formatter's kind and the
// key. Each case gets a fresh capture, so only that call's line is compared.
TEST(CalibrationReport, FormattersPrintTheirLines)
{
    const CalibrationReport report(knownInputs());
    struct Case
    {
        const char *key;
        bool is_mag;
        QString bias;
        QStringList printed;
    };
    // is_mag selects the hard-iron label and the HardIronBias tag; otherwise the line is a plain
    // Bias line tagged NotMag.
    const Case cases[] = {
        {HIGH_G_ACCEL_PREFIX, false, QStringLiteral("Bias = [ 0.500, -0.250,  0.000]"),
         {QStringLiteral("BiasFormatter, NotMag with key=[high_g_accel] Bias = [ 0.500, -0.250,  0.000]")}},
        {GYRO_PREFIX, false, QStringLiteral("Bias = [-1.500,  0.250,  12.346]"),
         {QStringLiteral("BiasFormatter, NotMag with key=[gyro] Bias = [-1.500,  0.250,  12.346]")}},
        {MAG_PREFIX, true, QStringLiteral("Hard Iron Bias = [ 120.000, -45.500,  3.000]"),
         {QStringLiteral("BiasFormatter, HardIronBias with key=[mag] Hard Iron Bias = [ 120.000, -45.500,  3.000]")}},
    };
    for (const Case &c : cases) {
        DiagnosticCapture capture;
        EXPECT_EQ(report.bias_formatter(QString::fromLatin1(c.key), c.is_mag), c.bias) << c.key;
        EXPECT_EQ(capture.lines(), c.printed) << c.key;
    }

    DiagnosticCapture capture;
    // The returned text is the three lines joined by newlines, and each line is also printed on
    // its own. That is why the capture holds the same three strings.
    const QString skew = report.skew_formatter(QString::fromLatin1(MAG_PREFIX), true);
    const QStringList lines = {QStringLiteral("Soft Iron Skew = [[ 1.20,  0.10, -0.05], "),
                               QStringLiteral("                       [ 0.10,  0.90,  0.00], "),
                               QStringLiteral("                       [-0.05,  0.00,  1.00]]")};
    EXPECT_EQ(skew, lines.join(QLatin1Char('\n')));
    EXPECT_EQ(capture.lines(), lines);
    // Clearing the capture here makes the count below cover only the accelerometer call.
    capture.clear();
    const QString accel = report.skew_formatter(QString::fromLatin1(HIGH_G_ACCEL_PREFIX));
    EXPECT_EQ(accel.split(QLatin1Char('\n')).value(0), QStringLiteral("Skew = [[ 1.00,  0.00, -0.00], "));
    EXPECT_EQ(accel.split(QLatin1Char('\n')).value(2), QStringLiteral("             [-0.00,  0.00,  0.98]]"));
    // Three printed lines, one for each matrix row.
    EXPECT_EQ(capture.lines().size(), 3);
}

// All fits give the summary page, the quality page and 14 plot pages. A failed 200-G fit removes 3
// plot pages, leaving 13. A failed magnetometer fit removes 5 (its four 3-D pages and its
// magnitude page), leaving 11.
TEST(CalibrationReport, PagesFollowTheOutcomeOfTheFits)
{
    struct Case
    {
        const char *name;
        bool high, mag;
        int pages;
    };
    // The summary and the quality page, then the plot pages.
    const Case cases[] = {{"all fits", true, true, 16}, {"200-G failed", false, true, 13}, {"magnetometer failed", true, false, 11}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case &c : cases) {
        const CalibrationReport::Inputs in = sampledInputs(c.high, c.mag);
        // The page count is only meaningful if the inputs really produced the intended outcome, so
        // that is asserted first.
        ASSERT_EQ(in.high_g_calibration_compute_successful, c.high) << c.name;
        ASSERT_EQ(in.mag_calibration_compute_successful, c.mag) << c.name;
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        DiagnosticCapture capture;
        CalibrationReport(in).write(path);
        ASSERT_TRUE(isCompletePdf(path)) << c.name;
        const QList<QSizeF> sizes = pageSizes(path);
        ASSERT_EQ(sizes.size(), c.pages) << c.name;
        EXPECT_EQ(sizes.first(), SUMMARY_SIZE) << c.name;
        EXPECT_EQ(sizes.at(1), SUMMARY_SIZE) << c.name;
        // Every page after the first two must have the plot size; the message numbers the pages
        // from 1.
        for (qsizetype i = 2; i < sizes.size(); ++i)
            EXPECT_EQ(sizes.at(i), PLOT_SIZE) << c.name << " page " << i + 1;
        if (!c.mag) {
            // The identity and zero bias uploaded after the failed fit appear nowhere.
            EXPECT_FALSE(capture.lines().join(QLatin1Char('\n')).contains(QLatin1String("key=[mag]"))) << c.name;
        }
    }
}

// pdftotext -bbox gives, for the first page only, each word with its box measured from the top of
// the page. The words come in reading order, so the first two must form the title.
TEST(CalibrationReport, SummaryPageHasTheTitleAboveTheTextThatRisesFromItsBaseline)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("report.pdf"));
    CalibrationReport(sampledInputs()).write(path);
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                                  QStringLiteral("-l"), QStringLiteral("1"), path, QStringLiteral("-")});
    // A run that takes longer than 30 seconds fails the test rather than hanging it.
    ASSERT_TRUE(pdftotext.waitForFinished(30000));
    // Word boxes from the top of the page, in points: yMin above the ink, yMax below it.
    static const QRegularExpression word(QStringLiteral(R"re(<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>)re"));
    struct Word
    {
        double top, bottom;
        QString text;
    };
    QList<Word> words;
    for (auto it = word.globalMatch(QString::fromUtf8(pdftotext.readAllStandardOutput())); it.hasNext();) {
        const auto m = it.next();
        words.append({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3)});
    }
    ASSERT_GT(words.size(), 2);
    ASSERT_EQ(words[0].text, QStringLiteral("Calibration"));
    ASSERT_EQ(words[1].text, QStringLiteral("Report"));
    const double pageHeight = 11.0 * 72.0;
    // The text is laid out upward from a baseline 38% up the page. With a 792 pt page, that is
    // 0.62 × 792 = 491.04 pt from the top, and every word must end above it.
    const double lastBaseline = (1.0 - 0.38) * pageHeight;
    for (qsizetype i = 2; i < words.size(); ++i) {
        EXPECT_GT(words[i].top, words[1].bottom) << words[i].text.toStdString() << " reaches into the title";
        EXPECT_LT(words[i].bottom, lastBaseline) << words[i].text.toStdString() << " lies below the text's last line";
    }
    // The last word closes the magnetometer's skew matrix, so the summary ends with that section.
    EXPECT_EQ(words.last().text, QStringLiteral("1.07]]"));
}

// The text of each page of a PDF, by pdftotext; empty without it.
QStringList pageTexts(const QString &path)
{
    // Returns an empty list if pdftotext is missing or does not finish within 30 seconds.
    // pdftotext ends each page with a form feed, so the split can leave an extra empty element
    // after the last page. That is why callers check for at least 16 entries rather than exactly
    // 16.
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(30000))
        return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput()).split(QLatin1Char('\f'));
}

// The quality page names the device and the time, gives every check with its figure, limit and
// verdict and the values in full precision; a sensor that kept its previous calibration is marked
// so on every page that shows it.
TEST(CalibrationReport, QualityPageAndTheMarksOfASensorThatKeptItsCalibration)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    CalibrationReport::Inputs in = sampledInputs();
    in.device = {QStringLiteral("Zephlin Rev-2"), QStringLiteral("10234"), QStringLiteral("v1.5.2 / 24C05")};
    in.utc = QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC);
    // The resting-orientation check for X up is computed from that orientation's 16-G and
    // gyroscope samples.
    in.static_checks[XUp] = static_page_checks(in.samples_low_accel[XUp], in.samples_gyro[XUp], XUp);
    // A figure of 0.0004 for the 16-G gravity check must appear as "0.0004 G".
    in.sensors[size_t(CalibratedSensor::LowGAccel)].checks = {check_result(QualityCheckId::LowGGravity, 0.0004)};
    // 31 cells is below the limit of 50, so this check fails and marks the magnetometer as keeping
    // its previous calibration.
    in.sensors[size_t(CalibratedSensor::Mag)].checks = {check_result(QualityCheckId::MagCoverage, 31)};
    // The reason is derived from the failed check; it produces the "Why:" line expected on the
    // quality page.
    in.sensors[size_t(CalibratedSensor::Mag)].reason = refusal_text(in.sensors[size_t(CalibratedSensor::Mag)].checks);
    // With many digits, this value shows that the quality page prints it as 0.0182346, more
    // precision than the summary's two decimals.
    in.update_requests.insert(QStringLiteral("mag_skew_matrix_2"), 0.0182345678);
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("report.pdf"));
    DiagnosticCapture capture;
    CalibrationReport(in).write(path);
    const QStringList pages = pageTexts(path);
    ASSERT_GE(pages.size(), 16);

    // The quality page is the second page.
    const QString quality = pages[1];
    for (const char *expected : {"Calibration Quality", "Device: Zephlin Rev-2", "Serial number: 10234",
                                 "Firmware: v1.5.2 / 24C05", "Calibrated: 2024-03-05 10:20:30 UTC", "X up",
                                 "Resting orientation", "at most 25.0°", "Magnetometer: kept its previous calibration",
                                 "Sphere coverage", "31 cells", "at least 50 cells", "failed", "0.0182346",
                                 "Why: Sphere coverage: 31 cells, limit at least 50 cells.", "Gyroscope: calibrated",
                                 "16-G gravity magnitude error", "0.0004 G"}) {
        EXPECT_TRUE(quality.contains(QString::fromUtf8(expected))) << expected << "\n" << quality.toStdString();
    }
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Magnetometer (kept its previous calibration)")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Gyroscope (kept")));
    // The four 3-D pages and the magnitude page of the magnetometer.
    for (int page = 11; page < 16; ++page)
        EXPECT_TRUE(pages[page].contains(QStringLiteral("Magnetometer (kept its previous calibration)"))) << page;
    // Index 2 to 10 covers the third to eleventh pages: the other sensors' plots, which must not
    // carry the mark.
    for (int page = 2; page < 11; ++page)
        EXPECT_FALSE(pages[page].contains(QStringLiteral("kept its previous calibration"))) << page;
}

// If a resource is missing, the export throws a CalibrationReportError that names the missing
// file. It leaves nothing at the target path.
TEST(CalibrationReport, MissingResourceGivesItsOwnTextAndWritesNoFile)
{
    QTemporaryDir resources;
    ASSERT_TRUE(resources.isValid());
    // Only the font is copied into the override folder.
    QFile::copy(resource_path(QStringLiteral("RobotoMono-Regular.ttf")), resources.filePath(QStringLiteral("RobotoMono-Regular.ttf")));
    set_resource_dir_override(resources.path()); // no banner.jpg there
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("report.pdf"));
    DiagnosticCapture capture;
    // The write must throw. Reaching the next line means it returned normally.
    try {
        CalibrationReport(sampledInputs()).write(path);
        ADD_FAILURE() << "a missing banner must fail the export";
    } catch (const CalibrationReportError &error) {
        EXPECT_TRUE(error.text().contains(QLatin1String("banner.jpg"))) << error.text().toStdString();
    }
    // The override is reset even if the write returned, so the second write below and later tests
    // read the real resources.
    set_resource_dir_override(QString());
    // Nothing is written, not even an empty file, and no temporary file is left behind.
    EXPECT_FALSE(QFileInfo::exists(path));
    // Hidden and system entries are listed too, so a leftover temporary file would be seen.
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
    // The report is written again, still in the report's own font although the font file it was
    // last looked for in has gone.
    resources.remove();
    CalibrationReport(sampledInputs()).write(path);
    EXPECT_EQ(embeddedFonts(path), QSet<QString>{QStringLiteral("RobotoMono-Regular")});
}

// Each test gets a dialog loaded with the sampled data and its results. Its message boxes go to
// m_boxes. Its file chooser is replaced by one that records each call and returns m_answer, with
// an empty answer meaning cancel.
class CalibrationReportExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_dialog = std::make_unique<CalibrationDialog>(m_link);
        const CalibrationReport::Inputs in = sampledInputs();
        m_dialog->samples_high_accel = in.samples_high_accel;
        m_dialog->samples_low_accel = in.samples_low_accel;
        m_dialog->samples_gyro = in.samples_gyro;
        m_dialog->samples_mag_dynamic = in.samples_mag_dynamic;
        m_dialog->update_requests = in.update_requests;
        m_dialog->set_message_box_handler(m_boxes.handler());
        m_dialog->set_report_file_chooser(
            [this](QWidget *parent, const QString &caption, const QString &name, const QString &filter) {
                m_asked.append({caption, name, filter});
                // The chooser must be given the dialog as its parent.
                EXPECT_EQ(parent, m_dialog.get());
                return m_answer;
            });
    }

    QTemporaryDir m_dir;
    // Declared before m_dialog, so the link is built before the dialog that takes it and is
    // destroyed after it.
    SerialParser m_link;
    std::unique_ptr<CalibrationDialog> m_dialog;
    QString m_answer;
    QList<QStringList> m_asked;
    MessageBoxCapture m_boxes;
    DiagnosticCapture m_capture;
};

// An empty answer is a cancel: the chooser is asked once, and the export then shows no box and
// writes no file.
TEST_F(CalibrationReportExport, CancelWritesNothingAndShowsNothing)
{
    m_answer.clear();
    m_dialog->save_calibration_wrapper();
    ASSERT_EQ(m_asked.size(), 1);
    // The chooser receives the caption, the suggested file name and the filter, in that order.
    EXPECT_EQ(m_asked.first(), (QStringList{QStringLiteral("Save calibration report"),
                                            QStringLiteral("zephlin_calibration.pdf"), QStringLiteral("pdf (*.pdf)")}));
    EXPECT_TRUE(m_boxes.shown().empty());
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(CalibrationReportExport, UnwritablePathShowsPermissionDenied)
{
#ifdef Q_OS_UNIX
    // Root ignores file permissions, so the locked folder would not fail the export. The test
    // instead reruns itself under user nobody and takes the child's result.
    if (::geteuid() == 0) {
        // Root may write anywhere: the same test runs again in a child process as user "nobody".
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            GTEST_SKIP() << "running as root without setpriv to drop the rights";
        const QStringList asNobody = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                      QStringLiteral("--clear-groups")};
        // Checks first that nobody can reach and run the test binary. Otherwise the child could
        // not start, and that would not mean the test failed.
        if (QProcess::execute(setpriv, asNobody + QStringList{QStringLiteral("test"), QStringLiteral("-x"),
                                                               QCoreApplication::applicationFilePath()})
            != 0)
            GTEST_SKIP() << "running as root from a folder that user nobody cannot enter";
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter runs only this test in the child. As non-root, the child takes the permission
        // path below.
        child.start(setpriv, asNobody + QStringList{QCoreApplication::applicationFilePath(),
                                                    QStringLiteral("--gtest_filter=CalibrationReportExport.")
                                                        + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // A skipped child also exits with 0, so the output must show a pass and no skip.
        EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test.")) && !output.contains(QLatin1String("SKIPPED")))
            << output.toStdString();
        // The root process stops here and does not run the checks itself.
        return;
    }
#endif
    // A new file in a folder without write permission, and an existing file that may not be
    // opened for writing.
    const QString locked = m_dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(locked));
    // Owner read and execute without write: the folder can be entered and listed, but no file can
    // be created in it.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QStringList targets = {locked + QStringLiteral("/report.pdf")};
    // /proc/version exists but cannot be opened for writing, which covers the case of an existing
    // file.
    if (QFileInfo::exists(QStringLiteral("/proc/version")))
        targets << QStringLiteral("/proc/version");
    for (const QString &target : targets) {
        const bool existed = QFileInfo::exists(target);
        m_boxes.clear();
        m_answer = target;
        m_dialog->save_calibration_wrapper();
        ASSERT_EQ(m_boxes.shown().size(), 1u) << target.toStdString();
        EXPECT_EQ(std::get<0>(m_boxes.shown().front()), QStringLiteral("Permission denied")) << target.toStdString();
        EXPECT_EQ(std::get<1>(m_boxes.shown().front()), QStringLiteral("Error"));
        // A failed export neither creates the target nor removes an existing one.
        EXPECT_EQ(QFileInfo::exists(target), existed) << target.toStdString();
    }
    // Write permission is restored so that the temporary folder can be deleted.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Two exports from the same dialog must each give a whole report, with 16 pages and only the
// report's font. A failure in the second would show that the first export left state behind.
TEST_F(CalibrationReportExport, ExportingTwiceWritesTwoCompleteReports)
{
    const QStringList names = {QStringLiteral("first.pdf"), QStringLiteral("second.pdf")};
    for (const QString &name : names) {
        m_answer = m_dir.filePath(name);
        m_dialog->save_calibration_wrapper();
    }
    EXPECT_TRUE(m_boxes.shown().empty());
    for (const QString &name : names) {
        EXPECT_TRUE(isCompletePdf(m_dir.filePath(name))) << name.toStdString();
        EXPECT_EQ(pageSizes(m_dir.filePath(name)).size(), 16) << name.toStdString();
        EXPECT_EQ(embeddedFonts(m_dir.filePath(name)), QSet<QString>{QStringLiteral("RobotoMono-Regular")});
    }
    EXPECT_EQ(m_dialog->current_page, 1); // the export changes nothing in the wizard
    // ZEPHLIN_KEEP_REPORT=<path> keeps a sample report for looking at.
    if (const QString keep = qEnvironmentVariable("ZEPHLIN_KEEP_REPORT"); !keep.isEmpty()) {
        // QFile::copy does not overwrite an existing file, so the old sample is removed first.
        QFile::remove(keep);
        QFile::copy(m_dir.filePath(names.first()), keep);
    }
}

namespace {

// An unreadable or missing file reads as an empty array.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#ifdef Q_OS_UNIX
// While it lives, files of this process cannot grow beyond `bytes`: a write past that fails as on
// a full disk (EFBIG, with the signal it raises ignored).
class FileSizeLimit
{
public:
    // Only the soft limit changes; the hard limit is kept. If setrlimit refuses the value,
    // active() is false and the limit is not in force.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // The limit is restored before the signal handler, so no write can exceed a limit while the
    // signal is back at its previous handling.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_active = false;
};
#endif

} // namespace

// The first export makes the report that every failing export below must leave unchanged.
TEST_F(CalibrationReportExport, FailedExportKeepsTheEarlierReportAndLeavesNoFile)
{
    const QString earlierPath = m_dir.filePath(QStringLiteral("zephlin_calibration.pdf"));
    m_answer = earlierPath;
    m_dialog->save_calibration_wrapper();
    ASSERT_TRUE(m_boxes.shown().empty());
    ASSERT_TRUE(isCompletePdf(earlierPath));
    const QByteArray earlier = contentOf(earlierPath);

    // Resource folders that lack one of the files the report reads.
    QTemporaryDir withoutFont, withoutBanner;
    ASSERT_TRUE(withoutFont.isValid() && withoutBanner.isValid());
    // Each folder receives only the file the other one lacks, so each case misses exactly one
    // resource.
    ASSERT_TRUE(QFile::copy(resource_path(QStringLiteral("banner.jpg")), withoutFont.filePath(QStringLiteral("banner.jpg"))));
    ASSERT_TRUE(QFile::copy(resource_path(QStringLiteral("RobotoMono-Regular.ttf")),
                            withoutBanner.filePath(QStringLiteral("RobotoMono-Regular.ttf"))));

    struct Case
    {
        const char *what;
        std::function<void()> export_;
        QString text; // expected in the error box
    };
    // The override is reset right after the export, so the cases do not affect each other.
    const auto exportWithResources = [this](const QString &dir) {
        set_resource_dir_override(dir);
        m_dialog->save_calibration_wrapper();
        set_resource_dir_override(QString());
    };
    const std::vector<Case> cases = {
        {"the report's font is missing", [&] { exportWithResources(withoutFont.path()); },
         QStringLiteral("RobotoMono-Regular.ttf")},
        {"the banner is missing", [&] { exportWithResources(withoutBanner.path()); }, QStringLiteral("banner.jpg")},
#ifdef Q_OS_UNIX
        // A disk that takes 16 KiB more: the report (well above that) cannot be written whole.
        {"the disk is full",
         [&] {
             // The limit only bites if the report is larger than 16 KiB. The assertion on the
             // earlier report's size below checks that.
             FileSizeLimit limit(16 * 1024);
             ASSERT_TRUE(limit.active());
             m_dialog->save_calibration_wrapper();
         },
         QStringLiteral("File too large")},
#endif
    };
    // The earlier report stands in size for the new one; if it were under the limit, the full-disk
    // case would write successfully.
    ASSERT_GT(earlier.size(), 16 * 1024);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each failure is tried both over the existing report and at a new name.
        for (const QString &name : {QStringLiteral("zephlin_calibration.pdf"), QStringLiteral("new.pdf")}) {
            m_boxes.clear();
            m_answer = m_dir.filePath(name);
            c.export_();
            ASSERT_EQ(m_boxes.shown().size(), 1u) << name.toStdString();
            EXPECT_TRUE(std::get<0>(m_boxes.shown().front()).contains(c.text))
                << std::get<0>(m_boxes.shown().front()).toStdString();
            // The earlier report is untouched; no new, empty, partial or temporary file is left.
            EXPECT_EQ(contentOf(earlierPath), earlier) << name.toStdString();
            // The folder must hold exactly the earlier report: no file at the new name and nothing
            // hidden.
            EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                      QStringList{QStringLiteral("zephlin_calibration.pdf")})
                << name.toStdString();
        }
    }

    // With every resource there and room on the disk, the report is replaced by a new one.
    m_boxes.clear();
    // Changing one gyroscope bias makes the new report differ in content, so the comparison below
    // shows that the file was really replaced.
    m_dialog->update_requests.insert(QStringLiteral("gyro_bias_1"), 4.5);
    m_answer = earlierPath;
    m_dialog->save_calibration_wrapper();
    EXPECT_TRUE(m_boxes.shown().empty());
    EXPECT_TRUE(isCompletePdf(earlierPath));
    EXPECT_NE(contentOf(earlierPath), earlier);
}
