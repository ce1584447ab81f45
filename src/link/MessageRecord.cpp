/*
 * Holds one decoded message as named values in insertion order. Lookups scan the list and return
 * the first entry with a name, so a later duplicate is shadowed. The accessors convert between
 * qint64 and double and fall back to a default when a name is absent.
 */
#include "MessageRecord.h"

#include <cmath>
#include <limits>

void MessageRecord::append(std::string name, Value value)
{
    // Duplicate names are not rejected; find returns the earlier entry.
    m_entries.emplace_back(std::move(name), value);
}

const MessageRecord::Value *MessageRecord::find(std::string_view name) const
{
    for (const auto &e : m_entries)
        if (e.first == name)
            return &e.second;
    return nullptr;
}

bool MessageRecord::contains(std::string_view name) const
{
    return find(name) != nullptr;
}

double MessageRecord::number_of(const Value &value)
{
    return std::visit([](auto x) { return double(x); }, value);
}

qint64 MessageRecord::integer_of(const Value &value)
{
    if (const double *real = std::get_if<double>(&value)) {
        // A cast of a real beyond the whole numbers (an f32 field may hold 3.4e38, infinity or NaN)
        // is undefined: those saturate, NaN gives 0.
        constexpr double beyond = 9223372036854775808.0; // 2^63
        if (std::isnan(*real))
            return 0;
        if (*real >= beyond)
            return std::numeric_limits<qint64>::max();
        if (*real < -beyond)
            return std::numeric_limits<qint64>::min();
        // Inside the range the cast truncates toward zero: -2.7 gives -2, and 1e19 saturates
        // above.
        return qint64(*real);
    }
    return std::visit([](auto x) { return qint64(x); }, value);
}

double MessageRecord::number(std::string_view name, double fallback) const
{
    const Value *v = find(name);
    return v ? number_of(*v) : fallback;
}

qint64 MessageRecord::integer(std::string_view name, qint64 fallback) const
{
    const Value *v = find(name);
    return v ? integer_of(*v) : fallback;
}

std::optional<Number> MessageRecord::numeric(std::string_view name) const
{
    const Value *v = find(name);
    if (!v)
        return std::nullopt;
    // Keeps the kind of value: a whole field stays whole and a real stays real.
    if (const auto *i = std::get_if<qint64>(v))
        return Number(*i);
    if (const auto *d = std::get_if<double>(v))
        return Number(*d);
    // Any other alternative the Value holds gives nullopt.
    return std::nullopt;
}

bool MessageRecord::flag(std::string_view name) const
{
    const Value *v = find(name);
    if (!v)
        return false;
    // Any non-zero value counts as set; a missing name gives false.
    return std::visit([](auto x) { return x != 0; }, *v);
}
