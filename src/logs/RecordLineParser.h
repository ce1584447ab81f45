#pragma once

#include "logs/DataHandler.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Reads the values of one record line of a channel (the text after "TAG," up to the line end) into
// one row of scaled samples: the k-th value times the k-th scale factor of the channel. The log
// reader and the exporter read record lines through here, so both accept and refuse the same lines
// with the same words.
class RecordLineParser
{
public:
    // The longest value the reader takes: far longer than any number a device or a program writes
    // ("%f" of the largest double has 316 characters).
    static constexpr std::size_t MAX_VALUE_LENGTH = 4096;

    // The longest values text that a record line of `tag` can have: its column count bounds it, at
    // most MAX_VALUE_LENGTH characters per value and a comma between two. A longer line is refused
    // without being kept (overlong_failure), so that reading it takes no more memory than that.
    static constexpr std::size_t max_values_length(ChannelTag tag)
    {
        return channel_fields(tag).size() * (MAX_VALUE_LENGTH + 1) - 1;
    }

    explicit RecordLineParser(ChannelTag tag);

    ChannelTag tag() const { return m_tag; }
    std::size_t column_count() const { return m_scale.size(); }

    // Fills row[0 .. column_count()) and returns true; or returns false with *failure set to what is
    // wrong with the line ("line 12: 3 values where channel BATTV has 2", "line 7: value 9 (z_g_filt)
    // is not a number: \"x\""), `line_number` being the line's number in the file.
    bool parse(std::string_view values, std::size_t line_number, double *row, QString *failure) const;

    // The quick read of the commonest record line: the channel's values all plain whole numbers
    // ("-12"; at most 15 digits), separated by single commas and ended by an LF within 63 bytes, with
    // at least 80 bytes of text from `values` to `end`. Fills row[k] for every value k whose bit is
    // set in `needed` exactly as parse would (the others are only checked) and returns where the LF
    // is; returns nullptr for anything else (then parse decides on the line), having only written
    // into `row`.
    const char *parse_plain_line(const char *values, const char *end, double *row,
                                 std::uint64_t needed = ~std::uint64_t(0)) const;

    // What is wrong with a record line longer than max_values_length, which has `value_count` values
    // in `length` bytes: the count, when it is not the channel's ("line 3: 37500001 values where
    // channel GYRO has 8"), else the length.
    QString overlong_failure(std::size_t value_count, std::size_t length, std::size_t line_number) const;

    // One value: a decimal number in fixed-point or exponent notation, with an optional sign;
    // blanks around it are allowed, as are "inf" and "nan". False when `text` is not a number.
    static bool parse_value(std::string_view text, double *value);

private:
    QString countFailure(std::size_t value_count, std::size_t line_number) const;

    ChannelTag m_tag;
    std::span<const double> m_scale;
};
