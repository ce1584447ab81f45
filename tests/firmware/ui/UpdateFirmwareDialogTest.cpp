// The Update Firmware dialog: its widgets, choosing an image, a whole run against zephlin-sim with
// a stand-in flash programmer (tests/firmware/fake-bossac), and closing it while the sequence runs.
#include "common/ResourcePath.h"
#include "firmware/FakeProgrammer.h"
#include "firmware/ui/UpdateFirmwareDialog.h"
#include "link/SerialParser.h"
#include "link/TestPty.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

using namespace std::chrono_literals;


// Builds the worker settings the dialog takes: the programmer path wrapped in FlashPlatform, a
// port lister that returns the same given ports on every call, and the pause the sequence waits.
// The 1 ms default keeps runs short; the closing test passes 10 minutes so the sequence is still
// in its first pause when the dialog closes.
CommandWorker::Settings settings_with(const QString &programmer, const QList<PortDescription> &ports,
                                      std::chrono::milliseconds pause = 1ms)
{
    // The lambda captures the ports by value, so the lister still works after the caller's list is
    // gone.
    return {FlashPlatform(programmer), [ports] { return ports; }, pause};
}

// Looks a child up by object name and type. findChild gives nullptr when no child matches, so
// tests that go on to use the widget assert on it first.
template<typename T>
T *child(const QDialog &dialog, const char *name)
{
    return dialog.findChild<T *>(QString::fromLatin1(name));
}

// The QPointer turns null once the thread object is deleted. A deleted thread and a finished one
// both count as ended, so this holds before and after the thread deletes itself.
bool thread_ended(const QPointer<QThread> &thread)
{
    return !thread || thread->isFinished();
}

