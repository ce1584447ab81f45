#pragma once

#include "ProgramRunner.h"
#include "link/PortDescription.h"

#include <QList>
#include <QString>
#include <QStringList>

class CancellationFlag;

// What the flashing sequence does differently per operating system, and where the flash
// programmer is.
//
// Windows: the ports are listed by the `mode` command, the 1200-baud touch is
// "mode {port}:1200,n,8,1", the programmer is "bossac.exe" in the resource directory and the image
// path is handed over with "\" separators. Elsewhere there is no `mode`: the ports present are
// listed one per line by the program itself, the touch opens the port at 1200 baud in-process and
// drops DTR, the programmer is "bossac" in the resource directory or else the one on PATH, and the
// image path keeps its "/" separators.
class FlashPlatform
{
public:
    enum class System { Windows, Other };
#ifdef Q_OS_WIN
    static constexpr System CURRENT = System::Windows;
#else
    static constexpr System CURRENT = System::Other;
#endif

    FlashPlatform();                                   // looks the programmer up
    explicit FlashPlatform(const QString &programmer); // uses exactly this file

    // The programmer to run; empty when it was not found.
    QString programmer() const { return m_programmer; }
    // Where the programmer was looked for, for the line that reports it missing.
    QString programmer_search_text() const { return m_searched; }
    // The line that reports the programmer missing, naming where it was looked for.
    QString programmer_missing_text() const;

    // Step "list the ports": the output of `mode`, or one line per port present.
    void list_ports(const QList<PortDescription> &present, const LineSink &on_line, const CancellationFlag &stop) const;
    // Step "1200-baud touch" of the port named `port` (its system name, as the link knows it).
    void touch_port(const QString &port, const LineSink &on_line, const CancellationFlag &stop) const;

    // Why `path` cannot be flashed, naming it; empty when it names a plausible image. Refused: a
    // path that does not exist, is no file or cannot be read, and an image that cannot be a
    // firmware (empty, under MINIMUM_IMAGE_BYTES, or not a whole number of IMAGE_WORD_BYTES-byte
    // words, the unit the device's flash is written in).
    static QString image_problem(const QString &path);
    static constexpr qint64 MINIMUM_IMAGE_BYTES = 1024;
    static constexpr qint64 IMAGE_WORD_BYTES = 4;

    // Pure helpers, the same on every platform.
    // The chosen image path as handed to the programmer: line feeds removed; a path beginning with
    // "-" gets "./" in front, so that the programmer cannot take it for an option; on Windows every
    // "/" replaced by "\".
    static QString image_path(const QString &chosen, System system = CURRENT);
    // The `mode` argument of the touch: "COM5" gives "COM5:1200,n,8,1".
    static QString mode_touch_argument(const QString &port);
    // The name given after "--port=": the system name on Windows ("COM5"), the device path elsewhere
    // (a symbolic link such as /tmp/zephlin keeps working).
    static QString programmer_port(const PortDescription &port, System system = CURRENT);
    static QStringList programmer_arguments(const QString &port, const QString &image);
    // The line of the "mode" listing for one port on platforms without `mode`.
    static QString port_listing_line(const PortDescription &port);

    // How long the in-process touch keeps the port open at 1200 baud, so that the device sees it.
    static constexpr int TOUCH_HOLD_MS = 500;

private:
    QString m_programmer;
    QString m_searched;
};
