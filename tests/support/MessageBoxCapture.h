#pragma once

#include "widgets/MessageBox.h"

#include <tuple>
#include <vector>

// Records the message boxes of the widgets given its handler, instead of showing them.
class MessageBoxCapture
{
public:
    using Shown = std::tuple<QString, QString, QMessageBox::Icon>; // message, title, icon

    MessageBoxCapture() = default;
    MessageBoxCapture(const MessageBoxCapture &) = delete;
    MessageBoxCapture &operator=(const MessageBoxCapture &) = delete;

    // Valid while this capture lives.
    MessageBoxHandler handler()
    {
        return [this](const QString &message, const QString &title, QMessageBox::Icon icon) {
            m_shown.emplace_back(message, title, icon);
        };
    }

    const std::vector<Shown> &shown() const { return m_shown; }
    void clear() { m_shown.clear(); }

private:
    std::vector<Shown> m_shown;
};
