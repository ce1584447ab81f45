#pragma once

// A log value read the plain way, as the targets check the reader against: blanks (space, tab)
// around it allowed, then an optional sign, then a decimal number in fixed-point or exponent
// notation, or "inf"/"infinity"/"nan" (std::from_chars). A number beyond the range of a double is
// infinity when its magnitude is large, zero when it is small, whatever its digits look like.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

namespace reference_number {

// The decimal exponent of the first significant digit of a number text that from_chars has read
// whole (digits, an optional point, an optional exponent), in a saturated 64-bit count; the
// smallest value for a text whose digits are all zeros.
inline std::int64_t leading_exponent(std::string_view text)
{
    const std::size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        bool negative = false;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        for (const char c : digits) {
            exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), std::int64_t(1) << 40);
        }
        exponent = negative ? -exponent : exponent;
    }
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos)
        return std::numeric_limits<std::int64_t>::min();
    // A digit before the point at index i (of `point` whole digits) stands for 10^(point - 1 - i);
    // one after it at index i for 10^(point - i).
    const std::int64_t place = first < point ? std::int64_t(point) - 1 - std::int64_t(first)
                                             : std::int64_t(point) - std::int64_t(first);
    return place + exponent;
}

inline bool parse(std::string_view text, double *value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return false;
    double magnitude = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, std::chars_format::general);
    if (end != text.data() + text.size())
        return false;
    if (error == std::errc::result_out_of_range)
        magnitude = leading_exponent(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    else if (error != std::errc())
        return false;
    *value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace reference_number