// With ZEPHLIN_FIRMWARE_SCREENSHOTS set to a folder, the dialog is saved there as it looks with
// the program's fonts and style sheet.
void prepare_screenshot_look()
{
    // Without the variable, tests run with the default look and no fonts or style sheet are
    // loaded.
    if (qEnvironmentVariableIsEmpty("ZEPHLIN_FIRMWARE_SCREENSHOTS"))
        return;
    // The labels' style sheets name Roboto Mono, so the fonts are registered before any screenshot
    // is taken.
    QFontDatabase::addApplicationFont(resource_path("RobotoMono-Regular.ttf"));
    QFontDatabase::addApplicationFont(resource_path("Roboto-Regular.ttf"));
    QFile qss(resource_path("stylesheet.qss"));
    // A style sheet that cannot be opened is skipped, and the screenshot uses the default style;
    // the test does not fail.
    if (qss.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
}
void save_screenshot(QWidget &widget, const QString &name)
{
    // Tests call this unconditionally: with the variable empty it does nothing.
    const QString dir = qEnvironmentVariable("ZEPHLIN_FIRMWARE_SCREENSHOTS");
    // grab() renders the widget as it is now. The file format follows the name's extension, which
    // is .png for every caller here.
    if (!dir.isEmpty())
        widget.grab().save(QDir(dir).filePath(name));
}

// Compared as an exact string with the verdict label's style sheet, so its spacing, such as "color
// : red", must match what the dialog sets.
const QString ERROR_STYLE = QStringLiteral("QLabel {font-family: Roboto Mono; color : red; }");
// The verdict after a programmer run that succeeds, also expected after a failed run is repeated.
const QString SUCCESS_TEXT = QStringLiteral("Update Complete. Please disconnect, turn off, and turn on your Zephlin");
// The verdict shown when the programmer failed after the touch.
const QString FAILED_AFTER_TOUCH = QStringLiteral(
    "Error encountered\nError Encountered\nThe device is now in its boot loader: it neither streams nor answers "
    "until it is flashed or restarted. To flash it again, choose the image again and press Apply. To restart it, "
    "unplug it and plug it back in: it runs the firmware it had, unless the programmer had already erased it "
    "(then only flashing it again brings it back).");
// Ends every refusal before the run.
const QString NOTHING_SENT = QStringLiteral(".\nNothing was sent to the device.");

// Makes `dir` the working directory for a test's life, as a user's relative path is read from it.
class ScopedCurrentDir
{
public:
    // The previous directory is saved before the change, and the destructor restores it when the
    // object leaves scope.
    explicit ScopedCurrentDir(const QString &dir) : m_saved(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~ScopedCurrentDir() { QDir::setCurrent(m_saved); }

private:
    QString m_saved;
};

} // namespace

// Built with the link only, without worker settings, and never shown or run.
TEST(UpdateFirmwareDialog, StartsIdleWithItsWidgetsInTheGrid)
{
    SerialParser link;
    UpdateFirmwareDialog dialog(link);
    EXPECT_EQ(dialog.windowTitle(), "Update Firmware");
    EXPECT_EQ(dialog.minimumWidth(), 500);

    // qobject_cast gives nullptr if the layout is not a grid, and the ASSERT then stops the test
    // before any dereference.
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->alignment(), Qt::AlignTop);
    struct Place { QWidget *widget; int row, column, columnSpan; };
    // The label has no object name to find it by, so it is matched by its text. If several labels
    // read "File:", the last one found is used.
    QLabel *fileLabel = nullptr;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        if (label->text() == "File:")
            fileLabel = label;
    // Expected grid positions. Only row, column and column span are compared below, while row span
    // is read but not checked.
    const Place places[] = {
        {fileLabel, 0, 0, 1},
        {child<QLineEdit>(dialog, "lineEdit"), 0, 1, 1},
        {child<QPushButton>(dialog, "batchButton"), 0, 2, 1},
        {child<QPushButton>(dialog, "buttonApply"), 2, 0, 3},
        {child<QProgressBar>(dialog, "progressBar"), 3, 0, 3},
        {child<QScrollArea>(dialog, "scrollArea"), 5, 0, 3},
    };
    for (const Place &p : places) {
        ASSERT_NE(p.widget, nullptr);
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(p.widget), &row, &column, &rowSpan, &columnSpan);
        // Comparing tuples prints all three values on a mismatch, and the object name shows which
        // widget failed.
        EXPECT_EQ(std::tuple(row, column, columnSpan), std::tuple(p.row, p.column, p.columnSpan))
            << p.widget->objectName().toStdString();
    }

    EXPECT_EQ(child<QPushButton>(dialog, "batchButton")->text(), "...");
    EXPECT_EQ(child<QPushButton>(dialog, "buttonApply")->text(), "Apply");
    // Apply stays disabled until an image path is present.
    EXPECT_FALSE(child<QPushButton>(dialog, "buttonApply")->isEnabled());
    EXPECT_EQ(child<QProgressBar>(dialog, "progressBar")->value(), 0);
    // The output area stays hidden until a run starts. The later tests see it visible right after
    // Apply.
    EXPECT_TRUE(child<QScrollArea>(dialog, "scrollArea")->isHidden());
    EXPECT_TRUE(child<QScrollArea>(dialog, "scrollArea")->widgetResizable());
    // Both output labels get the same setup: "text" collects the sequence's output, and
    // "finalText" shows the verdict.
    for (const char *name : {"text", "finalText"}) {
        QLabel *label = child<QLabel>(dialog, name);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->wordWrap());
        EXPECT_TRUE(label->alignment() & Qt::AlignTop);
        EXPECT_EQ(label->styleSheet(), "font-family: Roboto Mono");
        EXPECT_TRUE(label->text().isEmpty());
    }
    // No worker thread exists before the first run.
    EXPECT_EQ(dialog.worker_thread(), nullptr);
}

