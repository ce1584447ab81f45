#pragma once

#include <QSpinBox>

// A spin box that leaves the mouse wheel to its surroundings: scrolling a table of editors
// scrolls the table and never changes a value.
class NoWheelSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit NoWheelSpinBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
