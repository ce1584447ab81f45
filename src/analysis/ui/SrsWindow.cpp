/*
 * Shows a shock response spectrum of one series. Each option change stores its value in m_options
 * and calls compute(), which rebuilds m_srs from the source samples, writes the values in use back
 * into the option boxes with their signals blocked, and redraws the figure, summary, note and peak
 * table. Curves are drawn on log-log axes with a custom decade ticker. When the spectrum is not
 * valid, only the summary and note change and CSV saving is disabled. The peak table is sized to
 * its rows when the window is shown, and message boxes go through a replaceable handler shared
 * with the toolbar.
 */
#include "SrsWindow.h"

#include "common/SaveWholeFile.h"
#include "plot/Axes.h"
#include "plot/NavigationToolbar.h"
#include "plot/PlotCanvas.h"
#include "plot/ReportDecorations.h"
#include "widgets/DialogFolders.h"
#include "widgets/MessageBox.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {
// Figure size handed to the canvas; the window itself starts at WINDOW_SIZE, shrunk to fit the
// screen when needed.
const QSizeF FIGURE_INCHES(6.0, 3.5);
const QSize WINDOW_SIZE(900, 680);
const QString TOOLBAR_STYLE = QStringLiteral("background-color:#ffffff;color:#000000");
const QString NOTE_STYLE = QStringLiteral("background-color: #fff3c4; color: #1E1F22; border: 1px solid #d9b800; padding: 4px;");
const QString POSITIVE_COLOUR = QStringLiteral("#1f77b4");
const QString NEGATIVE_COLOUR = QStringLiteral("#d62728");
const QString MAXIMAX_COLOUR = QStringLiteral("black");
// Upper limits of the Q and frequency spin boxes; all of them start their range at zero.
constexpr double MAX_Q = 1e5;
constexpr double MAX_FREQUENCY = 1e7;
// Key passed to DialogFolders for the CSV save dialog, both when proposing a start and when
// remembering the choice.
const char *const CSV_DIALOG_KEY = "save_srs_csv";

// Six significant digits in the shortest form, so 1000 reads 1000 and 0.000012 reads 1.2e-05.
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

QString hz(double value)
{
    return number(value) + QStringLiteral(" Hz");
}

// Four significant digits in fixed-point notation (81.99, 1235, 0.01234).
QString four_digits(double value)
{
    // Zero, negatives, NaN and infinities have no usable logarithm, so they get Qt's default
    // formatting.
    if (!(value > 0.0) || !std::isfinite(value))
        return QString::number(value);
    // Decimals are 3 minus the decimal exponent: 81.99 has exponent 1 and gets 2, 1235 has 3 and
    // gets 0, and 0.01234 has -2 and gets 5. The clamp keeps values of 10000 and more at 0
    // decimals and very small values at 12.
    const int decimals = std::clamp(3 - int(std::floor(std::log10(value))), 0, 12);
    return QString::number(value, 'f', decimals);
}

// One curve on log-log axes: its points above zero (a logarithmic axis has no room for zero).
void plot_curve(Axes &axes, const std::vector<double> &f, const std::vector<double> &values, const QString &colour,
                LineKind line, double width, const QString &label)
{
    std::vector<double> x;
    std::vector<double> y;
    // Walks only as far as the shorter vector, so a values vector shorter than the frequencies
    // cuts the curve at that point.
    for (std::size_t k = 0; k < f.size() && k < values.size(); ++k) {
        // Zero and negative values, which a logarithmic axis cannot place, are skipped together
        // with their frequencies, so x and y stay paired.
        if (values[k] > 0.0) {
            x.push_back(f[k]);
            y.push_back(values[k]);
        }
    }
    SeriesStyle style;
    style.colour = colour;
    style.line = line;
    style.lineWidth = width;
    style.label = label;
    axes.line(x, y, style);
}

