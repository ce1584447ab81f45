/*
 * Builds the calibration summary report as a PDF: a summary page of each sensor's bias and matrix,
 * a quality page with every check and the values in full precision, then one plot page per
 * accelerometer axis and gyroscope axis, four 3-D magnetometer views and a magnitude plot. write()
 * draws all pages through a PdfDocument into an in-memory buffer and only then saves the bytes, so
 * any CalibrationReportError thrown while drawing leaves no file. The page methods read m_document
 * and m_fontFamily, which write() sets first. Every value is looked up by key in update_requests,
 * and a missing key throws. save_calibration asks for a path and runs write().
 */
#include "CalibrationReport.h"

#include "calibration/CalibrationMath.h"
#include "calibration/CalibrationPictures.h"
#include "common/Diagnostics.h"
#include "common/ResourcePath.h"
#include "common/SaveWholeFile.h"
#include "plot/Axes.h"
#include "plot/Axes3D.h"
#include "plot/PdfDocument.h"
#include "plot/PlotCanvas.h"
#include "plot/PlotStyle.h"
#include "plot/ReportDecorations.h"
#include "widgets/DialogFolders.h"
#include "widgets/ResourceFonts.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>

#include <qcustomplot.h>

#include <cmath>
#include <utility>

namespace {

// Figures are drawn at 72 dots per inch, so one canvas pixel is one PDF point.
constexpr double REPORT_DPI = 72.0; // figures drawn in points
constexpr QSizeF SUMMARY_PAGE_INCHES(8.5, 11.0);
constexpr QSizeF PLOT_PAGE_INCHES(8.5, 5.0);
constexpr double SUMMARY_TITLE_SIZE = 15.0;
constexpr double SUMMARY_TEXT_SIZE = 12.0;
constexpr double PLOT_FONT_SIZE = 10.0;
constexpr double MARKER_SIZE = 6.0;
// Each banner pixel becomes 0.3 points: a 1000-pixel-wide banner is drawn 300 points wide.
constexpr double BANNER_POINTS_PER_PIXEL = 0.3;
// In points on the 8.5 × 11 in summary page (612 × 792 points), so 725 lies near the top.
constexpr QPointF BANNER_CENTRE_POINTS(325.0, 725.0);
constexpr double REFERENCE_WIDTH = 1.0;

const char REPORT_FONT_FILE[] = "RobotoMono-Regular.ttf";
// Put before the bias and matrix lines of each sensor on the summary page.
const char INDENT[] = "      ";
// Appended by marked() to every title of a sensor whose outcome is not calibrated.
const char KEPT_MARK[] = " (kept its previous calibration)";
constexpr double QUALITY_TEXT_SIZE = 8.5;
constexpr double QUALITY_TOP = 0.93;     // baseline of the title, fraction of the page from the bottom
constexpr int QUALITY_WRAP = 96;         // characters per line
// Turns the quality page's line spacing from points into a fraction of the page height.
constexpr int PAGE_HEIGHT_POINTS = 792;  // 11 in

// A value in full precision: 6 significant digits.
QString full(double value)
{
    // Six significant digits: 0.0123456789 prints as "0.0123457", and 1234567 as "1.23457e+06".
    return QString::asprintf("%.6g", value);
}

// "  X up    Resting orientation          1.3°        at most 25.0°       passed"
QString check_row(const QString &where, const CheckResult &r)
{
    const QualityCheck &check = quality_check(r.id);
    // A negative field width pads on the right, so the columns of 8, 30, 14 and 20 characters
    // start at the same place on every row.
    return QStringLiteral("  %1 %2 %3 %4 %5")
        .arg(where, -8)
        .arg(QString::fromUtf8(check.name), -30)
        .arg(figure_text(r.id, r.figure), -14)
        .arg(limit_text(r.id), -20)
        .arg(verdict_text(r));
}

// `text` cut at blanks into lines of at most `width` characters, each after `indent`.
QStringList wrapped(const QString &indent, const QString &text, int width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Flushes the line when adding a blank and the word would pass the width left after the
        // indent. With width 96 and indent "  ", a line holds at most 94 characters. A word longer
        // than that is never split: it is appended to the empty line and stands alone.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width - indent.size()) {
            lines << indent + line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines << indent + line;
    return lines;
}

// The number with `decimals` decimals and a sign column: a blank before a number that is not
// negative, a minus sign before a negative one.
QString signed_fixed(double value, int decimals)
{
    // The space flag reserves the sign column: 0.5 with 3 decimals gives " 0.500" and -0.5 gives
    // "-0.500", so values line up.
    return QString::asprintf("% .*f", decimals, value);
}

QString register_report_font()
{
    const QString fileName = QString::fromLatin1(REPORT_FONT_FILE);
    const QString path = resource_path(fileName);
    // Checked before registering so that a missing file and an unreadable one give different
    // messages.
    if (!QFileInfo::exists(path))
        throw CalibrationReportError(QStringLiteral("No such file or directory: '%1'").arg(path));
    const QString family = register_resource_font(fileName);
    // An empty family name is taken as the font not loading.
    if (family.isEmpty())
        throw CalibrationReportError(QStringLiteral("Cannot read the font file '%1'").arg(path));
    return family;
}

// Copies one axis column of an N × 3 sample matrix into a list for plotting.
QList<double> column(const Eigen::MatrixX3d &m, int axis)
{
    QList<double> values;
    values.reserve(m.rows());
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        values.append(m(r, axis));
    return values;
}

// The x values 0, 1, …, count - 1 that plot each sample at its row index.
QList<double> row_numbers(qsizetype count)
{
    QList<double> x;
    x.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        x.append(double(i));
    return x;
}

} // namespace

