#pragma once

#include "Axes.h"
#include "widgets/MessageBox.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QToolBar>

#include <vector>

class PlotCanvas;
class QAction;
class QCPItemRect;
class QLabel;
class QMouseEvent;
class QTimer;
class QWheelEvent;

// The navigation toolbar of a canvas: home view, back, forward, pan, zoom to a rectangle, subplot
// layout, figure options and save, and at its right end the data coordinates under the mouse.
//
// Views: every pan or zoom leaves the view it reaches in a history (the first one, from before
// any navigation, is home); back and forward step through it and home returns to its start. A
// plot drawn anew should forget the history (clear_history()).
//
// Pan: the left button drags the view, the wheel zooms about the mouse. Zoom: a rectangle dragged
// with the left button becomes the view (with the right button the view shrinks into it); a drag
// shorter than 5 pixels in one direction zooms along the other only. Pan and zoom exclude each
// other and, while one is on, hold the canvas's widget lock.
class NavigationToolbar : public QToolBar
{
    Q_OBJECT

public:
    enum class Mode { None, Pan, Zoom };

    explicit NavigationToolbar(PlotCanvas *canvas, QWidget *parent = nullptr);
    ~NavigationToolbar() override;

    PlotCanvas *canvas() const { return m_canvas; }
    Mode mode() const { return m_mode; }

    QAction *homeAction = nullptr;
    QAction *backAction = nullptr;
    QAction *forwardAction = nullptr;
    QAction *panAction = nullptr;
    QAction *zoomAction = nullptr;
    QAction *subplotsAction = nullptr;
    QAction *customizeAction = nullptr;
    QAction *saveAction = nullptr;

    // The file name the save dialog proposes, without folder or suffix; "figure" until set.
    void set_proposed_name(const QString &name) { m_proposedName = name; }
    QString proposed_name() const { return m_proposedName; }

    // Writes the figure to `path` (PNG, PDF or SVG by its suffix). On failure shows "Cannot save
    // the figure to {path}: {reason}" in a message box and returns false.
    bool save_figure_to(const QString &path);
    // Where its message boxes go (the real box by default).
    void set_message_box_handler(MessageBoxHandler handler) { m_showMessageBox = std::move(handler); }

    // The view history: its length and the position of the view shown.
    int history_size() const { return int(m_views.size()); }
    int history_position() const { return m_position; }
    // Records the current view after the shown one (later views are dropped).
    void push_current();
    void clear_history();

    // The text at the right end: "x=… y=…" while the mouse is over a data area.
    QString location_text() const;

public Q_SLOTS:
    void home();
    void back();
    void forward();
    void pan();
    void zoom();
    void configure_subplots();
    void edit_parameters();
    void save_figure();

private:
    using View = std::vector<std::pair<Axes::Limits, Axes::Limits>>; // per axes: x, y

    void set_mode(Mode mode);
    View current_view() const;
    void show_view(const View &view);
    void update_history_buttons();
    void on_press(QMouseEvent *event);
    void on_move(QMouseEvent *event);
    void on_release(QMouseEvent *event);
    void on_wheel(QWheelEvent *event);
    void finish_zoom(QPoint end, Qt::MouseButton button);
    void show_location(QPoint pixel);

    PlotCanvas *m_canvas;
    Mode m_mode = Mode::None;
    std::vector<View> m_views;
    int m_position = -1;
    QString m_proposedName = QStringLiteral("figure");
    QString m_saveDirectory;
    QLabel *m_location = nullptr;
    QTimer *m_wheelSettle = nullptr;
    MessageBoxHandler m_showMessageBox;

    // Zoom to rectangle in progress.
    QCPItemRect *m_zoomRect = nullptr;
    Axes *m_zoomAxes = nullptr;
    QPoint m_zoomStart;
    Qt::MouseButton m_zoomButton = Qt::NoButton;
};
