#pragma once

#include <QFrame>

// A sunken horizontal line, used as a separator (under the device toolbar).
class HLineCustom : public QFrame
{
    Q_OBJECT

public:
    explicit HLineCustom(QWidget *parent = nullptr);
};
