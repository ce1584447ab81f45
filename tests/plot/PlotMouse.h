#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

// Mouse events delivered straight to a plot widget, as the window system would.
namespace plot_mouse {

inline void send(QWidget *target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

inline void press(QWidget *target, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    send(target, QEvent::MouseButtonPress, at, button, button);
}

inline void move(QWidget *target, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton)
{
    send(target, QEvent::MouseMove, at, Qt::NoButton, buttons);
}

inline void release(QWidget *target, QPointF at, Qt::MouseButton button = Qt::LeftButton)
{
    send(target, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
}

// Press at `from`, move in `steps` steps to `to`, release there.
inline void drag(QWidget *target, QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton, int steps = 8)
{
    press(target, from, button);
    for (int i = 1; i <= steps; ++i)
        move(target, from + (to - from) * (double(i) / steps), button);
    release(target, to, button);
}

} // namespace plot_mouse
