#pragma once

#include "logs/Info.h"
#include "widgets/MessageBox.h"

#include <QList>
#include <QString>
#include <QWidget>

class NavigationToolbar;
class PlotCanvas;
class QGridLayout;
class QLabel;
class QToolButton;
class SpanSelector;

// The Visualize tab: one variable of one device log file plotted against time (or, for the two
// ground tracks, latitude against longitude), with the navigation toolbar, "Select variable:" and
// the variable button, and a span selector whose span gets the mean and the fitted slope of the
// samples inside it drawn onto the plot. Reports what the main window's status bar shows through
// its signals.
class VisualizeTab : public QWidget
{
    Q_OBJECT

public:
    explicit VisualizeTab(QWidget *parent = nullptr);
    ~VisualizeTab() override;

    PlotCanvas *canvas = nullptr;              // 3 x 2 inches, tight layout, one axes
    NavigationToolbar *toolbarPlot = nullptr;  // its navigation toolbar
    QLabel *selectVariableLabel = nullptr;     // "Select variable:"
    QToolButton *plotSelectButton = nullptr;   // shows the current variable's name
    SpanSelector *span = nullptr;
    QList<int> extraPlotObjects;               // the fitted line and label of the last span statistics
    Info current_plot_channel;                 // the current variable; "Low-G X" at start
    QString zephlin_file_location;             // the current log file; empty at start

    // Where its message boxes, and those of its toolbar and of the log reader, go (the real box by
    // default; a catalogue without the start variable is told while the tab is built, before a
    // handler can be given).
    void set_message_box_handler(MessageBoxHandler handler);

    // Makes `name` the current variable and plots it from the current file, as choosing it in the
    // variable dialog does. A name the catalogue lacks is refused with a message box.
    void choose_variable(const QString &name);

public Q_SLOTS:
    // File > Open...: asks for a log file and plots it.
    void open_file_signal();
    // Opens `path` as the current file (also used for files dropped onto the window).
    void open_file(const QString &path);
    // The variable button: the selection dialog, then a new plot of the chosen variable.
    void plotSelectClicked();
    // Empties the plot (series, labels, grid, span statistics); file, variable and status stay.
    void clear_plot();
    // Reads the current file and plots the current variable.
    void update_plot();
    // The span statistics of the samples whose x lies within [xmin, xmax].
    void onselect(double xmin, double xmax);

Q_SIGNALS:
    void file_status_changed(const QString &text);  // statusBarFile
    void plot_status_changed(const QString &text);  // statusBarPlot
    void show_requested();                           // make the Visualize tab current

private:
    void remove_span_statistics();

    QGridLayout *m_layout = nullptr;
    MessageBoxHandler m_showMessageBox;
};
