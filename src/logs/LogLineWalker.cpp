#include "LogLineWalker.h"

#include "common/Sse2.h"

#include "logs/PlatformText.h"
#include "logs/RecordLineParser.h"
#include "logs/TextWord.h"
#include "logs/Utf8Validator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>


namespace log_line_scan {

const char *find_line_event_bytes(const char *p, const char *end)
{
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\n' || c == '\r' || c >= 0x80)
            return p;
    }
    return end;
}

const char *find_line_event_words(const char *p, const char *end)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        constexpr std::uint64_t lfs = ones * '\n';
        constexpr std::uint64_t crs = ones * '\r';
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t lf = word ^ lfs;
            const std::uint64_t cr = word ^ crs;
            // A byte's high bit marks a zero byte of lf or cr (exact up to the first one; borrows
            // only run upwards) or a byte of 0x80 and above.
            const std::uint64_t events = (((lf - ones) & ~lf) | ((cr - ones) & ~cr) | word) & highs;
            if (events)
                return p + (std::countr_zero(events) >> 3);
            p += 8;
        }
    }
    return find_line_event_bytes(p, end);
}

const char *find_line_event(const char *p, const char *end)
{
#ifdef ZEPHLIN_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        const __m128i ea = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, lf), _mm_cmpeq_epi8(a, cr)), a);
        const __m128i eb = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, lf), _mm_cmpeq_epi8(b, cr)), b);
        const unsigned mask = unsigned(_mm_movemask_epi8(ea)) | (unsigned(_mm_movemask_epi8(eb)) << 16);
        if (mask)
            return p + std::countr_zero(mask);
        p += 32;
    }
    while (end - p >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i ea = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, lf), _mm_cmpeq_epi8(a, cr)), a);
        const unsigned mask = unsigned(_mm_movemask_epi8(ea));
        if (mask)
            return p + std::countr_zero(mask);
        p += 16;
    }
    return find_line_event_bytes(p, end);
#else
    return find_line_event_words(p, end);
#endif
}

} // namespace log_line_scan

namespace {

// Every tag followed by its comma as the first bytes of a little-endian word, with the mask of those
// bytes: a line starts with "TAG," when its first eight bytes (zero-padded) masked equal the pattern.
// The comma tells GPS from GPSEXT.
struct TagPattern
{
    std::uint64_t pattern = 0;
    std::uint64_t mask = 0;
    std::size_t length = 0; // of the tag and its comma
};

constexpr std::array<TagPattern, CHANNEL_COUNT> tag_patterns()
{
    std::array<TagPattern, CHANNEL_COUNT> patterns{};
    for (std::size_t i = 0; i < CHANNEL_COUNT; ++i) {
        const std::string_view tag = SENSOR_LOG_FIELDS[i].tag;
        TagPattern &p = patterns[i];
        p.length = tag.size() + 1;
        for (std::size_t j = 0; j < p.length; ++j) {
            const auto byte = static_cast<unsigned char>(j < tag.size() ? tag[j] : ',');
            p.pattern |= std::uint64_t(byte) << (8 * j);
            p.mask |= std::uint64_t(0xFF) << (8 * j);
        }
    }
    return patterns;
}
constexpr std::array<TagPattern, CHANNEL_COUNT> TAG_PATTERNS = tag_patterns();
static_assert(std::all_of(SENSOR_LOG_FIELDS.begin(), SENSOR_LOG_FIELDS.end(),
                          [](const SensorLogFields &f) { return f.tag.size() + 1 <= 8; }),
              "a tag and its comma fit in one word");

// The first eight bytes of `line` as a little-endian word, zero-padded.
inline std::uint64_t first_word(std::string_view line)
{
    if (line.size() >= 8)
        return text_word(line.data());
    char bytes[8] = {};
    std::memcpy(bytes, line.data(), line.size());
    return text_word(bytes);
}

} // namespace

std::optional<ChannelTag> LogLineWalker::match_tag(std::string_view line, std::size_t *values_offset)
{
    if (line.size() < 4)
        return std::nullopt;
    const std::uint64_t word = first_word(line);
    for (std::size_t i = 0; i < CHANNEL_COUNT; ++i) {
        const TagPattern &p = TAG_PATTERNS[i];
        if ((word & p.mask) == p.pattern) {
            *values_offset = p.length;
            return static_cast<ChannelTag>(i);
        }
    }
    return std::nullopt;
}

LogWalkResult LogLineWalker::walk(std::string_view text, const RecordLineSinks &sinks)
{
    LogWalkResult result;
    if constexpr (!PLATFORM_TEXT_IS_UTF8) {
        const std::size_t bad = platform_text_error_offset(text);
        if (bad != std::string_view::npos) {
            result.decodable = false;
            result.bad_offset = bad;
            result.bad_byte = bad < text.size() ? static_cast<unsigned char>(text[bad]) : 0;
            return result;
        }
    }
    LogWalkState state;
    const LogPieceWalk piece = walk_piece(text, true, state, sinks);
    result.decodable = piece.decodable;
    result.bad_offset = piece.bad_offset;
    result.bad_line = piece.bad_line;
    result.bad_byte = piece.bad_byte;
    result.line_count = piece.decodable ? state.line_number : piece.bad_line;
    return result;
}

