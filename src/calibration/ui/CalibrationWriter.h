#pragma once

#include "calibration/CalibrationBackup.h"
#include "link/ParameterTransfer.h"
#include "widgets/MessageBox.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QProgressDialog;
class QWidget;
class SerialParser;

// Writes calibration values to the device from the Tools menu, the safe way: asks first, saves the
// device's current calibration to a backup file (CalibrationBackup), writes with SET, SAVE and the
// GET read-back (ParameterTransfer), and says how it went. Nothing is written when the backup
// cannot be made. Emits finished when it is done, whatever the outcome.
//
// - restore(): Restore Calibration... writes back the calibration values of a parameter file that
//   the user picks (a backup, by default from the backup folder). When the file names a serial
//   number, the device's is read first: a file saved from another unit is named as such in the
//   question, which then defaults to No.
// - reset_magnetometer(): Reset Calibration... puts the magnetometer's calibration back to a zero
//   bias and the identity matrix.
class CalibrationWriter : public QObject
{
    Q_OBJECT

public:
    // Asks the user to go on: true for yes.
    using Confirmer = std::function<bool(QWidget *parent, const QString &title, const QString &text)>;
    // Asks for a file to open: parent, caption, folder, filter; empty when cancelled.
    using FileChooser =
        std::function<QString(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)>;
    // What a window can change (tests answer for the user); empty members take the real dialogs and
    // the default backup folder.
    struct Hooks
    {
        MessageBoxHandler show_box;
        Confirmer confirm;
        FileChooser choose_file;
        QString backup_folder;
    };

    CalibrationWriter(SerialParser &link, QWidget *window, Hooks hooks);
    ~CalibrationWriter() override;

    void restore();
    void reset_magnetometer();

    // The texts the user reads. `device_serial` is the connected device's serial number.
    static QString reset_question();
    static QString restore_question(const QString &path, const ParameterDump &dump);
    static QString other_device_question(const QString &path, const ParameterDump &dump, const QString &device_serial);

Q_SIGNALS:
    void finished();

private:
    enum class Kind { Restore, Reset };
    void begin(Kind kind, ParameterValueMap values);
    void serialRead(const ParameterTransfer::Outcome &outcome);
    void askToRestore(const QString &device_serial);
    void backedUp(const QString &path, const QString &error);
    void written(const ParameterTransfer::Outcome &outcome);
    void end(const QString &message, const QString &title, QMessageBox::Icon icon);
    // Asks; the real box defaults to No and shows `icon`.
    bool confirmed(const QString &title, const QString &text, QMessageBox::Icon icon = QMessageBox::Question);

    SerialParser &m_link;
    QPointer<QWidget> m_window;
    Hooks m_hooks;
    CalibrationBackup m_backup;
    ParameterTransfer m_transfer;
    ParameterTransfer m_serialRead; // the device's serial number, before a restore is asked for
    Kind m_kind = Kind::Restore;
    QString m_restorePath;
    ParameterDump m_restoreDump; // the file's calibration values
    ParameterValueMap m_values;
    QString m_backupPath;
    QProgressDialog *m_progress = nullptr;
};
