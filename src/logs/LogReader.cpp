/*
 * Reads sensor channels of a log file in one pass and turns each channel's outcome into a result
 * holding a code, a record and the texts for the user. read_log_channel and read_log_channel_into
 * put their single channel into a one-element array, and all three readers go through walkFor.
 * walkFor registers each keeper in a per-channel sink table, walks the file in chunks and asks
 * channel_verdict about every keeper. Only keepers judged PARSED get their result from the
 * caller's take callback; for read_log_channels that moves the accumulated record out. Exceptions
 * other than LogOpenError become an unknown-error result for every channel.
 */
#include "LogReader.h"

#include "common/Config.h"
#include "logs/ChannelAccumulator.h"
#include "logs/LocalPath.h"
#include "logs/LogLineWalker.h"
#include "logs/PlatformText.h"


#include <array>
#include <exception>
#include <optional>
#include <stdexcept>

namespace {
const QString ERROR_TITLE = QStringLiteral("Error");

ChannelReadResult failure(ZephlinParserEnum code, const QString &message)
{
    ChannelReadResult result;
    result.code = code;
    result.message = message;
    // The title is set only along with a message, so the silent no-external-GPS verdict leaves
    // both empty.
    result.title = message.isEmpty() ? QString() : ERROR_TITLE;
    return result;
}

ChannelReadResult unknownFailure(const QString &arg, const QString &what)
{
    return failure(ZephlinParserEnum::FAIL_OTHER, unknown_error_message(arg, what));
}

} // namespace

