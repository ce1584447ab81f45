#include "MessageBox.h"

namespace {
MessageBoxHandler &currentHandler()
{
    static MessageBoxHandler handler;
    return handler;
}
} // namespace

void show_message_box(const QString &message, const QString &title, QMessageBox::Icon icon)
{
    if (const auto &handler = currentHandler()) {
        handler(message, title, icon);
        return;
    }
    QMessageBox box;
    box.setIcon(icon);
    box.setText(message);
    box.setWindowTitle(title);
    box.exec();
}

MessageBoxHandler set_message_box_handler(MessageBoxHandler handler)
{
    MessageBoxHandler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

MessageBoxCapture::MessageBoxCapture()
{
    m_previous = set_message_box_handler([this](const QString &message, const QString &title, QMessageBox::Icon icon) {
        m_shown.emplace_back(message, title, icon);
    });
}

MessageBoxCapture::~MessageBoxCapture()
{
    set_message_box_handler(std::move(m_previous));
}
