/*
 * Carries out the two calibration writes of the Tools menu, a restore from a parameter file and a
 * reset of the magnetometer, as a chain of asynchronous steps joined by signals. restore() or
 * reset_magnetometer() checks the link and asks the user; a restore may first read the device's
 * serial number through m_serialRead and go on in serialRead. begin then opens the progress dialog
 * and starts the backup, backedUp starts the transfer, and written reports. Every path, a cancel
 * included, ends in end, which emits finished. Between steps the state is held in members (m_kind,
 * m_restoreDump, m_values, m_backupPath), and the next restore or reset overwrites it.
 */
#include "CalibrationWriter.h"

#include "calibration/CalibrationMath.h"
#include "common/Diagnostics.h"
#include "link/FrameCodec.h"
#include "link/ParameterRegistry.h"
#include "link/SerialParser.h"
#include "widgets/DialogFolders.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>

#include <cmath>
#include <exception>
#include <utility>

namespace {

const char RESTORE_TITLE[] = "Restore Calibration";
const char RESET_TITLE[] = "Reset Calibration";
const char NOT_CONNECTED_TEXT[] = "The device is not connected. Connect it first.";
// The registry parameter read from the device and compared with the serial number the file names.
const char SERIAL_NUMBER_PARAMETER[] = "serial_number";

// A zero bias and the identity matrix (upper triangle, row by row).
constexpr std::pair<const char *, double> IDENTITY_MAG_CALIBRATION[] = {
    {"mag_bias_1", 0},        {"mag_bias_2", 0},        {"mag_bias_3", 0},
    {"mag_skew_matrix_1", 1}, {"mag_skew_matrix_2", 0}, {"mag_skew_matrix_3", 0},
    {"mag_skew_matrix_4", 1}, {"mag_skew_matrix_5", 0}, {"mag_skew_matrix_6", 1},
};

// Paths in the user's messages use the platform's separators.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The calibration values of a file, which a restore writes.
qsizetype calibrationValueCount(const ParameterDump &dump)
{
    // Adding the bool counts one per calibration name: a dump of 40 values, 15 of them calibration
    // values, gives 15.
    qsizetype count = 0;
    for (const auto &[name, value] : dump.values)
        count += is_calibration_name(name);
    return count;
}

} // namespace

// The writer is a QObject child of the window; an empty backup_folder hook falls back to the
// default backup folder.
CalibrationWriter::CalibrationWriter(SerialParser &link, QWidget *window, Hooks hooks)
    : QObject(window)
    , m_link(link)
    , m_window(window)
    , m_hooks(std::move(hooks))
    , m_backup(link, m_hooks.backup_folder.isEmpty() ? default_calibration_backup_folder() : m_hooks.backup_folder)
    , m_transfer(link)
    , m_serialRead(link)
{
    connect(&m_backup, &CalibrationBackup::finished, this, &CalibrationWriter::backedUp);
    connect(&m_serialRead, &ParameterTransfer::finished, this, &CalibrationWriter::serialRead);
    connect(&m_transfer, &ParameterTransfer::finished, this, &CalibrationWriter::written);
    // The transfer can report after end has deleted the dialog, so a null m_progress is skipped.
    connect(&m_transfer, &ParameterTransfer::progress, this, [this](int confirmed, int total) {
        if (m_progress) {
            m_progress->setMaximum(total);
            m_progress->setValue(confirmed);
        }
    });
}

CalibrationWriter::~CalibrationWriter()
{
    delete m_progress;
}

QString CalibrationWriter::reset_question()
{
    return QStringLiteral(
        "Reset the magnetometer calibration?\n\nThis overwrites the device's magnetometer hard-iron bias "
        "(mag_bias_1 to mag_bias_3) with zero and its soft-iron matrix (mag_skew_matrix_1 to mag_skew_matrix_6) with "
        "the identity. The device's current calibration is saved to a backup file first.");
}

QString CalibrationWriter::restore_question(const QString &path, const ParameterDump &dump)
{
    // Without a serial number the device is unknown; without a model it is called "device".
    const QString device = dump.device.serial_number.isEmpty()
                               ? QStringLiteral("an unknown device")
                               : QStringLiteral("%1 serial number %2")
                                     .arg(dump.device.model.isEmpty() ? QStringLiteral("device") : dump.device.model,
                                          dump.device.serial_number);
    // An invalid time reads as "an unknown time" rather than an empty string.
    const QString when = dump.utc.isValid() ? dump.utc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))
                                            : QStringLiteral("an unknown time");
    // The three strings fill %1 to %3 in one arg call; the count then goes to %4 in a second call,
    // because the multi-argument arg takes only strings.
    return QStringLiteral("Restore the calibration from %1?\n\nIt was saved from %2 at %3. Its %4 calibration values "
                          "overwrite the device's values of the same names. The device's current calibration is saved to a "
                          "backup file first.")
        .arg(native(path), device, when)
        .arg(calibrationValueCount(dump));
}