TEST(UpdateFirmwareDialog, BrowseTakesTheChosenImageAndLeavesAllAsItWasOnCancel)
{
    // Used here only for the image file it writes.
    FakeProgrammer fake;
    ASSERT_TRUE(fake.ok());
    SerialParser link;
    UpdateFirmwareDialog dialog(link);
    // Shown, so the file dialog opened by "..." becomes the active modal widget the timer looks
    // for.
    dialog.show();
    auto *lineEdit = child<QLineEdit>(dialog, "lineEdit");
    auto *apply = child<QPushButton>(dialog, "buttonApply");

    // Answers the file dialog that "..." opens: cancel, or choose `file`.
    QStringList filtersSeen;
    // The click on "..." returns only after the file dialog closes, so the answer has to come from
    // a timer armed before the click. The timer polls every 50 ms until a QFileDialog is the
    // active modal widget, then cancels it or chooses `file`. The timer is local, so it stops when
    // this lambda returns.
    const auto browseAnswering = [&](const QString &file) {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, &dialog, [&] {
            auto *box = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // Ticks that come before the box opens do nothing.
            if (!box)
                return;
            // Taken on the tick that finds the box, then checked after the click returns.
            filtersSeen = box->nameFilters();
            if (file.isEmpty()) {
                box->reject();
            } else {
                // Typed into the box's file name field, as a user may do.
                auto *nameField = box->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                // If the box has a field with that object name, the path is typed into it.
                // Otherwise selectFile sets it.
                if (nameField)
                    nameField->setText(file);
                else
                    box->selectFile(file);
                // The call compiles through QDialog's public accept(), and virtual dispatch still
                // reaches the file dialog's own accept, which reads the chosen name.
                static_cast<QDialog *>(box)->accept(); // public there
            }
        });
        timer.start(50);
        child<QPushButton>(dialog, "batchButton")->click();
    };

    // Cancel leaves the line edit empty and Apply disabled, and shows that the box offers only the
    // "*.bin" filter.
    browseAnswering({});
    EXPECT_EQ(filtersSeen, QStringList("*.bin"));
    EXPECT_TRUE(lineEdit->text().isEmpty());
    EXPECT_FALSE(apply->isEnabled());

    // A chosen file lands in the line edit unchanged and enables Apply.
    browseAnswering(fake.imagePath());
    EXPECT_EQ(lineEdit->text(), fake.imagePath());
    EXPECT_TRUE(apply->isEnabled());
}

