/*
 * Runs the calibration wizard. Pages 1 to 6 each sample one static orientation (index page − 1),
 * page 7 samples the magnetometer while the device turns, and page 8 computes the calibrations,
 * saves the device's current calibration and uploads the new one. Any later page shows each
 * sensor's outcome and offers the report export. Messages drive sampling only while m_phase is
 * Sampling. The first message after a page's last sample ends the page through update_page, which
 * keeps a refused static page for another try. On page 8 the backup's finished signal starts the
 * upload, whose progress fills the bar and whose finished signal leads to the outcome page or to
 * the failure text. m_linkClosedLead records why the link closed, and linkClosed and update_page
 * report it.
 */
#include "CalibrationDialog.h"

#include "calibration/CalibrationMath.h"
#include "calibration/CalibrationPictures.h"
#include "calibration/QualityChecks.h"
#include "calibration/ui/SphereCoverageView.h"
#include "common/Diagnostics.h"
#include "common/Number.h"
#include "common/ResourcePath.h"
#include "link/MessageCatalogue.h"
#include "link/MessageRecord.h"
#include "link/SerialParser.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>

namespace {

constexpr int PICTURE_BOX = 600; // pictures are scaled to fit within this square
// Pages are numbered from 1, and every page after COMPUTING_PAGE shows the outcome.
constexpr int FIRST_ROTATION_PAGE = 7;
constexpr int COMPUTING_PAGE = 8;

const char INTRODUCTION_TEXT[] =
    "<h2>Calibrating Zephlin</h2>Place Zephlin on a steady, leveled surface in the orientation shown.<br>When ready, "
    "click the <b>Sample</b> button.<br>Once sampling is complete, the page will move to the next orientation. "
    "<br><br>Note: The zephlin device must always be turned on and connected via USB throughout all the steps.";
const char STATIC_PAGE_TEXT[] = "<h2>%1</h2>Rest Zephlin on a steady, leveled surface in the orientation shown.";
// Headings of pages 2 to 6.
constexpr std::array<const char *, 5> STATIC_HEADINGS = {
    "Step 2/7: Y - Up", "Step 3/7: X - Down", "Step 4/7: Y - Down", "Step 5/7: Z - Down", "Step 6/7: Z - Up"};
const char ROTATION_TEXT[] =
    "<h2>Step 7/7: Figure 8</h2>Continuously rotate Zephlin in many random orientations until the progress bar is "
    "full.<br>It is important to sample as many different orientations as possible.";
const char COMPUTING_TEXT[] = "<h2>Finalizing...</h2>Computing new calibration...";
const char UPLOADING_TEXT[] = "<h2>Finalizing...</h2>Uploading new calibration...";
const char SAVING_TEXT[] = "<h2>Finalizing...</h2>Saving the device's current calibration...";
const char BACKUP_FAILED_TEXT[] =
    "<h2>Finalizing...</h2>Nothing was written to the device: %1<br>The device keeps its previous calibration.";
// The arguments, in order, are the error, the count confirmed, the total and the backup path.
const char UPLOAD_FAILED_TEXT[] =
    "<h2>Finalizing...</h2>Upload failed: %1<br>The device confirmed %2 of %3 new calibration values, so it may now "
    "hold part new, part previous calibration.<br>Its previous calibration is saved in %4<br>Connect the device "
    "again and write it back with Tools &gt; Restore Calibration..., or calibrate again.";
const char APPLIED_TEXT[] =
    "<h2>Calibration Applied</h2>Please turn on and off the device for the calibration to take effect.";
const char NOT_APPLIED_TEXT[] = "<h2>Calibration Not Applied</h2>The device keeps its previous calibration.";
const char CALIBRATED_TEXT[] = "calibrated";
const char KEPT_TEXT[] = "kept its previous calibration: %1";
const char LINK_CLOSED_TEXT[] = "The device did not confirm %1. The connection was closed.";
// Why the link closed before the upload, each continued by LINK_CLOSED_CONSEQUENCE.
const char UNPLUGGED_LEAD[] = "The device was disconnected";
const char GAVE_UP_LEAD[] = "The device did not confirm %1 and the connection was closed";
const char CLOSED_LEAD[] = "The connection to the device was closed";
// %1 takes one of the three leads above.
const char LINK_CLOSED_CONSEQUENCE[] =
    "%1, so the calibration stopped: nothing was written to the device, which keeps its previous calibration. "
    "Close this window, connect the device again and start again with Tools > Calibrate Device...";
const char NOTICE_NAME[] = "calibrationNotice"; // the style sheet gives it its colour

// The three values of a sensor, when the record holds all of them.
std::optional<Eigen::RowVector3d> vectorOf(const MessageRecord &record, const char *x, const char *y,
                                           const char *z)
{
    const auto vx = record.numeric(x);
    const auto vy = record.numeric(y);
    const auto vz = record.numeric(z);
    // A missing axis yields nothing, so a record holding only some of a sensor's fields is never
    // half stored.
    if (!vx || !vy || !vz)
        return std::nullopt;
    return Eigen::RowVector3d(to_double(*vx), to_double(*vy), to_double(*vz));
}

QString rowText(const Eigen::RowVector3d &row)
{
    // Used only in diagnostic lines.
    return QStringLiteral("[%1, %2, %3]").arg(shortest_text(row(0)), shortest_text(row(1)), shortest_text(row(2)));
}

} // namespace

