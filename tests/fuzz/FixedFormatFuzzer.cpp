// The exporter's number printer against C's snprintf("%f").
//
// Input: groups of one mode byte and eight bytes, each giving one double: its bits as they come;
// a whole number over a power of two (exact halves at the sixth decimal are among those); a number
// of millionths moved by a few units in the last place; a whole number; a value near 4e9, where
// the quick path ends.
//
// Checks: FixedFormat::write and FixedFormat::write_exact give snprintf's text, byte for byte.

#include "FuzzSupport.h"

#include "logs/FixedFormat.h"

#include <cmath>

namespace {

double make_value(std::uint8_t mode, FuzzInput &input)
{
    const std::uint64_t bits = input.u64();
    switch (mode % 5) {
    case 0:
        return std::bit_cast<double>(bits);
    case 1:
        return std::ldexp(double(std::int64_t(bits) >> 8), -int(bits & 0x7f));
    case 2: {
        double value = double(std::int64_t(bits) >> 24) / 1e6;
        for (int step = int(std::int8_t(bits & 0xff)) / 16; step != 0; step += step > 0 ? -1 : 1)
            value = std::nextafter(value, step > 0 ? INFINITY : -INFINITY);
        return value;
    }
    case 3:
        return double(std::int64_t(bits));
    default: {
        double value = (bits & 1 ? -4e9 : 4e9) + double(std::int32_t(bits >> 32)) / 1024.0;
        for (int step = int(std::int8_t((bits >> 8) & 0xff)) / 8; step != 0; step += step > 0 ? -1 : 1)
            value = std::nextafter(value, step > 0 ? INFINITY : -INFINITY);
        return value;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    do {
        const double value = make_value(input.byte(), input);
        char expected[FixedFormat::MAX_LENGTH + 16];
        const int length = std::snprintf(expected, sizeof expected, "%f", value);
        FUZZ_CHECK(length > 0 && std::size_t(length) <= FixedFormat::MAX_LENGTH) << describe(value) << ": " << length;
        char quick[FixedFormat::MAX_LENGTH];
        char exact[FixedFormat::MAX_LENGTH];
        const std::string_view quickText(quick, std::size_t(FixedFormat::write(value, quick) - quick));
        const std::string_view exactText(exact, std::size_t(FixedFormat::write_exact(value, exact) - exact));
        const std::string_view expectedText(expected, std::size_t(length));
        FUZZ_CHECK(quickText == expectedText) << describe(value) << ": write gives " << quickText << ", snprintf "
                                              << expectedText;
        FUZZ_CHECK(exactText == expectedText) << describe(value) << ": write_exact gives " << exactText
                                              << ", snprintf " << expectedText;
    } while (input.remaining() >= 9);
    return 0;
}
