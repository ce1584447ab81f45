/*
 * Emits customPopupSignal before the base class opens the list.
 */
#include "QComboBoxCustom.h"

QComboBoxCustom::QComboBoxCustom(QWidget *parent)
    : QComboBox(parent)
{
}

void QComboBoxCustom::showPopup()
{
    emit customPopupSignal();
    QComboBox::showPopup();
}
