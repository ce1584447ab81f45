/*
 * A top-level window that shows the Welch power spectral density of one variable's samples as a
 * log-scale plot, with a summary, a note on how the time stamps were handled and a table of peaks.
 * Every recomputation goes through set_segment_length, which runs PowerSpectrum::welch on
 * m_source.t and m_source.y and then show_spectrum to redraw the plot, labels and table from
 * m_spectrum. The segment box offers lengths derived from that spectrum, and choosing one calls
 * set_segment_length again. Save CSV writes the spectrum's own CSV text, reporting failures
 * through the stored message-box handler.
 */
#include "SpectrumWindow.h"

#include "common/SaveWholeFile.h"

#include "widgets/MessageBox.h"
#include "plot/Axes.h"
#include "plot/NavigationToolbar.h"
#include "plot/PlotCanvas.h"
#include "widgets/DialogFolders.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
const QSizeF FIGURE_INCHES(6.0, 3.5);
const QSize WINDOW_SIZE(900, 650);
const QString TOOLBAR_STYLE = QStringLiteral("background-color:#ffffff;color:#000000");
const QString NOTE_STYLE = QStringLiteral("background-color: #fff3c4; color: #1E1F22; border: 1px solid #d9b800; padding: 4px;");
// Caps the lengths offered at 2^20 = 1048576 samples, however long the series.
constexpr std::size_t MAX_SEGMENT_CHOICE = std::size_t(1) << 20;

// Every frequency in the summary, note and segment box is shown with six significant digits and "
// Hz".
QString hz(double value)
{
    return QString::number(value, 'g', 6) + QStringLiteral(" Hz");
}
} // namespace

SpectrumWindow::SpectrumWindow(Source source, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_source(std::move(source))
{
    // Closing, by Esc or Ctrl+W too, deletes the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Spectrum - %1").arg(m_source.variable));
    auto *layout = new QVBoxLayout(this);

    canvas = new PlotCanvas(FIGURE_INCHES, 1, this);
    toolbar = new NavigationToolbar(canvas, this);
    toolbar->setStyleSheet(TOOLBAR_STYLE);
    // save_csv proposes this name with ".csv" added.
    toolbar->set_proposed_name(m_source.file_stem + QLatin1Char('_') + m_source.variable + QStringLiteral("_spectrum"));
    layout->addWidget(toolbar);

    summaryLabel = new QLabel;
    summaryLabel->setWordWrap(true);
    layout->addWidget(summaryLabel);
    samplingLabel = new QLabel;
    samplingLabel->setWordWrap(true);
    samplingLabel->setStyleSheet(NOTE_STYLE);
    layout->addWidget(samplingLabel);
    layout->addWidget(canvas, 1);

    auto *bottom = new QHBoxLayout;
    peakTable = new QTableWidget(0, 2);
    peakTable->setHorizontalHeaderLabels({QStringLiteral("Frequency, Hz"),
                                          QStringLiteral("RMS, %1").arg(m_source.unit)});
    peakTable->verticalHeader()->setVisible(false);
    peakTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    peakTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Tall enough for the header and PEAK_COUNT rows, plus 4 pixels.
    peakTable->setMaximumHeight(peakTable->horizontalHeader()->sizeHint().height()
                                + int(PowerSpectrum::PEAK_COUNT) * peakTable->verticalHeader()->defaultSectionSize() + 4);
    bottom->addWidget(peakTable, 1);
    auto *controls = new QVBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Segment length:")));
    segmentBox = new QComboBox;
    controls->addWidget(segmentBox);
    csvButton = new QPushButton(QStringLiteral("Save CSV..."));
    controls->addWidget(csvButton);
    controls->addStretch(1);
    bottom->addLayout(controls);
    layout->addLayout(bottom);

    connect(csvButton, &QPushButton::clicked, this, &SpectrumWindow::save_csv);
    // The spectrum must exist before fill_segment_box, which reads its sample count, rate and
    // segment length.
    set_segment_length(0);
    fill_segment_box();
    // Connected only after the box is filled, so building the list does not recompute; index -1
    // (an empty box) is ignored.
    connect(segmentBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            set_segment_length(segmentBox->itemData(index).toULongLong());
    });
    // Esc and Ctrl+W close it, as they close a dialog and a document.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);

    // Its size, within nine tenths of the screen it opens on, and its place over its parent's window.
    const QWidget *over = parent ? parent->window() : nullptr;
    QSize size = WINDOW_SIZE;
    // Without a parent the fixed size is used and the window is not moved. Example: 900 × 650 on
    // an available area of 1280 × 680 becomes 900 × 612.
    if (const QScreen *screen = over ? over->screen() : nullptr)
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(size);
    if (over)
        centre_over(over);
}