CalibrationReport::CalibrationReport(Inputs inputs)
    : m_in(std::move(inputs))
{}

CalibrationReport::~CalibrationReport() = default;

double CalibrationReport::value(const QString &key) const
{
    // find gives a pointer into the map, null when the key is absent.
    const double *v = m_in.update_requests.find(key);
    if (!v)
        throw CalibrationReportError(QStringLiteral("The calibration has no value for '%1'").arg(key));
    return *v;
}

QString CalibrationReport::bias_formatter(const QString &key, bool is_mag) const
{
    // The three bias entries are under indices 1 to 3 of bias_key, each with 3 decimals and a sign
    // column.
    const QString line = QStringLiteral("%1 = [%2, %3, %4]")
                             .arg(is_mag ? QStringLiteral("Hard Iron Bias") : QStringLiteral("Bias"),
                                  signed_fixed(value(bias_key(key, 1)), 3), signed_fixed(value(bias_key(key, 2)), 3),
                                  signed_fixed(value(bias_key(key, 3)), 3));
    diag(QStringLiteral("BiasFormatter, %1 with key=[%2] %3")
             .arg(is_mag ? QStringLiteral("HardIronBias") : QStringLiteral("NotMag"), key, line));
    return line;
}

QString CalibrationReport::skew_formatter(const QString &key, bool is_mag) const
{
    std::array<QString, 6> e;
    // The six stored entries form the upper triangle of a symmetric 3 × 3 matrix row by row (e0 e1
    // e2 / e3 e4 / e5); the lower rows reuse them mirrored.
    for (int i = 0; i < 6; ++i)
        e[size_t(i)] = signed_fixed(value(skew_matrix_key(key, i + 1)), 2);
    const QString prefix = is_mag ? QStringLiteral("Soft Iron ") : QString();
    // Only the first line gets the caller's indent, since the three lines are joined into one
    // string, so this padding stands in front of the second and third rows.
    const QString spacing(is_mag ? 23 : 13, QLatin1Char(' '));
    const QStringList lines = {
        QStringLiteral("%1Skew = [[%2, %3, %4], ").arg(prefix, e[0], e[1], e[2]),
        QStringLiteral("%1[%2, %3, %4], ").arg(spacing, e[1], e[3], e[4]),
        QStringLiteral("%1[%2, %3, %4]]").arg(spacing, e[2], e[4], e[5]),
    };
    for (const QString &line : lines)
        diag(line);
    return lines.join(QLatin1Char('\n'));
}

