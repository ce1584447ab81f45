#pragma once

#include "link/FrameScanner.h"

#include <QFile>
#include <QJsonObject>
#include <QString>

// The record of what the application sent: one JSON object per line for every frame received,
// written and flushed as it arrives, for tests to read while the simulator runs.
//
//   {"hex":"7E2A0102000400040007123D","class":1,"id":2,"name":"GET_CONFIG","data_type":4,
//    "config_index":7,"t_ms":1532,"frames_sent":212}
//
// Every line has "name", "t_ms" (ms since the simulator started) and "frames_sent" (the frames the
// device had sent when this one arrived, those lost to a full line included). A frame adds "hex" (the whole
// frame, sync to check bytes, upper-case), "class" and "id"; its name is the command's
// (SET_CONFIG, GET_CONFIG, ENBL_STREAM, SAVE_CONFIG) or "unknown". GET_CONFIG and SET_CONFIG add
// "data_type" and "config_index", SET_CONFIG also "value" (the decoded raw value; null when it is
// not finite), ENBL_STREAM "on" (true/false). A command whose payload has the wrong length is
// named but has no payload fields, and carries "bad_length": true. A frame that fails its checksum
// is logged as {"name":"checksum_error"}; bytes outside frames are not logged.
class WireLog
{
public:
    WireLog() = default;
    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_file.isOpen(); }

    void logFrame(const FrameScanner::Frame &frame, qint64 tMs, qint64 framesSent);
    void logChecksumError(qint64 tMs, qint64 framesSent);

    // The JSON object of one received frame (without "t_ms").
    static QJsonObject describe(const FrameScanner::Frame &frame);

private:
    void write(const QJsonObject &object);

    QFile m_file;
};
