#pragma once

// What the fuzz targets share: reading typed values off the input, failing loudly, and a private
// folder for the files that the file-reading code needs.

#include <QByteArray>
#include <QString>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

// Reads values off the front of a fuzzer's input, in the order asked for. Past the end every read
// gives zeros, so that any input, however short, is a valid one.
class FuzzInput
{
public:
    FuzzInput(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {}

    std::size_t remaining() const { return m_size - m_at; }
    bool empty() const { return m_at == m_size; }

    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint16_t u16() { return std::uint16_t(byte() | (unsigned(byte()) << 8)); }
    std::uint32_t u32() { return u16() | (std::uint32_t(u16()) << 16); }
    std::uint64_t u64() { return u32() | (std::uint64_t(u32()) << 32); }
    // A double from eight bytes, any bit pattern (NaN, infinities, subnormals included).
    double bits() { return std::bit_cast<double>(u64()); }
    // A number in [0, n) (0 for n == 0), from one byte when n fits one.
    std::size_t below(std::size_t n)
    {
        if (n == 0)
            return 0;
        return (n <= 256 ? byte() : n <= 65536 ? u16() : u32()) % n;
    }

    // The next `n` bytes (fewer at the end).
    std::string_view take(std::size_t n)
    {
        n = std::min(n, remaining());
        const std::string_view taken(reinterpret_cast<const char *>(m_data + m_at), n);
        m_at += n;
        return taken;
    }
    std::string_view rest() { return take(remaining()); }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Ends the run with `what` on standard error: libFuzzer keeps the input as a crash, the replay
// fails the test.
[[noreturn]] void fuzz_failure(const std::string &what);

// FUZZ_CHECK(condition) << "what was found"; (the loop never repeats: the failure ends the process)
#define FUZZ_CHECK(condition)                                                                                  \
    while (!(condition))                                                                                       \
    FuzzFailure(__FILE__, __LINE__, #condition).stream()

class FuzzFailure
{
public:
    FuzzFailure(const char *file, int line, const char *condition);
    [[noreturn]] ~FuzzFailure();
    std::ostringstream &stream() { return m_text; }

private:
    std::ostringstream m_text;
};

// A double for messages: the shortest text that reads back to it, and its bits.
std::string describe(double value);
// Bytes for messages, non-printable ones escaped (at most `limit` of them shown).
std::string describe(std::string_view bytes, std::size_t limit = 200);

// Doubles that are the same value bit for bit (every NaN equal to every NaN).
inline bool same_double(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A folder of this process's own, made on first use and removed at exit.
const QString &fuzz_folder();
// Writes `bytes` to `name` in fuzz_folder() (replacing it) and returns its path.
QString write_fuzz_file(const QString &name, std::string_view bytes);
// The parameter registry PARAMS, loaded once from the resource directory beside the program.
void load_fuzz_registry();
// Diagnostic lines silenced (the decoders print some for odd frames).
void silence_diagnostics();
