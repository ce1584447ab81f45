/*
 * Starts the simulator program with a wire log in a private temporary folder and reads the device
 * path from the first line of its standard output; everything printed after that line is gathered
 * for stdoutText() and control(). Errors during start-up are kept in m_error instead of being
 * thrown, so a test must check ok() before using devicePath(). wireLog() re-reads the log file on
 * each call, which lets waitForWire() poll it. The destructor stops the process before the
 * temporary folder is removed.
 */
#include "SimProcess.h"

#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

QString SimProcess::program()
{
    // An explicitly named simulator takes precedence over the one beside the test executable.
    const QString fromEnv = qEnvironmentVariable("ZEPHLIN_SIM");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("zephlin-sim"));
}

SimProcess::SimProcess(const QStringList &extraArgs)
    : m_dir(std::make_unique<QTemporaryDir>())
    , m_process(std::make_unique<QProcess>())
{
    // Each failure returns early with m_devicePath still empty, so ok() stays false.
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot make a temporary directory: ") + m_dir->errorString();
        return;
    }
    const QString exe = program();
    if (!QFileInfo(exe).isExecutable()) {
        m_error = QStringLiteral("no simulator at %1 (set ZEPHLIN_SIM)").arg(exe);
        return;
    }
    // The wire log path is fixed before any extraArgs are added, so every run logs into this
    // object's temporary folder.
    m_wireLogPath = m_dir->filePath(QStringLiteral("wire.jsonl"));
    // Standard error passes straight through to the test's own, and only standard output is
    // captured for the path line and control replies.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(exe, QStringList{QStringLiteral("--wire-log"), m_wireLogPath} + extraArgs);
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(exe, m_process->errorString());
        return;
    }
    // waitUntil returns pred() once its 10 s deadline passes, so gotPath is false only when the
    // process is still running without having printed a full line.
    const bool gotPath = waitUntil([this] {
        readOutput();
        return m_havePath || m_process->state() == QProcess::NotRunning;
    });
    if (!m_havePath) {
        m_error = gotPath ? QStringLiteral("the simulator ended before naming its port (exit code %1)")
                                .arg(m_process->exitCode())
                          : QStringLiteral("the simulator did not name its port within 10 s");
        return;
    }
    // trimmed() drops a trailing carriage return or spaces left around the path.
    m_devicePath = QString::fromLocal8Bit(m_firstLine).trimmed();
}

SimProcess::~SimProcess()
{
    // Asks the process to end first, and kills it only if it has not finished within 5 s.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
}

bool SimProcess::ok() const
{
    return m_error.isEmpty() && !m_devicePath.isEmpty();
}

QString SimProcess::errorText() const
{
    return m_error;
}

QString SimProcess::devicePath() const
{
    return m_devicePath;
}

void SimProcess::readOutput() const
{
    // Output arrives in arbitrary chunks. For example, the chunks "/dev/pts/3" and "\nok: x\n"
    // leave m_firstLine as "/dev/pts/3" and m_stdout as "ok: x\n". The method is const but updates
    // the mutable buffers, so const readers can drain the pipe.
    const QByteArray bytes = m_process->readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    if (m_havePath) {
        m_stdout.append(bytes);
        return;
    }
    m_firstLine.append(bytes);
    const qsizetype end = m_firstLine.indexOf('\n');
    if (end < 0)
        return;
    m_stdout.append(m_firstLine.mid(end + 1));
    m_firstLine.truncate(end);
    m_havePath = true;
}

QString SimProcess::stdoutText() const
{
    // Drains the pipe first, so the text includes everything that has arrived so far.
    readOutput();
    return QString::fromUtf8(m_stdout);
}

QList<QJsonObject> SimProcess::wireLog() const
{
    QList<QJsonObject> out;
    // A wire log that does not exist yet gives an empty list.
    QFile file(m_wireLogPath);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QByteArray all = file.readAll();
    qsizetype start = 0;
    // The text after the last newline is never parsed, and lines that are not JSON objects are
    // dropped.
    for (qsizetype end; (end = all.indexOf('\n', start)) >= 0; start = end + 1) {
        // Only complete lines: the simulator may be writing the next one.
        const QJsonDocument doc = QJsonDocument::fromJson(all.mid(start, end - start));
        if (doc.isObject())
            out.append(doc.object());
    }
    return out;
}

bool SimProcess::waitForWire(const std::function<bool(const QList<QJsonObject> &)> &pred, int timeoutMs)
{
    // The predicate sees a fresh parse of the whole file on every poll.
    return waitUntil([&] { return pred(wireLog()); }, timeoutMs);
}

void SimProcess::sendControl(const QString &line)
{
    m_process->write((line + QLatin1Char('\n')).toUtf8());
    m_process->waitForBytesWritten(1000);
}

bool SimProcess::control(const QString &line, int timeoutMs)
{
    // Replies already present are counted before sending, so only a new one counts. For example,
    // if "ok: x\n" was printed once before, oks is 1 and the wait needs a second one. Any new
    // "error: " line ends the wait, and a timeout also returns false.
    const QString okLine = QStringLiteral("ok: ") + line.trimmed() + QLatin1Char('\n');
    const QString errorLine = QStringLiteral("error: ");
    const qsizetype oks = stdoutText().count(okLine);
    const qsizetype errors = stdoutText().count(errorLine);
    sendControl(line);
    bool ok = false;
    waitUntil([&] {
        const QString text = stdoutText();
        ok = text.count(okLine) > oks;
        return ok || text.count(errorLine) > errors;
    }, timeoutMs);
    return ok;
}

void SimProcess::kill()
{
    // Does nothing if the process has already ended.
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->kill();
    m_process->waitForFinished(5000);
}

qint64 SimProcess::pid() const
{
    return m_process->processId();
}