QString CalibrationReport::summary_text() const
{
    QString text;
    // Every line ends with a newline, blank separators included, so the text ends with an empty
    // line.
    auto add = [&text](const QString &line) { text += line + QLatin1Char('\n'); };
    const QString indent = QString::fromLatin1(INDENT);
    const QString high = QString::fromLatin1(HIGH_G_ACCEL_PREFIX);
    const QString low = QString::fromLatin1(LOW_G_ACCEL_PREFIX);
    const QString mag = QString::fromLatin1(MAG_PREFIX);

    // A failed fit prints only an error line and looks up no values for that sensor.
    if (m_in.high_g_calibration_compute_successful) {
        add(marked(QStringLiteral("200G Accelerometer"), CalibratedSensor::HighGAccel));
        add(indent + bias_formatter(high));
        add(indent + skew_formatter(high));
    } else {
        add(QStringLiteral("200G Accelerometer: Error encountered"));
    }
    add(QString());
    if (m_in.low_g_calibration_compute_successful) {
        add(marked(QStringLiteral("16G  Accelerometer"), CalibratedSensor::LowGAccel));
        add(indent + bias_formatter(low));
        add(indent + skew_formatter(low));
    } else {
        add(QStringLiteral("16G Accelerometer: Error encountered"));
    }
    add(QString());
    // The gyroscope has no failure flag: its bias is always looked up, and value() throws when it
    // is missing.
    add(marked(QStringLiteral("Gyroscope"), CalibratedSensor::Gyro));
    add(indent + bias_formatter(QString::fromLatin1(GYRO_PREFIX)));
    add(QString());
    if (m_in.mag_calibration_compute_successful) {
        add(marked(QStringLiteral("Magnetometer"), CalibratedSensor::Mag));
        add(indent + bias_formatter(mag, true));
        add(indent + skew_formatter(mag, true));
    } else {
        add(QStringLiteral("Magnetometer: Error encountered"));
    }
    add(QString());
    return text;
}

bool CalibrationReport::kept(CalibratedSensor sensor) const
{
    // The sensors array is indexed by the CalibratedSensor value.
    return !m_in.sensors[size_t(sensor)].calibrated();
}

QString CalibrationReport::marked(const QString &title, CalibratedSensor sensor) const
{
    return kept(sensor) ? title + QLatin1String(KEPT_MARK) : title;
}

QStringList CalibrationReport::quality_lines() const
{
    // Empty device fields print as "unknown" rather than leaving a gap.
    const auto orUnknown = [](const QString &v) { return v.isEmpty() ? QStringLiteral("unknown") : v; };
    QStringList lines;
    lines << QStringLiteral("Device: %1    Serial number: %2    Firmware: %3")
                 .arg(orUnknown(m_in.device.model), orUnknown(m_in.device.serial_number), orUnknown(m_in.device.firmware));
    lines << QStringLiteral("Calibrated: %1")
                 .arg(m_in.utc.isValid() ? m_in.utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                                         : QStringLiteral("unknown"));
    lines << QString();
    lines << QStringLiteral("Static orientations");
    // One row per check of each accepted static page, labelled with the orientation's name.
    for (int o = 0; o < ORIENTATION_COUNT; ++o) {
        for (const CheckResult &r : m_in.static_checks[size_t(o)])
            lines << check_row(QString::fromLatin1(ORIENTATION_NAMES[size_t(o)]), r);
    }
    // Each sensor's block gives its outcome, its check rows, the wrapped reason when it kept its
    // previous calibration, then its values when the map holds them.
    for (int s = 0; s < CALIBRATED_SENSOR_COUNT; ++s) {
        const SensorOutcome &outcome = m_in.sensors[size_t(s)];
        const QString prefix = QString::fromLatin1(SENSOR_PREFIXES[size_t(s)]);
        lines << QString();
        lines << QStringLiteral("%1: %2").arg(QLatin1String(CALIBRATED_SENSOR_NAMES[size_t(s)]),
                                               outcome.calibrated() ? QStringLiteral("calibrated")
                                                                    : QStringLiteral("kept its previous calibration"));
        for (const CheckResult &r : outcome.checks)
            lines << check_row(QString(), r);
        if (!outcome.calibrated())
            lines << wrapped(QStringLiteral("  "), QStringLiteral("Why: ") + outcome.reason, QUALITY_WRAP);
        // The map has no bias for a sensor whose fit failed, so its block ends after the outcome.
        if (!m_in.update_requests.contains(bias_key(prefix, 1)))
            continue; // the fit failed: no values
        const bool isMag = s == int(CalibratedSensor::Mag);
        QStringList bias;
        for (int i = 1; i <= 3; ++i)
            bias << full(value(bias_key(prefix, i)));
        lines << QStringLiteral("  %1 = [%2]").arg(isMag ? QStringLiteral("Hard-iron bias") : QStringLiteral("Bias"),
                                                   bias.join(QStringLiteral(", ")));
        // A sensor without matrix entries (the gyroscope, as plotted below) stops after its bias.
        if (!m_in.update_requests.contains(skew_matrix_key(prefix, 1)))
            continue;
        std::array<QString, 6> e;
        for (int i = 0; i < 6; ++i)
            e[size_t(i)] = full(value(skew_matrix_key(prefix, i + 1)));
        const QString name = isMag ? QStringLiteral("Soft-iron matrix") : QStringLiteral("Matrix");
        // "  " + name + " = [" puts the outer bracket at index name.size() + 5 (11 for "Matrix"),
        // so the later rows' brackets fall under it.
        const QString spacing(name.size() + 5, QLatin1Char(' '));
        lines << QStringLiteral("  %1 = [[%2, %3, %4],").arg(name, e[0], e[1], e[2]);
        lines << QStringLiteral("%1[%2, %3, %4],").arg(spacing, e[1], e[3], e[4]);
        lines << QStringLiteral("%1[%2, %3, %4]]").arg(spacing, e[2], e[4], e[5]);
    }
    return lines;
}

