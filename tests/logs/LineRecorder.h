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
    // An overlong record line: its value count and length (its text is not handed over).
    std::size_t overlong_values = 0;
    std::size_t overlong_length = 0;

    bool operator==(const SeenLine &other) const = default;
};

inline void PrintTo(const SeenLine &seen, std::ostream *out)
{
    *out << channel_tag_text(seen.tag) << ",\"" << seen.values << "\" line " << seen.line << " offset " << seen.offset;
    if (seen.overlong_values > 0)
        *out << " overlong: " << seen.overlong_values << " values in " << seen.overlong_length << " characters";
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
    void overlong_record_line(std::size_t value_count, std::size_t length, std::size_t line_number,
                              std::size_t offset) override
    {
        m_seen->push_back({m_tag, std::string(), line_number, offset, value_count, length});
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