TEST(UpdateFirmwareDialog, FlashesTheSimulatedDeviceAndShowsTheVerdict)
{
    struct Case
    {
        const char *script;
        QString finalText;
        const char *finalStyle;
        int barValue;
        const char *screenshot;
    };
    // On success the bar ends at 100 and the verdict is light blue. On failure the bar returns to
    // 0 and the verdict is red FAILED_AFTER_TOUCH.
    const Case cases[] = {
        {"success", SUCCESS_TEXT, "QLabel {font-family: Roboto Mono; color : #ADD1FF; }", 100, "firmware-success.png"},
        {"fail", FAILED_AFTER_TOUCH, "QLabel {font-family: Roboto Mono; color : red; }", 0, "firmware-failure.png"},
    };
    prepare_screenshot_look();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        // A fresh programmer for each case gives an empty run log. Its constructor clears
        // FAKE_BOSSAC_SCRIPT, so the script must be set after it, as on the next line, or the case
        // would run without one.
        FakeProgrammer fake;
        ASSERT_TRUE(fake.ok());
        qputenv("FAKE_BOSSAC_SCRIPT", c.script);
        SimProcess sim;
        ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
        SerialParser link;
        link.connectUSB(sim.port());
        ASSERT_TRUE(link.is_connected());

        // The lister offers only the simulator's port, so that is where the programmer is pointed.
        UpdateFirmwareDialog dialog(link, settings_with(fake.path(), {sim.port()}));
        // Created after the dialog, so it counts only link changes caused by Apply.
        QSignalSpy linkClosed(&link, &SerialParser::connected_changed);
        // A fixed size makes the saved screenshots comparable.
        dialog.resize(640, 520);
        dialog.show();
        auto *apply = child<QPushButton>(dialog, "buttonApply");
        auto *bar = child<QProgressBar>(dialog, "progressBar");
        auto *text = child<QLabel>(dialog, "text");
        auto *finalText = child<QLabel>(dialog, "finalText");
        dialog.choose_file(fake.imagePath());
        ASSERT_TRUE(apply->isEnabled());

        // The click does its first steps before returning. The output area appears, Apply is
        // disabled, the bar becomes a busy indicator (minimum equals maximum, here 0 and 0), and
        // the link is closed once.
        apply->click();
        EXPECT_TRUE(child<QScrollArea>(dialog, "scrollArea")->isVisible());
        EXPECT_FALSE(apply->isEnabled());
        EXPECT_EQ(std::pair(bar->minimum(), bar->maximum()), std::pair(0, 0));
        EXPECT_FALSE(link.is_connected());
        EXPECT_EQ(linkClosed.count(), 1);
        // The first argument of the first emission must be false. The isEmpty guard keeps at(0)
        // from running on an empty spy.
        EXPECT_TRUE(!linkClosed.isEmpty() && !linkClosed.at(0).at(0).toBool()); // closed, not opened
        // Kept as a QPointer, so the checks still work after the thread object deletes itself.
        QPointer<QThread> thread = dialog.worker_thread();
        ASSERT_NE(thread, nullptr);

        // The verdict can take up to 30 s to appear.
        ASSERT_TRUE(waitUntil([&] { return !finalText->text().isEmpty(); }, 30000));
        EXPECT_EQ(finalText->text(), c.finalText);
        EXPECT_EQ(finalText->styleSheet(), c.finalStyle);
        // Once the run is over, the bar is back to a determinate 0 to 100.
        EXPECT_EQ(std::tuple(bar->minimum(), bar->maximum(), bar->value()), std::tuple(0, 100, c.barValue));
        EXPECT_FALSE(dialog.is_running());
        // The thread finishes after the verdict is shown, so it is waited for separately.
        EXPECT_TRUE(waitUntil([&] { return thread_ended(thread); }));

        // The stream went off before the link closed, and the device noticed the 1200-baud touch.
        ASSERT_FALSE(sim.wireLog().isEmpty());
        // The last frame the device received turned the stream off, which shows the stream was
        // stopped before the link closed.
        EXPECT_EQ(sim.wireLog().last().value("name").toString(), "ENBL_STREAM");
        EXPECT_FALSE(sim.wireLog().last().value("on").toBool());
        // The simulator reports on its standard output that it entered the boot loader after the
        // touch.
        EXPECT_TRUE(waitUntil([&] { return sim.stdoutText().contains("bootloader"); }));

        // Everything the sequence printed, in order.
        const QString device = sim.devicePath();
        // The lines the fake programmer prints under each script, with the simulator's device path
        // as the port.
        const QString programmerOutput =
            QString(c.script) == "success"
                ? "Device found on " + device + "\nErase flash\ndone in 0.8 seconds\n\nWrite 53280 bytes to flash (833 pages)\n"
                  "[==============================] 100% (833/833 pages)\nVerify successful\nSet boot flash true\nCPU reset.\n"
                : "No device found on " + device + "\n";
        // The run's output in order: the touch heading, the port listing line, the touch's serial
        // settings for the link's port, five dots, and then the programmer's output.
        EXPECT_EQ(text->text(), "Touch serial port\n" + FlashPlatform::port_listing_line(sim.port()) + link.port_name()
                                    + ": 1200 baud, no parity, 8 data bits, 1 stop bit\n.....\n" + programmerOutput);
        // Exactly one run. The port is passed as --port= with the device path, the image path as
        // chosen, and -R last.
        EXPECT_EQ(fake.runs(), QList<QStringList>({{"-e", "-w", "-v", "-b", "--port=" + device, fake.imagePath(), "-R"}}));
        save_screenshot(dialog, c.screenshot);

        // Apply stays disabled after the run; a new choice enables it again.
        EXPECT_FALSE(apply->isEnabled());
        // Choosing the same file again is enough to re-enable Apply.
        dialog.choose_file(fake.imagePath());
        EXPECT_TRUE(apply->isEnabled());

        // After a failure the device waits in its boot loader: flashing it again, as the verdict
        // says, brings it back.
        if (QString(c.script) == "fail") {
            qputenv("FAKE_BOSSAC_SCRIPT", "success");
            apply->click();
            // Waits on is_running rather than on the verdict text, because the failure verdict is
            // already showing.
            ASSERT_TRUE(waitUntil([&] { return !dialog.is_running(); }, 30000));
            EXPECT_EQ(finalText->text(), SUCCESS_TEXT);
            // The same fake programmer and run log are kept, so the log now holds the failed run
            // and this one.
            EXPECT_EQ(fake.runs().size(), 2);
        }
    }
}

