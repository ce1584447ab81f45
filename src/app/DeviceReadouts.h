#pragma once

#include "link/ReadoutText.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class MessageRecord;
class QLabel;

// The device status label and the six sensor readouts of the Device Data tab. Every record
// rebuilds its labels' texts whole, from the pure ReadoutText functions. The widget is the tab's
// page: the readouts sit in its grid (accelerometers, magnetometer, barometer over GPS, gyroscope,
// raw values). The status label is made here and placed by the window in its left panel.
class DeviceReadouts : public QWidget
{
    Q_OBJECT

public:
    enum class Readout { Accel, Mag, Gyro, Baro, Gps, Raw };

    explicit DeviceReadouts(QWidget *parent = nullptr);
    ~DeviceReadouts() override;

    // The device status label, for the window to place; it shows the idle headings at first.
    QLabel *status_label() const { return statusLabel; }
    const QLabel &readout(Readout which) const;

    // Status message (class 2, id 2): the label's new text, or, for a record of neither status
    // form, its "Unexepected length" line printed and the label left as it was.
    void show_status(const MessageRecord &record);
    // Calibrated sensor stream (class 2, id 3): the five sensor readouts. Returns the magnitudes
    // they show, or nullopt for a record without the stream's fields, which changes nothing.
    std::optional<ReadoutText::Magnitudes> show_stream(const MessageRecord &record);
    // Uncalibrated sensor message (class 2, id 4), with the link's checksum error count; a record
    // without its fields changes nothing.
    void show_raw(const MessageRecord &record, int crc_error_count);
    // Empties the six readouts and returns the status label to its idle headings.
    void clear();

private:
    QPointer<QLabel> statusLabel;
    QLabel *sensorReadoutAccel = nullptr;
    QLabel *sensorReadoutMag = nullptr;
    QLabel *sensorReadoutGyro = nullptr;
    QLabel *sensorReadoutBaro = nullptr;
    QLabel *sensorReadoutGPS = nullptr;
    QLabel *sensorReadoutRaw = nullptr;
};
