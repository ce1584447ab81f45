#pragma once

#include <QComboBox>

// A drop-down list that leaves the mouse wheel to its surroundings: scrolling a table of
// editors scrolls the table and never changes the chosen entry.
class NoWheelComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit NoWheelComboBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