// Ticks of a logarithmic axis at 1, 2 and 5 times the powers of ten (only at the powers when it
// spans more than four decades, at every digit when 1, 2 and 5 give fewer than three), labelled as
// plain numbers (10, 20, 50, 100), as spectra of shocks are read; linear ticks within a range too
// narrow for them.
class DecadeTicker : public QCPAxisTicker
{
protected:
    QVector<double> createTickVector(double tickStep, const QCPRange &range) override
    {
        // Ranges that start at or below zero, cover less than a factor of 3, or end at infinity
        // fall back to the stock linear ticks. For example, 100 to 250 Hz has a ratio of 2.5 and
        // gets linear ticks.
        if (!(range.lower > 0.0) || !(range.upper / range.lower >= 3.0) || !std::isfinite(range.upper))
            return QCPAxisTicker::createTickVector(tickStep, range);
        // Exponents of the decades that enclose the range: 30 to 150 gives first 1 and last 3,
        // since the ceiling of log10(150) is 3.
        const int first = int(std::floor(std::log10(range.lower)));
        const int last = int(std::ceil(std::log10(range.upper)));
        const auto ticks_at = [&](std::initializer_list<double> mantissas) {
            QVector<double> ticks;
            for (int exponent = first; exponent <= last; ++exponent) {
                for (double mantissa : mantissas) {
                    const double tick = mantissa * std::pow(10.0, exponent);
                    // Candidates outside the visible range are dropped, so the enclosing decades
                    // may contribute no ticks at their ends.
                    if (tick >= range.lower && tick <= range.upper)
                        ticks << tick;
                }
            }
            return ticks;
        };
        // 1 Hz to 1 MHz gives first 0 and last 6, more than four apart, so only 1, 10, 100 and so
        // on are ticked.
        if (last - first > 4)
            return ticks_at({1.0});
        const QVector<double> ticks = ticks_at({1.0, 2.0, 5.0});
        // 30 to 150 yields only 50 and 100 from 1, 2 and 5, which is fewer than three, so every
        // digit is used instead: 30, 40, up to 90, then 100.
        return ticks.size() >= 3 ? ticks : ticks_at({1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0});
    }
    // No minor ticks are drawn between the chosen ones.
    int getSubTickCount(double) override { return 0; }
};

void decade_ticks(Axes &axes)
{
    // Both the frequency axis and the peak axis get the ticker. The 'g' format with six digits
    // keeps labels as plain numbers such as 20 and 500 for values of up to six digits.
    for (QCPAxis::AxisType type : {QCPAxis::atBottom, QCPAxis::atLeft}) {
        QCPAxis *axis = axes.axis_rect()->axis(type);
        axis->setTicker(QSharedPointer<DecadeTicker>::create());
        axis->setNumberFormat(QStringLiteral("g"));
        axis->setNumberPrecision(6);
    }
}

// The legends of `axes` (add_best_legend puts one into its data area), so that a new one replaces them.
void remove_legends(Axes &axes)
{
    // Elements are visited from the last index down, so removing one does not shift those not yet
    // checked; simplify then drops the cells left empty.
    QCPLayoutInset *inset = axes.axis_rect()->insetLayout();
    for (int i = inset->elementCount() - 1; i >= 0; --i) {
        if (qobject_cast<QCPLegend *>(inset->elementAt(i)))
            inset->removeAt(i);
    }
    inset->simplify();
}
} // namespace

