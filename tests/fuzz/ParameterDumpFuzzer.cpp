// The parameter-dump reader (the calibration backup and `zephlin-cli params dump` files).
//
// Input: the file's bytes.
//
// Checks: a reading is a dump or an error, never both; a dump read has no name twice in any object
// of the file, names only parameters of the registry, holds values that every registry row of the
// name can be sent as (finite, within the range of its data type, a float32 value within the
// binary32 range), in the registry's order; written again (parameter_dump_json), a dump with its
// time reads back as the same dump.

#include "FuzzSupport.h"

#include "common/Number.h"
#include "link/MessageCatalogue.h"
#include "link/ParameterDump.h"
#include "link/ParameterRegistry.h"

#include <QSet>

#include <cmath>
#include <optional>

namespace {

// Walks JSON text that the reader took and tells whether an object anywhere has a key twice (the
// keys compared after their escapes are undone). nullopt when the walk cannot follow the text.
class DuplicateKeys
{
public:
    explicit DuplicateKeys(std::string_view text)
        : m_text(text)
    {}

    std::optional<QString> find()
    {
        m_at = 0;
        skip_blanks();
        if (!value(0))
            return std::nullopt;
        return m_duplicate;
    }

private:
    bool value(int depth)
    {
        if (depth > 4000 || m_at >= m_text.size())
            return false;
        const char c = m_text[m_at];
        if (c == '{')
            return object(depth);
        if (c == '[') {
            ++m_at;
            skip_blanks();
            if (peek() == ']') {
                ++m_at;
                return true;
            }
            while (true) {
                if (!value(depth + 1))
                    return false;
                skip_blanks();
                if (peek() == ',') {
                    ++m_at;
                    skip_blanks();
                    continue;
                }
                if (peek() != ']')
                    return false;
                ++m_at;
                return true;
            }
        }
        if (c == '"') {
            QString ignored;
            return string(&ignored);
        }
        // A number, true, false or null: up to the next delimiter.
        while (m_at < m_text.size() && std::string_view(",]} \t\r\n").find(m_text[m_at]) == std::string_view::npos)
            ++m_at;
        return true;
    }

    bool object(int depth)
    {
        ++m_at; // {
        skip_blanks();
        QSet<QString> keys;
        if (peek() == '}') {
            ++m_at;
            return true;
        }
        while (true) {
            QString key;
            if (peek() != '"' || !string(&key))
                return false;
            if (keys.contains(key) && !m_duplicate)
                m_duplicate = key;
            keys.insert(key);
            skip_blanks();
            if (peek() != ':')
                return false;
            ++m_at;
            skip_blanks();
            if (!value(depth + 1))
                return false;
            skip_blanks();
            if (peek() == ',') {
                ++m_at;
                skip_blanks();
                continue;
            }
            if (peek() != '}')
                return false;
            ++m_at;
            return true;
        }
    }

    bool string(QString *out)
    {
        ++m_at; // "
        QByteArray raw;
        QList<char16_t> units;
        const auto flush = [&] {
            out->append(QString::fromUtf8(raw));
            raw.clear();
        };
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') {
                flush();
                return true;
            }
            if (c != '\\') {
                raw.append(c);
                continue;
            }
            if (m_at >= m_text.size())
                return false;
            const char e = m_text[m_at++];
            const char *simple = "\"\\/bfnrt";
            const char *meaning = "\"\\/\b\f\n\r\t";
            if (const char *found = std::strchr(simple, e); found && e != 0) {
                raw.append(meaning[found - simple]);
            } else if (e == 'u' && m_at + 4 <= m_text.size()) {
                bool ok = false;
                const unsigned unit = QByteArray(m_text.data() + m_at, 4).toUInt(&ok, 16);
                if (!ok)
                    return false;
                m_at += 4;
                flush();
                out->append(QChar(char16_t(unit)));
            } else {
                return false;
            }
        }
        return false;
    }

    char peek() const { return m_at < m_text.size() ? m_text[m_at] : '\0'; }
    void skip_blanks()
    {
        while (m_at < m_text.size() && std::string_view(" \t\r\n").find(m_text[m_at]) != std::string_view::npos)
            ++m_at;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::optional<QString> m_duplicate;
};

