#pragma once

#include "common/Number.h"

#include <QMetaType>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// One decoded incoming message: ordered named entries, each a whole number, a real or a truth
// value. Every record ends with `_class` and `_id`. Records are made by the receive path and never
// changed by their consumers.
class MessageRecord
{
public:
    using Value = std::variant<qint64, double, bool>;
    using Entry = std::pair<std::string, Value>;

    void append(std::string name, Value value);

    bool contains(std::string_view name) const;
    const Value *find(std::string_view name) const;
    int size() const { return int(m_entries.size()); }
    const std::vector<Entry> &entries() const { return m_entries; }

    // The entry as a real (truth values as 0/1); `fallback` when absent.
    double number(std::string_view name, double fallback = 0.0) const;
    // The entry as a whole number (reals truncated toward zero, beyond the range of qint64 its
    // nearest end, NaN 0); `fallback` when absent.
    qint64 integer(std::string_view name, qint64 fallback = 0) const;
    // A value as number() and integer() read it.
    static double number_of(const Value &value);
    static qint64 integer_of(const Value &value);
    // A whole or real entry as a Number; nullopt when absent or a truth value.
    std::optional<Number> numeric(std::string_view name) const;
    bool flag(std::string_view name) const;

    // `_class` and `_id`, or -1 when absent.
    int msgClass() const { return int(integer("_class", -1)); }
    int msgId() const { return int(integer("_id", -1)); }
    bool is(int cls, int id) const { return msgClass() == cls && msgId() == id; }

    bool operator==(const MessageRecord &other) const = default;

private:
    std::vector<Entry> m_entries;
};

Q_DECLARE_METATYPE(MessageRecord)
