#include "PlatformText.h"

#include "logs/Utf8Validator.h"

#include <QStringDecoder>

std::size_t platform_text_error_offset(std::string_view bytes)
{
    if constexpr (PLATFORM_TEXT_IS_UTF8) {
        return first_invalid_utf8(bytes);
    } else {
        // In slices, so that a large log never stands in memory a second time as UTF-16 text; the
        // decoder keeps a sequence cut by a slice's end for the next slice.
        constexpr std::size_t SLICE_BYTES = std::size_t(1) << 20;
        QStringDecoder decoder(QStringDecoder::System);
        for (std::size_t at = 0; at < bytes.size() && !decoder.hasError(); at += SLICE_BYTES) {
            const std::string_view slice = bytes.substr(at, SLICE_BYTES);
            const QString text = decoder.decode(QByteArrayView(slice.data(), qsizetype(slice.size())));
            Q_UNUSED(text);
        }
        return decoder.hasError() ? 0 : std::string_view::npos;
    }
}

QString decode_platform_text(const QByteArray &bytes, bool *ok)
{
    if constexpr (PLATFORM_TEXT_IS_UTF8) {
        *ok = first_invalid_utf8(std::string_view(bytes.constData(), std::size_t(bytes.size()))) == std::string_view::npos;
        return QString::fromUtf8(bytes);
    } else {
        QStringDecoder decoder(QStringDecoder::System);
        QString text = decoder.decode(bytes);
        *ok = !decoder.hasError();
        return text;
    }
}

QString platform_encoding_name()
{
    return PLATFORM_TEXT_IS_UTF8 ? QStringLiteral("UTF-8") : QStringLiteral("the system code page");
}
