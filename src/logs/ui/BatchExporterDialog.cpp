/*
 * Runs the Batch Exporter dialog: the file table, the output folder field and a status label with
 * a progress bar. run() copies the table into an ExportConfig and runs ExportEngine on a QThread
 * while a local event loop keeps the dialog alive. The worker's callbacks hand each progress
 * report and file result to the dialog thread with blocking queued calls, so the export waits
 * until they are shown. Closing during a run goes through askToCancel, whose open question holds
 * the worker in waitWhileAsking. A "yes" sets m_closeAfterRun, so run() closes the dialog once the
 * export has stopped.
 */
#include "BatchExporterDialog.h"

#include "logs/ExportEngine.h"
#include "widgets/DialogFolders.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QThread>

#include <algorithm>
#include <memory>
#include <set>

namespace {
const QString STATUS_START = QStringLiteral("Generate CSV files for all sensor channels");
// %1 is the table row of the log and %2 the number of the channel just written.
const QString STATUS_PROGRESS = QStringLiteral("Generating CSV files for all sensor channels: File %1: %2/8");
const QString STATUS_COMPLETE = QStringLiteral("Generating CSV files for all sensor channels: Complete");
const QString STATUS_CANCELLED = QStringLiteral("Generating CSV files for all sensor channels: Cancelled");
const QString STATUS_NO_OUTPUT = QStringLiteral("Output path must be specified");
const QString STATUS_READING = QStringLiteral("Generating CSV files for all sensor channels: File %1: reading %2");
const QString STATUS_FAILED_LOG = QStringLiteral("File %1 (%2): %3");
const QString STATUS_MORE_FAILED = QStringLiteral("and %1 more logs");
// The bar runs from 0 to this many steps, so its value is the fraction done in thousandths.
constexpr int PROGRESS_STEPS = 1000;
constexpr qsizetype MAX_FAILED_LISTED = 8; // lines of failed logs at the end of a run

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The status at the end of a run: complete or cancelled; when something failed, the counts of a
// complete run and one line per log that failed, with what failed.
QString endStatus(const ExportRun &run)
{
    QStringList failed;
    for (const ExportFileResult &file : run.files) {
        const QString what = file.failure_summary();
        if (!what.isEmpty())
            failed << STATUS_FAILED_LOG.arg(file.target.row).arg(fileName(file.target.file), what);
    }
    QStringList lines{run.cancelled ? STATUS_CANCELLED : STATUS_COMPLETE};
    if (failed.isEmpty())
        return lines.first();
    // A cancelled run gets no counts line, only its failures.
    if (!run.cancelled)
        lines << run.counts().text();
    // Example: 10 failed logs give more = 10 - 7 = 3. The first 7 lines stay and "and 3 more logs"
    // is added, which makes 8 lines.
    if (failed.size() > MAX_FAILED_LISTED) {
        const qsizetype more = failed.size() - (MAX_FAILED_LISTED - 1);
        failed.resize(MAX_FAILED_LISTED - 1);
        failed << STATUS_MORE_FAILED.arg(more);
    }
    return (lines + failed).join(QLatin1Char('\n'));
}
} // namespace

