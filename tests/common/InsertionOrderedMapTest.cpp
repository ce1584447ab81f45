/*
 * Checks that inserting an existing key replaces its value but keeps the key where it was first
 * inserted, and that finding an absent key gives null.
 */
#include "common/InsertionOrderedMap.h"

#include <QString>

#include <gtest/gtest.h>

TEST(InsertionOrderedMap, KeepsFirstInsertionOrderAndReplacesInPlace)
{
    InsertionOrderedMap<QString, double> map;
    map.insert("b", 1);
    map.insert("a", 2);
    // "b" is re-inserted after "a", yet it stays at index 0 with the new value 3, and the size
    // stays 2.
    map.insert("b", 3);
    ASSERT_EQ(map.size(), 2);
    EXPECT_EQ(map.entries()[0].first, "b");
    EXPECT_EQ(map.entries()[0].second, 3);
    EXPECT_EQ(map.entries()[1].first, "a");
    EXPECT_TRUE(map.contains("a"));
    EXPECT_EQ(map.find("zz"), nullptr);
}
