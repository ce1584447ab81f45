/*
 * Sets the frame to a sunken horizontal line; nothing else is drawn.
 */
#include "HLineCustom.h"

HLineCustom::HLineCustom(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
}
