#pragma once

#include <QString>
#include <QWidget>

// The Visualize tab: navigation toolbar, canvas, "Select variable:" and the variable button, and
// the span selector. Reports what the main window's status bar shows through its signals.
class VisualizeTab : public QWidget
{
    Q_OBJECT

public:
    explicit VisualizeTab(QWidget *parent = nullptr);

public Q_SLOTS:
    // File > Open...: asks for a log file and plots it.
    void open_file_signal();
    // Opens `path` as the current file (also used for files dropped onto the window).
    void open_file(const QString &path);
    void clear_plot();

Q_SIGNALS:
    void file_status_changed(const QString &text);  // statusBarFile
    void plot_status_changed(const QString &text);  // statusBarPlot
    void show_requested();                           // make the Visualize tab current
};
