#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <string_view>

// The platform's default text encoding, in which log files and the plot catalogue are read: the ANSI
// code page on Windows, UTF-8 (the locale's encoding) elsewhere. Every decodability check of the
// log reader and the catalogue goes through here.

#ifdef Q_OS_WIN
inline constexpr bool PLATFORM_TEXT_IS_UTF8 = false;
#else
inline constexpr bool PLATFORM_TEXT_IS_UTF8 = true;
#endif

// Offset of the first byte of `bytes` that does not decode in the platform encoding, or
// std::string_view::npos when all of it decodes. (Where the system decoder does not say where it
// failed, the offset is 0.)
std::size_t platform_text_error_offset(std::string_view bytes);

// The text of `bytes` in the platform encoding; *ok tells whether it decoded without error.
QString decode_platform_text(const QByteArray &bytes, bool *ok);

// "UTF-8" or "the system code page", for messages.
QString platform_encoding_name();
