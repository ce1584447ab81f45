// The record-line reader: the quick read of plain whole-number lines against the full parse, and
// the full parse against values read the plain way (ReferenceNumber.h).
//
// Input: one byte for the channel, eight for the mask of the columns wanted, then the text that
// follows "TAG," in the log (the line and whatever comes after it).
//
// Checks: when the quick read takes a line, the full parse of the same line reads it, to the same
// bits in every wanted column, and the line ends at the LF it names; a plain line (only values of
// an optional minus and 1 to 15 digits, the channel's count of them, single commas, an LF within
// 63 bytes and 80 bytes of text) is always taken; the full parse of the first line accepts exactly
// the lines whose values all read the plain way, and gives their values times the scale factors.

#include "FuzzSupport.h"
#include "ReferenceNumber.h"

#include "logs/DataHandler.h"
#include "logs/RecordLineParser.h"

#include <memory>
#include <vector>

namespace {

bool is_plain_value(std::string_view value)
{
    if (!value.empty() && value.front() == '-')
        value.remove_prefix(1);
    return !value.empty() && value.size() <= 15
           && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split_values(std::string_view line)
{
    std::vector<std::string_view> values;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        values.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            return values;
        start = comma + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const auto tag = static_cast<ChannelTag>(input.below(CHANNEL_COUNT));
    const std::uint64_t needed = input.u64();
    const std::string_view rest = input.rest();
    // The text in a block of exactly its size, so that a read past its end is caught.
    const std::unique_ptr<char[]> block(new char[std::max<std::size_t>(rest.size(), 1)]);
    std::copy(rest.begin(), rest.end(), block.get());
    const char *const text = block.get();
    const char *const end = text + rest.size();

    const RecordLineParser parser(tag);
    const std::size_t columns = parser.column_count();
    const std::span<const double> scale = channel_scale(tag);

    double quickRow[MAX_CHANNEL_COLUMNS];
    double fullRow[MAX_CHANNEL_COLUMNS];
    std::fill(std::begin(quickRow), std::end(quickRow), -12345.0);
    const char *const lineEnd = parser.parse_plain_line(text, end, quickRow, needed);

    const std::string_view all(text, rest.size());
    const std::size_t lf = all.find('\n');
    if (lineEnd) {
        FUZZ_CHECK(lineEnd >= text && lineEnd < end && *lineEnd == '\n' && std::size_t(lineEnd - text) == lf)
            << "the quick read ends the line elsewhere than at its LF: " << describe(all);
        const std::string_view line(text, std::size_t(lineEnd - text));
        QString failure;
        FUZZ_CHECK(parser.parse(line, 1, fullRow, &failure))
            << "the quick read takes a line the full parse refuses: " << describe(line) << ": " << failure.toStdString();
        for (std::size_t k = 0; k < columns; ++k) {
            if ((needed >> k) & 1) {
                FUZZ_CHECK(std::bit_cast<std::uint64_t>(quickRow[k]) == std::bit_cast<std::uint64_t>(fullRow[k]))
                    << describe(line) << ": value " << k << " reads " << describe(quickRow[k]) << " quickly, "
                    << describe(fullRow[k]) << " fully";
            }
        }
    } else if (rest.size() >= 80 && lf != std::string_view::npos && lf < 64) {
        const std::vector<std::string_view> values = split_values(all.substr(0, lf));
        const bool plain = values.size() == columns && std::all_of(values.begin(), values.end(), is_plain_value);
        FUZZ_CHECK(!plain) << "a plain line left to the full parse: " << describe(all.substr(0, lf));
    }

    // The full parse of the first line (up to LF, CR or the end), against the plain reading.
    const std::string_view line = all.substr(0, std::min(all.find_first_of("\r\n"), all.size()));
    QString failure;
    std::fill(std::begin(fullRow), std::end(fullRow), -12345.0);
    const bool parsed = parser.parse(line, 7, fullRow, &failure);
    const std::vector<std::string_view> values = split_values(line);
    bool readable = values.size() == columns;
    for (std::size_t k = 0; k < values.size() && readable; ++k) {
        double value = 0.0;
        readable = reference_number::parse(values[k], &value);
        double single = 0.0;
        FUZZ_CHECK(RecordLineParser::parse_value(values[k], &single) == readable)
            << "parse_value and the plain reading disagree on whether " << describe(values[k]) << " is a number";
        if (!readable)
            break;
        FUZZ_CHECK(same_double(single, value))
            << "parse_value reads " << describe(values[k]) << " as " << describe(single) << ", not " << describe(value);
        if (parsed) {
            FUZZ_CHECK(same_double(fullRow[k], value * scale[k]))
                << "value " << k << " of " << describe(line) << " reads " << describe(fullRow[k]) << ", not "
                << describe(value * scale[k]);
        }
    }
    FUZZ_CHECK(parsed == readable) << describe(line) << (parsed ? " is read" : " is refused") << ": "
                                   << failure.toStdString();
    FUZZ_CHECK(parsed == failure.isEmpty()) << describe(line) << ": " << failure.toStdString();
    return 0;
}