// Builds the widgets, wires every option box to recompute, and computes once so the boxes show the
// options in use. Only then is the window sized and placed.
SrsWindow::SrsWindow(Source source, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_source(std::move(source))
{
    // Closing the window by any route (Esc, Ctrl+W or the title bar) deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("SRS - %1").arg(m_source.variable));
    auto *layout = new QVBoxLayout(this);

    canvas = new PlotCanvas(FIGURE_INCHES, 1, this);
    toolbar = new NavigationToolbar(canvas, this);
    toolbar->setStyleSheet(TOOLBAR_STYLE);
    // Base of every proposed file name: the toolbar uses it for figures, and save_csv appends .csv
    // to it.
    toolbar->set_proposed_name(m_source.file_stem + QLatin1Char('_') + m_source.variable + QStringLiteral("_srs"));
    layout->addWidget(toolbar);

    summaryLabel = new QLabel;
    summaryLabel->setWordWrap(true);
    layout->addWidget(summaryLabel);
    noteLabel = new QLabel;
    noteLabel->setWordWrap(true);
    noteLabel->setStyleSheet(NOTE_STYLE);
    layout->addWidget(noteLabel);
    layout->addWidget(canvas, 1);

    auto *bottom = new QHBoxLayout;
    // Three rows (Maximax, Positive, Negative) are filled by show_srs; fit_table fixes the table's
    // height.
    peakTable = new QTableWidget(3, 3);
    peakTable->setHorizontalHeaderLabels({QStringLiteral("Curve"), QStringLiteral("Frequency, Hz"),
                                          QStringLiteral("Peak, %1").arg(m_source.unit)});
    peakTable->verticalHeader()->setVisible(false);
    peakTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    peakTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    peakTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    peakTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bottom->addWidget(peakTable, 1);

    auto *options = new QFormLayout;
    qBox = new QDoubleSpinBox;
    qBox->setRange(0.0, MAX_Q);
    qBox->setDecimals(2);
    // With keyboard tracking off, a box emits valueChanged only when editing ends or a step is
    // taken, so typing 1000 does not compute four spectra.
    qBox->setKeyboardTracking(false);
    options->addRow(QStringLiteral("Q:"), qBox);
    perOctaveBox = new QComboBox;
    // Each item carries its count as data, which show_options looks up with findData.
    for (int n : ShockResponseSpectrum::PER_OCTAVE_CHOICES)
        perOctaveBox->addItem(QString::number(n), n);
    options->addRow(QStringLiteral("Per octave:"), perOctaveBox);
    fLoBox = new QDoubleSpinBox;
    fLoBox->setRange(0.0, MAX_FREQUENCY);
    fLoBox->setDecimals(3);
    fLoBox->setSuffix(QStringLiteral(" Hz"));
    fLoBox->setKeyboardTracking(false);
    options->addRow(QStringLiteral("Lowest frequency:"), fLoBox);
    fHiBox = new QDoubleSpinBox;
    fHiBox->setRange(0.0, MAX_FREQUENCY);
    fHiBox->setDecimals(3);
    fHiBox->setSuffix(QStringLiteral(" Hz"));
    fHiBox->setKeyboardTracking(false);
    options->addRow(QStringLiteral("Highest frequency:"), fHiBox);
    csvButton = new QPushButton(QStringLiteral("Save CSV..."));
    options->addRow(csvButton);
    bottom->addLayout(options);
    layout->addLayout(bottom);

    connect(csvButton, &QPushButton::clicked, this, &SrsWindow::save_csv);
    // Each box writes its value into m_options and recomputes. show_options blocks these signals
    // when it writes values back, so a recompute does not trigger another.
    connect(qBox, &QDoubleSpinBox::valueChanged, this, [this](double q) {
        m_options.q = q;
        compute();
    });
    connect(perOctaveBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 (no current item) has no data to read and is ignored.
        if (index < 0)
            return;
        m_options.per_octave = perOctaveBox->itemData(index).toInt();
        compute();
    });
    connect(fLoBox, &QDoubleSpinBox::valueChanged, this, [this](double f) {
        m_options.f_lo_hz = f;
        compute();
    });
    connect(fHiBox, &QDoubleSpinBox::valueChanged, this, [this](double f) {
        m_options.f_hi_hz = f;
        compute();
    });
    // Esc and Ctrl+W close it, as they close a dialog and a document.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);

    // Computed before the window is sized, so the boxes and the table already hold the first
    // result.
    compute();

    // Its size, within nine tenths of the screen it opens on, and its place over its parent's window.
    const QWidget *over = parent ? parent->window() : nullptr;
    QSize size = WINDOW_SIZE;
    // Without a parent there is no screen to bound by: the window keeps 900 by 680 and is not
    // moved.
    if (const QScreen *screen = over ? over->screen() : nullptr)
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(size);
    if (over)
        centre_over(over);
}

SrsWindow::~SrsWindow() = default;

void SrsWindow::showEvent(QShowEvent *event)
{
    // Runs at every show, before the base handler, so the height follows the style and fonts in
    // force at that point rather than those at construction.
    fit_table();
    QWidget::showEvent(event);
}

void SrsWindow::fit_table()
{
    // The header and the three rows, in the style in force when it is shown.
    peakTable->resizeRowsToContents();
    // Header height, plus the frame at top and bottom, plus each row's height, so all three rows
    // fit with no scroll bar.
    int height = peakTable->horizontalHeader()->sizeHint().height() + 2 * peakTable->frameWidth();
    for (int row = 0; row < peakTable->rowCount(); ++row)
        height += peakTable->rowHeight(row);
    peakTable->setFixedHeight(height);
}