BatchExporterDialog::BatchExporterDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Batch Exporter"));

    choose_files = [](QWidget *parent) {
        return DialogFolders::remember(QStringLiteral("batch_export_add"),
            QFileDialog::getOpenFileNames(parent, QString(), DialogFolders::start(QStringLiteral("batch_export_add")),
                                          QStringLiteral("Text files (*.txt)")));
    };
    choose_folder = [](QWidget *parent) {
        return DialogFolders::remember(QStringLiteral("batch_export_output"),
            QFileDialog::getExistingDirectory(parent, QStringLiteral("Select Folder"),
                                              DialogFolders::start(QStringLiteral("batch_export_output"))));
    };

    // One column and no rows; each added path becomes its own row, and duplicates are kept.
    batchExporterTableWidget = new QTableWidget(0, 1, this);
    batchExporterTableWidget->setShowGrid(false);
    batchExporterTableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    batchExporterTableWidget->horizontalHeader()->hide();
    batchExporterTableWidget->verticalHeader()->hide();
    // Rows are one line of text high, so the list shows as many files as the height allows.
    const int lineHeight = QFontMetrics(batchExporterTableWidget->font()).height();
    batchExporterTableWidget->verticalHeader()->setMinimumSectionSize(lineHeight);
    batchExporterTableWidget->verticalHeader()->setDefaultSectionSize(lineHeight);

    batchExporterOutputDirectoryLineEdit = new QLineEdit(this);
    batchExporterRunText = new QLabel(STATUS_START, this);
    // Plain text keeps file names and reader messages from being read as markup.
    batchExporterRunText->setTextFormat(Qt::PlainText);
    batchExporterRunText->setWordWrap(true);
    batchExporterAddButton = new QPushButton(QStringLiteral("Add"), this);
    batchExporterRemoveButton = new QPushButton(QStringLiteral("Remove"), this);
    batchExporterClearButton = new QPushButton(QStringLiteral("Clear"), this);
    batchExporterBrowseButton = new QPushButton(QStringLiteral("Browse"), this);
    batchExporterRunButton = new QPushButton(QStringLiteral("Run"), this);
    batchExporterCancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    batchExporterCancelButton->setEnabled(false);
    // Enter in the folder field must not press a button behind the user's back.
    for (QPushButton *button : {batchExporterAddButton, batchExporterRemoveButton, batchExporterClearButton,
                                batchExporterBrowseButton, batchExporterRunButton, batchExporterCancelButton})
        button->setAutoDefault(false);
    batchExporterProgressBar = new QProgressBar(this);
    // The progress bar works in thousandths of the bytes to read.
    batchExporterProgressBar->setRange(0, PROGRESS_STEPS);
    batchExporterProgressBar->setValue(0);

    batchExporterLayout = new QGridLayout(this);
    batchExporterLayout->addWidget(new QLabel(QStringLiteral("Files to Process:"), this), 0, 0, 1, 1);
    batchExporterLayout->addWidget(batchExporterTableWidget, 0, 1, 4, 4);
    batchExporterLayout->addWidget(batchExporterAddButton, 0, 5, 1, 1);
    batchExporterLayout->addWidget(batchExporterRemoveButton, 1, 5, 1, 1);
    batchExporterLayout->addWidget(batchExporterClearButton, 2, 5, 1, 1);
    batchExporterLayout->addWidget(new QLabel(QStringLiteral("Output Directory:"), this), 5, 0, 1, 1);
    batchExporterLayout->addWidget(batchExporterOutputDirectoryLineEdit, 5, 1, 1, 4);
    batchExporterLayout->addWidget(batchExporterBrowseButton, 5, 5, 1, 1);
    batchExporterLayout->addWidget(batchExporterRunText, 7, 0, 1, 4);
    batchExporterLayout->addWidget(batchExporterRunButton, 7, 4, 1, 1);
    batchExporterLayout->addWidget(batchExporterCancelButton, 7, 5, 1, 1);
    batchExporterLayout->addWidget(batchExporterProgressBar, 8, 0, 1, 6);

    connect(batchExporterAddButton, &QPushButton::clicked, this, &BatchExporterDialog::add);
    connect(batchExporterRemoveButton, &QPushButton::clicked, this, &BatchExporterDialog::remove);
    connect(batchExporterClearButton, &QPushButton::clicked, this, &BatchExporterDialog::clear);
    connect(batchExporterBrowseButton, &QPushButton::clicked, this, &BatchExporterDialog::browse);
    connect(batchExporterRunButton, &QPushButton::clicked, this, &BatchExporterDialog::run);
    connect(batchExporterCancelButton, &QPushButton::clicked, this, &BatchExporterDialog::cancel);
    // No is the default button, so pressing Enter at the question lets the run go on.
    confirm_cancel = [](QWidget *parent) {
        return QMessageBox::question(parent, QStringLiteral("Batch Exporter"), cancel_question(),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
    };

    // Once there is a folder, the complaint that there is none goes.
    connect(batchExporterOutputDirectoryLineEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Only the no-folder complaint is replaced; any other status stays as it is.
        if (!text.isEmpty() && batchExporterRunText->text() == STATUS_NO_OUTPUT)
            setStatus(STATUS_START);
    });
}

BatchExporterDialog::~BatchExporterDialog() = default;

QString BatchExporterDialog::cancel_question()
{
    return QStringLiteral("An export is running. Cancel it and close the Batch Exporter?\n\n"
                          "The log being read gets no CSV files; the files already written stay.");
}