// Each static orientation buffer holds num_of_points_static rows, and the magnetometer buffer
// starts at num_of_points_dynamic rows; begin_sampling on page 7 regrows it.
CalibrationDialog::CalibrationDialog(SerialParser &serial_handler, QWidget *parent)
    : QDialog(parent)
    , serial_handler(serial_handler)
    , samples_high_accel(empty_orientation_samples(num_of_points_static))
    , samples_low_accel(empty_orientation_samples(num_of_points_static))
    , samples_gyro(empty_orientation_samples(num_of_points_static))
    , samples_mag_dynamic(empty_rotation_samples(num_of_points_dynamic))
    , m_backup(serial_handler, default_calibration_backup_folder())
    , m_upload(serial_handler)
{
    setWindowTitle(QStringLiteral("Calibrate"));

    text = new QLabel(this);
    text->setTextFormat(Qt::RichText);
    text->setText(page_text(1));
    text->setAlignment(Qt::AlignCenter);

    pic = new QLabel(this);
    showScaledPicture(orientation_picture(1));

    sampleButton = new QPushButton(QStringLiteral("Sample"), this);
    sampleButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    connect(sampleButton, &QPushButton::clicked, this, &CalibrationDialog::begin_sampling);

    exportButton = new QPushButton(QStringLiteral("Export Summary Report..."), this);
    exportButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    exportButton->hide();
    connect(exportButton, &QPushButton::clicked, this, &CalibrationDialog::save_calibration_wrapper);

    coverageView = new SphereCoverageView(this);
    coverageView->hide();

    notice = new QLabel(this);
    notice->setObjectName(QString::fromLatin1(NOTICE_NAME));
    notice->setTextFormat(Qt::PlainText);
    notice->setWordWrap(true);
    notice->setAlignment(Qt::AlignCenter);
    notice->setMaximumWidth(PICTURE_BOX);
    QPalette noticeColours = notice->palette(); // the style sheet's colour replaces it on the dark theme
    noticeColours.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    notice->setPalette(noticeColours);
    // Stays hidden until showNotice is given text.
    notice->hide();

    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    closeButton->hide();
    // Shown only when the wizard cannot go on: a failed backup or upload, or a closed link.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text, 0, Qt::AlignCenter);
    layout->addWidget(notice);
    layout->addWidget(pic, 0, Qt::AlignCenter);
    layout->addWidget(coverageView, 0, Qt::AlignCenter);
    layout->addWidget(sampleButton, 0, Qt::AlignCenter);
    layout->addWidget(closeButton, 0, Qt::AlignCenter);
    layout->addWidget(exportButton, 0, Qt::AlignCenter);
    layout->addWidget(progressBar);

    connect(&serial_handler, &SerialParser::new_serial_packet_signal, this, &CalibrationDialog::incoming_serial_data);
    // startUpload ignores this unless the wizard is still in BackingUp.
    connect(&m_backup, &CalibrationBackup::finished, this, &CalibrationDialog::startUpload);
    connect(&m_upload, &ParameterTransfer::progress, this,
            [this](int confirmed, int total) { update_progress_bar(total > 0 ? 100 * confirmed / total : 0); });
    connect(&m_upload, &ParameterTransfer::finished, this, &CalibrationDialog::uploadFinished);
    connect(&serial_handler, &SerialParser::command_failed_signal, this, &CalibrationDialog::command_failed);
    // Any closing first, then (after an unplug) the port's loss: the more exact lead replaces the first.
    connect(&serial_handler, &SerialParser::connected_changed, this, [this](bool connected) {
        // Only a disconnection matters; reconnecting does not undo the recorded lead.
        if (!connected)
            linkClosed(QString::fromLatin1(CLOSED_LEAD));
    });
    // port_disconnected supplies the more exact UNPLUGGED_LEAD.
    connect(&serial_handler, &SerialParser::port_disconnected_signal, this, &CalibrationDialog::port_disconnected);
}

