#include "RowEstimate.h"

#include <algorithm>

namespace {
constexpr std::size_t INITIAL_ROWS = 4096;
} // namespace

RowEstimate::RowEstimate(ChannelTag tag, std::size_t text_size)
    : m_textSize(text_size)
    // line break, tag, comma, then one character per value and a comma between values
    , m_minLineBytes(1 + channel_tag_text(tag).size() + 1 + 2 * channel_fields(tag).size() - 1)
{
}

std::size_t RowEstimate::next_capacity(std::size_t rows, std::size_t offset) const
{
    const std::size_t amortised = std::max(INITIAL_ROWS, rows + rows / 2);
    // The walk has gone past the size the text had when it began (a pipe, whose size is 0, or a file
    // still being written): that size bounds nothing any more, so the room grows by half each time.
    if (offset >= m_textSize)
        return amortised;
    std::size_t wanted = amortised;
    if (rows >= INITIAL_ROWS && offset > 0) {
        const double estimate = double(rows) * double(m_textSize) / double(offset);
        wanted = std::max(wanted, std::size_t(estimate * 1.05) + 1024);
    }
    const std::size_t remaining = m_textSize - offset;
    const std::size_t possible = rows + remaining / m_minLineBytes + 1;
    return std::max(rows + 1, std::min(wanted, possible));
}
