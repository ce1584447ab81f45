/*
 * Implements a plot canvas's navigation toolbar: history buttons, pan and zoom modes, layout and
 * options dialogs, saving, and a label with the data coordinates under the mouse. The constructor
 * creates the actions, a wheel-settle timer and a dashed rectangle item on the canvas's overlay
 * layer, then listens to the plot's mouse press, move, release and wheel signals. Pan and zoom
 * both write axis limits, and each finished step is recorded through push_current() into a list of
 * views with a current position, which home, back and forward walk. The first press or wheel step
 * in a mode records the untouched view as home, so the history always begins with the view before
 * any navigation.
 */
#include "NavigationToolbar.h"

#include "FigureOptionsDialog.h"
#include "PlotCanvas.h"
#include "SubplotLayoutDialog.h"
#include "ToolbarIcons.h"
#include "widgets/DialogFolders.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QSizePolicy>
#include <QTimer>
#include <QWheelEvent>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

// A zoom drag shorter than this in both directions is ignored as a click; shorter in only one
// direction, it zooms along the other only.
constexpr int MIN_ZOOM_DRAG_PX = 5;
// Each wheel step restarts a single-shot timer, so a burst of steps with gaps under 400 ms is
// recorded as one view.
constexpr int WHEEL_SETTLE_MS = 400;

} // namespace

