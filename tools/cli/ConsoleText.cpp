/*
 * Control characters become \xNN text, for example a tab becomes \x09, and the result is converted
 * to bytes by local_path_bytes; print_line adds the line break.
 */
#include "ConsoleText.h"

#include "logs/LocalPath.h"

QByteArray console_text(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 0x20 || code == 0x7F)
            shown += QString::asprintf("\\x%02x", unsigned(code));
        else
            shown += c;
    }
    return local_path_bytes(shown);
}

void print_line(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = console_text(text);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fputc('\n', stream);
}
