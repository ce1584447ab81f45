#pragma once

#include "widgets/MessageBox.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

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
// repainting: the status text follows the files and channels, the progress bar the bytes read of all
// files, the reader's messages appear in file and channel order, and the export waits for the user to
// close each one before it goes on. While it runs the dialog takes no other input and cannot be
// closed; Cancel stops it (the file being read gets no CSV file). run() returns when the export is over.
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

    // Where its message boxes go (the real box by default).
    void set_message_box_handler(MessageBoxHandler handler) { m_showMessageBox = std::move(handler); }

signals:
    // Every text the status label is given, as it is given.
    void status_signal(const QString &text);

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void appendFiles(const QStringList &paths);
    void showFileResult(const ExportFileResult &result);
    void showProgress(const ExportProgress &progress);
    void setRunning(bool running);
    void setStatus(const QString &text);

    bool m_running = false;
    std::atomic<bool> m_cancelled{false};
    MessageBoxHandler m_showMessageBox;
};
