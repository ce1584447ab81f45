#pragma once

#include <QFrame>

// A sunken vertical line, used as a separator (status bar fields).
class VLineCustom : public QFrame
{
    Q_OBJECT

public:
    explicit VLineCustom(QWidget *parent = nullptr);
};
