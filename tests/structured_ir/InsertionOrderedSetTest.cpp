#include <vector>

#include <gtest/gtest.h>

#include "shader/structured_ir/InsertionOrderedSet.h"

namespace {

using Vesmorn::Graphics::Shader::StructuredIr::InsertionOrderedSet;

std::vector<int> Walked(const InsertionOrderedSet<int>& set) {
    std::vector<int> out;
    for (int value : set) {
        out.push_back(value);
    }
    return out;
}

// Small sets are searched in place, larger ones indexed; both keep insertion order through
// removals, re-adds and compaction.
TEST(InsertionOrderedSet, KeepsOrderBelowAndAboveTheIndexedSize) {
    for (int size : {3, 16, 17, 40, 200}) {
        SCOPED_TRACE(size);
        InsertionOrderedSet<int> set;
        std::vector<int> expected;
        for (int i = 0; i < size; ++i) {
            const int value = (i * 37) % 1000;
            EXPECT_TRUE(set.Add(value));
            EXPECT_FALSE(set.Add(value));
            expected.push_back(value);
        }
        // Drop every entry at an even position, then put the first one back at the end.
        std::vector<int> kept;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (i % 2 == 0) {
                EXPECT_TRUE(set.Remove(expected[i]));
                EXPECT_FALSE(set.Remove(expected[i]));
                EXPECT_FALSE(set.Contains(expected[i]));
            } else {
                kept.push_back(expected[i]);
            }
        }
        EXPECT_TRUE(set.Add(expected[0]));
        kept.push_back(expected[0]);
        EXPECT_EQ(Walked(set), kept);
        EXPECT_EQ(set.Snapshot(), kept);
        EXPECT_EQ(set.Count(), kept.size());
        for (int value : kept) {
            EXPECT_TRUE(set.Contains(value));
        }
        InsertionOrderedSet<int> copy = set;
        EXPECT_TRUE(copy.Remove(kept.back()));
        EXPECT_TRUE(set.Contains(kept.back()));
        EXPECT_EQ(copy.Count() + 1, set.Count());
    }
}

// Values appended unsearched are found, removed and refused as duplicates like added ones, also
// once the set is big enough to be indexed.
TEST(InsertionOrderedSet, AppendedUnsearchedValuesJoinTheIndex) {
    for (int size : {3, 17, 200}) {
        SCOPED_TRACE(size);
        InsertionOrderedSet<int> set;
        EXPECT_TRUE(set.Add(-1));
        std::vector<int> expected{-1};
        for (int i = 0; i < size; ++i) {
            set.AddNew(i * 7);
            expected.push_back(i * 7);
            EXPECT_TRUE(set.Contains(i * 7));
        }
        EXPECT_FALSE(set.Add(7 * (size - 1)));
        EXPECT_TRUE(set.Remove(0));
        expected.erase(expected.begin() + 1);
        set.AddNew(5);
        EXPECT_TRUE(set.Add(6));
        expected.push_back(5);
        expected.push_back(6);
        EXPECT_FALSE(set.Add(5));
        EXPECT_EQ(Walked(set), expected);
        EXPECT_EQ(set.Count(), expected.size());
    }
}

// A set of pointers marks its holes with null: removals, compaction and re-adds keep the order,
// and a null pointer is never taken in.
TEST(InsertionOrderedSet, PointerSetsKeepOrderAndRefuseNull) {
    std::vector<int> storage(100);
    InsertionOrderedSet<int*> set;
    EXPECT_FALSE(set.Add(nullptr));
    set.AddNew(nullptr);
    EXPECT_TRUE(set.Empty());
    std::vector<int*> expected;
    for (int& value : storage) {
        EXPECT_TRUE(set.Add(&value));
        expected.push_back(&value);
    }
    std::vector<int*> kept;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i % 3 != 0) {
            EXPECT_TRUE(set.Remove(expected[i]));
        } else {
            kept.push_back(expected[i]);
        }
    }
    EXPECT_FALSE(set.Contains(expected[1]));
    EXPECT_TRUE(set.Add(expected[1]));
    kept.push_back(expected[1]);
    EXPECT_EQ(set.Snapshot(), kept);
    std::vector<int*> walked;
    for (int* value : set) {
        walked.push_back(value);
    }
    EXPECT_EQ(walked, kept);
    EXPECT_EQ(set.Count(), kept.size());
}

}  // namespace
