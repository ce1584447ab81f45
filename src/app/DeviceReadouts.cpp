/*
 * Builds the readout tab's six sensor labels in a two-row grid and keeps a separate status label
 * that the tab does not place itself. Each show method takes one MessageRecord and lets
 * ReadoutText check its fields and format the text. It then sets only the labels that record
 * fills, so every label keeps its last text until a matching record or clear() arrives.
 * show_stream also hands the computed magnitudes back to its caller.
 */
#include "DeviceReadouts.h"

#include "ColumnFlowLabel.h"
#include "common/Diagnostics.h"
#include "link/MessageRecord.h"

#include <QGridLayout>
#include <QLabel>

namespace {
const QString READOUT_STYLE = QStringLiteral(
    "color: #ADD1FF; border-color: #006DFE; border-width: 1px; border-style: solid; font-family: Roboto Mono");
const QString RAW_READOUT_STYLE = QStringLiteral(
    "color: #ADD1FF; border-color: #204060; border-width: 1px; border-style: dashed; font-family: Roboto Mono");

// The raw readout's 22 lines flow into a second column when the window is short (a 1366 x 768
// laptop), so that they do not make the window taller than the screen.
constexpr int RAW_READOUT_COLUMNS = 2;

// Applies the shared top alignment and the given style and returns the same label, so each member
// can be built and styled in the initialiser list.
QLabel *makeReadout(const QString &style, QLabel *label)
{
    label->setAlignment(Qt::AlignTop);
    label->setStyleSheet(style);
    return label;
}
} // namespace

DeviceReadouts::DeviceReadouts(QWidget *parent)
    : QWidget(parent)
    , statusLabel(new QLabel(QString::fromLatin1(ReadoutText::IDLE_STATUS_TEXT)))
    , sensorReadoutAccel(makeReadout(READOUT_STYLE, new QLabel))
    , sensorReadoutMag(makeReadout(READOUT_STYLE, new QLabel))
    , sensorReadoutGyro(makeReadout(READOUT_STYLE, new QLabel))
    , sensorReadoutBaro(makeReadout(READOUT_STYLE, new QLabel))
    , sensorReadoutGPS(makeReadout(READOUT_STYLE, new QLabel))
    , sensorReadoutRaw(makeReadout(RAW_READOUT_STYLE, new ColumnFlowLabel(RAW_READOUT_COLUMNS)))
{
    // Fixed in both directions so that, wherever the status label ends up, it takes only the size
    // its text needs.
    statusLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto *grid = new QGridLayout(this);
    grid->addWidget(sensorReadoutAccel, 0, 0);
    grid->addWidget(sensorReadoutMag, 0, 1);
    grid->addWidget(sensorReadoutBaro, 0, 2);
    grid->addWidget(sensorReadoutGPS, 1, 0);
    grid->addWidget(sensorReadoutGyro, 1, 1);
    grid->addWidget(sensorReadoutRaw, 1, 2);
}

DeviceReadouts::~DeviceReadouts()
{
    // A status label that was never placed has no other owner.
    if (statusLabel && !statusLabel->parent())
        delete statusLabel.data();
}

const QLabel &DeviceReadouts::readout(Readout which) const
{
    switch (which) {
    case Readout::Accel:
        return *sensorReadoutAccel;
    case Readout::Mag:
        return *sensorReadoutMag;
    case Readout::Gyro:
        return *sensorReadoutGyro;
    case Readout::Baro:
        return *sensorReadoutBaro;
    case Readout::Gps:
        return *sensorReadoutGPS;
    case Readout::Raw:
        // Raw leaves the switch for the final return, which also answers any value not listed.
        break;
    }
    return *sensorReadoutRaw;
}

void DeviceReadouts::show_status(const MessageRecord &record)
{
    // status_text yields nothing for a record of unexpected length; the label then keeps its text
    // and only a diagnostic line with the record's size is written.
    if (const auto text = ReadoutText::status_text(record)) {
        if (statusLabel)
            statusLabel->setText(*text);
    } else {
        diag(ReadoutText::unexpected_status_length_line(record.size()));
    }
}

std::optional<ReadoutText::Magnitudes> DeviceReadouts::show_stream(const MessageRecord &record)
{
    // A record without the stream fields changes none of the five labels and returns nothing.
    if (!ReadoutText::has_stream_fields(record))
        return std::nullopt;
    // Computed once and shared by the accelerometer, magnetometer and gyroscope texts, then
    // returned for the caller's own use.
    const ReadoutText::Magnitudes m = ReadoutText::magnitudes(record);
    sensorReadoutAccel->setText(ReadoutText::accel_text(record, m));
    sensorReadoutMag->setText(ReadoutText::mag_text(record, m));
    sensorReadoutGyro->setText(ReadoutText::gyro_text(record, m));
    sensorReadoutBaro->setText(ReadoutText::baro_text(record));
    sensorReadoutGPS->setText(ReadoutText::gps_text(record));
    return m;
}

void DeviceReadouts::show_raw(const MessageRecord &record, int crc_error_count)
{
    // Records lacking the raw fields are ignored; the CRC error count comes from the caller and
    // appears in the raw text.
    if (ReadoutText::has_raw_fields(record))
        sensorReadoutRaw->setText(ReadoutText::raw_text(record, crc_error_count));
}

void DeviceReadouts::clear()
{
    // The status label goes back to the idle text rather than blank, while all six readouts are
    // emptied.
    if (statusLabel)
        statusLabel->setText(QString::fromLatin1(ReadoutText::IDLE_STATUS_TEXT));
    for (QLabel *readout : {sensorReadoutAccel, sensorReadoutMag, sensorReadoutGyro, sensorReadoutBaro,
                            sensorReadoutGPS, sensorReadoutRaw})
        readout->setText(QString());
}