TEST(UpdateFirmwareDialog, ClosingWhileTheSequenceRunsStopsItAndEndsTheThread)
{
    // Rejecting during the pause stops the sequence before the programmer starts. Destroying the
    // dialog stops it while the programmer is running.
    enum class Close { RejectDuringPause, DestroyDuringProgrammer };
    for (const Close how : {Close::RejectDuringPause, Close::DestroyDuringProgrammer}) {
        const bool duringPause = how == Close::RejectDuringPause;
        SCOPED_TRACE(duringPause ? "closed during a pause" : "destroyed while the programmer runs");
        FakeProgrammer fake;
        // The link connects to one pty, and the lister offers the other. No simulator is needed,
        // because the fake programmer does the flashing.
        TestPty device;
        TestPty bootLoader;
        ASSERT_TRUE(fake.ok() && device.ok() && bootLoader.ok());
        qputenv("FAKE_BOSSAC_SCRIPT", "slow"); // prints "Erase flash", then sleeps for a minute
        SerialParser link;
        link.connectUSB(device.port());
        ASSERT_TRUE(link.is_connected());

        // Held in a unique_ptr so the test can destroy the dialog at a chosen moment. A 10-minute
        // pause keeps the worker in its first pause, and 1 ms lets it reach the programmer.
        auto dialog = std::make_unique<UpdateFirmwareDialog>(
            link, settings_with(fake.path(), {bootLoader.port()}, duringPause ? 10min : 1ms));
        dialog->show();
        auto *apply = child<QPushButton>(*dialog, "buttonApply");
        auto *text = child<QLabel>(*dialog, "text");
        dialog->choose_file(fake.imagePath());
        apply->click();
        QPointer<QThread> thread = dialog->worker_thread();
        ASSERT_NE(thread, nullptr);
        // The port listing comes just before the first pause.
        const QString waitFor = duringPause ? FlashPlatform::port_listing_line(bootLoader.port()) : "Erase flash\n";
        // Waits up to 20 s for the sequence to reach the chosen point.
        ASSERT_TRUE(waitUntil([&] { return text->text().endsWith(waitFor); }, 20000));

        // While it runs, Apply stays disabled: a new choice does not enable it, and a second run
        // does not start.
        EXPECT_TRUE(dialog->is_running());
        // During a run the line edit takes the new path, but Apply does not follow it.
        dialog->choose_file(fake.imagePath() + ".other.bin");
        EXPECT_EQ(child<QLineEdit>(*dialog, "lineEdit")->text(), fake.imagePath() + ".other.bin");
        EXPECT_FALSE(apply->isEnabled());
        // Calls run() directly, without the disabled button. The thread is still the same one, so
        // no second worker was started.
        dialog->run();
        EXPECT_EQ(dialog->worker_thread(), thread.data());

        if (duringPause) {
            // reject() must end the thread before it returns: this is checked at once, without
            // waiting. The programmer never ran, because the worker was still in its pause.
            dialog->reject();
            EXPECT_TRUE(thread_ended(thread));
            EXPECT_TRUE(fake.runs().isEmpty());
        }
        // Destruction must also end the thread synchronously. In the reject case the thread has
        // already ended.
        dialog.reset();
        EXPECT_TRUE(thread_ended(thread));
        if (!duringPause) {
            // The fake writes its pid to a file, and lastPid gives 0 when that file cannot be
            // read.
            ASSERT_GT(fake.lastPid(), 0);
            // Signal 0 only checks whether the process exists. A zombie still exists, so -1 means
            // the process was both killed and waited for.
            EXPECT_EQ(::kill(pid_t(fake.lastPid()), 0), -1); // the programmer was killed and reaped
        }
        EXPECT_TRUE(waitUntil([&] { return thread.isNull(); })); // the thread deletes itself
    }
}

TEST(UpdateFirmwareDialog, AMissingProgrammerIsReportedWithoutTouchingTheLinkOrTheDevice)
{
    prepare_screenshot_look();
    FakeProgrammer fake;
    ASSERT_TRUE(fake.ok());
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
    SerialParser link;
    // Counts parsed packets, to show later that the device is still streaming.
    int frames = 0;
    QObject::connect(&link, &SerialParser::new_serial_packet_signal, &link, [&] { ++frames; });
    link.connectUSB(sim.port());
    ASSERT_TRUE(link.is_connected());

    // A path under a "bin" folder inside the fake's directory, where no file is ever written.
    const QString missing = fake.dir() + "/bin/bossac";
    UpdateFirmwareDialog dialog(link, settings_with(missing, {sim.port()}));
    QSignalSpy linkClosed(&link, &SerialParser::connected_changed);
    dialog.show();
    auto *bar = child<QProgressBar>(dialog, "progressBar");
    auto *finalText = child<QLabel>(dialog, "finalText");
    dialog.choose_file(fake.imagePath());
    child<QPushButton>(dialog, "buttonApply")->click();

    EXPECT_TRUE(child<QScrollArea>(dialog, "scrollArea")->isVisible());
    // The refusal happens within the click, with no thread. It names the path looked for and ends
    // with NOTHING_SENT.
    EXPECT_EQ(finalText->text(),
              "Error encountered\nThe flash programmer was not found (looked for " + missing + ")" + NOTHING_SENT);
    EXPECT_EQ(finalText->styleSheet(), ERROR_STYLE);
    // The bar is left determinate at 0, never busy.
    EXPECT_EQ(std::tuple(bar->minimum(), bar->maximum(), bar->value()), std::tuple(0, 100, 0));
    EXPECT_EQ(dialog.worker_thread(), nullptr);
    EXPECT_FALSE(dialog.is_running());
    // Laid out, the message is shown whole.
    EXPECT_TRUE(waitUntil([&] { return finalText->height() >= finalText->heightForWidth(finalText->width()); }));
    save_screenshot(dialog, "firmware-no-programmer.png");

    // The link stays open and the device keeps streaming to it: it never went into its boot loader.
    EXPECT_TRUE(link.is_connected());
    EXPECT_EQ(linkClosed.count(), 0);
    // Five more frames after this point show the stream is still flowing.
    const int before = frames;
    ASSERT_TRUE(waitUntil([&] { return frames >= before + 5; }));
    EXPECT_FALSE(sim.stdoutText().contains("bootloader"));
    // No frame the device received ever turned the stream off.
    for (const QJsonObject &frame : sim.wireLog())
        EXPECT_FALSE(frame.value("name").toString() == "ENBL_STREAM" && !frame.value("on").toBool());
    EXPECT_TRUE(fake.runs().isEmpty());
}