// Why `value` cannot be sent as a value of `param`, or empty.
std::string unsendable(const Parameter &param, double value)
{
    const int code = param.type_code();
    if (code < 0)
        return "its data type " + param.data_type().toStdString() + " is unknown";
    if (!std::isfinite(value))
        return "it is not finite";
    if (data_format_map[std::size_t(code)] == FieldType::F32) {
        // Beyond the halfway point between the largest binary32 value and 2^128 the nearest binary32
        // value is infinity.
        if (std::fabs(value) >= std::ldexp(1.0, 128) - std::ldexp(1.0, 103))
            return "it is beyond the range of a 32-bit float";
        return {};
    }
    static constexpr double LOW[] = {0, -128, 0, -32768, 0, -2147483648.0};
    static constexpr double HIGH[] = {255, 127, 65535, 32767, 4294967295.0, 2147483647.0};
    const double rounded = round_half_even(value);
    if (rounded < LOW[code] || rounded > HIGH[code])
        return "it does not fit " + param.data_type().toStdString();
    return {};
}

void check_same_dump(const ParameterDump &a, const ParameterDump &b, const std::string &where)
{
    FUZZ_CHECK(a.device == b.device) << where << ": the device";
    // The file holds whole seconds.
    FUZZ_CHECK(a.utc.isValid() == b.utc.isValid() && (!a.utc.isValid() || a.utc.addMSecs(-a.utc.time().msec()) == b.utc))
        << where << ": the time " << a.utc.toString(Qt::ISODateWithMs).toStdString() << " and "
        << b.utc.toString(Qt::ISODateWithMs).toStdString();
    for (const auto &maps : {std::pair{&a.values, &b.values}, std::pair{&a.external, &b.external}}) {
        FUZZ_CHECK(maps.first->size() == maps.second->size()) << where << ": " << maps.first->size() << " and "
                                                              << maps.second->size() << " values";
        auto other = maps.second->begin();
        for (const auto &[name, value] : *maps.first) {
            FUZZ_CHECK(other->first == name && same_double(other->second, value))
                << where << ": " << name.toStdString() << " = " << describe(value) << " and "
                << other->first.toStdString() << " = " << describe(other->second);
            ++other;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    load_fuzz_registry();
    const QByteArray json(reinterpret_cast<const char *>(data), qsizetype(size));
    const ParameterDumpReading reading = parse_parameter_dump(json);
    FUZZ_CHECK(reading.dump.has_value() != !reading.error.isEmpty())
        << "a reading with" << (reading.dump ? "" : "out") << " a dump says: " << reading.error.toStdString();
    if (!reading.dump)
        return 0;
    const ParameterDump &dump = *reading.dump;
    const std::string text = describe(std::string_view(json.constData(), std::size_t(json.size())), 400);

    if (const std::optional<QString> duplicate = DuplicateKeys(std::string_view(json.constData(), std::size_t(json.size()))).find())
        FUZZ_CHECK(false) << "a dump whose file names \"" << duplicate->toStdString() << "\" twice is read: " << text;

    // In the registry's order, each value fit for every row of its name.
    qsizetype last = -1;
    for (const auto &[name, value] : dump.values) {
        const QList<Parameter> rows = params_named(name);
        FUZZ_CHECK(!rows.isEmpty()) << name.toStdString() << " is not a parameter, yet read: " << text;
        for (const Parameter &param : rows) {
            const std::string problem = unsendable(param, value);
            FUZZ_CHECK(problem.empty()) << name.toStdString() << " = " << describe(value) << " is read, but " << problem
                                        << ": " << text;
        }
        qsizetype at = 0;
        while (PARAMS.at(at).internal_name() != name)
            ++at;
        FUZZ_CHECK(at > last) << name.toStdString() << " out of the registry's order: " << text;
        last = at;
    }
    for (const auto &[name, value] : dump.external)
        FUZZ_CHECK(std::isfinite(value)) << "external " << name.toStdString() << " = " << describe(value) << ": " << text;

    // Written again and read back: the same dump. (A dump without its time is written with an empty
    // one, which does not read back; the files the program writes always have it.)
    if (!dump.utc.isValid())
        return 0;
    const QByteArray again = parameter_dump_json(dump);
    const ParameterDumpReading back = parse_parameter_dump(again);
    FUZZ_CHECK(back.dump) << "the dump written again does not read back: " << back.error.toStdString() << "\n"
                          << again.toStdString();
    check_same_dump(dump, *back.dump, "the dump written again and read back");
    return 0;
}