CalibrationDialog::~CalibrationDialog() = default;

QString CalibrationDialog::page_text(int page)
{
    if (page <= 1)
        return QString::fromLatin1(INTRODUCTION_TEXT);
    // Pages 2 to 6 take STATIC_HEADINGS[page − 2], so page 2 takes the first heading.
    if (page < FIRST_ROTATION_PAGE)
        return QString::fromLatin1(STATIC_PAGE_TEXT).arg(QLatin1String(STATIC_HEADINGS[size_t(page - 2)]));
    if (page == FIRST_ROTATION_PAGE)
        return QString::fromLatin1(ROTATION_TEXT);
    if (page == COMPUTING_PAGE)
        return QString::fromLatin1(COMPUTING_TEXT);
    // Every later page gets the applied text; page 9 replaces it with outcome_text.
    return QString::fromLatin1(APPLIED_TEXT);
}

QString CalibrationDialog::link_closed_text(const QString &lead)
{
    return QString::fromLatin1(LINK_CLOSED_CONSEQUENCE).arg(lead);
}

QString CalibrationDialog::outcome_text(const std::array<SensorOutcome, CALIBRATED_SENSOR_COUNT> &sensors)
{
    const bool anyCalibrated =
        std::any_of(sensors.begin(), sensors.end(), [](const SensorOutcome &s) { return s.calibrated(); });
    // The heading says the calibration was applied when at least one sensor was calibrated, and
    // not applied when none was.
    QString text = QString::fromLatin1(anyCalibrated ? APPLIED_TEXT : NOT_APPLIED_TEXT) + QStringLiteral("<br>");
    for (int s = 0; s < CALIBRATED_SENSOR_COUNT; ++s) {
        const SensorOutcome &outcome = sensors[size_t(s)];
        // The reason is escaped because the label shows rich text.
        const QString what = outcome.calibrated() ? QString::fromLatin1(CALIBRATED_TEXT)
                                                  : QString::fromLatin1(KEPT_TEXT).arg(outcome.reason.toHtmlEscaped());
        text += QStringLiteral("<br><b>%1</b>: %2").arg(QLatin1String(CALIBRATED_SENSOR_NAMES[size_t(s)]), what);
    }
    return text;
}

QString CalibrationDialog::uploading_text()
{
    return QString::fromLatin1(UPLOADING_TEXT);
}

QString CalibrationDialog::backup_failed_text(const QString &error)
{
    // The error is escaped because the label shows rich text.
    return QString::fromLatin1(BACKUP_FAILED_TEXT).arg(error.toHtmlEscaped());
}

QString CalibrationDialog::upload_failed_text(const QString &error, int confirmed, int total, const QString &backup_path)
{
    return QString::fromLatin1(UPLOAD_FAILED_TEXT)
        .arg(error.toHtmlEscaped())
        .arg(confirmed)
        .arg(total)
        .arg(QDir::toNativeSeparators(backup_path).toHtmlEscaped());
}

// ---- Sampling ---------------------------------------------------------------------------------

