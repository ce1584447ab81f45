/*
 * diag sends each line to the installed sink if there is one, and otherwise to standard output
 * with a newline and a flush. The sink is a single function-local static, swapped by
 * set_diagnostic_sink.
 */
#include "Diagnostics.h"

#include <cstdio>

namespace {
DiagnosticSink &currentSink()
{
    static DiagnosticSink sink;
    return sink;
}
} // namespace

void diag(const QString &line)
{
    if (const auto &sink = currentSink()) {
        sink(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

DiagnosticSink set_diagnostic_sink(DiagnosticSink sink)
{
    DiagnosticSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

DiagnosticCapture::DiagnosticCapture()
{
    // Each capture restores the sink it replaced, so nested captures must end in reverse order of
    // creation.
    m_previous = set_diagnostic_sink([this](const QString &line) { m_lines.append(line); });
}

DiagnosticCapture::~DiagnosticCapture()
{
    set_diagnostic_sink(std::move(m_previous));
}