void BatchExporterDialog::add()
{
    // With no chooser set, or when the user cancels the chooser, the list is empty and nothing is
    // added.
    const QStringList paths = choose_files ? choose_files(this) : QStringList();
    appendFiles(paths);
}

void BatchExporterDialog::appendFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        const int row = batchExporterTableWidget->rowCount();
        batchExporterTableWidget->insertRow(row);
        batchExporterTableWidget->setItem(row, 0, new QTableWidgetItem(path));
    }
}

void BatchExporterDialog::remove()
{
    // selectedIndexes gives one index per selected cell; the set keeps each row once, sorted.
    std::set<int> rows;
    for (const QModelIndex &index : batchExporterTableWidget->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    // Rows are removed from the highest down, so each removal leaves the row numbers still to
    // remove unchanged.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        batchExporterTableWidget->removeRow(*row);
}

void BatchExporterDialog::clear()
{
    batchExporterTableWidget->clearContents();
    batchExporterTableWidget->setRowCount(0);
}

void BatchExporterDialog::browse()
{
    const QString folder = choose_folder ? choose_folder(this) : QString();
    // A cancelled chooser leaves the field as it was.
    if (!folder.isEmpty())
        batchExporterOutputDirectoryLineEdit->setText(folder);
}

void BatchExporterDialog::run()
{
    // A second call while a run is going on, for example from code rather than the disabled
    // button, does nothing.
    if (m_running)
        return;
    const QString output = batchExporterOutputDirectoryLineEdit->text();
    if (output.isEmpty()) {
        setStatus(STATUS_NO_OUTPUT);
        return;
    }
    const QString problem = ExportEngine::output_folder_problem(output);
    if (!problem.isEmpty()) {
        show_message_box(m_showMessageBox, problem);
        return;
    }

    ExportConfig config;
    for (int row = 0; row < batchExporterTableWidget->rowCount(); ++row) {
        const QTableWidgetItem *item = batchExporterTableWidget->item(row, 0);
        // A row without an item still gives an empty entry, so positions in the list stay those of
        // the table rows.
        config.files << (item ? item->text() : QString());
    }
    config.output_folder = output;
    // One file at a time: the export waits for the user to close each message before it goes on.
    config.workers = 1;

    m_cancelled = false;
    m_closeAfterRun = false;
    m_readingRow = 0;
    setRunning(true);
    batchExporterProgressBar->setValue(0);
    // With no files the earlier status stays until the end status replaces it.
    if (!config.files.isEmpty())
        setStatus(QString()); // nothing of an earlier run stays
    QEventLoop loop;
    ExportRun outcome;
    // The lambda holds its own copy of config. It writes to outcome by reference, which holds
    // because this method does not return before the thread has ended.
    std::unique_ptr<QThread> worker(QThread::create([this, config, &outcome] {
        outcome = ExportEngine(config).run(
            [this](const ExportFileResult &result) {
                // Shown on the dialog's thread; the export waits until the user has closed the messages.
                waitWhileAsking();
                // Capturing result by reference holds because the blocking call does not return
                // until showFileResult has run on the dialog's thread. The return value is false
                // once Cancel has been pressed.
                QMetaObject::invokeMethod(this, [this, &result] { showFileResult(result); }, Qt::BlockingQueuedConnection);
                return !m_cancelled.load();
            },
            [this](const ExportProgress &progress) {
                // Shown before the next chunk is read, so that a Cancel seen here stops this very file.
                waitWhileAsking();
                QMetaObject::invokeMethod(this, [this, &progress] { showProgress(progress); }, Qt::BlockingQueuedConnection);
                return !m_cancelled.load();
            });
    }));
    // The local loop serves the blocking calls and repaints until the thread finishes; quitting it
    // hands control back here.
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    // Waits until the thread has fully ended before outcome is read and the QThread is destroyed.
    worker->wait();
    // Only a run that was not cancelled fills the bar; a cancelled one keeps the value it had
    // reached.
    if (!outcome.cancelled)
        batchExporterProgressBar->setValue(PROGRESS_STEPS);
    setStatus(endStatus(outcome));
    setRunning(false);
    // Calls the base reject directly, since the run is over and there is nothing left to ask.
    if (m_closeAfterRun)
        QDialog::reject();
}

void BatchExporterDialog::cancel()
{
    // Only sets the flag; the worker checks it on its next report, and run() does the rest.
    m_cancelled = true;
}

void BatchExporterDialog::showProgress(const ExportProgress &progress)
{
    // Only a change of row rewrites the status, so the many chunk reports for one file do not keep
    // setting the same text.
    if (progress.target && progress.target->row != m_readingRow) {
        m_readingRow = progress.target->row;
        setStatus(STATUS_READING.arg(m_readingRow).arg(fileName(progress.target->file)));
    }
    if (progress.bytes_total > 0)
        batchExporterProgressBar->setValue(int(progress.bytes_done * PROGRESS_STEPS / progress.bytes_total));
}

void BatchExporterDialog::showFileResult(const ExportFileResult &result)
{
    // Each show_message_box call is expected to return only after the user has closed the box,
    // which is what holds the export back.
    if (!result.folder_message.isEmpty())
        show_message_box(m_showMessageBox, result.folder_message);
    for (const ExportChannelResult &channel : result.channels) {
        if (!channel.message.isEmpty())
            show_message_box(m_showMessageBox, channel.message, channel.title);
        if (channel.written()) {
            QString status = STATUS_PROGRESS.arg(result.target.row).arg(channel.number);
            // A renamed target adds the stem it is written under, for example " (as name_2)".
            if (result.target.renamed())
                status += QStringLiteral(" (as %1)").arg(result.target.output_stem);
            setStatus(status);
        }
    }
}

void BatchExporterDialog::setStatus(const QString &text)
{
    batchExporterRunText->setText(text);
    fitStatus();
    // Applies the label's new minimum height at once, so the status does not show clipped until
    // the next layout pass.
    batchExporterLayout->activate(); // at once, not at the next turn of the event loop
    emit status_signal(text);
}

void BatchExporterDialog::fitStatus()
{
    // Every line of the status stays in sight: the file list gives up room, or the dialog grows.
    QLabel *label = batchExporterRunText;
    // With word wrap, heightForWidth gives the height that all lines need at the current width.
    // Before the label has a width it gives -1, which becomes a minimum of 0.
    const int height = label->width() > 0 ? label->heightForWidth(label->width()) : -1;
    label->setMinimumHeight(std::max(height, 0));
}

void BatchExporterDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // A new width changes how the status wraps, so its height is worked out again.
    fitStatus();
}