LogPieceWalk LogLineWalker::walk_piece(std::string_view piece, bool final, LogWalkState &state,
                                       const RecordLineSinks &sinks)
{
    LogPieceWalk result;
    const char *const begin = piece.data();
    const char *const end = begin + piece.size();

    // Only the tags of channels with a sink are looked for (most reads want one channel).
    std::array<TagPattern, CHANNEL_COUNT> wanted{};
    std::array<RecordLineSink *, CHANNEL_COUNT> wantedSinks{};
    std::array<ChannelTag, CHANNEL_COUNT> wantedTags{};
    std::size_t wantedCount = 0;
    for (std::size_t i = 0; i < CHANNEL_COUNT; ++i) {
        if (sinks[i]) {
            wanted[wantedCount] = TAG_PATTERNS[i];
            wantedSinks[wantedCount] = sinks[i];
            wantedTags[wantedCount] = static_cast<ChannelTag>(i);
            ++wantedCount;
        }
    }
    const bool anySink = wantedCount > 0;

    const char *lineStart = begin;
    const char *p = begin;
    std::size_t lineNumber = state.line_number;
    bool skipLine = state.in_skipped_line;
    bool tagChecked = false; // the line that is being walked is known not to be a wanted record line
    auto finishLine = [&](const char *lineEnd) {
        if (state.cut) {
            // The rest of an overlong record line ends here.
            const CutRecordLine cut = *state.cut;
            state.cut.reset();
            const auto commas = std::size_t(std::count(lineStart, lineEnd, ','));
            sinks[channel_index(cut.tag)]->overlong_record_line(cut.value_count + commas,
                                                                cut.length + std::size_t(lineEnd - lineStart),
                                                                cut.line_number, cut.offset);
            return;
        }
        if (skipLine || !anySink || tagChecked)
            return;
        const std::string_view line(lineStart, std::size_t(lineEnd - lineStart));
        if (line.size() < 4)
            return;
        const std::uint64_t word = first_word(line);
        for (std::size_t w = 0; w < wantedCount; ++w) {
            if ((word & wanted[w].mask) != wanted[w].pattern)
                continue;
            RecordLineSink *const sink = wantedSinks[w];
            const std::string_view values = line.substr(wanted[w].length);
            const std::size_t offset = state.offset + std::size_t(lineStart - begin);
            if (values.size() > RecordLineParser::max_values_length(wantedTags[w]))
                sink->overlong_record_line(std::size_t(std::count(values.begin(), values.end(), ',')) + 1,
                                           values.size(), lineNumber, offset);
            else
                sink->record_line(values, lineNumber, offset);
            return;
        }
    };
    // The line from lineStart on is left for the next piece; bytes up to `scanned` were checked.
    auto leaveUnfinished = [&](const char *scanned) {
        result.consumed = std::size_t(lineStart - begin);
        result.scanned = std::size_t(scanned - begin);
        state.line_number = lineNumber;
        state.offset += result.consumed;
        state.in_skipped_line = skipLine;
        return result;
    };

    while (true) {
        if (p == lineStart && !skipLine && anySink && end - p >= 8) {
            // A wanted record line is offered to its sink to be read where it lies, which finds its
            // end in the same step (most lines of a read are those of the channel read).
            const std::uint64_t word = text_word(p);
            const char *lineEnd = nullptr;
            tagChecked = true;
            for (std::size_t w = 0; w < wantedCount; ++w) {
                if ((word & wanted[w].mask) != wanted[w].pattern)
                    continue;
                tagChecked = false;
                lineEnd = wantedSinks[w]->plain_record_line(p + wanted[w].length, end, lineNumber,
                                                            state.offset + std::size_t(p - begin));
                break;
            }
            if (lineEnd) {
                // Its bytes are digits, signs and commas: nothing to decode, and its LF ends it.
                p = lineEnd + 1;
                lineStart = p;
                ++lineNumber;
                continue;
            }
        }
        p = log_line_scan::find_line_event(p, end);
        if (p == end) {
            if (!final)
                return leaveUnfinished(end);
            finishLine(end);
            break;
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            if constexpr (PLATFORM_TEXT_IS_UTF8) {
                const std::size_t length = utf8_sequence_length(reinterpret_cast<const unsigned char *>(p),
                                                                reinterpret_cast<const unsigned char *>(end));
                if (length == 0) {
                    // A sequence cut by the piece's end is judged once the rest of it has arrived.
                    if (!final && end - p < 4)
                        return leaveUnfinished(p);
                    result.decodable = false;
                    result.bad_offset = state.offset + std::size_t(p - begin);
                    result.bad_line = lineNumber;
                    result.bad_byte = c;
                    result.consumed = std::size_t(p - begin);
                    result.scanned = result.consumed;
                    state.line_number = lineNumber;
                    return result;
                }
                p += length;
            } else {
                ++p;
            }
            continue;
        }
        // A CR that ends the piece may be the first half of a CR LF.
        if (!final && c == '\r' && p + 1 == end)
            return leaveUnfinished(p);
        finishLine(p);
        p += (c == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        lineStart = p;
        ++lineNumber;
        skipLine = false;
        tagChecked = false;
    }
    result.consumed = piece.size();
    result.scanned = piece.size();
    state.line_number = lineNumber;
    state.offset += piece.size();
    state.in_skipped_line = false;
    return result;
}