TEST(UpdateFirmwareDialog, ATypedPathIsTakenLikeAChosenOneAndOneNamingNoFileIsRefused)
{
    FakeProgrammer fake;
    TestPty device;
    TestPty bootLoader;
    ASSERT_TRUE(fake.ok() && device.ok() && bootLoader.ok());
    SerialParser link;
    link.connectUSB(device.port());
    ASSERT_TRUE(link.is_connected());
    UpdateFirmwareDialog dialog(link, settings_with(fake.path(), {bootLoader.port()}));
    dialog.show();
    auto *lineEdit = child<QLineEdit>(dialog, "lineEdit");
    auto *apply = child<QPushButton>(dialog, "buttonApply");
    auto *finalText = child<QLabel>(dialog, "finalText");
    // Clears and types key by key, so the dialog sees the path as a user's edits would produce it.
    const auto type = [&](const QString &path) {
        lineEdit->clear();
        QTest::keyClicks(lineEdit, path);
    };

    // Apply follows the line edit: typing a path enables it, and clearing the text disables it
    // again.
    type(fake.imagePath());
    EXPECT_TRUE(apply->isEnabled());
    lineEdit->clear();
    EXPECT_FALSE(apply->isEnabled());

    // Refused before anything runs, naming the path; the link stays open.
    struct Case { QString typed; QString message; };
    // Names an image one version past the one the fake wrote, so no such file exists.
    const QString missingImage = fake.dir() + "/zephlin-1.6.1.bin";
    // The cases are a missing file, a directory, and a lone space. The space enables Apply but
    // names no file, and the message quotes it untrimmed.
    const Case refused[] = {
        {missingImage, "The firmware image \"" + missingImage + "\" does not exist"},
        {fake.dir(), "The firmware image \"" + fake.dir() + "\" is not a file"},
        {" ", "The firmware image \" \" does not exist"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.typed.toStdString());
        type(c.typed);
        ASSERT_TRUE(apply->isEnabled());
        apply->click();
        EXPECT_EQ(finalText->text(), "Error encountered\n" + c.message + NOTHING_SENT);
        EXPECT_EQ(finalText->styleSheet(), ERROR_STYLE);
        EXPECT_EQ(dialog.worker_thread(), nullptr);
        EXPECT_TRUE(link.is_connected());
        EXPECT_TRUE(apply->isEnabled()); // the user corrects the path and tries again
    }
    EXPECT_TRUE(fake.runs().isEmpty());

    // A relative path that begins with "-" reaches the programmer as a file, not as an option.
    const ScopedCurrentDir inFakeDir(fake.dir());
    // A copy of the valid 1024-byte image whose name starts like the option "-R".
    ASSERT_TRUE(QFile::copy(fake.imagePath(), "-R.bin"));
    type("-R.bin");
    apply->click();
    // The image is accepted, so the link closes within the click.
    EXPECT_FALSE(link.is_connected());
    ASSERT_TRUE(waitUntil([&] { return !dialog.is_running(); }, 30000));
    EXPECT_EQ(finalText->text(), SUCCESS_TEXT);
    // The relative "-R.bin" reaches the programmer as "./-R.bin". The port is the listed pty's
    // slave path.
    EXPECT_EQ(fake.runs(), QList<QStringList>({{"-e", "-w", "-v", "-b", "--port=" + bootLoader.slavePath(), "./-R.bin", "-R"}}));
}

