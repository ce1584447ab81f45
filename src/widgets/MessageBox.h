#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <tuple>
#include <vector>

// The modal message box of every error and notice. Returns when the user closes it.
void show_message_box(const QString &message, const QString &title = QStringLiteral("Error"),
                      QMessageBox::Icon icon = QMessageBox::Critical);

// Tests replace the box: a handler receives what would have been shown. An empty handler restores
// the real box. Returns the handler it replaces.
using MessageBoxHandler = std::function<void(const QString &message, const QString &title, QMessageBox::Icon icon)>;
MessageBoxHandler set_message_box_handler(MessageBoxHandler handler);

// Records every message box requested while it lives, instead of showing it.
class MessageBoxCapture
{
public:
    using Shown = std::tuple<QString, QString, QMessageBox::Icon>; // message, title, icon

    MessageBoxCapture();
    ~MessageBoxCapture();
    MessageBoxCapture(const MessageBoxCapture &) = delete;
    MessageBoxCapture &operator=(const MessageBoxCapture &) = delete;

    const std::vector<Shown> &shown() const { return m_shown; }
    void clear() { m_shown.clear(); }

private:
    std::vector<Shown> m_shown;
    MessageBoxHandler m_previous;
};