void CalibrationReport::quality_page()
{
    m_document->begin_page(SUMMARY_PAGE_INCHES);
    QFont titleFont(m_fontFamily);
    titleFont.setPointSizeF(SUMMARY_TITLE_SIZE);
    m_document->figure_text(QPointF(0.1, QUALITY_TOP), QStringLiteral("Calibration Quality"), titleFont);
    QFont textFont(m_fontFamily);
    textFont.setPointSizeF(QUALITY_TEXT_SIZE);
    // Line pitch as a fraction of the page: 1.3 × 8.5 / 792 ≈ 0.014, about 11 points; the list
    // starts three pitches under the title.
    const double step = 1.3 * QUALITY_TEXT_SIZE / PAGE_HEIGHT_POINTS;
    double y = QUALITY_TOP - 3 * step;
    for (const QString &line : quality_lines()) {
        // Empty lines draw nothing but still move y down, leaving a blank line.
        if (!line.isEmpty())
            m_document->figure_text(QPointF(0.08, y), line, textFont);
        y -= step;
    }
}

Eigen::MatrixX3d CalibrationReport::calibrated(const Eigen::MatrixX3d &raw, const QString &key, bool has_matrix) const
{
    // The bias is subtracted for every sensor; the six-entry matrix is applied only when
    // has_matrix is set.
    const Eigen::RowVector3d bias(value(bias_key(key, 1)), value(bias_key(key, 2)), value(bias_key(key, 3)));
    if (!has_matrix)
        return calibrated_samples(raw, bias);
    std::array<double, 6> entries;
    for (int i = 0; i < 6; ++i)
        entries[size_t(i)] = value(skew_matrix_key(key, i + 1));
    return calibrated_samples(raw, bias, matrix_from_six_entries(entries));
}