QString channel_tag_qtext(ChannelTag tag)
{
    const std::string_view text = channel_tag_text(tag);
    // The explicit length is needed because a string_view need not end in a null byte.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

ChannelVerdict channel_verdict(const QString &file, ChannelTag tag, const LogWalkResult &walk,
                               std::size_t record_line_count, const QString &failure)
{
    const QString arg = channel_tag_qtext(tag);
    // Decodability is checked first, so undecodable text gives FAIL_UNICODE even when record lines
    // were collected.
    if (!walk.decodable)
        return {ZephlinParserEnum::FAIL_UNICODE, unicode_error_message(arg, walk)};
    // The last record line is dropped, so a count of 1 leaves nothing: one line gives
    // FAIL_NO_DATA, and two lines give one usable line.
    if (record_line_count <= 1) {
        if (IGNORE_ERROR_NO_EXT_GPS && tag == ChannelTag::GPSEXT)
            return {ZephlinParserEnum::FAIL_NO_DATA, QString()};
        return {ZephlinParserEnum::FAIL_NO_DATA, no_data_message(file, arg)};
    }
    if (!failure.isEmpty())
        return {ZephlinParserEnum::FAIL_OTHER, parsing_failed_message(arg, failure)};
    // A default ChannelVerdict is PARSED with an empty message.
    return {};
}

QString no_data_message(const QString &file, const QString &arg)
{
    return QStringLiteral("%1\n\nNo data available for sensor channel %2").arg(file, arg);
}

QString unicode_error_message(const QString &arg, const LogWalkResult &walk)
{
    QString description;
    // The system decoder only reports that it failed, so no byte, offset or line can be named
    // here.
    if constexpr (!PLATFORM_TEXT_IS_UTF8) {
        description = QStringLiteral("The file's text does not decode in %1.").arg(platform_encoding_name());
    } else {
        // The bad byte is shown as two upper-case hex digits, so 10 becomes "0A".
        description = QStringLiteral("byte 0x%1 at offset %2 (line %3) does not decode as %4 text")
                          .arg(QString::number(walk.bad_byte, 16).toUpper().rightJustified(2, QLatin1Char('0')))
                          .arg(walk.bad_offset)
                          .arg(walk.bad_line)
                          .arg(platform_encoding_name());
    }
    return QStringLiteral("Unicode Error on arg: [%1]\n%2").arg(arg, description);
}

QString parsing_failed_message(const QString &arg, const QString &failure)
{
    return QStringLiteral("File Parsing Failed on arg: [%1]\n%2").arg(arg, failure);
}

QString unknown_error_message(const QString &arg, const QString &what)
{
    return QStringLiteral("Unknown Error Encountered on arg: [%1]\n%2").arg(arg, what);
}

ChannelReadResult read_log_channel(const QString &file, const QString &arg, const ChannelReadOptions &options)
{
    // An unknown tag returns before the file is touched, so it never throws LogOpenError.
    const std::optional<ChannelTag> tag = channel_tag_from_text(arg.toStdString());
    if (!tag)
        return unknownFailure(arg, QStringLiteral("\"%1\" is not a sensor channel of a log file").arg(arg));
    const ChannelTag tags[] = {*tag};
    // The result vector has exactly one entry here, and it is moved out before the vector is
    // destroyed.
    return std::move(read_log_channels(file, tags, options).front());
}

namespace {
// Walks `file` once for `keepers` (distinct channels) and gives each its verdict; `take(i)` gives
// the result of a keeper whose channel read (PARSED).
template <typename Take>
std::vector<ChannelReadResult> walkFor(const QString &file, std::span<RecordLineKeeper *const> keepers,
                                       const ChunkedLogWalker::Progress &progress, Take take)
{
    // The table is indexed by channel_index and starts value-initialised, so a channel nobody
    // asked for has no sink.
    RecordLineSinks sinks{};
    for (RecordLineKeeper *keeper : keepers) {
        // This throw happens before the try block, so a duplicate reaches the caller as an
        // exception and is not turned into results.
        if (sinks[channel_index(keeper->tag())])
            throw std::invalid_argument("read_log_channels: a channel is asked for twice");
        sinks[channel_index(keeper->tag())] = keeper;
    }
    // Each slot starts as a default result, FAIL_OTHER, and is overwritten below.
    std::vector<ChannelReadResult> results(keepers.size());
    try {
        const ChunkedLogWalker::Result walk =
            ChunkedLogWalker::walk_file(file, sinks, ChunkedLogWalker::DEFAULT_CHUNK_BYTES, progress);
        for (std::size_t i = 0; i < keepers.size(); ++i) {
            // A cancelled walk leaves every result at FAIL_OTHER with no message or title, and
            // only the flag set.
            if (walk.cancelled) {
                results[i].cancelled = true;
                continue;
            }
            const ChannelVerdict verdict = channel_verdict(file, keepers[i]->tag(), walk.walk,
                                                           keepers[i]->record_line_count(), keepers[i]->failure());
            // take(i) is called only for a PARSED verdict; every other verdict gets its failure
            // texts.
            results[i] = verdict.code == ZephlinParserEnum::PARSED ? take(i) : failure(verdict.code, verdict.message);
        }
    } catch (const LogOpenError &) {
        // This clause is caught before the general handlers, so a file that cannot be opened is
        // never turned into per-channel results.
        throw; // the caller's to tell
    } catch (const std::exception &error) {
        // Every channel gets the same error text, whatever the walk had done for it.
        for (std::size_t i = 0; i < keepers.size(); ++i)
            results[i] = unknownFailure(channel_tag_qtext(keepers[i]->tag()), QString::fromUtf8(error.what()));
    } catch (...) {
        for (std::size_t i = 0; i < keepers.size(); ++i)
            results[i] = unknownFailure(channel_tag_qtext(keepers[i]->tag()), QStringLiteral("unexpected failure"));
    }
    return results;
}
} // namespace

std::vector<ChannelReadResult> read_log_channels(const QString &file, std::span<const ChannelTag> tags,
                                                 const ChannelReadOptions &options)
{
    // A negative size is clamped to 0 before it is passed to every accumulator.
    const auto size = std::size_t(std::max<qint64>(0, local_path_status(file).size));
    // The accumulators own the readers, and keepers holds non-owning pointers to the same objects.
    // Both live until walkFor returns, and the lambda captures them by reference.
    std::vector<std::unique_ptr<ChannelAccumulator>> accumulators;
    std::vector<RecordLineKeeper *> keepers;
    for (ChannelTag tag : tags) {
        accumulators.push_back(std::make_unique<ChannelAccumulator>(tag, size, options.columns));
        keepers.push_back(accumulators.back().get());
    }
    return walkFor(file, keepers, options.progress, [&](std::size_t i) {
        ChannelReadResult result;
        result.code = ZephlinParserEnum::PARSED;
        result.record = accumulators[i]->take_record();
        return result;
    });
}

ChannelReadResult read_log_channel_into(const QString &file, RecordLineKeeper &keeper, const ChannelReadOptions &options)
{
    // The keeper stays the caller's, so the PARSED result below carries no record.
    RecordLineKeeper *const keepers[] = {&keeper};
    return std::move(walkFor(file, keepers, options.progress, [](std::size_t) {
                         ChannelReadResult result;
                         result.code = ZephlinParserEnum::PARSED;
                         return result;
                     }).front());
}
