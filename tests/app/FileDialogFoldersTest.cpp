// Every file dialog of the program starts in the folder it last took a file or folder from, one
// remembered folder per dialog: each dialog is opened for real (offscreen) and answered like a user.
#include "calibration/ui/CalibrationReport.h"
#include "calibration/ui/CalibrationWriter.h"
#include "firmware/ui/UpdateFirmwareDialog.h"
#include "link/SerialParser.h"
#include "link/TestPty.h"
#include "logs/ui/BatchExporterDialog.h"
#include "analysis/ui/SpectrumWindow.h"
#include "logs/ui/VisualizeTab.h"
#include "plot/NavigationToolbar.h"
#include "plot/PlotCanvas.h"
#include "support/MessageBoxCapture.h"
#include "support/ScopedParams.h"
#include "support/WaitUntil.h"
#include "widgets/DialogFolders.h"
#include "widgets/SettingsStore.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace {

// Answers the next file dialog that opens: notes the folder it shows, then takes `answer` (a file or
// a folder) or, when `answer` is empty, cancels.
class FileDialogAnswer
{
public:
    explicit FileDialogAnswer(const QString &answer)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, answer] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || m_answered)
                return;
            m_answered = true;
            m_folder = dialog->directory().absolutePath();
            if (answer.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(answer);
            static_cast<QDialog *>(dialog)->accept(); // as the dialog's own button does
        });
        m_poll.start(10);
    }
    bool answered() const { return m_answered; }
    QString folder() const { return m_folder; }

private:
    QTimer m_poll;
    bool m_answered = false;
    QString m_folder;
};

enum class Answer { ExistingFile, NewFile, Folder };

struct DialogSite
{
    const char *what;
    const char *key;
    Answer answer;
    // Whether the test may take the answer (otherwise the folder is remembered first and the dialog
    // is cancelled: taking it would write a report).
    bool takes;
    std::function<void()> open;
};

} // namespace

TEST(FileDialogFolders, EachDialogStartsWhereItLastTookAFileFrom)
{
    const ScopedParams shipped;
    MessageBoxCapture boxes;
    TestPty device;
    ASSERT_TRUE(device.ok());
    SerialParser link;
    ASSERT_TRUE(link.connectUSB(device.port()));

    VisualizeTab tab;
    tab.set_message_box_handler(boxes.handler());
    BatchExporterDialog exporter;
    UpdateFirmwareDialog firmware(link);
    PlotCanvas canvas(QSizeF(3.0, 2.0));
    NavigationToolbar toolbar(&canvas);
    toolbar.set_message_box_handler(boxes.handler());
    SpectrumWindow::Source source;
    source.variable = QStringLiteral("Low-G X");
    source.unit = QStringLiteral("g");
    source.file_stem = QStringLiteral("flight");
    source.span = QStringLiteral("the whole log");
    for (int i = 0; i < 4096; ++i) {
        source.t.push_back(i / 1000.0);
        source.y.push_back(std::sin(i / 10.0));
    }
    SpectrumWindow spectrum(source);
    spectrum.set_message_box_handler(boxes.handler());
    CalibrationWriter::Hooks hooks;
    hooks.show_box = boxes.handler();

    const DialogSite sites[] = {
        {"File > Open...", "open_log", Answer::ExistingFile, true, [&] { tab.open_file_signal(); }},
        {"Batch Exporter: Add", "batch_export_add", Answer::ExistingFile, true, [&] { exporter.choose_files(&exporter); }},
        {"Batch Exporter: Browse", "batch_export_output", Answer::Folder, true, [&] { exporter.choose_folder(&exporter); }},
        {"Update Firmware: the image", "firmware_image", Answer::ExistingFile, true, [&] { firmware.browse(); }},
        {"the plot toolbar's Save", "save_figure", Answer::NewFile, true, [&] { toolbar.save_figure(); }},
        {"the spectrum's Save CSV", "save_spectrum_csv", Answer::NewFile, true, [&] { spectrum.save_csv(); }},
        {"Restore Calibration", "restore_calibration", Answer::ExistingFile, true,
         [&] {
             auto *writer = new CalibrationWriter(link, nullptr, hooks);
             writer->restore();
             delete writer;
         }},
        {"the calibration report", "calibration_report", Answer::NewFile, false,
         [&] { save_calibration(nullptr, CalibrationReport::Inputs{}); }},
    };

    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    for (const DialogSite &site : sites) {
        SCOPED_TRACE(site.what);
        const QString key = QString::fromLatin1(site.key);
        open_settings_store()->remove(QStringLiteral("file_dialogs/") + key);
        // A folder of its own for each dialog, so that one dialog cannot pass for another.
        const QString folder = first.filePath(key);
        ASSERT_TRUE(QDir().mkpath(folder));
        QString answer = folder;
        if (site.answer != Answer::Folder) {
            answer = QDir(folder).filePath(site.answer == Answer::ExistingFile ? QStringLiteral("chosen.txt")
                                                                                 : QStringLiteral("new.out"));
            if (site.answer == Answer::ExistingFile) {
                QFile file(answer);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
        if (site.takes) {
            FileDialogAnswer user(answer);
            site.open();
            ASSERT_TRUE(waitUntil([&] { return user.answered() && !QApplication::activeModalWidget(); }));
            EXPECT_NE(user.folder().toStdString(), folder.toStdString()); // nothing remembered yet
            ASSERT_TRUE(waitUntil([&] { return !tab.is_reading(); }));
        } else {
            DialogFolders::remember(key, answer);
        }
        EXPECT_EQ(DialogFolders::remembered(key).toStdString(), folder.toStdString());

        // Next time it starts there; cancelling keeps it.
        FileDialogAnswer cancel{QString()};
        site.open();
        ASSERT_TRUE(waitUntil([&] { return cancel.answered() && !QApplication::activeModalWidget(); }));
        EXPECT_EQ(cancel.folder().toStdString(), folder.toStdString());
        EXPECT_EQ(DialogFolders::remembered(key).toStdString(), folder.toStdString());
    }
    link.disconnectUSB();
}
