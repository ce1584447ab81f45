#pragma once

#include "calibration/CalibrationBackup.h"
#include "calibration/CalibrationResults.h"
#include "calibration/CalibrationSamples.h"
#include "calibration/CoverageTracker.h"
#include "calibration/ui/CalibrationReport.h"
#include "widgets/MessageBox.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <array>

class MessageRecord;
class QLabel;
class QProgressBar;
class QPushButton;
class SerialParser;
class SphereCoverageView;

// The calibration wizard: nine pages in one window. Pages 1 to 6 sample the 200-G and 16-G
// accelerometers and the gyroscope while the device rests in six orientations, page 7 the
// magnetometer while the device is turned freely; page 8 computes the calibration and uploads it
// through the command queue, page 9 says per sensor whether it was calibrated or kept its previous
// calibration, and offers the summary report. The user moves forward only by sampling.
//
// A static page whose samples fail its checks (the device lies in another orientation, or moved)
// is not accepted: it stays, says why under its text, and is sampled again. Page 7 samples at least
// num_of_points_dynamic and goes on, up to max_points_dynamic, until the directions cover the
// sphere as the magnetometer's coverage check asks; it shows the coverage as it grows. A
// magnetometer that reads no field or does not change ends page 7 at num_of_points_dynamic. A
// sensor whose fit fails or whose checks refuse it is not uploaded: the device keeps what it has.
//
// The link closing before the upload (the device unplugged, or the queue giving up) stops the
// wizard for good, whatever the link does later: sampling stops, the page says what happened, the
// Close button replaces Sample, and nothing is queued or written. During the backup and the upload
// their own transfers stop and page 8 says how far they came.
//
// The launcher builds it with the application's link, connects `apply` to the parameter table's
// reset (without re-reading) and runs it modal; it is discarded when it closes.
class CalibrationDialog : public QDialog
{
    Q_OBJECT

public:
    // Where the wizard stands within its page: waiting for Sample, sampling; on page 8 computing,
    // saving the device's current calibration (BackingUp), uploading, or stopped (UploadFailed:
    // the backup or the upload did not complete); Applied on page 9. LinkClosed: the link closed
    // before page 8 (the device unplugged, or the queue gave up), so the wizard cannot go on.
    enum class Phase { Waiting, Sampling, Computing, BackingUp, Uploading, UploadFailed, Applied, LinkClosed };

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
    // What the page says, under its text, when the link closed before the upload: `lead` ("The
    // device was disconnected") and what that means for the user.
    static QString link_closed_text(const QString &lead);
    // Page 9: the outcome of each sensor, "calibrated" or "kept its previous calibration: {reason}".
    static QString outcome_text(const std::array<SensorOutcome, CALIBRATED_SENSOR_COUNT> &sensors);
    static QString uploading_text();
    // Page 8 when the device's calibration could not be saved: nothing was written.
    static QString backup_failed_text(const QString &error);
    // Page 8 when the upload stopped: why, how many values the device confirmed, and the backup.
    static QString upload_failed_text(const QString &error, int confirmed, int total, const QString &backup_path);

    // Where its message boxes go, and how the report export asks for its file name (the real box
    // and the standard save dialog by default).
    void set_message_box_handler(MessageBoxHandler handler) { m_showMessageBox = std::move(handler); }
    void set_report_file_chooser(ReportFileChooser chooser) { m_chooseReportFile = std::move(chooser); }
    // Where the backup of the device's calibration goes before the upload (by default
    // default_calibration_backup_folder()).
    void set_backup_folder(const QString &folder) { m_backup.set_folder(folder); }
    // The backup written before the upload (empty before).
    const QString &backup_path() const { return m_backupPath; }

    // Widgets, top to bottom.
    QLabel *text = nullptr;
    QLabel *pic = nullptr;
    QPushButton *sampleButton = nullptr;
    QPushButton *exportButton = nullptr;
    QProgressBar *progressBar = nullptr;
    SphereCoverageView *coverageView = nullptr; // page 7 only
    // Under the text: why a static page was refused, or why the wizard stopped (plain text,
    // wrapped within the page; its colour comes from the style sheet). Hidden when empty.
    QLabel *notice = nullptr;
    // In place of Sample once the wizard has stopped before page 9.
    QPushButton *closeButton = nullptr;

    Phase phase() const { return m_phase; }

    // State.
    SerialParser &serial_handler;
    int current_page = 1;
    int current_sample_index = 0;
    // Samples per static orientation: as many as the rotation step takes at least (6 s at 50 Hz).
    // The six means are fitted exactly, so their noise goes straight into the calibration: with
    // 50 samples the 200-G accelerometer's noise (about 0.04 G) left up to 0.017 G of error.
    static constexpr int num_of_points_static = 300;
    const int num_of_points_dynamic = 300;  // at least, on page 7
    const int max_points_dynamic = 3000;    // at most, when the coverage is not reached before
    OrientationSamples samples_high_accel; // [orientation] num_of_points_static × 3
    OrientationSamples samples_low_accel;
    OrientationSamples samples_gyro;
    RotationSamples samples_mag_dynamic;   // the samples of page 7 × 3 (num_of_points_dynamic rows before)
    bool high_g_calibration_compute_successful = true;
    bool low_g_calibration_compute_successful = true;
    bool mag_calibration_compute_successful = true;
    CalibrationValueMap update_requests;
    // The checks of each accepted static page, by orientation.
    std::array<QList<CheckResult>, ORIENTATION_COUNT> static_checks;
    // What became of each sensor, from page 8 on.
    std::array<SensorOutcome, CALIBRATED_SENSOR_COUNT> sensor_outcomes;

public Q_SLOTS:
    void begin_sampling();
    void incoming_serial_data(const MessageRecord &record);
    void update_page();
    // The upload's progress on page 8, 0 to 100.
    void update_progress_bar(int percent);
    // The command queue gave up on `internal_name` (before page 8: sampling cannot go on).
    void command_failed(const QString &internal_name);
    // The port went away under the link (the device was unplugged).
    void port_disconnected();
    // The summary report export of page 9.
    void save_calibration_wrapper();

Q_SIGNALS:
    // Emitted once, on page 8, before the upload is queued.
    void apply();

private:
    int samplesNeeded() const;
    bool pageComplete() const;
    // The checks of the static page just sampled; false (and the page refused) when one fails.
    bool acceptStaticPage();
    void magSampleAdded();
    // Stores the sample of an uncalibrated message on the current page; false when the message
    // has no usable sample (no sensor fields, or a value that is not finite).
    bool storeSample(const MessageRecord &record);
    // The link closed: before page 8 the wizard stops with `lead` on the page; while page 8
    // computes, the upload will not start.
    void linkClosed(const QString &lead);
    void showNotice(const QString &text);
    void showScaledPicture(const QString &fileName);
    void showPictureAtOwnSize(const QString &fileName);

    void startUpload(const QString &backup_path, const QString &error);
    void uploadFinished(const ParameterTransfer::Outcome &outcome);

    Phase m_phase = Phase::Waiting;
    // Why the link closed before the upload; empty while it has not.
    QString m_linkClosedLead;
    // The magnetometer reads no field or does not change (found at num_of_points_dynamic).
    bool m_magnetometerDead = false;
    CoverageTracker m_coverage;
    CalibrationBackup m_backup;
    ParameterTransfer m_upload;
    ParameterValueMap m_pendingUpload;
    QString m_backupPath;
    QDateTime m_calibrationTime; // UTC, when page 8 computed
    MessageBoxHandler m_showMessageBox;
    ReportFileChooser m_chooseReportFile;
};
