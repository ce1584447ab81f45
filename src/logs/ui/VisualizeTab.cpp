/*
 * Plots one variable of a log file on the Visualize tab. open_file, choose_variable and
 * update_plot all go through start_read, which runs read_for_plot on a BackgroundRead worker into
 * a shared PlotLoad. finish_read then passes the result to plot_load on the tab's thread. m_read
 * is the one read the tab waits for; a newer read or Cancel forgets the older one. The file and
 * variable become current only when a read finishes, or at once when the path is no file. The span
 * selector feeds onselect's statistics and the span used by the spectrum and SRS windows.
 */
#include "VisualizeTab.h"

#include "logs/BackgroundRead.h"
#include "logs/ChannelRecord.h"
#include "logs/LogFileBytes.h"
#include "logs/LocalPath.h"
#include "logs/LogReader.h"
#include "logs/PlotCatalogue.h"
#include "logs/PlotSeries.h"
#include "logs/PointAccumulator.h"
#include "analysis/SpanStatistics.h"
#include "logs/ui/PlotSelectDialog.h"
#include "analysis/ui/SpanStatisticsPanel.h"
#include "analysis/ui/SpectrumWindow.h"
#include "analysis/ui/SrsWindow.h"
#include "logs/ui/ZephlinParser.h"
#include "plot/Axes.h"
#include "plot/NavigationToolbar.h"
#include "plot/PlotCanvas.h"
#include "plot/SpanSelector.h"
#include "widgets/DialogFolders.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

// One read of the Visualize tab, filled on the worker thread and shown on the tab's once it ends.
struct PlotLoad
{
    QString path;
    Info variable;
    ChannelReadResult read;
    // The points of a variable plotted against time, read straight into the plot's own kind of
    // storage (pointsRead); the ground tracks and variables whose channel lacks a column are read
    // as a record and its series instead.
    bool pointsRead = false;
    // Filled by the accumulator only when pointsRead is true; plot_load then moves it into the
    // plot.
    QList<QCPGraphData> points;
    std::optional<PlotSeries> series; // when the channel was read as a record
    QString openError;                // the file could not be opened
};

namespace {

const QString NO_FILE_LOADED = QStringLiteral("No file loaded in");
const QSizeF FIGURE_INCHES(3.0, 2.0);
const QString TOOLBAR_STYLE = QStringLiteral("background-color:#ffffff;color:#000000");
const QString LABEL_STYLE = QStringLiteral("color: #1E1F22; padding-left: 8px");
const QString BUTTON_STYLE = QStringLiteral(
    "color: #1E1F22; border: 1px solid #1E1F22; border-radius: 2px; background-color: #cccccc;");
const QString SPECTRUM_BUTTON_STYLE = QStringLiteral("QToolButton:disabled { color: #9a9a9a; }");
// Reads that end sooner than this never show their progress row.
constexpr int PROGRESS_DELAY_MS = 200;
constexpr double MIB = 1024.0 * 1024.0;

// The read of `load.path` for `load.variable`, on the worker thread: the channel's columns that the
// variable plots, and the series worked out from them.
void read_for_plot(PlotLoad &load, const BackgroundRead::Progress &progress)
{
    ChannelReadOptions options;
    options.progress = progress;
    try {
        if (const std::optional<PlotPointRule> rule = PlotSeries::point_rule(load.variable)) {
            // A negative size from the status becomes 0 before it is converted to an unsigned
            // size.
            const auto size = std::size_t(std::max<qint64>(0, local_path_status(load.path).size));
            PointAccumulator<QList<QCPGraphData>> accumulator(*rule, size, load.points);
            // Points are read straight into load.points, so no record or PlotSeries is built on
            // this path.
            load.read = read_log_channel_into(load.path, accumulator, options);
            load.pointsRead = true;
            return;
        }
        options.columns = PlotSeries::columns_read(load.variable);
        load.read = read_log_channel(load.path, load.variable.log_header, options);
    } catch (const LogOpenError &error) {
        load.openError = error.text();
        return;
    }
    // A series is built only for a parsed read that has a record; plot_load reports every other
    // outcome.
    if (load.read.code == ZephlinParserEnum::PARSED && load.read.record)
        load.series.emplace(load.variable, *load.read.record);
}

Info start_variable()
{
    // The name is built from the constant's data and size, with no terminating zero needed.
    const QString name = QString::fromLatin1(START_PLOT_VARIABLE.data(), qsizetype(START_PLOT_VARIABLE.size()));
    try {
        return plot_variable_named(name);
    } catch (const PlotCatalogueError &error) {
        // The tab still opens; plotting says what is wrong until another variable is chosen.
        show_message_box(error.text());
        Info info;
        info.name = name;
        return info;
    }
}

} // namespace

