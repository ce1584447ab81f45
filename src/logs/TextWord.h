#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Eight bytes of text from `p` as one little-endian word, whatever the platform: byte 0 is the
// lowest. The scans and parsers of log text look at eight bytes a step this way.
inline std::uint64_t text_word(const char *p)
{
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, 8);
    } else {
        for (int j = 7; j >= 0; --j)
            word = (word << 8) | static_cast<unsigned char>(p[j]);
    }
    return word;
}
