/*
 * Builds the firmware dialog, checks the chosen image and the programmer before touching anything,
 * then hands the port and the image path to a CommandWorker moved onto a fresh QThread. The
 * worker's output arrives through its stream signal as CommandLineStream values. Plain messages
 * are appended to the output label; an error or a success sets the verdict, takes the progress bar
 * out of busy mode and quits the thread. m_thread, m_stop and m_running tie the dialog to the
 * latest run, and stop_sequence, called from done and from the destructor, raises the stop flag
 * and joins the thread so that no worker outlives the dialog.
 */
#include "UpdateFirmwareDialog.h"

#include "link/SerialParser.h"
#include "widgets/DialogFolders.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr const char *OUTPUT_STYLE = "font-family: Roboto Mono";
constexpr const char *ERROR_STYLE = "QLabel {font-family: Roboto Mono; color : red; }";
constexpr const char *SUCCESS_STYLE = "QLabel {font-family: Roboto Mono; color : #ADD1FF; }";
// Closes the reason of a refusal before the run.
constexpr const char *NOTHING_SENT_TEXT = "Nothing was sent to the device.";
constexpr int MINIMUM_WIDTH = 500;

// The output and verdict labels share these settings; word wrap lets a long output line wrap
// within the label instead of running off to the side.
QLabel *output_label(const char *objectName)
{
    auto *label = new QLabel;
    label->setObjectName(QString::fromLatin1(objectName));
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText); // program output is never markup
    label->setStyleSheet(QString::fromLatin1(OUTPUT_STYLE));
    return label;
}
} // namespace

UpdateFirmwareDialog::UpdateFirmwareDialog(SerialParser &serial_handler, QWidget *parent)
    : UpdateFirmwareDialog(serial_handler, CommandWorker::Settings{}, parent)
{
}

UpdateFirmwareDialog::UpdateFirmwareDialog(SerialParser &serial_handler, CommandWorker::Settings settings, QWidget *parent)
    : QDialog(parent)
    , serial(serial_handler)
    , m_settings(std::move(settings))
{
    setWindowTitle(QStringLiteral("Update Firmware"));
    setMinimumWidth(MINIMUM_WIDTH);
    setSizeGripEnabled(true);

    auto *grid = new QGridLayout(this);
    grid->setAlignment(Qt::AlignTop);

    grid->addWidget(new QLabel(QStringLiteral("File:")), 0, 0);
    lineEdit = new QLineEdit;
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    grid->addWidget(lineEdit, 0, 1);
    batchButton = new QPushButton(QStringLiteral("..."));
    batchButton->setObjectName(QStringLiteral("batchButton"));
    grid->addWidget(batchButton, 0, 2);

    buttonApply = new QPushButton(QStringLiteral("Apply"));
    buttonApply->setObjectName(QStringLiteral("buttonApply"));
    // Apply starts disabled and is enabled only by a non-empty path, through the textChanged
    // connection below or through choose_file.
    buttonApply->setEnabled(false);
    buttonApply->setAutoDefault(false); // Return in the path field never starts a run
    grid->addWidget(buttonApply, 2, 0, 1, 3);

    progressBar = new QProgressBar;
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setValue(0);
    grid->addWidget(progressBar, 3, 0, 1, 3);

    scrollArea = new QScrollArea;
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setWidgetResizable(true);
    auto *output = new QWidget;
    auto *outputLayout = new QVBoxLayout(output);
    text = output_label("text");
    finalText = output_label("finalText");
    outputLayout->addWidget(text);
    outputLayout->addWidget(finalText);
    outputLayout->addStretch();
    scrollArea->setWidget(output);
    // Hidden until the first Apply; show_output_area sizes it and shows it.
    scrollArea->hide();
    grid->addWidget(scrollArea, 5, 0, 1, 3);
    grid->setRowStretch(5, 1); // a taller dialog shows more output

    // New output keeps the newest line in view while the view is at the bottom.
    QScrollBar *outputBar = scrollArea->verticalScrollBar();
    // m_followOutput is true only while the bar is at its maximum, so scrolling up stops the
    // following and scrolling back to the bottom resumes it.
    connect(outputBar, &QScrollBar::valueChanged, this,
            [this, outputBar](int value) { m_followOutput = value >= outputBar->maximum(); });
    // Appended text enlarges the range; while following, jumping to the new maximum keeps the
    // newest line visible, and the valueChanged this causes keeps m_followOutput true.
    connect(outputBar, &QScrollBar::rangeChanged, this, [this, outputBar](int, int maximum) {
        if (m_followOutput)
            outputBar->setValue(maximum);
    });

    // Typing also controls Apply: an empty field or a running sequence leaves it disabled.
    connect(lineEdit, &QLineEdit::textChanged, this,
            [this](const QString &path) { buttonApply->setEnabled(!m_running && !path.isEmpty()); });
    connect(batchButton, &QPushButton::clicked, this, &UpdateFirmwareDialog::browse);
    connect(buttonApply, &QPushButton::clicked, this, &UpdateFirmwareDialog::run);
}

UpdateFirmwareDialog::~UpdateFirmwareDialog()
{
    // Stops and joins a running sequence before the members go away; with no thread this returns
    // at once.
    stop_sequence();
}