void CalibrationDialog::begin_sampling()
{
    // Clicks while sampling, computing, uploading or after the link closed do nothing.
    if (m_phase != Phase::Waiting)
        return;
    progressBar->setValue(0);
    sampleButton->setEnabled(false);
    // Counting restarts at row 0, so a page sampled again overwrites its earlier rows.
    current_sample_index = 0;
    // Each start on page 7 drops the earlier turning and regrows the buffer to max_points_dynamic
    // rows. This lets sampling go past num_of_points_dynamic until the coverage is reached. The
    // dead flag and the coverage restart with it.
    if (current_page == FIRST_ROTATION_PAGE) {
        samples_mag_dynamic = empty_rotation_samples(max_points_dynamic);
        m_magnetometerDead = false;
        m_coverage.clear();
        coverageView->set_coverage(m_coverage.coverage(), int(quality_check(QualityCheckId::MagCoverage).minimum));
    }
    m_phase = Phase::Sampling;
}

int CalibrationDialog::samplesNeeded() const
{
    // The bar and the field checks measure page 7 against num_of_points_dynamic, even though the
    // page may take up to max_points_dynamic.
    return current_page == FIRST_ROTATION_PAGE ? num_of_points_dynamic : num_of_points_static;
}

bool CalibrationDialog::pageComplete() const
{
    // A static page ends at exactly num_of_points_static stored samples.
    if (current_page != FIRST_ROTATION_PAGE)
        return current_sample_index == num_of_points_static;
    const int target = int(quality_check(QualityCheckId::MagCoverage).minimum);
    // Page 7 ends at max_points_dynamic whatever the coverage. Past num_of_points_dynamic, it also
    // ends once the covered cells reach the coverage minimum (50) or the magnetometer has been
    // judged dead. With 48 cells covered, sampling goes on until two more are reached.
    return current_sample_index >= max_points_dynamic
           || (current_sample_index >= num_of_points_dynamic && (m_coverage.covered() >= target || m_magnetometerDead));
}

void CalibrationDialog::incoming_serial_data(const MessageRecord &record)
{
    // Messages outside sampling are ignored, including those that arrive while the user has not
    // pressed Sample.
    if (m_phase != Phase::Sampling)
        return;
    // Testing completion before storing keeps the index from running past the buffer.
    if (pageComplete()) {
        // The first message after the page's last sample ends the page; it is not stored.
        update_page();
        return;
    }
    // Only uncalibrated sensor messages are samples; other messages neither count nor end the
    // page.
    if (!record.is(CLASS_MESSAGE, SENSOR_UNCALIBRATED))
        return;
    // A rejected record does not advance the index, so the page still collects its full count of
    // usable samples.
    if (!storeSample(record))
        return;
    ++current_sample_index;
    if (current_page == FIRST_ROTATION_PAGE)
        magSampleAdded();
    else
        progressBar->setValue(100 * current_sample_index / num_of_points_static);
}

// The bar shows the lesser of the samples and the coverage, each against what it needs.
void CalibrationDialog::magSampleAdded()
{
    // m_coverage is given the buffer and the count taken so far.
    m_coverage.sample_added(samples_mag_dynamic, current_sample_index);
    const int target = int(quality_check(QualityCheckId::MagCoverage).minimum);
    coverageView->set_coverage(m_coverage.coverage(), target);
    const int bySamples = 100 * current_sample_index / num_of_points_dynamic;
    // For example, 30 of the 50 cells gives 60. If the samples stand at 80%, the bar shows 60. The
    // cap at 100 matters once the page runs past num_of_points_dynamic.
    const int byCoverage = 100 * m_coverage.covered() / target;
    progressBar->setValue(std::min({bySamples, byCoverage, 100}));

    // A magnetometer that does not work is told now, not after max_points_dynamic of turning:
    // the page ends and the computation says why it keeps its calibration.
    if (current_sample_index == num_of_points_dynamic) {
        const QString dead = refusal_text(magnetometer_field_checks(samples_mag_dynamic.topRows(current_sample_index)));
        m_magnetometerDead = !dead.isEmpty();
        if (m_magnetometerDead)
            diag(QStringLiteral("Calibration: the magnetometer does not work: %1").arg(dead));
    }
}

