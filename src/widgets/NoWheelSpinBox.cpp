#include "NoWheelSpinBox.h"

#include <QWheelEvent>

NoWheelSpinBox::NoWheelSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    // Focus only by click or tab, so a wheel over the box never gives it focus either.
    setFocusPolicy(Qt::StrongFocus);
}

void NoWheelSpinBox::wheelEvent(QWheelEvent *event)
{
    event->ignore(); // passed on to the parent, which scrolls
}
