#include "BatchExporterDialog.h"

#include "logs/ExportEngine.h"
#include "widgets/DialogFolders.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QThread>

#include <algorithm>
#include <memory>
#include <set>

namespace {
const QString STATUS_START = QStringLiteral("Generate CSV files for all sensor channels");
const QString STATUS_PROGRESS = QStringLiteral("Generating CSV files for all sensor channels: File %1: %2/8");
const QString STATUS_COMPLETE = QStringLiteral("Generating CSV files for all sensor channels: Complete");
const QString STATUS_CANCELLED = QStringLiteral("Generating CSV files for all sensor channels: Cancelled");
const QString STATUS_NO_OUTPUT = QStringLiteral("Output path must be specified");
constexpr int PROGRESS_STEPS = 1000;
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

    batchExporterTableWidget = new QTableWidget(0, 1, this);
    batchExporterTableWidget->setShowGrid(false);
    batchExporterTableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    batchExporterTableWidget->horizontalHeader()->hide();
    batchExporterTableWidget->verticalHeader()->hide();
    const int lineHeight = QFontMetrics(batchExporterTableWidget->font()).height();
    batchExporterTableWidget->verticalHeader()->setMinimumSectionSize(lineHeight);
    batchExporterTableWidget->verticalHeader()->setDefaultSectionSize(lineHeight);

    batchExporterOutputDirectoryLineEdit = new QLineEdit(this);
    batchExporterRunText = new QLabel(STATUS_START, this);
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
    // Once there is a folder, the complaint that there is none goes.
    connect(batchExporterOutputDirectoryLineEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!text.isEmpty() && batchExporterRunText->text() == STATUS_NO_OUTPUT)
            setStatus(STATUS_START);
    });
}

BatchExporterDialog::~BatchExporterDialog() = default;

void BatchExporterDialog::add()
{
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
    std::set<int> rows;
    for (const QModelIndex &index : batchExporterTableWidget->selectionModel()->selectedIndexes())
        rows.insert(index.row());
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
        config.files << (item ? item->text() : QString());
    }
    config.output_folder = output;
    // One file at a time: the export waits for the user to close each message before it goes on.
    config.workers = 1;

    m_cancelled = false;
    setRunning(true);
    batchExporterProgressBar->setValue(0);
    QEventLoop loop;
    bool cancelled = false;
    std::unique_ptr<QThread> worker(QThread::create([this, config, &cancelled] {
        const ExportRun run = ExportEngine(config).run(
            [this](const ExportFileResult &result) {
                // Shown on the dialog's thread; the export waits until the user has closed the messages.
                QMetaObject::invokeMethod(this, [this, &result] { showFileResult(result); }, Qt::BlockingQueuedConnection);
                return !m_cancelled.load();
            },
            [this](const ExportProgress &progress) {
                // Shown before the next chunk is read, so that a Cancel seen here stops this very file.
                QMetaObject::invokeMethod(this, [this, &progress] { showProgress(progress); }, Qt::BlockingQueuedConnection);
                return !m_cancelled.load();
            });
        cancelled = run.cancelled;
    }));
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    if (!cancelled)
        batchExporterProgressBar->setValue(PROGRESS_STEPS);
    setStatus(cancelled ? STATUS_CANCELLED : STATUS_COMPLETE);
    setRunning(false);
}

void BatchExporterDialog::cancel()
{
    m_cancelled = true;
}

void BatchExporterDialog::showProgress(const ExportProgress &progress)
{
    if (progress.bytes_total > 0)
        batchExporterProgressBar->setValue(int(progress.bytes_done * PROGRESS_STEPS / progress.bytes_total));
}

void BatchExporterDialog::showFileResult(const ExportFileResult &result)
{
    if (!result.folder_message.isEmpty())
        show_message_box(m_showMessageBox, result.folder_message);
    for (const ExportChannelResult &channel : result.channels) {
        if (!channel.message.isEmpty())
            show_message_box(m_showMessageBox, channel.message, channel.title);
        if (channel.written()) {
            QString status = STATUS_PROGRESS.arg(result.target.row).arg(channel.number);
            if (result.target.renamed())
                status += QStringLiteral(" (as %1)").arg(result.target.output_stem);
            setStatus(status);
        }
    }
}

void BatchExporterDialog::setStatus(const QString &text)
{
    batchExporterRunText->setText(text);
    emit status_signal(text);
}

void BatchExporterDialog::setRunning(bool running)
{
    m_running = running;
    for (QWidget *input : std::initializer_list<QWidget *>{
             batchExporterTableWidget, batchExporterOutputDirectoryLineEdit, batchExporterAddButton,
             batchExporterRemoveButton, batchExporterClearButton, batchExporterBrowseButton, batchExporterRunButton})
        input->setEnabled(!running);
    batchExporterCancelButton->setEnabled(running);
}

void BatchExporterDialog::reject()
{
    if (m_running)
        return;
    QDialog::reject();
}

void BatchExporterDialog::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