void SpectrumWindow::centre_over(const QWidget *other)
{
    // A rectangle of this window's frame size, centred on the other window's frame.
    QRect frame(QPoint(), frameGeometry().size());
    frame.moveCenter(other->frameGeometry().center());
    // Kept on the screen of the other window, its title bar first.
    if (const QScreen *screen = other->screen()) {
        const QRect room = screen->availableGeometry();
        // min first, then max: a window wider than the room lands on the room's left edge. E.g.
        // room 0–1919, width 900, centred left 1500: min(1500, 1020) = 1020, kept by max.
        frame.moveLeft(std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width())));
        frame.moveTop(std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height())));
    }
    move(frame.topLeft());
}

SpectrumWindow::~SpectrumWindow() = default;

void SpectrumWindow::set_message_box_handler(MessageBoxHandler handler)
{
    // Kept for save_csv_to's errors and passed to the toolbar, so both report through the same
    // handler.
    m_showMessageBox = std::move(handler);
    toolbar->set_message_box_handler(m_showMessageBox);
}

void SpectrumWindow::set_segment_length(std::size_t length)
{
    // Recomputes and redraws only; the segment box is not refilled, since its choices depend on
    // the sample count and rate.
    m_spectrum = PowerSpectrum::welch(m_source.t, m_source.y, length);
    show_spectrum();
}

void SpectrumWindow::fill_segment_box()
{
    // Keeps clear, addItem and setCurrentIndex from firing currentIndexChanged and recomputing the
    // spectrum.
    const QSignalBlocker blocker(segmentBox);
    segmentBox->clear();
    const std::size_t samples = m_spectrum.sample_count();
    // Lengths double from MIN_SEGMENT while within both the sample count and MAX_SEGMENT_CHOICE;
    // each item carries its length as data and shows the bin width rate / length, e.g. 100 Hz /
    // 256 = 0.390625 Hz. With fewer samples than MIN_SEGMENT the box stays empty.
    for (std::size_t length = PowerSpectrum::MIN_SEGMENT; length <= std::min(samples, MAX_SEGMENT_CHOICE); length *= 2) {
        const double width = m_spectrum.sample_rate() / double(length);
        segmentBox->addItem(QStringLiteral("%1 (%2)").arg(length).arg(hz(width)), qulonglong(length));
        // The item matching the length welch used becomes current.
        if (length == m_spectrum.segment_length())
            segmentBox->setCurrentIndex(segmentBox->count() - 1);
    }
    segmentBox->setEnabled(m_spectrum.valid());
}

