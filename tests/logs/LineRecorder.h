#pragma once

#include "logs/LogLineWalker.h"

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// A record line as a walker handed it over.
struct SeenLine
{
    ChannelTag tag;
    std::string values;
    std::size_t line;
    std::size_t offset;

    bool operator==(const SeenLine &other) const = default;
};

inline void PrintTo(const SeenLine &seen, std::ostream *out)
{
    *out << channel_tag_text(seen.tag) << ",\"" << seen.values << "\" line " << seen.line << " offset " << seen.offset;
}

// Records the lines of one channel.
class RecordingSink : public RecordLineSink
{
public:
    RecordingSink(ChannelTag tag, std::vector<SeenLine> *seen)
        : m_tag(tag)
        , m_seen(seen)
    {}
    void record_line(std::string_view values, std::size_t line_number, std::size_t offset) override
    {
        m_seen->push_back({m_tag, std::string(values), line_number, offset});
    }

private:
    ChannelTag m_tag;
    std::vector<SeenLine> *m_seen;
};

// Records the lines of every channel, in the order they are handed over.
struct LineRecorder
{
    std::vector<SeenLine> seen;
    std::vector<std::unique_ptr<RecordingSink>> sinks;
    RecordLineSinks table{};

    LineRecorder()
    {
        for (std::size_t i = 0; i < CHANNEL_COUNT; ++i) {
            sinks.push_back(std::make_unique<RecordingSink>(ChannelTag(i), &seen));
            table[i] = sinks.back().get();
        }
    }
};