QString CalibrationWriter::other_device_question(const QString &path, const ParameterDump &dump, const QString &device_serial)
{
    return QStringLiteral("The file %1 holds the calibration of serial number %2, but the connected device is serial "
                          "number %3.\n\nA calibration fits only the unit it was made on: on another unit its sensors "
                          "read wrong. Restore it to serial number %3 all the same?\n\nIts %4 calibration values "
                          "overwrite the device's values of the same names. The device's current calibration is saved to a backup "
                          "file first.")
        .arg(native(path), dump.device.serial_number, device_serial)
        .arg(calibrationValueCount(dump));
}

bool CalibrationWriter::confirmed(const QString &title, const QString &text, QMessageBox::Icon icon)
{
    // A confirm hook replaces the box entirely, so the icon goes unused there.
    if (m_hooks.confirm)
        return m_hooks.confirm(m_window, title, text);
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No, m_window);
    // Enter and Esc both answer No, so a stray key never starts a write.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CalibrationWriter::restore()
{
    m_kind = Kind::Restore;
    if (!m_link.is_connected())
        return end(QString::fromLatin1(NOT_CONNECTED_TEXT), QStringLiteral("Error"), QMessageBox::Critical);
    const QString caption = QStringLiteral("Restore calibration from");
    const QString filter = QStringLiteral("Zephlin parameter files (*.json)");
    const QString folder = m_backup.folder();
    // The choose_file hook replaces the open dialog; the real dialog's start folder and the
    // remembered folder go through DialogFolders under the key "restore_calibration".
    const QString path = m_hooks.choose_file ? m_hooks.choose_file(m_window, caption, folder, filter)
                                             : DialogFolders::remember(QStringLiteral("restore_calibration"),
                                                   QFileDialog::getOpenFileName(m_window, caption,
                                                       DialogFolders::start(QStringLiteral("restore_calibration"), folder), filter));
    // An empty path is a cancel: end with no message shows nothing but still emits finished.
    if (path.isEmpty())
        return end({}, {}, QMessageBox::NoIcon);
    const ParameterDumpReading reading = read_parameter_dump(path);
    if (!reading.dump)
        return end(QStringLiteral("The file cannot be restored: %1").arg(reading.error), QStringLiteral("Error"),
                   QMessageBox::Critical);
    // The calibration alone: the settings of a full parameter dump are not the calibration's to write.
    m_restorePath = path;
    // The copy keeps the file's device and time for the question, then its values are rebuilt from
    // calibration names alone.
    m_restoreDump = *reading.dump;
    m_restoreDump.values.clear();
    for (const auto &[name, value] : reading.dump->values) {
        if (is_calibration_name(name))
            m_restoreDump.values.insert(name, value);
    }
    // A file holding only settings is refused before anything is read from or written to the
    // device.
    if (m_restoreDump.values.isEmpty())
        return end(QStringLiteral("The file cannot be restored: %1 holds no calibration values.").arg(native(path)),
                   QStringLiteral("Error"), QMessageBox::Critical);
    const Parameter *serial = first_param_named(QString::fromLatin1(SERIAL_NUMBER_PARAMETER));
    // Without a serial number in the file, or without the serial_number parameter in the registry,
    // the plain question is asked with no comparison.
    if (m_restoreDump.device.serial_number.isEmpty() || !serial)
        return askToRestore({});
    // The read is asynchronous; its finished signal leads to serialRead.
    m_serialRead.read({*serial}); // then serialRead
}

void CalibrationWriter::serialRead(const ParameterTransfer::Outcome &outcome)
{
    const double *serial = outcome.values.find(QString::fromLatin1(SERIAL_NUMBER_PARAMETER));
    // An incomplete read, a missing value or a non-finite number stops here, before any backup or
    // write.
    if (!outcome.complete || !serial || !std::isfinite(*serial))
        return end(QStringLiteral("Nothing was written to the device: its serial number could not be read (%1).")
                       .arg(outcome.error),
                   QStringLiteral("Error"), QMessageBox::Critical);
    // The value is cut to an integer and written as text so it can be compared with the file's
    // serial number; a read of 12345.0 gives "12345".
    askToRestore(QString::number(qint64(*serial)));
}

// Asks for the restore of m_restoreDump, as one from another unit when `device_serial` (empty
// when not read) differs from the file's.
void CalibrationWriter::askToRestore(const QString &device_serial)
{
    // An empty serial number means it was not read, and it is treated as the same unit.
    const bool otherUnit = !device_serial.isEmpty() && device_serial != m_restoreDump.device.serial_number;
    // Only the other-unit question shows a warning icon; both default to No through confirmed.
    const bool yes = otherUnit ? confirmed(QString::fromLatin1(RESTORE_TITLE),
                                           other_device_question(m_restorePath, m_restoreDump, device_serial),
                                           QMessageBox::Warning)
                               : confirmed(QString::fromLatin1(RESTORE_TITLE), restore_question(m_restorePath, m_restoreDump));
    if (!yes)
        return end({}, {}, QMessageBox::NoIcon);
    begin(Kind::Restore, calibration_upload_map(m_restoreDump.values));
}

