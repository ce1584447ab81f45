#pragma once

#include "calibration/CalibrationResults.h"
#include "calibration/CalibrationSamples.h"
#include "link/ParameterDump.h"

#include <QDateTime>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

class PdfDocument;
class QWidget;

// An export failure; text() is what the user sees.
class CalibrationReportError : public std::runtime_error
{
public:
    explicit CalibrationReportError(const QString &text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

inline constexpr char REPORT_PERMISSION_DENIED_TEXT[] = "Permission denied";

// The PDF summary report of a calibration: a summary page with the biases and matrices in text,
// then plot pages comparing the uncalibrated and calibrated samples of each sensor, built from
// what the wizard holds (nothing is read back from the device).
//
// Pages, in order: summary (8.5 × 11 in); quality (8.5 × 11 in: the device, the time, every check
// with its figure, limit and verdict, and the values in full precision); 200-G accelerometer x, y,
// z when its fit succeeded;
// 16-G accelerometer x, y, z when its fit succeeded; gyroscope x, y, z; magnetometer 3-D in the
// default view and the XY, XZ and YZ views, then the magnitude page, when its fit succeeded
// (8.5 × 5 in each). Sixteen pages when every fit succeeded. A sensor whose fit succeeded but which
// kept its previous calibration (a check refused it, so it was not uploaded) is marked so on every
// page that shows it.
//
// The report's look (its font, marker size, grid, font sizes) is given to its own figures only;
// the live graphs and the Visualize tab keep theirs.
class CalibrationReport
{
public:
    struct Inputs
    {
        CalibrationValueMap update_requests;
        bool high_g_calibration_compute_successful = true;
        bool low_g_calibration_compute_successful = true;
        bool mag_calibration_compute_successful = true;
        OrientationSamples samples_high_accel;
        OrientationSamples samples_low_accel;
        OrientationSamples samples_gyro;
        RotationSamples samples_mag_dynamic;
        // By CalibratedSensor: the checks after each fit and why a sensor kept its calibration.
        std::array<SensorOutcome, CALIBRATED_SENSOR_COUNT> sensors;
        // The checks of each static page, by orientation.
        std::array<QList<CheckResult>, ORIENTATION_COUNT> static_checks;
        DeviceIdentity device;
        QDateTime utc; // when the calibration was computed
    };

    explicit CalibrationReport(Inputs inputs);
    ~CalibrationReport();

    // "Bias = [ x,  y,  z]" (3 decimals, a blank or a minus sign before each number), or
    // "Hard Iron Bias = [...]" with is_mag; also printed as a diagnostic line.
    QString bias_formatter(const QString &key, bool is_mag = false) const;
    // The three lines of the symmetric matrix (2 decimals, same sign column), without a final line
    // break; the matrix lines are printed as diagnostic lines too.
    QString skew_formatter(const QString &key, bool is_mag = false) const;
    // The summary page's text: one block per sensor, each ending with an empty line.
    QString summary_text() const;
    // The quality page's lines, top to bottom.
    QStringList quality_lines() const;

    // Writes the whole report to `path`, all or nothing: the document is drawn in memory, then
    // saved whole (save_whole_file). Throws CalibrationReportError ("Permission denied" when the
    // file cannot be created or written); after an error no file, empty or partial, is left and
    // an earlier report of that name keeps its content.
    void write(const QString &path);

    // Page drawers; each appends one page to the report being written.
    void plot_accel_axis(const QList<double> &raw, const QList<double> &calib, const QString &title_right,
                         const QString &axis);
    void plot_gyro(const QList<double> &raw, const QList<double> &calib, const QString &title_right);
    void plot_mag(const QString &view, const RotationSamples &calib);
    void plot_magnitude(const RotationSamples &calib);

private:
    double value(const QString &key) const;
    // The calibrated values of `raw` by the sensor `key`'s bias and, with has_matrix, its matrix.
    Eigen::MatrixX3d calibrated(const Eigen::MatrixX3d &raw, const QString &key, bool has_matrix) const;
    void summary_page();
    void quality_page();
    // Whether the sensor's fit succeeded but it kept its previous calibration.
    bool kept(CalibratedSensor sensor) const;
    // `title` with the mark of a sensor that kept its previous calibration.
    QString marked(const QString &title, CalibratedSensor sensor) const;
    void begin_plot_page();

    Inputs m_in;
    std::unique_ptr<PdfDocument> m_document;
    QString m_fontFamily;
};

// Asks for the report's file name: gets the parent, caption, proposed name and filter and returns
// the chosen path (empty: cancelled).
using ReportFileChooser = std::function<QString(QWidget *parent, const QString &caption, const QString &name,
                                                const QString &filter)>;

// Asks for the file name through `choose` (the standard save dialog when it is empty) and writes
// the report; a cancelled choice writes nothing. Throws CalibrationReportError.
void save_calibration(QWidget *parent, CalibrationReport::Inputs inputs, const ReportFileChooser &choose = {});
