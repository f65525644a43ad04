// The flat pointer map behind the generator's local-variable and block tables.

#include <vector>

#include <gtest/gtest.h>

#include "shader/common/PointerMap.h"

namespace {

using Vesmorn::Common::PointerMap;

TEST(PointerMap, KeepsEveryEntryThroughGrowthAndRejectsDuplicates) {
    // Keys 16 bytes apart and keys far apart, so that probing chains cross the array's end.
    std::vector<int> dense(3000);
    std::vector<std::vector<int>> sparse(200, std::vector<int>(64));
    std::vector<const int*> keys;
    for (const int& value : dense) {
        keys.push_back(&value);
    }
    for (const std::vector<int>& block : sparse) {
        keys.push_back(block.data());
    }
    PointerMap<const int*, size_t> map;
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(map.TryAdd(keys[i], i)) << i;
        ASSERT_FALSE(map.TryAdd(keys[i], i + 1)) << i;
    }
    EXPECT_EQ(map.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const size_t* value = map.Find(keys[i]);
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(*value, i);
    }
    const int outside = 0;
    EXPECT_EQ(map.Find(&outside), nullptr);
    EXPECT_EQ(map.Find(nullptr), nullptr);
    EXPECT_FALSE(map.TryAdd(nullptr, 7));

    map.GetOrAdd(keys[5]) = 99;
    EXPECT_EQ(*map.Find(keys[5]), 99u);
    EXPECT_EQ(map.GetOrAdd(&outside), 0u);  // new entries start default-made
    EXPECT_EQ(map.size(), keys.size() + 1);

    map.Clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.Find(keys[0]), nullptr);
    map.Reserve(10);
    EXPECT_TRUE(map.TryAdd(keys[0], 1));
    EXPECT_EQ(*map.Find(keys[0]), 1u);
}

}  // namespace