void CalibrationWriter::reset_magnetometer()
{
    m_kind = Kind::Reset;
    if (!m_link.is_connected())
        return end(QString::fromLatin1(NOT_CONNECTED_TEXT), QStringLiteral("Error"), QMessageBox::Critical);
    if (!confirmed(QString::fromLatin1(RESET_TITLE), reset_question()))
        return end({}, {}, QMessageBox::NoIcon);
    diag(QStringLiteral("This is going to reset the calibration to the default"));
    CalibrationValueMap identity;
    // Nine values: three zero biases and the six upper-triangle entries of the identity.
    for (const auto &[name, value] : IDENTITY_MAG_CALIBRATION)
        identity.insert(QString::fromLatin1(name), value);
    begin(Kind::Reset, calibration_upload_map(identity));
}

void CalibrationWriter::begin(Kind kind, ParameterValueMap values)
{
    // Set again here because written chooses its texts from m_kind.
    m_kind = kind;
    m_values = std::move(values);
    // An empty cancel text gives the dialog no Cancel button, and the range 0 to 0 shows a busy
    // indicator while the backup runs.
    m_progress = new QProgressDialog(QStringLiteral("Saving the device's current calibration..."), QString(), 0, 0,
                                     m_window);
    m_progress->setWindowTitle(QString::fromLatin1(kind == Kind::Reset ? RESET_TITLE : RESTORE_TITLE));
    m_progress->setWindowModality(Qt::WindowModal);
    // A zero minimum duration together with setValue shows the dialog at once instead of after
    // Qt's delay.
    m_progress->setMinimumDuration(0);
    m_progress->setValue(0);
    // Asynchronous; CalibrationBackup's finished signal leads to backedUp.
    m_backup.start();
}

void CalibrationWriter::backedUp(const QString &path, const QString &error)
{
    // An empty path means the backup failed; the write is never started, so the device keeps its
    // values.
    if (path.isEmpty())
        return end(QStringLiteral("Nothing was written to the device: %1").arg(error), QStringLiteral("Error"),
                   QMessageBox::Critical);
    m_backupPath = path;
    if (m_progress) {
        m_progress->setLabelText(QStringLiteral("Writing the calibration..."));
        // The range becomes the value count; the transfer's progress signal later sets it from its
        // own total.
        m_progress->setRange(0, int(m_values.size()));
    }
    try {
        // write can throw before any value is sent; the catch still reaches end, so finished is
        // emitted.
        m_transfer.write(m_values);
    } catch (const std::exception &e) {
        end(QStringLiteral("Nothing was written to the device: %1").arg(QString::fromUtf8(e.what())),
            QStringLiteral("Error"), QMessageBox::Critical);
    }
}

void CalibrationWriter::written(const ParameterTransfer::Outcome &outcome)
{
    // The backup path is named in both the failure and the success message.
    const QString backup = QStringLiteral("The calibration before this change is saved in %1.").arg(native(m_backupPath));
    const int total = m_transfer.total();
    // A partial write reports how far it got, for example "confirmed 7 of 9 values", and points to
    // the backup.
    if (!outcome.complete) {
        const QString what = m_kind == Kind::Reset ? QStringLiteral("Reset failed") : QStringLiteral("Restore failed");
        return end(QStringLiteral("%1: %2\nThe device confirmed %3 of %4 values.\n%5")
                       .arg(what, outcome.error)
                       .arg(outcome.confirmed.size())
                       .arg(total)
                       .arg(backup),
                   QStringLiteral("Error"), QMessageBox::Critical);
    }
    if (m_kind == Kind::Reset) {
        diag(QStringLiteral("Completed resetting of magnetic calibration matrix"));
        diag(QStringLiteral("--> Reboot the Zephlin device, please"));
    }
    const QString done = m_kind == Kind::Reset ? QStringLiteral("The magnetometer calibration was reset")
                                               : QStringLiteral("The calibration was restored");
    // Success states every value was confirmed, and asks for a power cycle for the values to take
    // effect.
    end(QStringLiteral("%1: the device confirmed all %2 values.\n%3\nPlease turn the device off and on for the "
                       "calibration to take effect.")
            .arg(done)
            .arg(total)
            .arg(backup),
        QStringLiteral("Success"), QMessageBox::Information);
}

// Says how it went (nothing for a cancel) and ends.
void CalibrationWriter::end(const QString &message, const QString &title, QMessageBox::Icon icon)
{
    // The modal progress dialog is removed before the message box so it does not stay over it.
    delete m_progress;
    m_progress = nullptr;
    if (!message.isEmpty())
        show_message_box(m_hooks.show_box, message, title, icon);
    // Emitted on every outcome, including a cancel and a disconnected device.
    Q_EMIT finished();
}
