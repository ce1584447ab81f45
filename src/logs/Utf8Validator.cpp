/*
 * Checks bytes as strict UTF-8. first_invalid_utf8 skips ASCII eight bytes at a time, then walks
 * any remaining ASCII byte by byte. It hands each byte of 0x80 or above to utf8_sequence_length,
 * which checks the lead's range, the narrowed range of the second byte and the continuation bytes,
 * and then steps over the length it returns. A length of 0 ends the walk at that byte's offset.
 */
#include "Utf8Validator.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr bool isContinuation(unsigned char c)
{
    // A continuation byte has the bit pattern 10xxxxxx.
    return (c & 0xC0) == 0x80;
}
} // namespace

std::size_t utf8_sequence_length(const unsigned char *p, const unsigned char *end)
{
    const unsigned char lead = p[0];
    const std::ptrdiff_t left = end - p;
    // C0 and C1 could only start overlong two-byte forms of ASCII, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3)
            return 0;
        // E0 needs A0..BF second (no overlong forms), ED 80..9F (no surrogates).
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return p[1] >= low && p[1] <= high && isContinuation(p[2]) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4)
            return 0;
        // F0 needs 90..BF second (no overlong forms), F4 80..8F (nothing above U+10FFFF).
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return p[1] >= low && p[1] <= high && isContinuation(p[2]) && isContinuation(p[3]) ? 4 : 0;
    }
    return 0; // a continuation byte without a lead, C0, C1 or F5..FF
}

std::size_t first_invalid_utf8(std::string_view bytes)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = begin + bytes.size();
    const auto *p = begin;
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            // A byte with its top bit set stops the fast skip; the byte loop below then stops on
            // it. The mask is the same in every byte, so the byte order of the copy does not
            // matter.
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        while (p < end && *p < 0x80)
            ++p;
        if (p == end)
            break;
        const std::size_t length = utf8_sequence_length(p, end);
        // Example: E0 9F 80 fails because 9F is below the A0 that E0 needs, so the offset of the
        // E0 is returned.
        if (length == 0)
            return std::size_t(p - begin);
        p += length;
    }
    return std::string_view::npos;
}
