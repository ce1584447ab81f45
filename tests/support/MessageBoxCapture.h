#pragma once

#include "widgets/MessageBox.h"

#include <QApplication>
#include <QTimer>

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

// While it lives, closes every real modal message box once it is up, as the user would, and keeps
// what the last one showed.
class RealMessageBoxCloser
{
public:
    RealMessageBoxCloser()
    {
        m_poll.setInterval(20);
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            m_last = {box->text(), box->windowTitle(), box->icon()};
            ++m_closed;
            box->accept();
        });
        m_poll.start();
    }
    RealMessageBoxCloser(const RealMessageBoxCloser &) = delete;
    RealMessageBoxCloser &operator=(const RealMessageBoxCloser &) = delete;

    int closed() const { return m_closed; }
    const MessageBoxCapture::Shown &last() const { return m_last; }

private:
    QTimer m_poll;
    int m_closed = 0;
    MessageBoxCapture::Shown m_last{QString(), QString(), QMessageBox::NoIcon};
};