void SrsWindow::centre_over(const QWidget *other)
{
    // A rectangle the size of this window's frame, centred on the other window's frame.
    QRect frame(QPoint(), frameGeometry().size());
    frame.moveCenter(other->frameGeometry().center());
    // Kept on the screen of the other window, its title bar first.
    if (const QScreen *screen = other->screen()) {
        const QRect room = screen->availableGeometry();
        // Each edge is clamped into the available area; right()+1 is the first pixel past the
        // area, because QRect's right is inclusive. With room 0 to 1919 and a frame 1000 wide at
        // left 1500, left becomes 920. When the frame is wider than the room, the outer max wins
        // and the frame starts at the room's left edge.
        frame.moveLeft(std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width())));
        frame.moveTop(std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height())));
    }
    move(frame.topLeft());
}

void SrsWindow::set_message_box_handler(MessageBoxHandler handler)
{
    m_showMessageBox = std::move(handler);
    // The toolbar gets the same handler, so its save errors reach the same place.
    toolbar->set_message_box_handler(m_showMessageBox);
}

void SrsWindow::set_options(const ShockResponseSpectrum::Options &options)
{
    m_options = options;
    compute();
}

void SrsWindow::compute()
{
    // Recomputed from all the source samples with the current options every time; nothing carries
    // over from the previous options.
    m_srs = ShockResponseSpectrum::of_series(m_source.t, m_source.y, m_options);
    show_options();
    show_srs();
}

void SrsWindow::show_options()
{
    // Blockers keep the setValue and setCurrentIndex calls below from firing the option slots and
    // looping back into compute. They are released when the function returns.
    const QSignalBlocker q(qBox);
    const QSignalBlocker perOctave(perOctaveBox);
    const QSignalBlocker fLo(fLoBox);
    const QSignalBlocker fHi(fHiBox);
    qBox->setValue(m_options.q);
    const int index = perOctaveBox->findData(m_options.per_octave);
    // When the count is not among the choices, findData gives -1 and the combo shows no item.
    perOctaveBox->setCurrentIndex(index);
    fLoBox->setValue(m_options.f_lo_hz);
    // The highest frequency as used: given, or a tenth of the rate until one is given.
    fHiBox->setValue(m_srs.sample_rate() > 0.0 || m_options.f_hi_hz ? m_srs.f_hi() : 0.0);
}

