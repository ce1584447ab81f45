#include "LogReader.h"

#include "common/Config.h"
#include "logs/ChannelAccumulator.h"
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
    result.title = message.isEmpty() ? QString() : ERROR_TITLE;
    return result;
}

ChannelReadResult unknownFailure(const QString &arg, const QString &what)
{
    return failure(ZephlinParserEnum::FAIL_OTHER,
                   QStringLiteral("Unknown Error Encountered on arg: [%1]\n%2").arg(arg, what));
}

QString undecodableText(const LogWalkResult &walk, std::string_view bytes)
{
    if constexpr (!PLATFORM_TEXT_IS_UTF8)
        return QStringLiteral("The file's text does not decode in %1.").arg(platform_encoding_name());
    const auto byte = static_cast<unsigned char>(bytes[walk.bad_offset]);
    return QStringLiteral("byte 0x%1 at offset %2 (line %3) does not decode as %4 text")
        .arg(QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0')))
        .arg(walk.bad_offset)
        .arg(walk.bad_line)
        .arg(platform_encoding_name());
}

// The result of one channel after the walk, in the order the checks apply: undecodable text, no
// line left once the last is dropped, an unreadable line.
ChannelReadResult channelResult(const QString &file, const QString &arg, const LogWalkResult &walk,
                                std::string_view bytes, ChannelAccumulator &accumulator)
{
    if (!walk.decodable)
        return failure(ZephlinParserEnum::FAIL_UNICODE,
                       QStringLiteral("Unicode Error on arg: [%1]\n%2").arg(arg, undecodableText(walk, bytes)));
    if (accumulator.record_line_count() <= 1) {
        if (IGNORE_ERROR_NO_EXT_GPS && accumulator.tag() == ChannelTag::GPSEXT)
            return failure(ZephlinParserEnum::FAIL_NO_DATA, QString());
        return failure(ZephlinParserEnum::FAIL_NO_DATA,
                       QStringLiteral("%1\n\nNo data available for sensor channel %2").arg(file, arg));
    }
    if (accumulator.has_failure())
        return failure(ZephlinParserEnum::FAIL_OTHER,
                       QStringLiteral("File Parsing Failed on arg: [%1]\n%2").arg(arg, accumulator.failure()));
    ChannelReadResult result;
    result.code = ZephlinParserEnum::PARSED;
    result.record = accumulator.take_record();
    return result;
}

QString tagArg(ChannelTag tag)
{
    const std::string_view text = channel_tag_text(tag);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}
} // namespace

ChannelReadResult read_log_channel(const QString &file, const QString &arg)
{
    const std::optional<ChannelTag> tag = channel_tag_from_text(arg.toStdString());
    if (!tag)
        return unknownFailure(arg, QStringLiteral("\"%1\" is not a sensor channel of a log file").arg(arg));

    const LogFileBytes content(file); // not caught: LogOpenError goes to the caller
    try {
        ChannelAccumulator accumulator(*tag, content.bytes().size());
        RecordLineSinks sinks{};
        sinks[channel_index(*tag)] = &accumulator;
        const LogWalkResult walk = LogLineWalker::walk(content.bytes(), sinks);
        return channelResult(file, arg, walk, content.bytes(), accumulator);
    } catch (const std::exception &error) {
        return unknownFailure(arg, QString::fromUtf8(error.what()));
    } catch (...) {
        return unknownFailure(arg, QStringLiteral("unexpected failure"));
    }
}

std::vector<ChannelReadResult> read_log_channels(const QString &file, std::span<const ChannelTag> tags)
{
    std::array<bool, CHANNEL_COUNT> wanted{};
    for (ChannelTag tag : tags) {
        if (wanted[channel_index(tag)])
            throw std::invalid_argument("read_log_channels: a channel is asked for twice");
        wanted[channel_index(tag)] = true;
    }

    const LogFileBytes content(file);
    std::vector<ChannelReadResult> results(tags.size());
    try {
        std::vector<std::unique_ptr<ChannelAccumulator>> accumulators;
        RecordLineSinks sinks{};
        for (ChannelTag tag : tags) {
            accumulators.push_back(std::make_unique<ChannelAccumulator>(tag, content.bytes().size()));
            sinks[channel_index(tag)] = accumulators.back().get();
        }
        const LogWalkResult walk = LogLineWalker::walk(content.bytes(), sinks);
        for (std::size_t i = 0; i < tags.size(); ++i)
            results[i] = channelResult(file, tagArg(tags[i]), walk, content.bytes(), *accumulators[i]);
    } catch (const std::exception &error) {
        for (std::size_t i = 0; i < tags.size(); ++i)
            results[i] = unknownFailure(tagArg(tags[i]), QString::fromUtf8(error.what()));
    }
    return results;
}
