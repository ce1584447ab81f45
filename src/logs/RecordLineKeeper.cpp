/*
 * Applies the keep-all-but-last rule. On each incoming line, next_line first settles the line
 * already waiting: it is kept, or, if unreadable, becomes the failure. Only then is the new line
 * parsed and left waiting.
 */
#include "RecordLineKeeper.h"

#include <utility>

RecordLineKeeper::RecordLineKeeper(ChannelTag tag, std::uint64_t needed)
    : m_parser(tag)
    , m_needed(needed)
{
}

bool RecordLineKeeper::next_line()
{
    // A count of zero means no line waits yet. After a failure, lines are only counted.
    if (m_lineCount > 0 && m_failure.isEmpty()) {
        if (m_pendingBad) {
            m_failure = m_pendingFailure;
            failed();
        } else {
            keep();
        }
    }
    ++m_lineCount;
    return m_failure.isEmpty();
}

void RecordLineKeeper::overlong_record_line(std::size_t value_count, std::size_t length, std::size_t line_number,
                                            std::size_t offset)
{
    Q_UNUSED(offset);
    if (!next_line())
        return;
    m_pendingBad = true;
    // An overlong line stays pending; it becomes the failure only if another record line follows.
    m_pendingFailure = m_parser.overlong_failure(value_count, length, line_number);
}

void RecordLineKeeper::record_line(std::string_view values, std::size_t line_number, std::size_t offset)
{
    if (!next_line())
        return;
    m_pendingBad = !m_parser.parse(values, line_number, m_row, &m_pendingFailure);
    if (!m_pendingBad)
        waiting(offset);
}

const char *RecordLineKeeper::plain_record_line(const char *values, const char *end, std::size_t line_number,
                                                std::size_t offset)
{
    Q_UNUSED(line_number);
    // Once the parsing has stopped, lines are only counted: record_line does that.
    if (!m_failure.isEmpty())
        return nullptr;
    // Parsing into m_nextRow keeps the waiting row intact. A null return leaves both the waiting
    // line and the count unchanged.
    const char *const lineEnd = m_parser.parse_plain_line(values, end, m_nextRow, m_needed);
    if (!lineEnd)
        return nullptr;
    next_line(); // the waiting line is kept from m_row before it is replaced
    std::swap(m_row, m_nextRow);
    m_pendingBad = false;
    waiting(offset);
    return lineEnd;
}