void UpdateFirmwareDialog::done(int result)
{
    // Stopping comes first, so accept, reject and closing the window all end a running sequence
    // before the dialog closes.
    stop_sequence();
    QDialog::done(result);
}

void UpdateFirmwareDialog::browse()
{
    // A cancelled file dialog gives an empty name, which the check below ignores.
    const QString file = DialogFolders::remember(QStringLiteral("firmware_image"),
        QFileDialog::getOpenFileName(this, QString(), DialogFolders::start(QStringLiteral("firmware_image")),
                                     QStringLiteral("*.bin")));
    if (!file.isEmpty())
        choose_file(file);
}

void UpdateFirmwareDialog::choose_file(const QString &path)
{
    lineEdit->setText(path);
    if (!m_running)
        buttonApply->setEnabled(true);
}

void UpdateFirmwareDialog::run()
{
    if (m_running)
        return; // Apply is disabled while a sequence runs

    // Checked before anything is touched: the link stays open and the device out of its boot loader.
    const QString src = FlashPlatform::image_path(lineEdit->text());
    QString problem = FlashPlatform::image_problem(src);
    // The programmer is checked only once the image passes, so each refusal names one reason.
    if (problem.isEmpty() && m_settings.platform.programmer().isEmpty())
        problem = m_settings.platform.programmer_missing_text();
    if (!problem.isEmpty()) {
        show_output_area();
        // The refusal goes through the verdict path, so it shows in red and the progress bar is
        // reset to 0 of 100.
        show_command_line_update(
            CommandLineStream::error(problem + QStringLiteral(".\n") + QString::fromLatin1(NOTHING_SENT_TEXT)));
        return;
    }

    show_output_area();
    buttonApply->setEnabled(false);
    // A range of 0 to 0 puts the bar in busy mode until a verdict sets it back to 0 to 100.
    progressBar->setRange(0, 0);
    finalText->setStyleSheet(QString::fromLatin1(OUTPUT_STYLE)); // an earlier verdict is over
    finalText->clear();

    // Read before the disconnect below, so the worker gets the port the link was using.
    const QString port = serial.port_name();

    serial.disconnectUSB(); // the link announces it; the main window returns to idle

    // A previous run has delivered its verdict; its thread is just returning.
    if (m_thread)
        m_thread->wait();

    // Stays true until a verdict or stop_sequence clears it; meanwhile choose_file and the
    // textChanged handler keep Apply disabled.
    m_running = true;
    auto *thread = new QThread;
    auto *worker = new CommandWorker(port, src, m_settings);
    worker->moveToThread(thread);
    // The worker lives on another thread, so its stream emissions are queued and handled on the
    // dialog's thread.
    connect(worker, &CommandWorker::stream, this, &UpdateFirmwareDialog::show_command_line_update);
    connect(thread, &QThread::started, worker, &CommandWorker::run);
    // Both objects delete themselves once the thread's loop ends, and the QPointer m_thread then
    // reads null; the dialog never deletes them itself.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_thread = thread;
    // Shared ownership keeps the flag alive for stop_sequence even after the worker has been
    // deleted.
    m_stop = worker->stop_flag();
    thread->start();
}

void UpdateFirmwareDialog::show_command_line_update(const CommandLineStream &stm)
{
    // Error is checked before success, so a stream marked as both is shown as an error.
    if (stm.is_error) {
        finalText->setStyleSheet(QString::fromLatin1(ERROR_STYLE));
        finalText->setText(QStringLiteral("Error encountered\n") + stm.message);
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
    } else if (stm.is_successful) {
        finalText->setStyleSheet(QString::fromLatin1(SUCCESS_STYLE));
        finalText->setText(stm.message);
        progressBar->setRange(0, 100);
        progressBar->setValue(100);
    } else {
        // Plain progress only grows the label's text; it leaves m_running and the thread alone.
        text->setText(text->text() + stm.message);
        return;
    }
    // The verdict is the sequence's last word: its thread ends.
    m_running = false;
    // quit ends the thread's event loop once CommandWorker::run has returned; the finished
    // connections then delete the worker and the thread.
    if (m_thread)
        m_thread->quit();
}

void UpdateFirmwareDialog::show_output_area()
{
    // Tall enough for OUTPUT_LINES lines of the output font, inside the area's frame and margins.
    text->ensurePolished();
    // Polishing first applies the style sheets, so fontMetrics and frameWidth reflect the output
    // font and the frame.
    scrollArea->ensurePolished();
    const QMargins margins = scrollArea->widget()->layout()->contentsMargins();
    // Example: with a line spacing of 16 px, margins of 9 px each and a 1 px frame, the height is
    // 10 × 16 + 18 + 2 = 180 px.
    scrollArea->setMinimumHeight(OUTPUT_LINES * text->fontMetrics().lineSpacing() + margins.top() + margins.bottom()
                                 + 2 * scrollArea->frameWidth());
    scrollArea->show();
}

void UpdateFirmwareDialog::stop_sequence()
{
    // Either nothing has run yet, or the last thread has been deleted and the QPointer reads null.
    if (!m_thread)
        return;
    if (m_stop)
        m_stop->request();
    // Quitting after the request lets the loop end once the worker's run returns; wait blocks the
    // dialog's thread until then.
    m_thread->quit();
    m_thread->wait();
    m_running = false;
}
