#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Cuts a program's output bytes into lines as they arrive. Each line keeps its own line end and is
// decoded as UTF-8, bytes that are not valid UTF-8 becoming U+FFFD. A line feed never occurs
// inside a multi-byte UTF-8 sequence, so cutting the bytes first is safe.
class LineSplitter
{
public:
    // The complete lines (ending in "\n") that `bytes` finishes, in order.
    QStringList append(const QByteArray &bytes);
    // What is left without a line end (the program ended without one); empty when nothing is.
    QString flush();

private:
    QByteArray m_pending;
};