bool CalibrationDialog::storeSample(const MessageRecord &record)
{
    // The row the next accepted sample fills, which is the count stored so far.
    const Eigen::Index row = current_sample_index;
    if (current_page == FIRST_ROTATION_PAGE) {
        const auto mag = vectorOf(record, "mag_x", "mag_y", "mag_z");
        if (!mag)
            return false; // a message without its fields (the link has reported its length)
        // A non-finite reading is not counted, so the page waits for a finite one in its place.
        if (!mag->allFinite()) {
            diag(QStringLiteral("Calibration: skipped a magnetometer sample that is not finite: %1").arg(rowText(*mag)));
            return false;
        }
        samples_mag_dynamic.row(row) = *mag;
        diag(QStringLiteral("Mag calib point data[%1] = %2").arg(row).arg(rowText(*mag)));
        return true;
    }

    const auto high = vectorOf(record, "high_g_x", "high_g_y", "high_g_z");
    const auto low = vectorOf(record, "low_g_x", "low_g_y", "low_g_z");
    const auto gyro = vectorOf(record, "gyro_x", "gyro_y", "gyro_z");
    if (!high || !low || !gyro)
        return false;
    if (!high->allFinite() || !low->allFinite() || !gyro->allFinite()) {
        diag(QStringLiteral("Calibration: skipped a sample that is not finite: 200-G %1, 16-G %2, gyroscope %3")
                 .arg(rowText(*high), rowText(*low), rowText(*gyro)));
        return false;
    }
    // Pages 1 to 6 map to orientations 0 to 5.
    const size_t orientation = size_t(current_page - 1);
    // One message fills the same row of all three buffers, so row i of each belongs to the same
    // instant.
    samples_high_accel[orientation].row(row) = *high;
    samples_low_accel[orientation].row(row) = *low;
    samples_gyro[orientation].row(row) = *gyro;
    return true;
}

// ---- Pages ------------------------------------------------------------------------------------

bool CalibrationDialog::acceptStaticPage()
{
    const size_t orientation = size_t(current_page - 1);
    // Only the 16-G and gyroscope samples are checked; the 200-G samples are dropped or kept with
    // them.
    const QList<CheckResult> checks =
        static_page_checks(samples_low_accel[orientation], samples_gyro[orientation], int(orientation));
    const QString refusal = refusal_text(checks);
    // The checks of an accepted page are kept for the report.
    if (refusal.isEmpty()) {
        static_checks[orientation] = checks;
        return true;
    }
    // The page stays and is sampled again; what it took is dropped.
    for (OrientationSamples *samples : {&samples_high_accel, &samples_low_accel, &samples_gyro})
        (*samples)[orientation].setConstant(std::numeric_limits<double>::quiet_NaN());
    diag(QStringLiteral("Calibration: %1 not accepted: %2")
             .arg(QLatin1String(ORIENTATION_NAMES[orientation]), refusal));
    progressBar->setValue(0);
    showNotice(refusal);
    return false;
}

