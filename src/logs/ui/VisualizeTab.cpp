#include "VisualizeTab.h"

#include "logs/ChannelRecord.h"
#include "logs/LogFileBytes.h"
#include "logs/PlotCatalogue.h"
#include "logs/PlotSeries.h"
#include "logs/SpanStatistics.h"
#include "logs/ui/PlotSelectDialog.h"
#include "logs/ui/ZephlinParser.h"
#include "plot/Axes.h"
#include "plot/NavigationToolbar.h"
#include "plot/PlotCanvas.h"
#include "plot/SpanSelector.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

#include <cmath>

namespace {

const QString NO_FILE_LOADED = QStringLiteral("No file loaded in");
const QSizeF FIGURE_INCHES(3.0, 2.0);
const QString TOOLBAR_STYLE = QStringLiteral("background-color:#ffffff;color:#000000");
const QString LABEL_STYLE = QStringLiteral("color: #1E1F22; padding-left: 8px");
const QString BUTTON_STYLE = QStringLiteral(
    "color: #1E1F22; border: 1px solid #1E1F22; border-radius: 2px; background-color: #cccccc;");

Info start_variable()
{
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
    zephlin_file_location.clear();
    current_plot_channel = start_variable();

    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    canvas = new PlotCanvas(FIGURE_INCHES, 1, this);
    m_layout->addWidget(canvas, 1, 0);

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
    m_layout->addWidget(toolbarPlot, 0, 0);

    span = new SpanSelector(canvas, &canvas->axes(), this);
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
    dialog.setFileMode(QFileDialog::AnyFile); // a typed name is taken even when no such file exists
    dialog.setNameFilter(QStringLiteral("Text files (*.txt)"));
    if (!zephlin_file_location.isEmpty())
        dialog.setDirectory(QFileInfo(zephlin_file_location).absolutePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    open_file(dialog.selectedFiles().constFirst());
}

void VisualizeTab::open_file(const QString &path)
{
    zephlin_file_location = path;
    clear_plot();
    update_plot();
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
    try {
        current_plot_channel = plot_variable_named(name);
    } catch (const PlotCatalogueError &error) {
        show_message_box(m_showMessageBox, error.text());
        return;
    }
    clear_plot();
    update_plot();
}

void VisualizeTab::clear_plot()
{
    canvas->axes().clear(); // series, axis labels, grid and the span statistics
    extraPlotObjects.clear();
    toolbarPlot->clear_history();
    plotSelectButton->setText(current_plot_channel.name);
    canvas->draw_idle();
}

void VisualizeTab::update_plot()
{
    const QString path = zephlin_file_location;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        Q_EMIT file_status_changed(NO_FILE_LOADED);
        clear_plot();
        return;
    }

    std::pair<ZephlinParserEnum, std::unique_ptr<ChannelRecord>> read;
    try {
        read = zephlin_parser(path, current_plot_channel.log_header, m_showMessageBox);
    } catch (const LogOpenError &error) {
        show_message_box(m_showMessageBox, error.text());
        clear_plot();
        return;
    }
    if (read.first != ZephlinParserEnum::PARSED || !read.second) {
        clear_plot(); // the reader has told the user why
        return;
    }

    const PlotSeries series(current_plot_channel, *read.second);
    if (!series.complete()) {
        show_message_box(m_showMessageBox,
                         QStringLiteral("The variable %1 needs the column %2, which the %3 channel does not have.")
                             .arg(current_plot_channel.name, series.missing_column(), current_plot_channel.log_header));
        clear_plot();
        return;
    }

    Q_EMIT file_status_changed(QStringLiteral("File loaded: ") + path);
    Q_EMIT plot_status_changed(QStringLiteral("Plotting ") + current_plot_channel.name);
    toolbarPlot->set_proposed_name(QFileInfo(path).completeBaseName() + QLatin1Char('_') + current_plot_channel.name);

    // The plot keeps its own copy of the points; the record goes once they are in.
    Axes &axes = canvas->axes();
    axes.set_xlabel(series.xlabel());
    axes.set_ylabel(series.ylabel());
    SeriesStyle style;
    style.colour = QStringLiteral("black");
    style.line = LineKind::Solid;
    style.marker = Marker::Point;
    axes.line(series.x(), series.y(), style);
    read.second.reset();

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
    Axes &axes = canvas->axes();
    if (axes.series_count() == 0) {
        canvas->draw_idle();
        return;
    }
    const Axes::Limits xlim = axes.xlim();
    const Axes::Limits ylim = axes.ylim();

    // The samples as plotted, read where the plot keeps them.
    const Axes::SeriesView plotted = axes.series_view(0);
    const std::optional<SpanStatistics> stats =
        span_statistics(StridedValues(plotted.x, plotted.count, plotted.stride),
                        StridedValues(plotted.y, plotted.count, plotted.stride), xmin, xmax);
    if (stats) {
        const LineFit fit = stats->fit;
        if (std::isfinite(fit.slope) && std::isfinite(fit.intercept)) {
            InfiniteLine line;
            line.point = QPointF(0.0, fit.intercept);
            line.slope = fit.slope;
            line.style.colour = QStringLiteral("black");
            line.style.line = LineKind::Dashed;
            extraPlotObjects << axes.axline(line);
        }
        TextLabel label;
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
