#pragma once

#include "link/ParameterDump.h"
#include "link/ParameterTransfer.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class MessageRecord;
class SerialParser;

// Whether `internal_name` names a calibration value: a bias (prefix + "_bias_1" to "_3") or a
// correction-matrix entry (prefix + "_skew_matrix_1" to "_6") of a calibrated sensor.
bool is_calibration_name(const QString &internal_name);

// The calibration parameters of the device: every registry parameter that holds a bias or a matrix
// entry of a calibrated sensor, in the registry's order (30 with the shipped table).
QList<Parameter> calibration_parameters();

// Where calibration backups are kept: "calibration-backups" in the user's application data folder.
QString default_calibration_backup_folder();

// A path for a new backup in `folder` that names no existing file:
// "calibration-{serial number}-{UTC yyyyMMdd-HHmmss}Z.json" ("unknown" without a serial number),
// with "-2", "-3" ... before ".json" when that name is taken.
QString new_calibration_backup_path(const QString &folder, const QString &serial_number, const QDateTime &utc);

// Saves the device's current calibration before anything overwrites it: reads the serial number and
// every calibration parameter from the device (GET, through ParameterTransfer) and writes them, with
// the model and firmware of the latest status message seen since it was made, to a new parameter
// file (ParameterDump) in its folder. Nothing is written unless every value was read.
class CalibrationBackup : public QObject
{
    Q_OBJECT

public:
    CalibrationBackup(SerialParser &link, QString folder, QObject *parent = nullptr);

    void set_folder(const QString &folder) { m_folder = folder; }
    const QString &folder() const { return m_folder; }

    // Starts a backup; one at a time (throws std::logic_error while one runs).
    void start();
    bool running() const { return m_transfer.running(); }
    // The device as known so far: model and firmware from its status, serial number once read.
    const DeviceIdentity &device() const { return m_device; }

Q_SIGNALS:
    void progress(int read, int total);
    // Once per start: the file written, or an empty path and what went wrong.
    void finished(const QString &path, const QString &error);

private:
    void onRecord(const MessageRecord &record);
    void onRead(const ParameterTransfer::Outcome &outcome);

    ParameterTransfer m_transfer;
    QString m_folder;
    DeviceIdentity m_device;
};