// An empty or implausible image is refused before the touch: the link stays open, the device keeps
// streaming and never hears 1200 baud, the programmer never runs. A plausible one goes on to the touch.
TEST(UpdateFirmwareDialog, AnImageThatCannotBeAFirmwareIsRefusedBeforeTheTouch)
{
    prepare_screenshot_look();
    FakeProgrammer fake;
    ASSERT_TRUE(fake.ok());
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
    SerialParser link;
    int frames = 0;
    QObject::connect(&link, &SerialParser::new_serial_packet_signal, &link, [&] { ++frames; });
    link.connectUSB(sim.port());
    ASSERT_TRUE(link.is_connected());

    UpdateFirmwareDialog dialog(link, settings_with(fake.path(), {sim.port()}));
    QSignalSpy linkChanged(&link, &SerialParser::connected_changed);
    dialog.resize(640, 360);
    dialog.show();
    auto *apply = child<QPushButton>(dialog, "buttonApply");
    auto *bar = child<QProgressBar>(dialog, "progressBar");
    auto *text = child<QLabel>(dialog, "text");
    auto *finalText = child<QLabel>(dialog, "finalText");

    // The limits the cases test: 1023 is one byte under the 1024 minimum, and 1026 is 4 × 256 + 2,
    // so it is not a whole number of 4-byte words.
    struct Case { qint64 bytes; QString problem; const char *screenshot; };
    const Case refused[] = {
        {0, "is empty (0 bytes)", "firmware-empty-image.png"},
        {1023, "holds only 1023 bytes; a firmware image holds at least 1024", nullptr},
        {1026, "holds 1026 bytes, not a whole number of 4-byte words: it is not a complete firmware image", nullptr},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.bytes);
        // The byte count is in each file's name, for example "zephlin-1023.bin", so each case gets
        // its own file.
        const QString image = fake.writeImage(QStringLiteral("zephlin-%1.bin").arg(c.bytes), c.bytes);
        // writeImage returns an empty path when the file could not be written.
        ASSERT_FALSE(image.isEmpty());
        dialog.choose_file(image);
        apply->click();

        EXPECT_TRUE(child<QScrollArea>(dialog, "scrollArea")->isVisible());
        EXPECT_EQ(finalText->text(),
                  "Error encountered\nThe firmware image \"" + image + "\" " + c.problem + NOTHING_SENT);
        EXPECT_EQ(finalText->styleSheet(), ERROR_STYLE);
        EXPECT_EQ(std::tuple(bar->minimum(), bar->maximum(), bar->value()), std::tuple(0, 100, 0));
        EXPECT_TRUE(text->text().isEmpty()); // no "Touch serial port": the sequence never started
        EXPECT_EQ(dialog.worker_thread(), nullptr);
        EXPECT_FALSE(dialog.is_running());
        EXPECT_TRUE(apply->isEnabled()); // another image can be chosen and tried
        EXPECT_TRUE(link.is_connected());
        // Only the empty-image case saves a screenshot, after waiting for the wrapped message to
        // be laid out in full.
        if (c.screenshot) {
            EXPECT_TRUE(
                waitUntil([&] { return finalText->height() >= finalText->heightForWidth(finalText->width()); }));
            save_screenshot(dialog, c.screenshot);
        }
    }

    // Nothing reached the device: the stream stayed on, no 1200-baud touch, no programmer run.
    EXPECT_EQ(linkChanged.count(), 0);
    const int before = frames;
    ASSERT_TRUE(waitUntil([&] { return frames >= before + 5; }));
    EXPECT_FALSE(sim.stdoutText().contains("bootloader"));
    for (const QJsonObject &frame : sim.wireLog())
        EXPECT_FALSE(frame.value("name").toString() == "ENBL_STREAM" && !frame.value("on").toBool());
    EXPECT_TRUE(fake.runs().isEmpty());

    // A plausible image passes: the link closes, the device is touched and the programmer gets it.
    const QString plausible = fake.writeImage(QStringLiteral("zephlin-1028.bin"), 1028);
    ASSERT_FALSE(plausible.isEmpty());
    dialog.choose_file(plausible);
    apply->click();
    // The link closes within the click as soon as the image is accepted.
    EXPECT_FALSE(link.is_connected());
    EXPECT_TRUE(waitUntil([&] { return sim.stdoutText().contains("bootloader"); }));
    ASSERT_TRUE(waitUntil([&] { return !dialog.is_running(); }, 30000));
    EXPECT_EQ(finalText->text(), SUCCESS_TEXT);
    // The absolute path reaches the programmer unchanged, unlike the relative one that starts with
    // "-" in the test above.
    EXPECT_EQ(fake.runs(),
              QList<QStringList>({{"-e", "-w", "-v", "-b", "--port=" + sim.devicePath(), plausible, "-R"}}));
}

