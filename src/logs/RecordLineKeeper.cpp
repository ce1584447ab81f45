#include "RecordLineKeeper.h"

RecordLineKeeper::RecordLineKeeper(ChannelTag tag)
    : m_parser(tag)
{
}

bool RecordLineKeeper::next_line()
{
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
