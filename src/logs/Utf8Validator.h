#pragma once

#include <cstddef>
#include <string_view>

// Strict UTF-8, as a decoder that refuses malformed input sees it: no overlong forms, no surrogates
// (U+D800 to U+DFFF), nothing above U+10FFFF, no stray or missing continuation bytes.

// Length (2 to 4) of the well-formed sequence that starts at `p`, whose first byte is 0x80 or above;
// 0 when the bytes there do not form one (or the sequence is cut off by `end`).
std::size_t utf8_sequence_length(const unsigned char *p, const unsigned char *end);

// Offset of the first byte of `bytes` that does not decode as UTF-8; std::string_view::npos when
// all of it does. ASCII runs are skipped eight bytes at a time.
std::size_t first_invalid_utf8(std::string_view bytes);