NavigationToolbar::NavigationToolbar(PlotCanvas *canvas, QWidget *parent)
    : QToolBar(parent)
    , m_canvas(canvas)
    , m_saveDirectory(QDir::homePath())
{
    setMovable(false);
    setIconSize(QSize(24, 24));

    // Creates an action with icon, text and tooltip and connects its triggered signal to the given
    // slot.
    auto add = [this](ToolbarIcon icon, const QString &text, const QString &tip, void (NavigationToolbar::*slot)()) {
        QAction *action = addAction(toolbar_icon(icon), text);
        action->setToolTip(tip);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    homeAction = add(ToolbarIcon::Home, QStringLiteral("Home"), QStringLiteral("Back to the first view"),
                     &NavigationToolbar::home);
    backAction = add(ToolbarIcon::Back, QStringLiteral("Back"), QStringLiteral("Back to the previous view"),
                     &NavigationToolbar::back);
    forwardAction = add(ToolbarIcon::Forward, QStringLiteral("Forward"), QStringLiteral("Forward to the next view"),
                        &NavigationToolbar::forward);
    addSeparator();
    panAction = add(ToolbarIcon::Pan, QStringLiteral("Pan"),
                    QStringLiteral("Pan with the left mouse button, zoom with the wheel"), &NavigationToolbar::pan);
    zoomAction = add(ToolbarIcon::Zoom, QStringLiteral("Zoom"),
                     QStringLiteral("Zoom to a rectangle (the right mouse button zooms out)"), &NavigationToolbar::zoom);
    // Checkable so that set_mode() can show which of the two modes is on.
    panAction->setCheckable(true);
    zoomAction->setCheckable(true);
    subplotsAction = add(ToolbarIcon::Subplots, QStringLiteral("Subplots"),
                         QStringLiteral("Margins of the plot and tight layout"), &NavigationToolbar::configure_subplots);
    customizeAction = add(ToolbarIcon::Customize, QStringLiteral("Customize"),
                          QStringLiteral("Title, axis labels and limits, line style"), &NavigationToolbar::edit_parameters);
    addSeparator();
    saveAction = add(ToolbarIcon::Save, QStringLiteral("Save"), QStringLiteral("Save the figure as PNG, PDF or SVG"),
                     &NavigationToolbar::save_figure);

    // The expanding spacer pushes the location label to the right end of the toolbar.
    auto *stretch = new QWidget(this);
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stretch->setStyleSheet(QStringLiteral("background: transparent"));
    addWidget(stretch);
    m_location = new QLabel(this);
    m_location->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_location->setStyleSheet(QStringLiteral("padding-right: 8px"));
    addWidget(m_location);

    m_wheelSettle = new QTimer(this);
    m_wheelSettle->setSingleShot(true);
    m_wheelSettle->setInterval(WHEEL_SETTLE_MS);
    connect(m_wheelSettle, &QTimer::timeout, this, &NavigationToolbar::push_current);

    QCustomPlot *plot = canvas->custom_plot();
    // Coordinates are absolute widget pixels, not data values; it is not clipped to an axis rect,
    // and its cosmetic pen stays one pixel wide.
    m_zoomRect = new QCPItemRect(plot);
    m_zoomRect->setLayer(canvas->overlay_layer());
    m_zoomRect->setSelectable(false);
    m_zoomRect->setClipToAxisRect(false);
    m_zoomRect->topLeft->setType(QCPItemPosition::ptAbsolute);
    m_zoomRect->bottomRight->setType(QCPItemPosition::ptAbsolute);
    QPen rubber(Qt::black, 1.0, Qt::DashLine);
    rubber.setCosmetic(true);
    m_zoomRect->setPen(rubber);
    m_zoomRect->setBrush(QColor(0, 0, 0, 18));
    m_zoomRect->setVisible(false);

    // Only connected signals drive navigation; the plot's own dragging and wheel zoom are enabled
    // by set_mode() in pan mode only.
    connect(plot, &QCustomPlot::mousePress, this, &NavigationToolbar::on_press);
    connect(plot, &QCustomPlot::mouseMove, this, &NavigationToolbar::on_move);
    connect(plot, &QCustomPlot::mouseRelease, this, &NavigationToolbar::on_release);
    connect(plot, &QCustomPlot::mouseWheel, this, &NavigationToolbar::on_wheel);
    // With no history both back and forward start disabled.
    update_history_buttons();
}

NavigationToolbar::~NavigationToolbar() = default;

// ---- View history --------------------------------------------------------------------------------

NavigationToolbar::View NavigationToolbar::current_view() const
{
    View view;
    // One pair of x and y limits per axes, in the canvas's axes order.
    for (int i = 0; i < m_canvas->axes_count(); ++i)
        view.emplace_back(m_canvas->axes(i).xlim(), m_canvas->axes(i).ylim());
    return view;
}

void NavigationToolbar::show_view(const View &view)
{
    // Applies up to the shorter of the axes count and the view length; any further axes keep their
    // limits.
    for (int i = 0; i < m_canvas->axes_count() && size_t(i) < view.size(); ++i) {
        m_canvas->axes(i).set_xlim(view[size_t(i)].first.first, view[size_t(i)].first.second);
        m_canvas->axes(i).set_ylim(view[size_t(i)].second.first, view[size_t(i)].second.second);
    }
    m_canvas->draw_idle();
}

void NavigationToolbar::push_current()
{
    const View view = current_view();
    // Nothing is added when the view equals the one shown, e.g. a pan released without moving.
    if (m_position >= 0 && m_views[size_t(m_position)] == view)
        return;
    // Drops every view after the shown one; with four views at position 1, views 2 and 3 go and
    // the new view becomes index 2. At position -1 this empties the list.
    m_views.resize(size_t(m_position + 1));
    m_views.push_back(view);
    m_position = int(m_views.size()) - 1;
    update_history_buttons();
}

void NavigationToolbar::clear_history()
{
    // A pending wheel timeout would otherwise push a view of the old plot into the new history.
    m_wheelSettle->stop();
    m_views.clear();
    m_position = -1;
    update_history_buttons();
}

void NavigationToolbar::update_history_buttons()
{
    // Back needs a view before the shown one, forward a view after it.
    backAction->setEnabled(m_position > 0);
    forwardAction->setEnabled(m_position >= 0 && m_position + 1 < int(m_views.size()));
}

void NavigationToolbar::home()
{
    if (m_views.empty())
        return;
    // Home moves to the first view but keeps the later ones, so forward can still step through
    // them.
    m_position = 0;
    show_view(m_views.front());
    update_history_buttons();
}

void NavigationToolbar::back()
{
    if (m_position <= 0)
        return;
    --m_position;
    show_view(m_views[size_t(m_position)]);
    update_history_buttons();
}

void NavigationToolbar::forward()
{
    if (m_position < 0 || m_position + 1 >= int(m_views.size()))
        return;
    ++m_position;
    show_view(m_views[size_t(m_position)]);
    update_history_buttons();
}

// ---- Pan and zoom ----------------------------------------------------------------------------------

void NavigationToolbar::pan()
{
    // Pressing the checked mode again turns it off.
    set_mode(m_mode == Mode::Pan ? Mode::None : Mode::Pan);
}

void NavigationToolbar::zoom()
{
    set_mode(m_mode == Mode::Zoom ? Mode::None : Mode::Zoom);
}

void NavigationToolbar::set_mode(Mode mode)
{
    m_mode = mode;
    panAction->setChecked(mode == Mode::Pan);
    zoomAction->setChecked(mode == Mode::Zoom);
    QCustomPlot *plot = m_canvas->custom_plot();
    if (mode == Mode::Pan) {
        // In pan mode the plot itself drags and wheel-zooms the bottom and left axes of every axis
        // rect.
        plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
        for (int i = 0; i < m_canvas->axes_count(); ++i) {
            QCPAxisRect *rect = m_canvas->axes(i).axis_rect();
            rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
            rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
            rect->setRangeDragAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            rect->setRangeZoomAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        }
        plot->setCursor(Qt::OpenHandCursor);
    } else {
        // In zoom and no mode the plot's own interactions are off, so a zoom drag does not also
        // move the view.
        plot->setInteractions(QCP::Interactions());
        plot->setCursor(mode == Mode::Zoom ? Qt::CrossCursor : Qt::ArrowCursor);
    }
    // The canvas widget lock is held while either mode is on and released when both are off.
    if (mode == Mode::None)
        m_canvas->release_widgets(this);
    else
        m_canvas->lock_widgets(this);
}

void NavigationToolbar::on_press(QMouseEvent *event)
{
    const QPoint pixel = event->position().toPoint();
    // Presses outside every data area, or with no mode on, are ignored.
    if (m_mode == Mode::None || !m_canvas->axes_at(pixel))
        return;
    if (m_views.empty())
        push_current(); // home: the view before any navigation
    if (m_mode == Mode::Pan) {
        m_canvas->custom_plot()->setCursor(Qt::ClosedHandCursor);
    } else if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        m_zoomAxes = m_canvas->axes_at(pixel);
        m_zoomStart = pixel;
        m_zoomButton = event->button();
        m_zoomRect->topLeft->setCoords(pixel);
        m_zoomRect->bottomRight->setCoords(pixel);
        m_zoomRect->setVisible(true);
        m_canvas->draw_overlay();
    }
}

