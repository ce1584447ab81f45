/*
 * Routes messages either to a caller's handler or to a local modal QMessageBox, whose exec()
 * blocks until the box is closed. An empty std::function counts as no handler.
 */
#include "MessageBox.h"

void show_message_box(const QString &message, const QString &title, QMessageBox::Icon icon)
{
    QMessageBox box;
    box.setIcon(icon);
    box.setText(message);
    box.setWindowTitle(title);
    box.exec();
}

void show_message_box(const MessageBoxHandler &handler, const QString &message, const QString &title,
                      QMessageBox::Icon icon)
{
    if (handler)
        handler(message, title, icon);
    else
        show_message_box(message, title, icon);
}