void BatchExporterDialog::setRunning(bool running)
{
    m_running = running;
    // The Run button is disabled as well; m_running also turns back a run() call made from code.
    for (QWidget *input : std::initializer_list<QWidget *>{
             batchExporterTableWidget, batchExporterOutputDirectoryLineEdit, batchExporterAddButton,
             batchExporterRemoveButton, batchExporterClearButton, batchExporterBrowseButton, batchExporterRunButton})
        input->setEnabled(!running);
    batchExporterCancelButton->setEnabled(running);
}

void BatchExporterDialog::reject()
{
    // Escape and Cancel-like closes come here; during a run they ask instead of closing.
    if (m_running)
        return askToCancel();
    QDialog::reject();
}

void BatchExporterDialog::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        // The window stays open; if the answer is yes, run() closes it when the export stops.
        event->ignore();
        return askToCancel();
    }
    QDialog::closeEvent(event);
}

void BatchExporterDialog::askToCancel()
{
    // After a "yes", later close attempts ask nothing more; while the question is open, a second
    // close does not stack a second question.
    if (m_closeAfterRun || m_asking)
        return;
    {
        // m_asking is set under the mutex that the worker waits on, so it cannot step past
        // waitWhileAsking while the box is open.
        std::lock_guard lock(m_askMutex);
        m_asking = true;
    }
    const bool cancelling = confirm_cancel && confirm_cancel(this);
    {
        std::lock_guard lock(m_askMutex);
        m_asking = false;
    }
    // Wakes a worker held in waitWhileAsking. After a "yes" its next callback reads m_cancelled as
    // true and stops the export.
    m_askChanged.notify_all();
    if (cancelling) {
        m_closeAfterRun = true;
        cancel();
    }
}

void BatchExporterDialog::waitWhileAsking()
{
    std::unique_lock lock(m_askMutex);
    // Keeps the worker from queuing a message or progress report while the question box runs its
    // own event loop, so nothing of the run appears behind the question.
    m_askChanged.wait(lock, [this] { return !m_asking; });
}
