#pragma once

#include <QComboBox>

// A combo box that announces its popup: showPopup() first emits customPopupSignal, whose slots run
// to their end, and only then opens the list (so a slot can refill the list just in time).
class QComboBoxCustom : public QComboBox
{
    Q_OBJECT

public:
    explicit QComboBoxCustom(QWidget *parent = nullptr);

    void showPopup() override;

Q_SIGNALS:
    void customPopupSignal();
};
