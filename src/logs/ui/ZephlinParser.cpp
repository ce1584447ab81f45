#include "ZephlinParser.h"

#include "logs/LogReader.h"
#include "widgets/MessageBox.h"

std::pair<ZephlinParserEnum, std::unique_ptr<ChannelRecord>> zephlin_parser(const QString &file, const QString &arg)
{
    ChannelReadResult result = read_log_channel(file, arg);
    if (result.code != ZephlinParserEnum::PARSED && !result.message.isEmpty())
        show_message_box(result.message, result.title);
    return {result.code, std::move(result.record)};
}
