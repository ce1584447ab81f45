#pragma once

#include "firmware/CommandLineStream.h"
#include "firmware/CommandWorker.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class SerialParser;

// The Update Firmware dialog: choose a firmware image, then Apply closes the link and runs the
// flashing sequence (CommandWorker) on a thread of its own, showing all its output as it comes and
// the verdict below it.
//
// Closing the dialog while the sequence runs stops it: a pause ends, a running program is killed
// and the thread is joined before the dialog goes away.
//
// Apply refuses, touching neither the link nor the device, when the typed or chosen path names no
// readable file, the image cannot be a firmware (FlashPlatform::image_problem) or the flash
// programmer is missing: the device would otherwise be left in its boot loader. The output area
// shows at least OUTPUT_LINES lines, grows with the dialog and follows the newest line unless the
// user has scrolled up.
class UpdateFirmwareDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UpdateFirmwareDialog(SerialParser &serial_handler, QWidget *parent = nullptr);
    // Runs the sequence with `settings` instead of the product's (tests: a stand-in programmer,
    // chosen ports, short pauses).
    UpdateFirmwareDialog(SerialParser &serial_handler, CommandWorker::Settings settings, QWidget *parent = nullptr);
    ~UpdateFirmwareDialog() override;

    static constexpr int OUTPUT_LINES = 10;

    // From Apply until the verdict has arrived.
    bool is_running() const { return m_running; }
    // The thread of the latest run (null before Apply and once it has been deleted).
    QThread *worker_thread() const { return m_thread; }

    void done(int result) override;

public Q_SLOTS:
    void browse();
    // What browse does with an accepted file: shows its path and, unless a sequence runs, enables Apply.
    // A path typed into the field does the same.
    void choose_file(const QString &path);
    void run();
    void show_command_line_update(const CommandLineStream &stm);

private:
    void stop_sequence();
    void show_output_area();

    SerialParser &serial;
    CommandWorker::Settings m_settings;
    QPointer<QThread> m_thread;
    std::shared_ptr<CancellationFlag> m_stop; // of the latest run
    bool m_running = false;
    bool m_followOutput = true; // the output area shows its newest line

    QLineEdit *lineEdit = nullptr;
    QPushButton *batchButton = nullptr;
    QPushButton *buttonApply = nullptr;
    QProgressBar *progressBar = nullptr;
    QScrollArea *scrollArea = nullptr;
    QLabel *text = nullptr;
    QLabel *finalText = nullptr;
};
