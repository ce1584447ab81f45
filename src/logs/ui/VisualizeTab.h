#pragma once

#include "logs/Info.h"
#include "widgets/MessageBox.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class BackgroundRead;
class NavigationToolbar;
class PlotCanvas;
class QAction;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class SpanSelector;
class SpanStatisticsPanel;
struct PlotLoad;

// The Visualize tab: one variable of one device log file plotted against time (or, for the two
// ground tracks, latitude against longitude), with the navigation toolbar, "Select variable:" and
// the variable button, and a span selector whose span gets the mean and the fitted slope of the
// samples inside it drawn onto the plot. Reports what the main window's status bar shows through
// its signals.
//
// The file is read on a worker thread (BackgroundRead), so that the window stays usable: while it
// reads, a row below the plot shows the bytes read and a Cancel button. The file and variable asked
// for become current, and the plot is cleared and drawn anew, only once the read has ended; a read
// that is cancelled (or overtaken by a newer one) leaves the plot, the status texts, the current
// file and the current variable as they were. Beside the plot, a panel shows the figures of the
// selected span, which stays shaded; the toolbar's "Spectrum" button opens the power spectrum of the
// span (of the whole log without one) in a window of its own, and its "SRS" button the shock
// response spectrum of an acceleration the same way.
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

    SpanStatisticsPanel *statisticsPanel = nullptr; // beside the plot
    QAction *spectrumAction = nullptr;         // "Spectrum" on the toolbar
    QAction *srsAction = nullptr;              // "SRS" beside it, for variables in g
    QWidget *readRow = nullptr;                // below the plot while a file is read:
    QLabel *readLabel = nullptr;               //   "Reading {file name}"
    QProgressBar *readProgressBar = nullptr;   //   the bytes read
    QPushButton *cancelReadButton = nullptr;   //   "Cancel"

    // A read is under way (its result not yet shown).
    bool is_reading() const;
    // The span of the last span statistics, while it stands.
    std::optional<std::pair<double, double>> selected_span() const { return m_span; }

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
    // Reads the current file and plots the current variable (on a worker thread; the plot follows
    // when the read ends).
    void update_plot();
    // The span statistics of the samples whose x lies within [xmin, xmax].
    void onselect(double xmin, double xmax);
    // Stops the read under way; everything stays as it was before it.
    void cancel_read();
    // Opens the spectrum window of the current variable over the selected span (or the whole log).
    void show_spectrum();
    // Opens the shock response spectrum window of the current variable over the selected span (or
    // the whole log).
    void show_srs();

Q_SIGNALS:
    void file_status_changed(const QString &text);  // statusBarFile
    void plot_status_changed(const QString &text);  // statusBarPlot
    void show_requested();                           // make the Visualize tab current
    void file_opened(const QString &path);           // a read ended: `path` is the current file

private:
    void remove_span_statistics();
    // Reads `path` for `variable`; both become current when the read ends (at once when there is
    // no such file).
    void start_read(const QString &path, const Info &variable);
    void finish_read(const std::shared_ptr<PlotLoad> &load, bool cancelled);
    void show_read_progress(qint64 bytes, qint64 total);
    void forget_read();
    void plot_load(PlotLoad &load);

    QGridLayout *m_layout = nullptr;
    MessageBoxHandler m_showMessageBox;
    QPointer<BackgroundRead> m_read;
    QTimer *m_progressDelay = nullptr;
    std::optional<std::pair<double, double>> m_span;
    bool m_timeAxis = false; // the plot's x is time (not a ground track)
};
