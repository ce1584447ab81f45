// visualize_screenshot OUT.png [VARIABLE] [--log FILE] [--loading] [--dragging] [--dialogs] [--spectrum]
//
// Writes a 30 s device log (or takes FILE), opens it in the main window's Visualize tab, plots
// VARIABLE ("Low-G X" by default), drags a span across the middle third with the mouse and saves a
// picture of the window (1200 x 800, offscreen) to OUT.png, the span's statistics panel beside the
// plot. With --loading the picture is taken while the file is still being read, once a third of it
// is. With --dragging the picture is taken while the mouse button is still down, showing the span
// being dragged. With --dialogs the toolbar's subplot layout and figure options dialogs are saved
// beside it (OUT-subplots.png, OUT-options.png); with --spectrum the spectrum window of the span
// (OUT-spectrum.png).
#include "LogWriter.h"

#include "app/App.h"
#include "common/ResourcePath.h"
#include "link/ParameterRegistry.h"
#include "logs/PlotCatalogue.h"
#include "analysis/ui/SpectrumWindow.h"
#include "logs/ui/VisualizeTab.h"
#include "plot/Axes.h"
#include "plot/FigureOptionsDialog.h"
#include "plot/PlotCanvas.h"
#include "plot/PlotStyle.h"
#include "plot/SubplotLayoutDialog.h"
#include "widgets/ResourceFonts.h"
#include "widgets/TextDialog.h"

#include <QApplication>
#include <QAction>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <qcustomplot.h>

#include <cstdio>

namespace {

void send_mouse(QWidget *target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
    QApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    load_PARAMS();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: visualize_screenshot OUT.png [VARIABLE] [--dragging]\n");
        return 2;
    }
    const QString out = args.at(1);
    const QString stem = out.left(out.lastIndexOf(QLatin1Char('.')));
    const bool dragging = args.contains(QStringLiteral("--dragging"));
    QString variable = QStringLiteral("Low-G X");
    QString given;
    for (int i = 2; i < args.size(); ++i) {
        if (args.at(i) == QStringLiteral("--log") && i + 1 < args.size())
            given = args.at(++i);
        else if (!args.at(i).startsWith(QStringLiteral("--")))
            variable = args.at(i);
    }

    set_plot_defaults();
    register_resource_font(QStringLiteral("RobotoMono-Regular.ttf"));
    register_resource_font(QStringLiteral("Roboto-Regular.ttf"));
    app.setStyleSheet(TextDialog::read_text(resource_path(QStringLiteral("stylesheet.qss"))));

    QTemporaryDir dir;
    const QString log = given.isEmpty() ? dir.filePath(QStringLiteral("flight_0518.txt")) : given;
    if (given.isEmpty() && write_device_log(log, 30.0) != 0)
        return 1;

    App window;
    window.showNormal();
    window.resize(1200, 800);
    QApplication::processEvents();
    auto *tab = window.findChild<VisualizeTab *>();
    if (variable != tab->current_plot_channel.name)
        tab->current_plot_channel = plot_variable_named(variable);
    tab->open_file(log);
    if (args.contains(QStringLiteral("--loading"))) {
        while (tab->is_reading() && (tab->readRow->isHidden() || tab->readProgressBar->value() < 333))
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        const bool saved = window.grab().save(out);
        tab->cancel_read();
        std::printf("%s\n", qPrintable(out));
        return saved ? 0 : 1;
    }
    while (tab->is_reading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    tab->canvas->draw();

    // Drag a span across the middle third of the data with the mouse.
    Axes &axes = tab->canvas->axes();
    const Axes::Limits x = axes.xlim();
    const Axes::Limits y = axes.ylim();
    const double mid = (y.first + y.second) / 2.0;
    const QPointF from = axes.data_to_pixel(QPointF(x.first + (x.second - x.first) * 0.38, mid));
    const QPointF to = axes.data_to_pixel(QPointF(x.first + (x.second - x.first) * 0.62, mid));
    QWidget *plot = tab->canvas->custom_plot();
    send_mouse(plot, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int step = 1; step <= 10; ++step)
        send_mouse(plot, QEvent::MouseMove, from + (to - from) * (step / 10.0), Qt::LeftButton);
    if (!dragging)
        send_mouse(plot, QEvent::MouseButtonRelease, to, Qt::NoButton);
    tab->canvas->draw();
    QApplication::processEvents();

    if (!window.grab().save(out)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(out));

    if (args.contains(QStringLiteral("--spectrum"))) {
        tab->spectrumAction->trigger();
        QApplication::processEvents();
        const auto windows = tab->findChildren<SpectrumWindow *>();
        if (windows.isEmpty() || !windows.front()->grab().save(stem + QStringLiteral("-spectrum.png")))
            return 1;
        std::printf("%s-spectrum.png\n", qPrintable(stem));
    }
    if (args.contains(QStringLiteral("--dialogs"))) {
        SubplotLayoutDialog subplots(tab->canvas, &window);
        subplots.show();
        QApplication::processEvents();
        subplots.grab().save(stem + QStringLiteral("-subplots.png"));
        FigureOptionsDialog options(tab->canvas, &tab->canvas->axes(), &window);
        options.show();
        QApplication::processEvents();
        options.grab().save(stem + QStringLiteral("-options.png"));
        std::printf("%s-subplots.png\n%s-options.png\n", qPrintable(stem), qPrintable(stem));
    }
    return 0;
}
