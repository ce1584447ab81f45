/*
 * Works out which registry parameters hold calibration and where backups go, then drives a backup.
 * start() asks ParameterTransfer to read the serial number and calibration values. The transfer's
 * finished signal lands in onRead, which writes a ParameterDump to a fresh file. Status records
 * from the link are watched from construction onward, so the model and firmware in the dump come
 * from the latest status seen.
 */
#include "CalibrationBackup.h"

#include "CalibrationMath.h"
#include "common/Diagnostics.h"
#include "link/MessageCatalogue.h"
#include "link/MessageRecord.h"
#include "link/ParameterRegistry.h"
#include "link/ReadoutText.h"
#include "link/SerialParser.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>

namespace {

const char SERIAL_NUMBER_PARAMETER[] = "serial_number";
const char BACKUP_SUBFOLDER[] = "calibration-backups";

} // namespace

// For each sensor prefix, nine names are tested: three biases and six matrix entries.
bool is_calibration_name(const QString &name)
{
    for (const char *prefix : SENSOR_PREFIXES) {
        const QString p = QLatin1String(prefix);
        for (int i = 1; i <= 3; ++i) {
            if (name == bias_key(p, i))
                return true;
        }
        for (int i = 1; i <= 6; ++i) {
            if (name == skew_matrix_key(p, i))
                return true;
        }
    }
    return false;
}

QList<Parameter> calibration_parameters()
{
    QList<Parameter> params;
    // The registry's order is kept, so the read request and the dump list the values in that
    // order.
    for (const Parameter &p : PARAMS) {
        if (is_calibration_name(p.internal_name()))
            params.append(p);
    }
    return params;
}

QString default_calibration_backup_folder()
{
    // The location depends on the application name set on the application object.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QString::fromLatin1(BACKUP_SUBFOLDER));
}

QString new_calibration_backup_path(const QString &folder, const QString &serial_number, const QDateTime &utc)
{
    // The time is converted to UTC first, so a local time given by the caller still gives a UTC
    // name. If the stem plus ".json" exists, the stem plus "-2.json", "-3.json" and so on are
    // tried until one is free.
    const QString serial = serial_number.isEmpty() ? QStringLiteral("unknown") : serial_number;
    const QString stem = QStringLiteral("calibration-%1-%2Z").arg(serial, utc.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QDir dir(folder);
    QString path = dir.filePath(stem + QStringLiteral(".json"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1-%2.json").arg(stem).arg(n));
    return path;
}

CalibrationBackup::CalibrationBackup(SerialParser &link, QString folder, QObject *parent)
    : QObject(parent)
    , m_transfer(link)
    , m_folder(std::move(folder))
{
    // Every link record comes here, and onRecord keeps only status messages.
    connect(&link, &SerialParser::new_serial_packet_signal, this, &CalibrationBackup::onRecord);
    connect(&m_transfer, &ParameterTransfer::progress, this, &CalibrationBackup::progress);
    connect(&m_transfer, &ParameterTransfer::finished, this, &CalibrationBackup::onRead);
}

void CalibrationBackup::onRecord(const MessageRecord &record)
{
    if (!record.is(CLASS_MESSAGE, STATUS))
        return;
    // The identity changes only when the status parses; otherwise the earlier model and firmware
    // stay.
    if (const auto identity = ReadoutText::status_identity(record)) {
        m_device.model = identity->model;
        m_device.firmware = identity->firmware;
    }
}

void CalibrationBackup::start()
{
    QList<Parameter> params;
    // The serial number is requested first when the registry has it; without it, the file is named
    // with "unknown".
    if (const Parameter *serial = first_param_named(QString::fromLatin1(SERIAL_NUMBER_PARAMETER)))
        params.append(*serial);
    params.append(calibration_parameters());
    m_transfer.read(params);
}

void CalibrationBackup::onRead(const ParameterTransfer::Outcome &outcome)
{
    if (!outcome.complete) {
        Q_EMIT finished(QString(), tr("The device's current calibration could not be read: %1").arg(outcome.error));
        return;
    }
    ParameterDump dump;
    const QString serialName = QString::fromLatin1(SERIAL_NUMBER_PARAMETER);
    // A non-finite or missing serial keeps the earlier value; a finite one is truncated, for
    // example 1234.0 gives "1234".
    if (const double *serial = outcome.values.find(serialName); serial && std::isfinite(*serial))
        m_device.serial_number = QString::number(qint64(*serial));
    dump.device = m_device;
    dump.utc = QDateTime::currentDateTimeUtc();
    // The serial goes in the device identity, not among the values.
    for (const auto &[name, value] : outcome.values) {
        if (name != serialName)
            dump.values.insert(name, value);
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(m_folder)) {
        Q_EMIT finished(QString(), tr("The backup folder %1 cannot be made.").arg(QDir::toNativeSeparators(m_folder)));
        return;
    }
    const QString path = new_calibration_backup_path(m_folder, m_device.serial_number, dump.utc);
    // An empty error text means the dump was written.
    if (const QString error = write_parameter_dump(path, dump); !error.isEmpty()) {
        Q_EMIT finished(QString(), tr("The backup file cannot be written: %1").arg(error));
        return;
    }
    diag(QStringLiteral("Calibration backup written to %1").arg(path));
    // Each path through onRead emits finished exactly once.
    Q_EMIT finished(path, QString());
}