VisualizeTab::VisualizeTab(QWidget *parent)
    : QWidget(parent)
{
    // No file yet, so the first Open dialog starts from the folder remembered under open_log.
    zephlin_file_location.clear();
    current_plot_channel = start_variable();

    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    canvas = new PlotCanvas(FIGURE_INCHES, 1, this);
    m_layout->addWidget(canvas, 1, 0);
    statisticsPanel = new SpanStatisticsPanel(this);
    m_layout->addWidget(statisticsPanel, 1, 1);
    m_layout->setColumnStretch(0, 1);

    // No parent is given here; inserting it into the toolbar below gives it one.
    plotSelectButton = new QToolButton;
    plotSelectButton->setText(current_plot_channel.name);
    plotSelectButton->setStyleSheet(BUTTON_STYLE);
    connect(plotSelectButton, &QToolButton::clicked, this, &VisualizeTab::plotSelectClicked);

    toolbarPlot = new NavigationToolbar(canvas, this);
    toolbarPlot->setStyleSheet(TOOLBAR_STYLE);

    // From the left: the label, the variable button, the standard actions.
    QAction *first = toolbarPlot->actions().constFirst();
    selectVariableLabel = new QLabel(QStringLiteral("Select variable:"));
    selectVariableLabel->setStyleSheet(LABEL_STYLE);
    toolbarPlot->insertWidget(first, selectVariableLabel);
    toolbarPlot->insertWidget(first, plotSelectButton);
    // After the standard actions: the spectrum of the current variable.
    const QList<QAction *> actions = toolbarPlot->actions();
    const auto save = std::find(actions.begin(), actions.end(), toolbarPlot->saveAction);
    spectrumAction = new QAction(QStringLiteral("Spectrum"), toolbarPlot);
    spectrumAction->setToolTip(QStringLiteral("Power spectral density of the selected span (or of the whole log)"));
    spectrumAction->setEnabled(false);
    // The action goes before the one that follows Save, or at the end (nullptr) when Save is last.
    toolbarPlot->insertAction(save + 1 != actions.end() ? *(save + 1) : nullptr, spectrumAction);
    connect(spectrumAction, &QAction::triggered, this, &VisualizeTab::show_spectrum);
    // The toolbar's black text would hide that the button is off until something is plotted.
    if (QWidget *button = toolbarPlot->widgetForAction(spectrumAction))
        button->setStyleSheet(SPECTRUM_BUTTON_STYLE);
    // Beside it: the shock response spectrum, for accelerations.
    srsAction = new QAction(QStringLiteral("SRS"), toolbarPlot);
    srsAction->setToolTip(QStringLiteral("Shock response spectrum of the selected span (or of the whole log), for an "
                                         "acceleration in g"));
    srsAction->setEnabled(false);
    // The action list is fetched again because it now holds the spectrum action.
    const QList<QAction *> withSpectrum = toolbarPlot->actions();
    const auto afterSpectrum = std::find(withSpectrum.begin(), withSpectrum.end(), spectrumAction) + 1;
    toolbarPlot->insertAction(afterSpectrum != withSpectrum.end() ? *afterSpectrum : nullptr, srsAction);
    connect(srsAction, &QAction::triggered, this, &VisualizeTab::show_srs);
    if (QWidget *button = toolbarPlot->widgetForAction(srsAction))
        button->setStyleSheet(SPECTRUM_BUTTON_STYLE);
    m_layout->addWidget(toolbarPlot, 0, 0, 1, 2);

    // Below the plot while a file is read.
    readRow = new QWidget(this);
    auto *readLayout = new QHBoxLayout(readRow);
    readLabel = new QLabel;
    readProgressBar = new QProgressBar;
    readProgressBar->setRange(0, 1000);
    readProgressBar->setTextVisible(true);
    cancelReadButton = new QPushButton(QStringLiteral("Cancel"));
    readLayout->addWidget(readLabel);
    readLayout->addWidget(readProgressBar, 1);
    readLayout->addWidget(cancelReadButton);
    readRow->hide();
    m_layout->addWidget(readRow, 2, 0, 1, 2);
    connect(cancelReadButton, &QPushButton::clicked, this, &VisualizeTab::cancel_read);
    m_progressDelay = new QTimer(this);
    m_progressDelay->setSingleShot(true);
    m_progressDelay->setInterval(PROGRESS_DELAY_MS);
    // The row is shown only if the read is still going when the delay ends.
    connect(m_progressDelay, &QTimer::timeout, this, [this] {
        if (is_reading())
            readRow->show();
    });

    span = new SpanSelector(canvas, &canvas->axes(), this);
    span->set_keeps_span(true);
    connect(span, &SpanSelector::selected, this, &VisualizeTab::onselect);

    extraPlotObjects.clear();
}