void NavigationToolbar::on_move(QMouseEvent *event)
{
    const QPoint pixel = event->position().toPoint();
    show_location(pixel);
    // The location updates in every mode; the rectangle only while a zoom drag is in progress.
    if (m_mode != Mode::Zoom || !m_zoomAxes)
        return;
    // The rectangle stays inside the data area it started in.
    const QRect area = m_zoomAxes->area();
    // E.g. with the data area spanning x 50 to 400, a mouse at x 450 puts the corner at 400.
    const QPoint end(std::clamp(pixel.x(), area.left(), area.right()), std::clamp(pixel.y(), area.top(), area.bottom()));
    // Taking min and max keeps topLeft above and left of bottomRight whichever way the mouse is
    // dragged.
    m_zoomRect->topLeft->setCoords(std::min(m_zoomStart.x(), end.x()), std::min(m_zoomStart.y(), end.y()));
    m_zoomRect->bottomRight->setCoords(std::max(m_zoomStart.x(), end.x()), std::max(m_zoomStart.y(), end.y()));
    m_canvas->draw_overlay();
}

void NavigationToolbar::on_release(QMouseEvent *event)
{
    // The view the plot's drag reached is recorded only if the history has begun, which a press
    // inside a data area ensures.
    if (m_mode == Mode::Pan) {
        m_canvas->custom_plot()->setCursor(Qt::OpenHandCursor);
        if (!m_views.empty())
            push_current();
    } else if (m_mode == Mode::Zoom && m_zoomAxes && event->button() == m_zoomButton) {
        finish_zoom(event->position().toPoint(), event->button());
    }
}

