#include "PlatformText.h"

#include "logs/Utf8Validator.h"

#include <QStringDecoder>

std::size_t platform_text_error_offset(std::string_view bytes)
{
    if constexpr (PLATFORM_TEXT_IS_UTF8) {
        return first_invalid_utf8(bytes);
    } else {
        QStringDecoder decoder(QStringDecoder::System);
        const QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        Q_UNUSED(text);
        return decoder.hasError() ? 0 : std::string_view::npos;
    }
}

QString decode_platform_text(const QByteArray &bytes, bool *ok)
{
    const std::string_view view(bytes.constData(), std::size_t(bytes.size()));
    *ok = platform_text_error_offset(view) == std::string_view::npos;
    if constexpr (PLATFORM_TEXT_IS_UTF8)
        return QString::fromUtf8(bytes);
    else
        return QString::fromLocal8Bit(bytes);
}

QString platform_encoding_name()
{
    return PLATFORM_TEXT_IS_UTF8 ? QStringLiteral("UTF-8") : QStringLiteral("the system code page");
}
