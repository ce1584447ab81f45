#include "NoWheelComboBox.h"

#include <QWheelEvent>

NoWheelComboBox::NoWheelComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void NoWheelComboBox::wheelEvent(QWheelEvent *event)
{
    event->ignore(); // passed on to the parent, which scrolls
}