void CalibrationDialog::update_page()
{
    // The phase is reset before the checks, so a refused page can be sampled again with the button
    // enabled.
    m_phase = Phase::Waiting;
    sampleButton->setEnabled(true);
    // A refused static page returns without advancing, and the refusal notice stays shown.
    if (current_page < FIRST_ROTATION_PAGE && !acceptStaticPage())
        return;
    if (current_page == FIRST_ROTATION_PAGE) {
        // The rows taken: the magnetometer's fit and its checks count these.
        samples_mag_dynamic = RotationSamples(samples_mag_dynamic.topRows(current_sample_index));
        coverageView->hide();
    }
    ++current_page;
    // Clears the refusal notice of an earlier attempt.
    showNotice(QString());

    if (current_page < FIRST_ROTATION_PAGE) {
        progressBar->setValue(0);
        text->setText(page_text(current_page));
        showScaledPicture(orientation_picture(current_page));
    } else if (current_page == FIRST_ROTATION_PAGE) {
        progressBar->setValue(0);
        text->setText(page_text(current_page));
        showPictureAtOwnSize(QString::fromLatin1(RED_DOT_PICTURE));
        coverageView->set_coverage(SphereCoverage(), int(quality_check(QualityCheckId::MagCoverage).minimum));
        coverageView->show();
    } else if (current_page == COMPUTING_PAGE) {
        sampleButton->hide();
        pic->hide();
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        text->setWordWrap(true); // the outcomes and failures run long
        text->setMinimumWidth(PICTURE_BOX);
        text->setText(page_text(current_page));
        // While in Computing, linkClosed only records its lead; the test below acts on it once the
        // computation returns.
        m_phase = Phase::Computing;
        const CalibrationResults results = compute_calibrations();
        m_calibrationTime = QDateTime::currentDateTimeUtc();
        update_requests = results.results;
        sensor_outcomes = results.sensors;
        // A range of 0 to 0 makes the bar a busy indicator.
        progressBar->setRange(0, 0); // busy until the upload reports progress
        Q_EMIT apply();
        if (!m_linkClosedLead.isEmpty()) {
            // The link closed while this page computed (under a message box): nothing is written,
            // even when it has come back since.
            m_phase = Phase::UploadFailed;
            progressBar->setRange(0, 100);
            progressBar->setValue(0);
            text->setText(backup_failed_text(m_linkClosedLead + QLatin1Char('.')));
            closeButton->show();
            return;
        }
        if (results.upload.isEmpty()) {
            // Every sensor keeps what it has: nothing to write.
            progressBar->setRange(0, 100);
            // Called with current_page 8, this advances to the outcome branch.
            update_page();
            return;
        }
        // The device's calibration is saved before anything of it is overwritten.
        m_pendingUpload = results.upload;
        m_phase = Phase::BackingUp;
        text->setText(QString::fromLatin1(SAVING_TEXT));
        m_backup.start();
    } else {
        m_phase = Phase::Applied;
        exportButton->show();
        text->setText(outcome_text(sensor_outcomes));
    }
}

CalibrationResults CalibrationDialog::compute_calibrations()
{
    // The global function is called; this member adds the flags and message boxes.
    const CalibrationResults results =
        ::compute_calibrations(samples_high_accel, samples_low_accel, samples_gyro, samples_mag_dynamic);
    // Only ever cleared: a fit that failed stays failed.
    if (!results.high_g_calibration_compute_successful)
        high_g_calibration_compute_successful = false;
    if (!results.low_g_calibration_compute_successful)
        low_g_calibration_compute_successful = false;
    if (!results.mag_calibration_compute_successful)
        mag_calibration_compute_successful = false;
    for (const CalibrationMessage &message : results.messages)
        show_message_box(m_showMessageBox, message.text, message.title);
    return results;
}

// ---- Upload -----------------------------------------------------------------------------------

void CalibrationDialog::startUpload(const QString &backup_path, const QString &error)
{
    // A finished signal that arrives after the wizard has left BackingUp is ignored.
    if (m_phase != Phase::BackingUp)
        return;
    // An empty path means the backup failed: nothing has been written, and only Close remains.
    if (backup_path.isEmpty()) {
        m_phase = Phase::UploadFailed;
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
        text->setText(backup_failed_text(error));
        closeButton->show();
        return;
    }
    // Kept so that a failed upload can tell the user where the previous calibration lies.
    m_backupPath = backup_path;
    m_upload.write(m_pendingUpload);
}

void CalibrationDialog::update_progress_bar(int percent)
{
    // Acts only during the backup and upload on page 8.
    if (current_page != COMPUTING_PAGE || (m_phase != Phase::BackingUp && m_phase != Phase::Uploading))
        return;
    // The first progress report switches the text from saving to uploading and turns the bar from
    // busy to a percentage.
    if (m_phase == Phase::BackingUp) {
        m_phase = Phase::Uploading;
        progressBar->setRange(0, 100);
        text->setText(uploading_text());
    }
    progressBar->setValue(percent);
}

void CalibrationDialog::uploadFinished(const ParameterTransfer::Outcome &outcome)
{
    if (current_page != COMPUTING_PAGE)
        return;
    if (outcome.complete) {
        // update_page then moves from page 8 to the outcome page.
        update_progress_bar(100);
        update_page();
        return;
    }
    // Unplugged, or the queue gave up: the page says so at once, with what the device holds.
    m_phase = Phase::UploadFailed;
    progressBar->setRange(0, 100);
    // The confirmed count comes from the outcome and the total from m_upload.
    text->setText(upload_failed_text(outcome.error, int(outcome.confirmed.size()), m_upload.total(), m_backupPath));
    closeButton->show();
}