void CalibrationReport::write(const QString &path)
{
    // The whole document is drawn in memory first: an error while drawing (a missing resource)
    // writes nothing, and the PDF writer, which reports no write errors, never writes a file.
    QBuffer pdf;
    // The PdfDocument below writes into this buffer; nothing reaches the disk until
    // save_whole_file.
    pdf.open(QIODevice::WriteOnly);
    // Declared after the buffer, so it is destroyed before it: the document is released, on return
    // or on a throw, while the buffer it writes to still exists, and the next write() starts with
    // a new document.
    struct Closer
    {
        CalibrationReport *report;
        ~Closer() { report->m_document.reset(); }
    } closer{this};

    m_document = std::make_unique<PdfDocument>(&pdf, QStringLiteral("Calibration Report"));
    // Registered before any page, since every font below uses this family; throws when the file is
    // missing.
    m_fontFamily = register_report_font();
    summary_page();
    quality_page();

    // Plots only the sensors whose fit succeeded, since calibrated() needs their values; the
    // gyroscope is always plotted.
    if (m_in.high_g_calibration_compute_successful) {
        // flatten_samples stacks the six orientations' rows into one matrix, which plot_accel_axis
        // splits back into six equal blocks.
        const Eigen::MatrixX3d raw = flatten_samples(m_in.samples_high_accel);
        const Eigen::MatrixX3d cal = calibrated(raw, QString::fromLatin1(HIGH_G_ACCEL_PREFIX), true);
        const auto title = [this](const char *t) { return marked(QString::fromLatin1(t), CalibratedSensor::HighGAccel); };
        plot_accel_axis(column(raw, 0), column(cal, 0), title("200G Accelerometer, x-axis"), QStringLiteral("x"));
        plot_accel_axis(column(raw, 1), column(cal, 1), title("200G Accelerometer y-axis"), QStringLiteral("y"));
        plot_accel_axis(column(raw, 2), column(cal, 2), title("200G Accelerometer, z-axis"), QStringLiteral("z"));
    }
    if (m_in.low_g_calibration_compute_successful) {
        const Eigen::MatrixX3d raw = flatten_samples(m_in.samples_low_accel);
        const Eigen::MatrixX3d cal = calibrated(raw, QString::fromLatin1(LOW_G_ACCEL_PREFIX), true);
        const auto title = [this](const char *t) { return marked(QString::fromLatin1(t), CalibratedSensor::LowGAccel); };
        plot_accel_axis(column(raw, 0), column(cal, 0), title("16G Accelerometer, x-axis"), QStringLiteral("x"));
        plot_accel_axis(column(raw, 1), column(cal, 1), title("16G Accelerometer, y-axis"), QStringLiteral("y"));
        plot_accel_axis(column(raw, 2), column(cal, 2), title("16G Accelerometer, z-axis"), QStringLiteral("z"));
    }
    {
        const Eigen::MatrixX3d raw = flatten_samples(m_in.samples_gyro);
        const Eigen::MatrixX3d cal = calibrated(raw, QString::fromLatin1(GYRO_PREFIX), false);
        const auto title = [this](const char *t) { return marked(QString::fromLatin1(t), CalibratedSensor::Gyro); };
        plot_gyro(column(raw, 0), column(cal, 0), title("Gyroscope, x-axis"));
        plot_gyro(column(raw, 1), column(cal, 1), title("Gyroscope, y-axis"));
        plot_gyro(column(raw, 2), column(cal, 2), title("Gyroscope, z-axis"));
    }
    if (m_in.mag_calibration_compute_successful) {
        const Eigen::MatrixX3d cal = calibrated(m_in.samples_mag_dynamic, QString::fromLatin1(MAG_PREFIX), true);
        // The default view first, then the three named views, each on its own page.
        for (const QString &view : {QString(), QStringLiteral("XY"), QStringLiteral("XZ"), QStringLiteral("YZ")})
            plot_mag(view, cal);
        plot_magnitude(cal);
    }
    // Finishes the PDF inside the buffer; only after this are its bytes complete.
    m_document->close();

    const FileSaveResult saved = save_whole_file(path, pdf.data());
    if (!saved.ok())
        throw CalibrationReportError(saved.permission_denied ? QString::fromLatin1(REPORT_PERMISSION_DENIED_TEXT)
                                                             : saved.error);
}

void CalibrationReport::summary_page()
{
    // The banner is read first so that a missing one leaves no half-drawn page.
    const QString bannerPath = resource_path(QString::fromLatin1(REPORT_BANNER_PICTURE));
    // load fails both when the file is missing and when it cannot be read, and both give this
    // message.
    QImage banner;
    if (!banner.load(bannerPath))
        throw CalibrationReportError(QStringLiteral("No such file or directory: '%1'").arg(bannerPath));

    const QString text = summary_text();
    m_document->begin_page(SUMMARY_PAGE_INCHES);
    QFont titleFont(m_fontFamily);
    titleFont.setPointSizeF(SUMMARY_TITLE_SIZE);
    // Positions here are fractions of the page, measured from its bottom-left corner.
    m_document->figure_text(QPointF(0.1, 0.8), QStringLiteral("Calibration Report"), titleFont);
    QFont textFont(m_fontFamily);
    textFont.setPointSizeF(SUMMARY_TEXT_SIZE);
    m_document->figure_text_block(QPointF(0.1, 0.38), text.split(QLatin1Char('\n')), textFont);
    // The banner is placed by its centre in points, not by a page fraction.
    m_document->image_at(BANNER_CENTRE_POINTS, banner, BANNER_POINTS_PER_PIXEL);
}