void SrsWindow::show_srs()
{
    Axes &axes = canvas->axes();
    // Legends sit in the inset layout, apart from the plotted lines, and are taken out first so
    // that add_best_legend at the end adds the only one.
    remove_legends(axes);
    axes.clear();
    peakTable->clearContents();
    // CSV saving is offered only for a valid spectrum; save_csv_to also refuses an invalid one.
    csvButton->setEnabled(m_srs.valid());

    const QString unevenness = m_srs.unevenness();
    // An invalid spectrum shows the reason in the summary and leaves the axes empty and the table
    // blank. The note appears only when the time stamps have something wrong.
    if (!m_srs.valid()) {
        summaryLabel->setText(QStringLiteral("No shock response spectrum of %1 over %2: %3")
                                  .arg(m_source.variable, m_source.span, m_srs.problem()));
        noteLabel->setText(QStringLiteral("What is wrong with the time stamps: %1.").arg(unevenness));
        noteLabel->setVisible(!unevenness.isEmpty());
        canvas->draw_idle();
        return;
    }

    const std::vector<double> &f = m_srs.frequencies();
    summaryLabel->setText(
        QStringLiteral("Shock response spectrum of %1 over %2 (absolute acceleration, Q = %3, Smallwood's "
                       "ramp-invariant filter): %4 natural frequencies from %5 to %6, %7 to the octave; %8 samples "
                       "at %9 (from the channel's time stamps).")
            .arg(m_source.variable, m_source.span, number(m_options.q))
            .arg(f.size())
            .arg(hz(f.front()), hz(f.back()))
            .arg(m_options.per_octave)
            .arg(m_srs.sample_count())
            .arg(hz(m_srs.sample_rate())));
    QStringList notes;
    // A resampled series gets a note giving the unevenness, whether sorting came first, and the
    // grid rate. The spectrum's own warnings follow, one per line.
    if (m_srs.resampled()) {
        const QString order = m_srs.sorted() ? QStringLiteral("put in time order (of samples with the same time "
                                                              "stamp the later kept) and ")
                                             : QString();
        const QString why = unevenness.isEmpty() ? QString() : QStringLiteral(" (") + unevenness + QLatin1Char(')');
        notes << QStringLiteral("The samples are not evenly spaced in time%1: they were %2resampled onto an even grid "
                                "of %3 by linear interpolation before filtering.")
                     .arg(why, order, hz(m_srs.sample_rate()));
    }
    notes << m_srs.warnings();
    noteLabel->setText(notes.join(QLatin1Char('\n')));
    noteLabel->setVisible(!notes.isEmpty());

    // The maximax first, so that the positive and negative curves show where they run along it.
    plot_curve(axes, f, m_srs.maximax(), MAXIMAX_COLOUR, LineKind::Solid, 1.5, QStringLiteral("Maximax"));
    plot_curve(axes, f, m_srs.positive(), POSITIVE_COLOUR, LineKind::Dashed, 1.0, QStringLiteral("Positive"));
    plot_curve(axes, f, m_srs.negative(), NEGATIVE_COLOUR, LineKind::Dotted, 1.2, QStringLiteral("Negative"));
    const ShockResponseSpectrum::Peak top = m_srs.maximax_peak();
    // The peak is marked only when it is above zero, since a log axis has no place for zero; the
    // table still lists its value.
    if (top.value > 0.0) {
        SeriesStyle mark;
        mark.colour = MAXIMAX_COLOUR;
        mark.line = LineKind::None;
        mark.marker = Marker::Circle;
        mark.markerSize = 6.0;
        const double x[] = {top.frequency_hz};
        const double y[] = {top.value};
        axes.line(x, y, 1, mark);
    }
    axes.set_xlog(true);
    axes.set_ylog(true);
    decade_ticks(axes);
    axes.set_xlabel(QStringLiteral("Natural frequency, Hz"));
    axes.set_ylabel(m_source.unit.isEmpty() ? QStringLiteral("Peak absolute acceleration")
                                            : QStringLiteral("Peak absolute acceleration, ") + m_source.unit);
    axes.grid(true);

    const std::pair<QString, ShockResponseSpectrum::Peak> peaks[] = {
        {QStringLiteral("Maximax"), top},
        {QStringLiteral("Positive"), m_srs.positive_peak()},
        {QStringLiteral("Negative"), m_srs.negative_peak()},
    };
    // Frequencies get two fixed decimals, and peaks get four significant digits through
    // four_digits.
    for (int row = 0; row < 3; ++row) {
        const auto &[name, peak] = peaks[row];
        peakTable->setItem(row, 0, new QTableWidgetItem(name));
        peakTable->setItem(row, 1, new QTableWidgetItem(QString::number(peak.frequency_hz, 'f', 2)));
        peakTable->setItem(row, 2, new QTableWidgetItem(four_digits(peak.value)));
    }
    // The layout is tightened before the legend is added, so the legend is placed within the final
    // data area.
    canvas->tight_layout();
    add_best_legend(axes);
    toolbar->clear_history();
    canvas->draw_idle();
}

void SrsWindow::save_csv()
{
    const QString key = QString::fromLatin1(CSV_DIALOG_KEY);
    const QString proposed = toolbar->proposed_name() + QStringLiteral(".csv");
    const QString path = DialogFolders::remember(key,
        QFileDialog::getSaveFileName(this, QStringLiteral("Save the shock response spectrum as CSV"),
                                     DialogFolders::start_with_name(key, proposed), QStringLiteral("CSV files (*.csv)")));
    // An empty path (the dialog cancelled) writes nothing.
    if (!path.isEmpty())
        save_csv_to(path);
}

bool SrsWindow::save_csv_to(const QString &path)
{
    if (!m_srs.valid()) {
        show_message_box(m_showMessageBox,
                         QStringLiteral("There is no shock response spectrum to save: %1").arg(m_srs.problem()));
        return false;
    }
    // The CSV carries the variable, the unit and the span as its labels.
    const std::string csv = m_srs.csv({m_source.variable, m_source.unit, m_source.span});
    const FileSaveResult saved = save_whole_file(path, QByteArray::fromStdString(csv));
    // A failed write is reported with its path and error; the result is returned in both cases.
    if (!saved.ok())
        show_message_box(m_showMessageBox, QStringLiteral("Cannot write the CSV file %1: %2").arg(path, saved.error));
    return saved.ok();
}
