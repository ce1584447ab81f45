/*
 * m_entries holds the pairs in first-insertion order, and m_index maps each key to its position in
 * m_entries. insert and clear are the only changes, and both update the two containers together. A
 * lookup is one hash probe, and iteration follows m_entries.
 */
#pragma once

#include <QHash>
#include <QList>

#include <utility>

// A map that remembers the order in which keys were first inserted. Inserting a key that is
// already present replaces its value in place. Keys need qHash and operator==.
template <typename Key, typename Value>
class InsertionOrderedMap
{
public:
    using Entry = std::pair<Key, Value>;

    InsertionOrderedMap() = default;
    // On a repeated key the later value wins but the first position stays: {{a,1},{b,2},{a,3}}
    // iterates a=3, then b=2.
    InsertionOrderedMap(std::initializer_list<Entry> entries)
    {
        for (const auto &e : entries)
            insert(e.first, e.second);
    }

    void insert(const Key &key, const Value &value)
    {
        const auto it = m_index.constFind(key);
        if (it != m_index.constEnd()) {
            m_entries[*it].second = value;
            return;
        }
        // The size before the append is exactly the index the new entry receives.
        m_index.insert(key, m_entries.size());
        m_entries.append(Entry(key, value));
    }

    bool contains(const Key &key) const { return m_index.contains(key); }
    const Value *find(const Key &key) const
    {
        const auto it = m_index.constFind(key);
        // The pointer points into m_entries, so any later insert that appends, or a clear, can
        // leave it dangling.
        return it == m_index.constEnd() ? nullptr : &m_entries[*it].second;
    }
    Value value(const Key &key, const Value &fallback = Value()) const
    {
        const Value *v = find(key);
        return v ? *v : fallback;
    }

    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    void clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    const QList<Entry> &entries() const { return m_entries; }
    auto begin() const { return m_entries.cbegin(); }
    auto end() const { return m_entries.cend(); }

private:
    QList<Entry> m_entries;
    QHash<Key, qsizetype> m_index;
};