void CalibrationDialog::command_failed(const QString &internal_name)
{
    // On page 8 the backup and the upload follow their own commands and say what stopped them.
    if (current_page < COMPUTING_PAGE) {
        // A write queued before the wizard opened; the link is closed, so sampling cannot go on.
        linkClosed(QString::fromLatin1(GAVE_UP_LEAD).arg(internal_name));
        show_message_box(m_showMessageBox, QString::fromLatin1(LINK_CLOSED_TEXT).arg(internal_name));
    }
}

void CalibrationDialog::port_disconnected()
{
    linkClosed(QString::fromLatin1(UNPLUGGED_LEAD));
}

void CalibrationDialog::linkClosed(const QString &lead)
{
    // From the backup on, its transfers see the link close and say how far they came.
    if (current_page >= COMPUTING_PAGE && m_phase != Phase::Computing)
        return;
    // A more exact lead (the port went away, the queue gave up) replaces the first: the link closed.
    if (m_linkClosedLead.isEmpty() || m_linkClosedLead == QLatin1String(CLOSED_LEAD))
        m_linkClosedLead = lead;
    if (current_page < COMPUTING_PAGE) {
        // Sampling ends for good: what was taken stays unused; the user can only close the wizard.
        m_phase = Phase::LinkClosed;
        // Both disabled and hidden, so no sampling can start again.
        sampleButton->setEnabled(false);
        sampleButton->hide();
        closeButton->show();
        showNotice(link_closed_text(m_linkClosedLead));
    }
}

void CalibrationDialog::showNotice(const QString &message)
{
    notice->setText(message);
    // An empty message hides the label so that it takes no space.
    notice->setVisible(!message.isEmpty());
}

CalibrationReport::Inputs CalibrationDialog::report_inputs() const
{
    // Built afresh for each export, from the dialog's state at that moment.
    CalibrationReport::Inputs in;
    in.update_requests = update_requests;
    in.high_g_calibration_compute_successful = high_g_calibration_compute_successful;
    in.low_g_calibration_compute_successful = low_g_calibration_compute_successful;
    in.mag_calibration_compute_successful = mag_calibration_compute_successful;
    in.samples_high_accel = samples_high_accel;
    in.samples_low_accel = samples_low_accel;
    in.samples_gyro = samples_gyro;
    in.samples_mag_dynamic = samples_mag_dynamic;
    in.sensors = sensor_outcomes;
    in.static_checks = static_checks;
    in.device = m_backup.device();
    // Set when page 8 computed the results.
    in.utc = m_calibrationTime;
    return in;
}

void CalibrationDialog::save_calibration_wrapper()
{
    // The export changes nothing in the wizard; it stays on page 9 and can run again.
    try {
        save_calibration(this, report_inputs(), m_chooseReportFile);
    } catch (const CalibrationReportError &error) {
        show_message_box(m_showMessageBox, error.text(), QStringLiteral("Error"));
    } catch (const std::exception &error) {
        show_message_box(m_showMessageBox, QString::fromLocal8Bit(error.what()), QStringLiteral("Error"));
    }
}

// ---- Pictures ---------------------------------------------------------------------------------

void CalibrationDialog::showScaledPicture(const QString &fileName)
{
    const QPixmap picture(resource_path(fileName));
    if (picture.isNull()) {
        pic->clear(); // a missing picture leaves the place empty
        return;
    }
    // Scaled to fit the PICTURE_BOX square, keeping its proportions.
    pic->setPixmap(picture.scaled(PICTURE_BOX, PICTURE_BOX, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void CalibrationDialog::showPictureAtOwnSize(const QString &fileName)
{
    // The red dot is an SVG drawn at its own default size rather than scaled.
    QSvgRenderer renderer(resource_path(fileName));
    if (!renderer.isValid() || renderer.defaultSize().isEmpty()) {
        pic->clear();
        return;
    }
    QPixmap picture(renderer.defaultSize());
    // Filled transparent first, so the area around the drawing does not show garbage.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter);
    // The painter is ended before the pixmap is handed to the label.
    painter.end();
    pic->setPixmap(picture);
}
