#pragma once

#include "widgets/MessageBox.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
struct ExportFileResult;
struct ExportProgress;

// "Batch Exporter": converts every sensor channel of the listed log files into CSV files, one folder
// per log file below the chosen output folder. Built each time it is opened and run modal
// (BatchExporterDialog dialog(parent); dialog.exec();); it returns nothing, its effect is the files.
//
// Run exports on a worker thread (ExportEngine), one file after the other, while the dialog keeps
// repainting: the status text starts empty, names each file while it is read and then follows its
// channels, the progress bar the bytes read of all files; the reader's messages appear in file and
// channel order, and the export waits for the user to close each one before it goes on. At the end
// the status counts what was written and lists each log whose channels failed, and what failed.
// While it runs the dialog takes no other input; Cancel stops it (the file being read gets no CSV
// file), and closing it asks first whether to cancel the run (then it closes once the run has
// stopped). run() returns when the export is over.
class BatchExporterDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BatchExporterDialog(QWidget *parent = nullptr);
    ~BatchExporterDialog() override;

    // The button handlers.
    void add();
    void remove();
    void clear();
    void browse();
    void run();
    void cancel();

    bool is_running() const { return m_running; }

    QTableWidget *batchExporterTableWidget = nullptr;
    QLineEdit *batchExporterOutputDirectoryLineEdit = nullptr;
    QLabel *batchExporterRunText = nullptr;
    QPushButton *batchExporterAddButton = nullptr;
    QPushButton *batchExporterRemoveButton = nullptr;
    QPushButton *batchExporterClearButton = nullptr;
    QPushButton *batchExporterBrowseButton = nullptr;
    QPushButton *batchExporterRunButton = nullptr;
    QPushButton *batchExporterCancelButton = nullptr;   // enabled while a run goes on
    QProgressBar *batchExporterProgressBar = nullptr;   // the bytes read of all files of the run
    QGridLayout *batchExporterLayout = nullptr;

    // The file and folder choosers of Add and Browse (the standard file dialogs); tests replace them.
    // An empty answer means the user cancelled.
    std::function<QStringList(QWidget *parent)> choose_files;
    std::function<QString(QWidget *parent)> choose_folder;
    // Asks whether to cancel the run when the dialog is closed during one (a question box by
    // default); true cancels it. Tests replace it. The run waits while the question is open.
    std::function<bool(QWidget *parent)> confirm_cancel;

    // The question asked then.
    static QString cancel_question();

    // Where its message boxes go (the real box by default).
    void set_message_box_handler(MessageBoxHandler handler) { m_showMessageBox = std::move(handler); }

signals:
    // Every text the status label is given, as it is given.
    void status_signal(const QString &text);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void appendFiles(const QStringList &paths);
    void showFileResult(const ExportFileResult &result);
    void showProgress(const ExportProgress &progress);
    void setRunning(bool running);
    void setStatus(const QString &text);
    void fitStatus();
    // A close during a run: asks, and cancels the run (closing the dialog after it) on yes.
    void askToCancel();
    // Called by the run before it reaches the dialog: waits while the question is open.
    void waitWhileAsking();

    bool m_running = false;
    bool m_closeAfterRun = false;
    int m_readingRow = 0; // the row whose reading the status names
    std::atomic<bool> m_cancelled{false};
    std::mutex m_askMutex;
    std::condition_variable m_askChanged;
    bool m_asking = false;
    MessageBoxHandler m_showMessageBox;
};
