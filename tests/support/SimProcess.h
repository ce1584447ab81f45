#pragma once

#include "link/PortDescription.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QProcess;
class QTemporaryDir;

// A running zephlin-sim (the simulated device on a pseudo-terminal) for end-to-end tests.
//
// The program is the one named by the environment variable ZEPHLIN_SIM (set by CTest), else
// zephlin-sim beside the test executable. It is started with --wire-log into a temporary
// directory plus `extraArgs`; the constructor waits (up to 10 s, processing events) for the
// device path on its first line of output. The simulator's standard error goes to the test's.
class SimProcess
{
public:
    explicit SimProcess(const QStringList &extraArgs = {});
    ~SimProcess(); // SIGTERM, then kill; removes the temporary files
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool ok() const;
    QString errorText() const;

    QString devicePath() const;   // /dev/pts/N
    PortDescription port() const { return PortDescription::fromPath(devicePath()); }

    // Every complete line of the wire log so far: one object per frame received from the
    // application (see tools/sim/WireLog.h for the fields).
    QList<QJsonObject> wireLog() const;
    // Spins the event loop until `pred` holds for the wire log, up to `timeoutMs`.
    bool waitForWire(const std::function<bool(const QList<QJsonObject> &)> &pred, int timeoutMs = 10000);

    void sendControl(const QString &line); // writes line + "\n" to the simulator's standard input
    // Sends a control command and waits for its "ok: ..." line; false on "error: ..." or timeout.
    bool control(const QString &line, int timeoutMs = 10000);

    QString stdoutText() const; // what it printed after the path line
    void kill();                // hard kill, as when the device is unplugged
    qint64 pid() const;

    static QString program();   // the simulator binary that is started

private:
    void readOutput() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_wireLogPath;
    QString m_devicePath;
    QString m_error;
    mutable QByteArray m_stdout; // everything after the path line
    mutable QByteArray m_firstLine;
    mutable bool m_havePath = false;
};
