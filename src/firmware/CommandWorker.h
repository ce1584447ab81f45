#pragma once

#include "CancellationFlag.h"
#include "CommandLineStream.h"
#include "FlashPlatform.h"
#include "link/PortDescription.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// The flashing sequence, run on its own thread: touch the device's port at 1200 baud so that it
// restarts into its boot loader, wait, then run the flash programmer against every serial port
// present, emitting every line of output and finally one verdict record.
//
// Nothing is touched when the image cannot work (FlashPlatform::image_problem) or the programmer
// is missing: the sequence ends at once with the reason and ERROR_TEXT. A failure after the touch
// says that the device is left in its boot loader and how to get it back (IN_BOOT_LOADER_TEXT).
class CommandWorker : public QObject
{
    Q_OBJECT

public:
    using PortLister = std::function<QList<PortDescription>()>;

    // What the sequence runs against; the product uses the defaults.
    struct Settings
    {
        FlashPlatform platform;                        // where the programmer is
        PortLister list_ports = available_ports;       // the serial ports present
        std::chrono::milliseconds pause{1000};         // each of the sequence's pauses
    };

    static constexpr const char *TOUCH_LINE = "Touch serial port\n";
    static constexpr const char *SUCCESS_TEXT = "Update Complete. Please disconnect, turn off, and turn on your Zephlin";
    static constexpr const char *ERROR_TEXT = "Error Encountered";
    // Follows ERROR_TEXT, on a line of its own, in the verdict of a run that failed after the touch.
    static constexpr const char *IN_BOOT_LOADER_TEXT =
        "The device is now in its boot loader: it neither streams nor answers until it is flashed or "
        "restarted. To flash it again, choose the image again and press Apply. To restart it, unplug it "
        "and plug it back in: it runs the firmware it had, unless the programmer had already erased it "
        "(then only flashing it again brings it back).";
    static constexpr const char *BOOT_FLASH_SET = "Set boot flash true";
    static constexpr int DOTS = 5;

    // `port`: system name of the device's serial port; `src`: the firmware image as handed to the
    // programmer.
    CommandWorker(const QString &port, const QString &src, QObject *parent = nullptr);
    CommandWorker(const QString &port, const QString &src, Settings settings, QObject *parent = nullptr);

    const QString &port() const { return m_port; }
    const QString &src() const { return m_src; }

    // Thread-safe: ends a pause at once and kills a running program; `run` then returns without a
    // verdict.
    void request_stop();
    // The flag behind request_stop, for holders that may outlive the worker (it deletes itself
    // with its thread).
    std::shared_ptr<CancellationFlag> stop_flag() const { return m_stop; }

public Q_SLOTS:
    void run();

Q_SIGNALS:
    void stream(const CommandLineStream &line);

private:
    void emit_line(const QString &text);
    bool pause();
    // Runs the programmer against one port; true when its own second-last line reports the boot
    // flag set.
    bool flash(const PortDescription &port);

    QString m_port;
    QString m_src;
    Settings m_settings;
    std::shared_ptr<CancellationFlag> m_stop = std::make_shared<CancellationFlag>();
};
