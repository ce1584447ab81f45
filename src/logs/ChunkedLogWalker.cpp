#include "ChunkedLogWalker.h"

#include "logs/LogFileBytes.h"
#include "logs/PlatformText.h"
#include "logs/RecordLineParser.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace {
// The smallest chunk worth reading; smaller requests (tests) still work, they are only rounded up
// to hold the longest tag and a UTF-8 sequence.
constexpr std::size_t MIN_CHUNK_BYTES = 16;
} // namespace

ChunkedLogWalker::Result ChunkedLogWalker::walk_file(const QString &path, const RecordLineSinks &sinks,
                                                     std::size_t chunk_bytes, const Progress &progress)
{
    QFile file;
    open_log_file(file, path, QIODevice::Unbuffered);
#ifdef Q_OS_LINUX
    ::posix_fadvise(file.handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

    Result result;
    std::size_t capacity = std::max(chunk_bytes, MIN_CHUNK_BYTES);
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t filled = 0; // bytes in the buffer: the carried start of a line, then what was read
    LogWalkState state;
    QStringDecoder decoder(QStringDecoder::System);

    while (true) {
        const qint64 got = file.read(buffer.get() + filled, qint64(capacity - filled));
        if (got < 0)
            throw LogOpenError(path, QStringLiteral("reading it failed: %1").arg(file.errorString()));
        const bool final = got == 0;
        if constexpr (!PLATFORM_TEXT_IS_UTF8) {
            // The system decoder keeps a sequence cut by the chunk's end for the next call.
            const QString text = decoder.decode(QByteArrayView(buffer.get() + filled, got));
            Q_UNUSED(text);
            if (decoder.hasError()) {
                result.walk.decodable = false;
                result.walk.bad_offset = 0;
                return result;
            }
        }
        filled += std::size_t(got);
        result.bytes_read += std::uint64_t(got);

        const LogPieceWalk piece = LogLineWalker::walk_piece(std::string_view(buffer.get(), filled), final, state, sinks);
        if (!piece.decodable) {
            result.walk.decodable = false;
            result.walk.bad_offset = piece.bad_offset;
            result.walk.bad_line = piece.bad_line;
            result.walk.bad_byte = piece.bad_byte;
            result.walk.line_count = piece.bad_line;
            return result;
        }
        if (final)
            break;
        if (progress && !progress(result.bytes_read)) {
            result.cancelled = true;
            return result;
        }

        std::size_t keep = piece.consumed;
        if (keep == 0 && filled == capacity) {
            // One line fills the whole buffer. A record line is kept whole (the buffer grows) as long
            // as its channel can take it. Of any other line the checked part goes and the walk goes on
            // inside it; of an overlong record line, once its values have been counted.
            std::size_t valuesOffset = 0;
            std::optional<ChannelTag> tag;
            if (!state.in_skipped_line && !state.cut)
                tag = LogLineWalker::match_tag(std::string_view(buffer.get(), filled), &valuesOffset);
            if (tag && !sinks[channel_index(*tag)])
                tag.reset();
            if (tag && filled - valuesOffset <= RecordLineParser::max_values_length(*tag)) {
                const std::size_t grown = capacity * 2;
                auto larger = std::make_unique_for_overwrite<char[]>(grown);
                std::memcpy(larger.get(), buffer.get(), filled);
                buffer = std::move(larger);
                capacity = grown;
                continue;
            }
            std::size_t valuesStart = 0;
            if (tag) {
                state.cut = CutRecordLine{*tag, state.line_number, state.offset, 1, 0};
                valuesStart = valuesOffset;
            }
            if (state.cut) {
                const char *const values = buffer.get() + valuesStart;
                const char *const scanned = buffer.get() + piece.scanned;
                state.cut->value_count += std::size_t(std::count(values, scanned, ','));
                state.cut->length += std::size_t(scanned - values);
            }
            state.in_skipped_line = true;
            state.offset += piece.scanned;
            keep = piece.scanned;
        }
        std::memmove(buffer.get(), buffer.get() + keep, filled - keep);
        filled -= keep;
    }
    result.walk.line_count = state.line_number;
    return result;
}