namespace {

// The report's look for its own figures: the process-wide defaults (line width) with the report's
// font, marker size, grid and font size.
PlotStyle report_style(const QString &family)
{
    // Copies the process-wide style so that its settings, such as line width, carry over under the
    // overrides below.
    PlotStyle look = plot_style();
    look.fontFamily = family;
    look.fontSize = PLOT_FONT_SIZE;
    look.markerSize = MARKER_SIZE;
    look.gridColour = QStringLiteral("gray");
    look.gridWidth = 0.5;
    look.gridDashed = true;
    return look;
}

std::unique_ptr<PlotCanvas> report_canvas(const QString &family)
{
    // A single axes on an 8.5 × 5 in canvas at 72 dpi, the size of every plot page.
    auto canvas = std::make_unique<PlotCanvas>(PLOT_PAGE_INCHES, 1, nullptr, REPORT_DPI);
    canvas->set_style(report_style(family));
    canvas->tight_layout();
    return canvas;
}

void draw_static_page(PdfDocument &document, PlotCanvas &canvas, const QList<double> &raw,
                      const QList<double> &calib, const QString &title_right, const QString &ylabel)
{
    Axes &axes = canvas.axes();
    // The x values cover the longer of the two series, so neither is cut short.
    const QList<double> x = row_numbers(std::max(raw.size(), calib.size()));
    // Raw samples are red crosses and calibrated samples black points, each with its legend label.
    set_series_label(axes, axes.markers(x, raw, QStringLiteral("red"), Marker::Cross), QStringLiteral("Uncalibrated"));
    set_series_label(axes, axes.markers(x, calib, QStringLiteral("black"), Marker::Point),
                     QStringLiteral("Calibrated"));
    set_side_titles(axes, QStringLiteral("Six-Side Calibration"), title_right);
    axes.set_ylabel(ylabel);
    axes.set_xlabel(QStringLiteral("Samples"));
    axes.grid(true);
    add_best_legend(axes);
    // The page is begun only once the figure is complete, so each plot fills exactly one page.
    document.begin_page(PLOT_PAGE_INCHES);
    document.draw_figure(canvas);
}

} // namespace

void CalibrationReport::plot_accel_axis(const QList<double> &raw, const QList<double> &calib,
                                        const QString &title_right, const QString &axis)
{
    // Maps the axis letter to a column; any letter other than "x" or "y" selects z.
    const int a = axis == QLatin1String("x") ? 0 : axis == QLatin1String("y") ? 1 : 2;
    // Samples per orientation: with 1800 raw samples, 300 per orientation.
    const int perOrientation = int(raw.size() / ORIENTATION_COUNT);
    QList<double> x, v;
    // Seven x values at the block boundaries (0, 300, …, 1800 in that example). The seventh
    // repeats the last orientation's ideal value, so the step line's last block runs to the end of
    // the data.
    for (int k = 0; k <= ORIENTATION_COUNT; ++k) {
        x.append(double(perOrientation * k));
        v.append(IDEAL_ORIENTATIONS[size_t(std::min(k, ORIENTATION_COUNT - 1))][size_t(a)]);
    }
    auto canvas = report_canvas(m_fontFamily);
    add_step_line(canvas->axes(), x, v, Qt::blue, REFERENCE_WIDTH, true);
    draw_static_page(*m_document, *canvas, raw, calib, title_right, QStringLiteral("Acceleration, G"));
}