TEST(UpdateFirmwareDialog, TheOutputAreaShowsTenLinesGrowsWithTheDialogAndFollowsTheNewestLine)
{
    prepare_screenshot_look();
    FakeProgrammer fake;
    TestPty device;
    // The ptys stay in the vector until the test ends, so all three listed ports stay present
    // while the dialog uses them.
    std::vector<std::unique_ptr<TestPty>> present;
    QList<PortDescription> ports;
    for (int i = 0; i < 3; ++i) {
        present.push_back(std::make_unique<TestPty>());
        ASSERT_TRUE(present.back()->ok());
        ports.append(present.back()->port());
    }
    ASSERT_TRUE(fake.ok() && device.ok());
    SerialParser link;
    link.connectUSB(device.port());
    ASSERT_TRUE(link.is_connected());

    UpdateFirmwareDialog dialog(link, settings_with(fake.path(), ports));
    dialog.show();
    // The size grip lets the user resize the dialog, which the end of this test does in code.
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    auto *scrollArea = child<QScrollArea>(dialog, "scrollArea");
    auto *text = child<QLabel>(dialog, "text");
    auto *finalText = child<QLabel>(dialog, "finalText");
    // The view is on the newest line when the scroll bar's value equals its maximum.
    QScrollBar *scroll = scrollArea->verticalScrollBar();
    dialog.choose_file(fake.imagePath());
    child<QPushButton>(dialog, "buttonApply")->click();
    ASSERT_TRUE(waitUntil([&] { return !finalText->text().isEmpty(); }, 30000));

    // Three programmer runs print far more than fits: the view ends on the newest line.
    ASSERT_TRUE(waitUntil([&] { return scroll->maximum() > 0 && scroll->value() == scroll->maximum(); }));
    const int lineSpacing = text->fontMetrics().lineSpacing();
    const int topMargin = scrollArea->widget()->layout()->contentsMargins().top();
    // Counts the whole lines the viewport shows below the top margin, using integer division. For
    // example, a 230-pixel viewport with a 9-pixel margin and 20-pixel lines gives 221 / 20 = 11.
    const auto visibleLines = [&] { return (scrollArea->viewport()->height() - topMargin) / lineSpacing; };
    EXPECT_GE(visibleLines(), 10);
    save_screenshot(dialog, "firmware-output.png");

    // A user who scrolled up to read stays there; back at the bottom, the view follows again.
    const auto addLine = [&](const char *line) {
        const int maximumBefore = scroll->maximum();
        dialog.show_command_line_update(CommandLineStream::line(line));
        return waitUntil([&] { return scroll->maximum() > maximumBefore; });
    };
    // Scrolled to the top, the view stays there when a line is added.
    scroll->setValue(0);
    ASSERT_TRUE(addLine("one more line\n"));
    EXPECT_EQ(scroll->value(), 0);
    // Back at the bottom, the view follows the new line.
    scroll->setValue(scroll->maximum());
    ASSERT_TRUE(addLine("and another\n"));
    EXPECT_EQ(scroll->value(), scroll->maximum());

    // A taller dialog shows more of the output.
    const int linesBefore = visibleLines();
    // The dialog grows by ten line spacings, but only eight more lines are required, because
    // integer division and layout rounding can lose some of the gain.
    dialog.resize(dialog.width(), dialog.height() + 10 * lineSpacing);
    EXPECT_TRUE(waitUntil([&] { return visibleLines() >= linesBefore + 8; })) << visibleLines();
}
