#include "ControlInput.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

ControlInput::ControlInput(QObject *parent)
    : QObject(parent)
{
    if (::fcntl(STDIN_FILENO, F_GETFL) < 0)
        return; // no standard input at all
    // One read per notification, so standard input stays blocking: its mode is shared with the
    // shell when it is a terminal.
    m_notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ControlInput::readInput);
}

ControlInput::~ControlInput() = default;

void ControlInput::readInput()
{
    char buf[4096];
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        m_partial.append(buf, n);
    } else if (n == 0) {
        // End of input: the last line may lack its line break.
        m_notifier->setEnabled(false);
        if (!m_partial.isEmpty())
            m_partial.append('\n');
    }
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_partial.left(end)).trimmed();
        m_partial.remove(0, end + 1);
        if (!line.isEmpty())
            Q_EMIT lineReceived(line);
    }
}
