/*
 * Keeps the per-system parts of the flashing sequence: where the flash programmer executable is,
 * how ports are listed and touched at 1200 baud, and how the image path, port name and programmer
 * arguments are shaped. The constructor resolves the programmer once and records the places it
 * searched, so programmer_missing_text can name them when programmer() is empty. On Windows the
 * listing and the touch run the `mode` command through run_program and report only a failure to
 * start. Elsewhere the listing formats the given port descriptions and the touch opens a
 * QSerialPort in-process. The static helpers keep no state and take the system as a parameter, so
 * both branches can be exercised on any platform.
 */
#include "FlashPlatform.h"

#include "CancellationFlag.h"
#include "common/ResourcePath.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QStandardPaths>

#include <chrono>

namespace {

#ifdef Q_OS_WIN
constexpr const char *PROGRAMMER_FILE = "bossac.exe";
#else
constexpr const char *PROGRAMMER_FILE = "bossac";
#endif

// True only for an existing regular file with execute permission; a directory of that name, or a
// file that cannot be executed, counts as not found.
bool is_program(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

#ifdef Q_OS_WIN
QString mode_program()
{
    // findExecutable searches PATH; when it finds nothing, the bare name is handed to run_program
    // as is, and a failure to start then shows as a "mode:" line.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("mode"));
    return found.isEmpty() ? QStringLiteral("mode") : found;
}
#endif

} // namespace

FlashPlatform::FlashPlatform()
{
    const QString besideResources = resource_path(QString::fromLatin1(PROGRAMMER_FILE));
#ifdef Q_OS_WIN
    // The programmer is shipped beside the resources under that name; nothing else is tried.
    m_programmer = is_program(besideResources) ? besideResources : QString();
    // Recorded whether or not the file was found, so the search text is always the path that was
    // checked.
    m_searched = besideResources;
#else
    // The copy beside the resources wins; the PATH search is only a fallback, and it yields an
    // empty string when nothing matches.
    if (is_program(besideResources)) {
        m_programmer = besideResources;
    } else {
        m_programmer = QStandardPaths::findExecutable(QString::fromLatin1(PROGRAMMER_FILE));
    }
    // The text names both places even when the first one succeeded; it is only shown when the
    // programmer is missing.
    m_searched = QStringLiteral("%1, then \"%2\" on PATH").arg(besideResources, QString::fromLatin1(PROGRAMMER_FILE));
#endif
}

// An explicit path is never searched further: an empty m_programmer then means exactly this file
// is missing or not executable, and the search text is the path itself.
FlashPlatform::FlashPlatform(const QString &programmer)
    : m_programmer(is_program(programmer) ? programmer : QString())
    , m_searched(programmer)
{
}

QString FlashPlatform::programmer_missing_text() const
{
    return QStringLiteral("The flash programmer was not found (looked for %1)").arg(m_searched);
}

void FlashPlatform::list_ports(const QList<PortDescription> &present, const LineSink &on_line,
                               const CancellationFlag &stop) const
{
#ifdef Q_OS_WIN
    // The listing comes from the program's own output, each line passed to on_line as it arrives,
    // so the given port list is not needed.
    Q_UNUSED(present)
    const ProgramOutcome outcome = run_program(mode_program(), {}, on_line, stop);
    // A Stopped or Finished outcome adds nothing, because the program's output has already gone to
    // on_line; only a failure to start gets a line of its own.
    if (outcome.kind == ProgramOutcome::Kind::FailedToStart)
        on_line(QStringLiteral("mode: %1\n").arg(outcome.error_text));
#else
    // The in-process listing finishes at once, so there is nothing to cancel.
    Q_UNUSED(stop)
    for (const PortDescription &port : present)
        on_line(port_listing_line(port));
#endif
}

void FlashPlatform::touch_port(const QString &port, const LineSink &on_line, const CancellationFlag &stop) const
{
#ifdef Q_OS_WIN
    // As with the listing, a nonzero exit or a stop adds nothing here; only a failure to start is
    // reported.
    const ProgramOutcome outcome = run_program(mode_program(), {mode_touch_argument(port)}, on_line, stop);
    if (outcome.kind == ProgramOutcome::Kind::FailedToStart)
        on_line(QStringLiteral("mode: %1\n").arg(outcome.error_text));
#else
    // Opening at 1200 baud and dropping DTR restarts the device into its boot loader. A
    // pseudo-terminal refuses DTR; that does not matter for the touch.
    QSerialPort serial;
    serial.setPortName(port);
    serial.setBaudRate(1200);
    // touch_port returns nothing, so a failed open reaches the caller only as this output line.
    if (!serial.open(QIODevice::ReadWrite)) {
        on_line(QStringLiteral("Could not open %1 at 1200 baud: %2\n").arg(port, serial.errorString()));
        return;
    }
    serial.setDataTerminalReady(false);
    on_line(QStringLiteral("%1: 1200 baud, no parity, 8 data bits, 1 stop bit\n").arg(port));
    // The hold is waited through the cancellation flag rather than a plain thread sleep, so it is
    // tied to the run's stop request.
    stop.sleep_for(std::chrono::milliseconds(TOUCH_HOLD_MS));
    serial.close();
#endif
}

QString FlashPlatform::image_path(const QString &chosen, System system)
{
    // Example on Windows: "-fw/app.bin\n" loses its line feed, becomes "./-fw/app.bin", then
    // ".\-fw\app.bin".
    QString path = chosen;
    // Only line feeds are removed; a carriage return or surrounding spaces stay in the path.
    path.remove(QLatin1Char('\n'));
    if (path.startsWith(QLatin1Char('-')))
        path.prepend(QStringLiteral("./"));
    if (system == System::Windows)
        path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return path;
}

// The checks run in order and the first failure wins, so a missing file is reported as missing,
// never as unreadable.
QString FlashPlatform::image_problem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("The firmware image \"%1\" does not exist").arg(path);
    if (!info.isFile())
        return QStringLiteral("The firmware image \"%1\" is not a file").arg(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The firmware image \"%1\" cannot be read: %2").arg(path, file.errorString());
    // With a minimum of 1024 bytes and 4-byte words: 1023 bytes fails the minimum, 1026 passes it
    // but fails the word check (1026 % 4 = 2), and 1028 passes both.
    const qint64 bytes = file.size();
    // Zero has its own message, although it would also fail the minimum check below.
    if (bytes == 0)
        return QStringLiteral("The firmware image \"%1\" is empty (0 bytes)").arg(path);
    if (bytes < MINIMUM_IMAGE_BYTES)
        return QStringLiteral("The firmware image \"%1\" holds only %2 bytes; a firmware image holds at least %3")
            .arg(path)
            .arg(bytes)
            .arg(MINIMUM_IMAGE_BYTES);
    if (bytes % IMAGE_WORD_BYTES != 0)
        return QStringLiteral("The firmware image \"%1\" holds %2 bytes, not a whole number of %3-byte words: "
                              "it is not a complete firmware image")
            .arg(path)
            .arg(bytes)
            .arg(IMAGE_WORD_BYTES);
    // An empty string is the only "acceptable" answer; callers test it with isEmpty.
    return {};
}

QString FlashPlatform::mode_touch_argument(const QString &port)
{
    return port + QStringLiteral(":1200,n,8,1");
}

QString FlashPlatform::programmer_port(const PortDescription &port, System system)
{
    return system == System::Windows ? port.name : port.systemLocation;
}

// Nothing quotes or escapes the image path here; it is image_path that keeps a leading "-" from
// being read as an option.
QStringList FlashPlatform::programmer_arguments(const QString &port, const QString &image)
{
    return {QStringLiteral("-e"), QStringLiteral("-w"), QStringLiteral("-v"), QStringLiteral("-b"),
            QStringLiteral("--port=") + port, image, QStringLiteral("-R")};
}

QString FlashPlatform::port_listing_line(const PortDescription &port)
{
    // A port without a description gets only its device path; otherwise two spaces separate the
    // path from the description.
    if (port.description.isEmpty())
        return port.systemLocation + QLatin1Char('\n');
    return QStringLiteral("%1  %2\n").arg(port.systemLocation, port.description);
}