void SpectrumWindow::show_spectrum()
{
    Axes &axes = canvas->axes();
    axes.clear();
    peakTable->setRowCount(0);
    csvButton->setEnabled(m_spectrum.valid());

    const QStringList faults = m_spectrum.time_stamp_faults();
    // An invalid spectrum shows its problem and, only when there are any, the time-stamp faults;
    // nothing is plotted.
    if (!m_spectrum.valid()) {
        summaryLabel->setText(QStringLiteral("No spectrum of %1 over %2: %3")
                                  .arg(m_source.variable, m_source.span, m_spectrum.problem()));
        samplingLabel->setText(QStringLiteral("What is wrong with the time stamps: %1. A span that leaves them out "
                                              "has a spectrum.")
                                   .arg(faults.join(QStringLiteral("; "))));
        samplingLabel->setVisible(!faults.isEmpty());
        canvas->draw_idle();
        return;
    }

    summaryLabel->setText(
        QStringLiteral("Power spectral density of %1 over %2: %3 samples at %4 (from the channel's time stamps), "
                       "Welch's method with %5 half-overlapping segments of %6 samples (Hann window), "
                       "bin width %7.")
            .arg(m_source.variable, m_source.span)
            .arg(m_spectrum.sample_count())
            .arg(hz(m_spectrum.sample_rate()))
            .arg(m_spectrum.segment_count())
            .arg(m_spectrum.segment_length())
            .arg(hz(m_spectrum.resolution())));
    if (m_spectrum.resampled()) {
        const QString order = m_spectrum.sorted() ? QStringLiteral("put in time order (of samples with the same time "
                                                                   "stamp the later kept) and ")
                                                  : QString();
        const QString why = faults.isEmpty() ? QString() : QStringLiteral(" (") + faults.join(QStringLiteral("; ")) + QLatin1Char(')');
        // The three-argument arg fills %1 with the faults in parentheses, %2 with the sorting
        // clause and %3 with the grid rate; each is empty where it does not apply.
        samplingLabel->setText(QStringLiteral("The samples are not evenly spaced in time%1: they were %2resampled "
                                              "onto an even grid of %3 by linear interpolation before the transform.")
                                   .arg(why, order, hz(m_spectrum.sample_rate())));
        samplingLabel->show();
    } else {
        samplingLabel->hide();
    }

    // Above 0 Hz: the mean is taken off every segment, and a logarithmic axis has no room for zero.
    const auto &f = m_spectrum.frequencies();
    const auto &p = m_spectrum.density();
    SeriesStyle style;
    style.colour = QStringLiteral("black");
    style.line = LineKind::Solid;
    // Starting one element into both arrays and plotting size - 1 points leaves out the first bin.
    axes.line(f.data() + 1, p.data() + 1, f.size() - 1, style);
    axes.set_ylog(true);
    axes.set_xlabel(QStringLiteral("Frequency, Hz"));
    // (Not arg(): "%1²" reads as a twelfth placeholder, the superscript two being a digit.)
    axes.set_ylabel(m_source.unit.isEmpty() ? QStringLiteral("PSD, 1/Hz")
                                            : QStringLiteral("PSD, ") + m_source.unit + QStringLiteral("²/Hz"));
    axes.grid(true);

    const auto &peaks = m_spectrum.peaks();
    // Every peak frequency uses the spectrum's decimal count; RMS values keep four significant
    // digits.
    const int decimals = m_spectrum.frequency_decimals();
    peakTable->setRowCount(int(peaks.size()));
    for (int row = 0; row < int(peaks.size()); ++row) {
        const SpectrumPeak &peak = peaks[std::size_t(row)];
        peakTable->setItem(row, 0, new QTableWidgetItem(QString::number(peak.frequency_hz, 'f', decimals)));
        peakTable->setItem(row, 1, new QTableWidgetItem(QString::number(peak.rms, 'g', 4)));
    }
    canvas->tight_layout();
    toolbar->clear_history();
    canvas->draw_idle();
}

void SpectrumWindow::save_csv()
{
    const QString proposed = toolbar->proposed_name() + QStringLiteral(".csv");
    // The same "save_spectrum_csv" key goes to start_with_name and remember; a cancelled dialog
    // gives an empty path and nothing is written.
    const QString path = DialogFolders::remember(QStringLiteral("save_spectrum_csv"),
        QFileDialog::getSaveFileName(this, QStringLiteral("Save the spectrum as CSV"),
                                     DialogFolders::start_with_name(QStringLiteral("save_spectrum_csv"), proposed),
                                     QStringLiteral("CSV files (*.csv)")));
    if (!path.isEmpty())
        save_csv_to(path);
}

bool SpectrumWindow::save_csv_to(const QString &path)
{
    // The CSV text comes from the spectrum, labelled with the variable, unit and span.
    const std::string csv = m_spectrum.csv({m_source.variable, m_source.unit, m_source.span});
    const FileSaveResult saved = save_whole_file(path, QByteArray::fromStdString(csv));
    // A failed write is reported through the stored handler; the result is returned so that a
    // caller passing a path directly can check it.
    if (!saved.ok())
        show_message_box(m_showMessageBox, QStringLiteral("Cannot write the CSV file %1: %2").arg(path, saved.error));
    return saved.ok();
}
