#pragma once

#include "calibration/CalibrationResults.h"
#include "calibration/CalibrationSamples.h"
#include "calibration/ui/CalibrationReport.h"
#include "widgets/MessageBox.h"

#include <QDialog>
#include <QString>

class MessageRecord;
class QLabel;
class QProgressBar;
class QPushButton;
class SerialParser;

// The calibration wizard: nine pages in one window. Pages 1 to 6 sample the 200-G and 16-G
// accelerometers and the gyroscope while the device rests in six orientations, page 7 the
// magnetometer while the device is turned freely; page 8 computes the calibration and uploads it
// through the command queue, page 9 reports it applied and offers the summary report. The user
// moves forward only by sampling.
//
// The launcher builds it with the application's link, connects `apply` to the parameter table's
// reset (without re-reading) and runs it modal; it is discarded when it closes.
class CalibrationDialog : public QDialog
{
    Q_OBJECT

public:
    // Where the wizard stands within its page: waiting for Sample, sampling, computing and then
    // uploading on page 8 (UploadFailed when the queue gave up), Applied on page 9. LinkClosed: the
    // queue gave up before the upload, so sampling cannot go on.
    enum class Phase { Waiting, Sampling, Computing, Uploading, UploadFailed, Applied, LinkClosed };

    explicit CalibrationDialog(SerialParser &serial_handler, QWidget *parent = nullptr);
    ~CalibrationDialog() override;

    // The computation step of page 8: fits every sensor from the sample arrays, clears the flag
    // of a fit that fails and shows each failure's message, in the order of the fits. Returns the
    // results by internal name and the upload map.
    CalibrationResults compute_calibrations();

    // What the summary report is made from: the upload values, the flags of the fits and the
    // samples.
    CalibrationReport::Inputs report_inputs() const;

    // The rich texts of the pages.
    static QString page_text(int page);
    static QString uploading_text();
    static QString upload_failed_text(const QString &internal_name);

    // Where its message boxes go, and how the report export asks for its file name (the real box
    // and the standard save dialog by default).
    void set_message_box_handler(MessageBoxHandler handler) { m_showMessageBox = std::move(handler); }
    void set_report_file_chooser(ReportFileChooser chooser) { m_chooseReportFile = std::move(chooser); }

    // Widgets, top to bottom.
    QLabel *text = nullptr;
    QLabel *pic = nullptr;
    QPushButton *sampleButton = nullptr;
    QPushButton *exportButton = nullptr;
    QProgressBar *progressBar = nullptr;

    Phase phase() const { return m_phase; }

    // State.
    SerialParser &serial_handler;
    int current_page = 1;
    int current_sample_index = 0;
    const int num_of_points_static = 50;
    const int num_of_points_dynamic = 300;
    OrientationSamples samples_high_accel; // [orientation] num_of_points_static × 3
    OrientationSamples samples_low_accel;
    OrientationSamples samples_gyro;
    RotationSamples samples_mag_dynamic;   // num_of_points_dynamic × 3
    bool high_g_calibration_compute_successful = true;
    bool low_g_calibration_compute_successful = true;
    bool mag_calibration_compute_successful = true;
    CalibrationValueMap update_requests;

public Q_SLOTS:
    void begin_sampling();
    void incoming_serial_data(const MessageRecord &record);
    void update_page();
    void update_progress_bar(int percent);
    // The command queue gave up on `internal_name`.
    void command_failed(const QString &internal_name);
    // The summary report export of page 9.
    void save_calibration_wrapper();

Q_SIGNALS:
    // Emitted once, on page 8, before the upload is queued.
    void apply();

private:
    int samplesNeeded() const;
    // Stores the sample of an uncalibrated message on the current page; false when the message
    // has no usable sample (no sensor fields, or a value that is not finite).
    bool storeSample(const MessageRecord &record);
    void showScaledPicture(const QString &fileName);
    void showPictureAtOwnSize(const QString &fileName);

    Phase m_phase = Phase::Waiting;
    MessageBoxHandler m_showMessageBox;
    ReportFileChooser m_chooseReportFile;
};
