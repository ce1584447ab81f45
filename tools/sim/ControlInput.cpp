#include "ControlInput.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

ControlInput::ControlInput(QObject *parent)
    : QObject(parent)
{
    const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
    if (flags < 0)
        return; // no standard input at all
    ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ControlInput::readInput);
}

ControlInput::~ControlInput() = default;

void ControlInput::readInput()
{
    char buf[1024];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            m_partial.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            // End of input: the last line may lack its line break.
            m_notifier->setEnabled(false);
            if (!m_partial.isEmpty())
                m_partial.append('\n');
        }
        break;
    }
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_partial.left(end)).trimmed();
        m_partial.remove(0, end + 1);
        if (!line.isEmpty())
            Q_EMIT lineReceived(line);
    }
}
