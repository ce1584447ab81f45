#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// The bytes that show `text` on a console: file names as the system spells them (logs/LocalPath.h),
// the rest in the local encoding, and every control character (U+0000 to U+001F and U+007F) as
// \xNN, so that one message stays one line and nothing in it (a NUL byte in a quoted record line, a
// line break in a file name) cuts it short or splits it.
QByteArray console_text(const QString &text);

// Writes console_text(text) and a line break to `stream`.
void print_line(std::FILE *stream, const QString &text);
