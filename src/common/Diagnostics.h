#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Diagnostic lines: plain lines on standard output, without levels or time stamps.
// Tests install a sink to read what the program printed.
using DiagnosticSink = std::function<void(const QString &line)>;

void diag(const QString &line);

// Installs `sink` (an empty sink restores standard output) and returns the one it replaces.
DiagnosticSink set_diagnostic_sink(DiagnosticSink sink);

// Collects every diagnostic line printed while it lives (and still forwards nothing to stdout).
class DiagnosticCapture
{
public:
    DiagnosticCapture();
    ~DiagnosticCapture();
    DiagnosticCapture(const DiagnosticCapture &) = delete;
    DiagnosticCapture &operator=(const DiagnosticCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
    DiagnosticSink m_previous;
};
