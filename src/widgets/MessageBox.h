#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

// The modal message box of every error and notice. Returns when the user closes it.
void show_message_box(const QString &message, const QString &title = QStringLiteral("Error"),
                      QMessageBox::Icon icon = QMessageBox::Critical);

// Where a widget's message boxes go. A widget that shows boxes takes a handler (a dialog through
// a setter, a function as an argument); without one it shows the real box. Tests pass a handler
// that records what would have been shown.
using MessageBoxHandler = std::function<void(const QString &message, const QString &title, QMessageBox::Icon icon)>;

// Shows the box through `handler`, or as the real modal box when `handler` is empty.
void show_message_box(const MessageBoxHandler &handler, const QString &message,
                      const QString &title = QStringLiteral("Error"), QMessageBox::Icon icon = QMessageBox::Critical);
