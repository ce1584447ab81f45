#pragma once

#include "logs/DataHandler.h"

#include <QString>

#include <cstddef>
#include <span>
#include <string_view>

// Reads the values of one record line of a channel (the text after "TAG," up to the line end) into
// one row of scaled samples: the k-th value times the k-th scale factor of the channel. The log
// reader and the exporter read record lines through here, so both accept and refuse the same lines
// with the same words.
class RecordLineParser
{
public:
    explicit RecordLineParser(ChannelTag tag);

    ChannelTag tag() const { return m_tag; }
    std::size_t column_count() const { return m_scale.size(); }

    // Fills row[0 .. column_count()) and returns true; or returns false with *failure set to what is
    // wrong with the line ("line 12: 3 values where channel BATTV has 2", "line 7: value 9 (z_g_filt)
    // is not a number: \"x\""), `line_number` being the line's number in the file.
    bool parse(std::string_view values, std::size_t line_number, double *row, QString *failure) const;

    // One value: a decimal number in fixed-point or exponent notation, with an optional sign;
    // blanks around it are allowed, as are "inf" and "nan". False when `text` is not a number.
    static bool parse_value(std::string_view text, double *value);

private:
    ChannelTag m_tag;
    std::span<const double> m_scale;
};