VisualizeTab::~VisualizeTab() = default;

void VisualizeTab::set_message_box_handler(MessageBoxHandler handler)
{
    m_showMessageBox = std::move(handler);
    toolbarPlot->set_message_box_handler(m_showMessageBox);
}

void VisualizeTab::open_file_signal()
{
    QFileDialog dialog(this, QStringLiteral("Open a log file"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name that does not exist reaches start_read, which clears the plot and reports "No
    // file loaded in".
    dialog.setFileMode(QFileDialog::AnyFile); // a typed name is taken even when no such file exists
    dialog.setNameFilter(QStringLiteral("Text files (*.txt)"));
    // The last file's folder is passed as the start folder when a file has been opened.
    const QString folder = DialogFolders::start(
        QStringLiteral("open_log"), zephlin_file_location.isEmpty() ? QString() : QFileInfo(zephlin_file_location).absolutePath());
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    open_file(DialogFolders::remember(QStringLiteral("open_log"), dialog.selectedFiles().constFirst()));
}

void VisualizeTab::open_file(const QString &path)
{
    // The current variable is kept; only the file changes.
    start_read(path, current_plot_channel);
    Q_EMIT show_requested();
}

void VisualizeTab::plotSelectClicked()
{
    PlotSelectDialog dialog(current_plot_channel.name, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    choose_variable(dialog.selection);
}

void VisualizeTab::choose_variable(const QString &name)
{
    Info variable;
    try {
        variable = plot_variable_named(name);
    } catch (const PlotCatalogueError &error) {
        show_message_box(m_showMessageBox, error.text());
        return;
    }
    // Rereads the current file with the new variable, which becomes current only when that read
    // finishes. With no file it becomes current at once.
    start_read(zephlin_file_location, variable);
}

void VisualizeTab::clear_plot()
{
    canvas->axes().clear(); // series, axis labels, grid and the span statistics
    extraPlotObjects.clear();
    m_span.reset();
    span->clear_span();
    statisticsPanel->clear();
    spectrumAction->setEnabled(false);
    srsAction->setEnabled(false);
    toolbarPlot->clear_history();
    plotSelectButton->setText(current_plot_channel.name);
    canvas->draw_idle();
}

void VisualizeTab::update_plot()
{
    start_read(zephlin_file_location, current_plot_channel);
}

bool VisualizeTab::is_reading() const
{
    return !m_read.isNull();
}

void VisualizeTab::start_read(const QString &path, const Info &variable)
{
    forget_read();
    // Without a file the variable still becomes current, and clear_plot puts its name on the
    // variable button.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        zephlin_file_location = path;
        current_plot_channel = variable;
        Q_EMIT file_status_changed(NO_FILE_LOADED);
        clear_plot();
        return;
    }

    // The worker's lambda and the finish lambda each hold the PlotLoad, so it lives on until both
    // are done, even after the read has been forgotten.
    auto load = std::make_shared<PlotLoad>();
    load->path = path;
    load->variable = variable;
    m_read = new BackgroundRead(this);
    connect(m_read, &BackgroundRead::progress_signal, this, &VisualizeTab::show_read_progress);
    connect(m_read, &BackgroundRead::finished_signal, this, [this, load](bool cancelled) { finish_read(load, cancelled); });
    readLabel->setText(QStringLiteral("Reading %1").arg(QFileInfo(path).fileName()));
    // Shows "0 of N MB" before the first report arrives.
    show_read_progress(0, QFileInfo(path).size());
    canvas->setCursor(Qt::BusyCursor);
    m_progressDelay->start();
    m_read->start(std::uint64_t(QFileInfo(path).size()), [load](const BackgroundRead::Progress &progress) {
        read_for_plot(*load, progress);
    });
}

void VisualizeTab::show_read_progress(qint64 bytes, qint64 total)
{
    // Example: 5 MiB of 20 MiB gives 5242880 * 1000 / 20971520 = 250, and the text "5 of 20 MB".
    // More bytes than the total stay at 1000.
    readProgressBar->setValue(total > 0 ? int(std::min<qint64>(1000, bytes * 1000 / total)) : 0);
    readProgressBar->setFormat(QStringLiteral("%1 of %2 MB").arg(double(bytes) / MIB, 0, 'f', 0).arg(double(total) / MIB, 0, 'f', 0));
}

void VisualizeTab::cancel_read()
{
    forget_read();
}

void VisualizeTab::forget_read()
{
    m_progressDelay->stop();
    readRow->hide();
    canvas->unsetCursor();
    if (!m_read)
        return;
    // The read stops at its next chunk and goes away by itself; nothing of it is shown.
    BackgroundRead *read = m_read;
    m_read = nullptr;
    read->cancel();
    // Once disconnected, a forgotten read can never reach finish_read and plot over a newer one.
    disconnect(read, nullptr, this, nullptr);
    // A read still running deletes itself when it finishes; one already over is deleted at once.
    if (read->is_running())
        connect(read, &BackgroundRead::finished_signal, read, &QObject::deleteLater);
    else
        read->deleteLater();
}

void VisualizeTab::finish_read(const std::shared_ptr<PlotLoad> &load, bool cancelled)
{
    // Only the current read is still connected, so m_read here is the read that finished.
    BackgroundRead *read = m_read;
    m_read = nullptr;
    m_progressDelay->stop();
    readRow->hide();
    canvas->unsetCursor();
    if (read)
        read->deleteLater();
    // A cancelled read changes nothing; the file, variable and plot stay as they were.
    if (cancelled)
        return;
    zephlin_file_location = load->path;
    current_plot_channel = load->variable;
    Q_EMIT file_opened(load->path);
    // Clears the old plot first, which also puts the new variable's name on the button.
    clear_plot();
    plot_load(*load);
}

void VisualizeTab::plot_load(PlotLoad &load)
{
    if (!load.openError.isEmpty()) {
        show_message_box(m_showMessageBox, load.openError);
        clear_plot();
        return;
    }
    // The series is taken out before load.read is handed over. The record returned below stays
    // alive until the end of this method, so the columns the series refers to last until the axes
    // have copied them.
    std::optional<PlotSeries> series = std::move(load.series); // refers to the record's columns
    const auto [code, record] = tell_read_result(std::move(load.read), m_showMessageBox); // the reader's message box, if any
    // Plotting goes on only after a parsed read that either read points directly or has both a
    // record and a series.
    if (code != ZephlinParserEnum::PARSED || (!load.pointsRead && (!record || !series))) {
        clear_plot(); // the reader has told the user why
        return;
    }
    if (series && !series->complete()) {
        show_message_box(m_showMessageBox,
                         QStringLiteral("The variable %1 needs the column %2, which the %3 channel does not have.")
                             .arg(current_plot_channel.name, series->missing_column(), current_plot_channel.log_header));
        clear_plot();
        return;
    }

    Q_EMIT file_status_changed(QStringLiteral("File loaded: ") + load.path);
    Q_EMIT plot_status_changed(QStringLiteral("Plotting ") + current_plot_channel.name);
    toolbarPlot->set_proposed_name(QFileInfo(load.path).completeBaseName() + QLatin1Char('_') + current_plot_channel.name);

    // The plot takes the points over, or keeps its own copy of a record's series (the record goes
    // once they are in).
    Axes &axes = canvas->axes();
    axes.set_xlabel(PlotSeries::xlabel_of(current_plot_channel));
    axes.set_ylabel(PlotSeries::ylabel_of(current_plot_channel));
    SeriesStyle style;
    style.colour = QStringLiteral("black");
    style.line = LineKind::Solid;
    style.marker = Marker::Point;
    if (load.pointsRead)
        axes.line(std::move(load.points), style);
    else
        axes.line(series->x(), series->y(), style);
    const SpecialPlotRule *rule = special_plot_rule(current_plot_channel.name);
    // A ground track has no time axis, so the spectrum is offered only for time plots. The SRS
    // also needs the unit "g".
    m_timeAxis = !rule || rule->kind != SpecialPlotKind::GroundTrack;
    spectrumAction->setEnabled(m_timeAxis);
    srsAction->setEnabled(m_timeAxis && current_plot_channel.unit == QStringLiteral("g"));

    canvas->tight_layout();
    axes.grid(true);
    toolbarPlot->clear_history();
    canvas->draw_idle();
    canvas->show();
}

void VisualizeTab::remove_span_statistics()
{
    for (int id : std::as_const(extraPlotObjects))
        canvas->axes().remove_item(id);
    extraPlotObjects.clear();
}

void VisualizeTab::onselect(double xmin, double xmax)
{
    remove_span_statistics();
    statisticsPanel->clear();
    m_span.reset();
    Axes &axes = canvas->axes();
    // With nothing plotted the drawn span is dropped and no statistics are shown.
    if (axes.series_count() == 0) {
        span->clear_span();
        canvas->draw_idle();
        return;
    }
    // The limits are saved so they can be restored after the fit line and label are added.
    const Axes::Limits xlim = axes.xlim();
    const Axes::Limits ylim = axes.ylim();

    // The samples as plotted, read where the plot keeps them.
    const Axes::SeriesView plotted = axes.series_view(0);
    const std::optional<SpanStatistics> stats =
        span_statistics(StridedValues(plotted.x, plotted.count, plotted.stride),
                        StridedValues(plotted.y, plotted.count, plotted.stride), xmin, xmax,
                        plotted.ascending ? XOrder::Ascending : XOrder::Check);
    if (stats) {
        m_span = std::pair(xmin, xmax);
        statisticsPanel->show_statistics(*stats, current_plot_channel.unit, m_timeAxis);
        const LineFit fit = stats->fit;
        if (std::isfinite(fit.slope) && std::isfinite(fit.intercept)) {
            InfiniteLine line;
            // The line passes through (0, intercept) with the fitted slope, that is y = intercept
            // + slope * x.
            line.point = QPointF(0.0, fit.intercept);
            line.slope = fit.slope;
            line.style.colour = QStringLiteral("black");
            line.style.line = LineKind::Dashed;
            extraPlotObjects << axes.axline(line);
        }
        TextLabel label;
        // Example: with no finite height and y limits (-2, 6), the label sits at y = 2, centred on
        // the span.
        const double height = std::isfinite(stats->height) ? stats->height : (ylim.first + ylim.second) / 2.0;
        label.position = QPointF((xmin + xmax) / 2.0, height);
        label.text = span_statistics_text(stats->mean, fit.slope, current_plot_channel.unit);
        label.box = TextBox{};
        extraPlotObjects << axes.text(label);
    }

    // The drawing never rescales the plot.
    axes.set_xlim(xlim.first, xlim.second);
    axes.set_ylim(ylim.first, ylim.second);
    canvas->draw_idle();
}

void VisualizeTab::show_spectrum()
{
    Axes &axes = canvas->axes();
    // Needs a plotted series on a time axis, the same condition under which the action is enabled.
    if (axes.series_count() == 0 || !m_timeAxis)
        return;
    const Axes::SeriesView plotted = axes.series_view(0);
    SpectrumWindow::Source source;
    source.variable = current_plot_channel.name;
    source.unit = current_plot_channel.unit;
    source.file_stem = QFileInfo(zephlin_file_location).completeBaseName();
    // Without a span, infinite bounds take in every sample. A NaN time fails both comparisons and
    // is left out.
    const double lower = m_span ? m_span->first : -INFINITY;
    const double upper = m_span ? m_span->second : INFINITY;
    source.t.reserve(plotted.count);
    source.y.reserve(plotted.count);
    // Example: a span from 1.5 to 3.25 reads "1.500 s to 3.250 s".
    source.span = m_span ? QStringLiteral("%1 s to %2 s").arg(lower, 0, 'f', 3).arg(upper, 0, 'f', 3)
                         : QStringLiteral("the whole log");
    for (std::size_t i = 0; i < plotted.count; ++i) {
        const double t = plotted.x[i * plotted.stride];
        if (t >= lower && t <= upper) {
            source.t.push_back(t);
            source.y.push_back(plotted.y[i * plotted.stride]);
        }
    }
    // The window has the tab as its parent, and each click opens a new one.
    auto *window = new SpectrumWindow(std::move(source), this);
    window->set_message_box_handler(m_showMessageBox);
    window->show();
}

void VisualizeTab::show_srs()
{
    Axes &axes = canvas->axes();
    // The enabled state stands for a time axis with the unit "g", which plot_load checked.
    if (axes.series_count() == 0 || !srsAction->isEnabled())
        return;
    const Axes::SeriesView plotted = axes.series_view(0);
    SrsWindow::Source source;
    source.variable = current_plot_channel.name;
    source.unit = current_plot_channel.unit;
    source.file_stem = QFileInfo(zephlin_file_location).completeBaseName();
    const double lower = m_span ? m_span->first : -INFINITY;
    const double upper = m_span ? m_span->second : INFINITY;
    source.span = m_span ? QStringLiteral("%1 s to %2 s").arg(lower, 0, 'f', 3).arg(upper, 0, 'f', 3)
                         : QStringLiteral("the whole log");
    // Uses the same span filter as the spectrum, so both windows get the same samples.
    for (std::size_t i = 0; i < plotted.count; ++i) {
        const double t = plotted.x[i * plotted.stride];
        if (t >= lower && t <= upper) {
            source.t.push_back(t);
            source.y.push_back(plotted.y[i * plotted.stride]);
        }
    }
    auto *window = new SrsWindow(std::move(source), this);
    window->set_message_box_handler(m_showMessageBox);
    window->show();
}
