#pragma once

#include "DeviceModel.h"
#include "FaultInjector.h"
#include "SimOptions.h"
#include "link/FrameScanner.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <optional>

class ParameterStore;
class PseudoTerminal;
class WireLog;

// The simulated device's behaviour on the line: it answers the application's commands
// (ENBL_STREAM, GET_CONFIG, SET_CONFIG, SAVE_CONFIG), streams status and sensor messages while
// the stream is on, injects the line faults it was asked for, and obeys control commands.
class SimDevice : public QObject
{
    Q_OBJECT

public:
    // The device clock reads this many milliseconds when the simulator starts and then advances
    // with real time.
    static constexpr std::uint32_t DEVICE_CLOCK_START_MS = 12000;
    static constexpr int STATUS_INTERVAL_MS = 1000;

    SimDevice(const SimOptions &options, PseudoTerminal &port, ParameterStore &store, WireLog &wireLog,
              QObject *parent = nullptr);

    void setStreaming(bool on);
    bool streaming() const { return m_streaming; }
    bool inBootloader() const { return m_bootloader; }

    // Runs one control command; prints "ok: <line>" or "error: <reason>".
    void runControlLine(const QString &line);

Q_SIGNALS:
    void quitRequested();

private:
    // Control commands: name, usage and handler; a handler returns an error text or "".
    using ControlHandler = QString (SimDevice::*)(const QStringList &args);
    struct ControlCommand
    {
        const char *name;
        const char *usage;
        ControlHandler handler;
    };
    static const ControlCommand CONTROL_COMMANDS[];

    QString controlStream(const QStringList &args);
    QString controlAckMode(const QStringList &args);
    QString controlAckDelay(const QStringList &args);
    QString controlDropAcks(const QStringList &args);
    QString controlWarningFlags(const QStringList &args);
    QString controlErrorFlags(const QStringList &args);
    QString controlPose(const QStringList &args);
    QString controlRotate(const QStringList &args);
    QString controlTilt(const QStringList &args);
    QString controlMove(const QStringList &args);
    QString controlRotatePlane(const QStringList &args);
    QString controlMagnet(const QStringList &args);
    QString controlReboot(const QStringList &args);
    QString controlQuit(const QStringList &args);

    void onBytes(const QByteArray &bytes);
    void handleFrame(const FrameScanner::Frame &frame);
    void handleGetConfig(const QByteArray &payload);
    void handleSetConfig(const QByteArray &payload);
    void onBaudRate(int baud);

    void sendDueSamples();
    void sendStatus();
    void sendMessage(int msgId, QByteArray payload);
    void writeFrames(const QList<QByteArray> &frames);
    static QByteArray ackFrame(int code, int configIndex, double value);

    qint64 elapsedMs() const { return m_clock.elapsed(); }
    std::uint32_t deviceMs(qint64 elapsed) const { return std::uint32_t(DEVICE_CLOCK_START_MS + elapsed); }

    SimOptions m_options;
    PseudoTerminal &m_port;
    ParameterStore &m_store;
    WireLog &m_wireLog;
    DeviceModel m_model;
    std::optional<DeviceModel::Calibration> m_calibration; // of m_store at m_calibrationGeneration
    quint64 m_calibrationGeneration = 0;
    FaultInjector m_faults;
    FrameScanner m_scanner;
    QElapsedTimer m_clock;

    bool m_streaming = false;
    bool m_bootloader = false;
    QTimer m_sampleTimer;
    QTimer m_statusTimer;
    qint64 m_streamStartMs = 0; // elapsed time of the first sample of this stream
    qint64 m_samplesSent = 0;
    int m_counter = 0;
    qint64 m_framesSent = 0; // every frame handed to the line, lost or not

    AckMode m_ackMode;
    int m_ackDelayMs;
    int m_dropAcks;
    QHash<qint64, int> m_getRequests; // GET_CONFIG requests seen per config index (for dropping)
    std::uint32_t m_errorFlags;
    std::uint32_t m_warningFlags;
};
