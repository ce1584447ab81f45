#pragma once

#include "CommandLineStream.h"
#include "CommandWorker.h"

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
class UpdateFirmwareDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UpdateFirmwareDialog(SerialParser &serial_handler, QWidget *parent = nullptr);
    // Runs the sequence with `settings` instead of the product's (tests: a stand-in programmer,
    // chosen ports, short pauses).
    UpdateFirmwareDialog(SerialParser &serial_handler, CommandWorker::Settings settings, QWidget *parent = nullptr);
    ~UpdateFirmwareDialog() override;

    // From Apply until the verdict has arrived.
    bool is_running() const { return m_running; }
    // The thread of the latest run (null before Apply and once it has been deleted).
    QThread *worker_thread() const { return m_thread; }

    void done(int result) override;

public Q_SLOTS:
    void browse();
    // What browse does with an accepted file: shows its path and, unless a sequence runs, enables Apply.
    void choose_file(const QString &path);
    void run();
    void show_command_line_update(const CommandLineStream &stm);

private:
    void stop_sequence();

    SerialParser &serial;
    CommandWorker::Settings m_settings;
    QPointer<QThread> m_thread;
    std::shared_ptr<CancellationFlag> m_stop; // of the latest run
    bool m_running = false;

    QLineEdit *lineEdit = nullptr;
    QPushButton *batchButton = nullptr;
    QPushButton *buttonApply = nullptr;
    QProgressBar *progressBar = nullptr;
    QScrollArea *scrollArea = nullptr;
    QLabel *text = nullptr;
    QLabel *finalText = nullptr;
};