void CalibrationReport::plot_gyro(const QList<double> &raw, const QList<double> &calib, const QString &title_right)
{
    auto canvas = report_canvas(m_fontFamily);
    // The gyroscope's reference is a horizontal line at zero across all samples, since it rests on
    // every static page.
    add_hline_segment(canvas->axes(), 0.0, 0.0, double(raw.size()), Qt::blue, REFERENCE_WIDTH, true);
    draw_static_page(*m_document, *canvas, raw, calib, title_right, QStringLiteral("Rotation Rate, deg/s"));
}

void CalibrationReport::plot_mag(const QString &view, const RotationSamples &calib)
{
    // Converts each matrix row into the point list Axes3D plots.
    auto points = [](const Eigen::MatrixX3d &m) {
        std::vector<std::array<double, 3>> p;
        p.reserve(size_t(m.rows()));
        for (Eigen::Index r = 0; r < m.rows(); ++r)
            p.push_back({m(r, 0), m(r, 1), m(r, 2)});
        return p;
    };
    const PlotStyle look = report_style(m_fontFamily);
    Axes3D axes;
    // The raw samples come from the inputs, the calibrated ones from the caller's matrix of the
    // same rows.
    axes.plot({points(m_in.samples_mag_dynamic), QColor(Qt::red), look.lineWidth, QStringLiteral("Uncalibrated")});
    axes.plot({points(calib), QColor(Qt::black), look.lineWidth, QStringLiteral("Calibrated")});
    axes.set_titles(QStringLiteral("Calibration"), marked(QStringLiteral("Magnetometer"), CalibratedSensor::Mag));
    axes.set_labels(QStringLiteral("X, mG"), QStringLiteral("Y, mG"), QStringLiteral("Z, mG"));
    // An empty name keeps the Axes3D default view.
    if (!view.isEmpty())
        axes.set_named_view(view);
    QFont font(m_fontFamily);
    font.setPointSizeF(PLOT_FONT_SIZE);
    axes.set_font(font);
    // Axes3D does not take a PlotStyle, so the report style's grid settings are copied over by
    // hand.
    axes.set_grid_pen(QColor(look.gridColour), look.gridWidth, look.gridDashed);
    axes.set_grid(true);
    axes.set_legend(true);
    m_document->begin_page(PLOT_PAGE_INCHES);
    m_document->draw_figure(axes);
}

void CalibrationReport::plot_magnitude(const RotationSamples &calib)
{
    auto canvas = report_canvas(m_fontFamily);
    Axes &axes = canvas->axes();
    QList<double> magnitude;
    for (Eigen::Index r = 0; r < calib.rows(); ++r)
        magnitude.append(calib.row(r).norm());
    axes.markers(row_numbers(magnitude.size()), magnitude, QStringLiteral("black"), Marker::Point);
    set_side_titles(axes, QStringLiteral("Calibration"), marked(QStringLiteral("Magnetometer"), CalibratedSensor::Mag));
    axes.set_ylabel(QStringLiteral("Magnitude, mG"));
    axes.set_xlabel(QStringLiteral("Samples"));
    axes.grid(true);
    // Laid out only after the series and titles are set, so the labels are fitted.
    layout_figure(*canvas);
    m_document->begin_page(PLOT_PAGE_INCHES);
    m_document->draw_figure(*canvas);
}

void save_calibration(QWidget *parent, CalibrationReport::Inputs inputs, const ReportFileChooser &choose)
{
    const QString caption = QStringLiteral("Save calibration report");
    const QString name = QStringLiteral("zephlin_calibration.pdf");
    const QString filter = QStringLiteral("pdf (*.pdf)");
    // An injected chooser takes over entirely. Otherwise the standard save dialog opens in the
    // folder remembered under "calibration_report" with the default name, and remember records the
    // chosen folder and returns the path.
    const QString path = choose ? choose(parent, caption, name, filter)
                                : DialogFolders::remember(QStringLiteral("calibration_report"),
                                      QFileDialog::getSaveFileName(parent, caption,
                                          DialogFolders::start_with_name(QStringLiteral("calibration_report"), name), filter));
    // A cancelled dialog gives an empty path, and nothing is drawn or written.
    if (path.isEmpty())
        return;
    CalibrationReport report(std::move(inputs));
    // Any CalibrationReportError from drawing or saving passes to the caller, and no file exists
    // then.
    report.write(path);
}