void NavigationToolbar::finish_zoom(QPoint end, Qt::MouseButton button)
{
    Axes *axes = m_zoomAxes;
    // Cleared first so later mouse moves stop resizing the rectangle and the same drag cannot
    // finish twice.
    m_zoomAxes = nullptr;
    m_zoomRect->setVisible(false);
    m_canvas->draw_overlay();

    const QRect area = axes->area();
    end = QPoint(std::clamp(end.x(), area.left(), area.right()), std::clamp(end.y(), area.top(), area.bottom()));
    // E.g. a drag from (100, 100) to (103, 200) gives alongX false and alongY true, so only the y
    // limits change.
    const bool alongX = std::abs(end.x() - m_zoomStart.x()) >= MIN_ZOOM_DRAG_PX;
    const bool alongY = std::abs(end.y() - m_zoomStart.y()) >= MIN_ZOOM_DRAG_PX;
    if (!alongX && !alongY)
        return;

    const QPointF a = axes->pixel_to_data(m_zoomStart);
    const QPointF b = axes->pixel_to_data(end);
    // Zoom in: the rectangle becomes the view. Zoom out: the view shrinks into the rectangle.
    auto zoomed = [button](Axes::Limits view, double r0, double r1) {
        // Ordering the two data values makes lower below upper even though pixel y grows
        // downwards.
        const double lower = std::min(r0, r1);
        const double upper = std::max(r0, r1);
        if (button == Qt::LeftButton)
            return Axes::Limits(lower, upper);
        // E.g. view 0 to 10 and rectangle 4 to 6: scale 5, new limits -20 and 30, so the old view
        // now fills the place the rectangle held (0.4 to 0.6 of the width).
        const double scale = (view.second - view.first) / (upper - lower);
        return Axes::Limits(view.first - (lower - view.first) * scale, view.second + (view.second - upper) * scale);
    };
    if (alongX) {
        const Axes::Limits x = zoomed(axes->xlim(), a.x(), b.x());
        axes->set_xlim(x.first, x.second);
    }
    if (alongY) {
        const Axes::Limits y = zoomed(axes->ylim(), a.y(), b.y());
        axes->set_ylim(y.first, y.second);
    }
    m_canvas->draw_idle();
    // Records the zoomed view as the newest step of the history.
    push_current();
}

void NavigationToolbar::on_wheel(QWheelEvent *event)
{
    // Wheel steps count only in pan mode over a data area; the plot itself does the zooming.
    if (m_mode != Mode::Pan || !m_canvas->axes_at(event->position().toPoint()))
        return;
    // The current view is recorded as home if the history is still empty.
    if (m_views.empty())
        push_current();
    // The zoom itself is the plot's; the view is recorded once the wheel has settled.
    m_wheelSettle->start();
}

void NavigationToolbar::show_location(QPoint pixel)
{
    // Outside every data area the label is cleared; inside it shows six significant digits, e.g.
    // "x=0.5  y=1234.57".
    const Axes *axes = m_canvas->axes_at(pixel);
    if (!axes) {
        m_location->clear();
        return;
    }
    const QPointF at = axes->pixel_to_data(pixel);
    m_location->setText(QString::asprintf("x=%.6g  y=%.6g", at.x(), at.y()));
}

QString NavigationToolbar::location_text() const
{
    return m_location->text();
}

// ---- Layout, options, saving ---------------------------------------------------------------------

void NavigationToolbar::configure_subplots()
{
    SubplotLayoutDialog dialog(m_canvas, this);
    dialog.exec();
}

void NavigationToolbar::edit_parameters()
{
    // Only the first axes of the canvas are edited; a view is recorded only when the dialog ends
    // with OK, so limits changed by Apply and then Cancel are not.
    FigureOptionsDialog dialog(m_canvas, &m_canvas->axes(0), this);
    if (dialog.exec() == QDialog::Accepted)
        push_current();
}

void NavigationToolbar::save_figure()
{
    QStringList filters;
    // The filters keep the order of FIGURE_FORMATS, so the selected filter's index also indexes
    // that table below.
    for (const FigureFormat &format : FIGURE_FORMATS)
        filters << QString::fromLatin1(format.filter);
    QString selectedFilter = filters.front();
    const QString proposal =
        DialogFolders::start_with_name(QStringLiteral("save_figure"), m_proposedName + QStringLiteral(".png"), m_saveDirectory);
    QString path = DialogFolders::remember(QStringLiteral("save_figure"),
        QFileDialog::getSaveFileName(this, QStringLiteral("Save the figure"), proposal, filters.join(QStringLiteral(";;")),
                                     &selectedFilter));
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty())
        return;
    // A name without suffix gets the one of the chosen format, e.g. "plot" with the first filter
    // becomes "plot." followed by the first format's suffix; an unmatched filter falls back to the
    // first format.
    if (QFileInfo(path).suffix().isEmpty()) {
        const qsizetype index = filters.indexOf(selectedFilter);
        path += QLatin1Char('.') + QLatin1String(FIGURE_FORMATS[index < 0 ? 0 : index].suffix);
    }
    save_figure_to(path);
}

bool NavigationToolbar::save_figure_to(const QString &path)
{
    QString reason;
    if (!m_canvas->save(path, &reason)) {
        show_message_box(m_showMessageBox, QStringLiteral("Cannot save the figure to %1: %2").arg(path, reason));
        return false;
    }
    // Only a successful save moves the default folder to where the file went.
    m_saveDirectory = QFileInfo(path).absolutePath();
    return true;
}
