/*
 * Turns a channel read into a code and record for the UI: zephlin_parser reads on the calling
 * thread and passes the result to tell_read_result, which serves reads made elsewhere too.
 */
#include "ZephlinParser.h"

#include "logs/LogReader.h"

std::pair<ZephlinParserEnum, std::unique_ptr<ChannelRecord>> zephlin_parser(const QString &file, const QString &arg,
                                                                             const MessageBoxHandler &show_box)
{
    return tell_read_result(read_log_channel(file, arg), show_box);
}

std::pair<ZephlinParserEnum, std::unique_ptr<ChannelRecord>> tell_read_result(ChannelReadResult result,
                                                                               const MessageBoxHandler &show_box)
{
    // A failure with an empty message shows no box, which keeps silent failures silent.
    if (result.code != ZephlinParserEnum::PARSED && !result.message.isEmpty())
        show_message_box(show_box, result.message, result.title);
    return {result.code, std::move(result.record)};
}
