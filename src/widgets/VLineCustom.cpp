/*
 * Draws a sunken vertical line through the frame's shape and shadow.
 */
#include "VLineCustom.h"

VLineCustom::VLineCustom(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::VLine);
    setFrameShadow(QFrame::Sunken);
}
