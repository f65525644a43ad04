#include <vector>

#include <gtest/gtest.h>

#include "shader/translator/IntermediateRepresentation/InlineVector.h"

namespace {

using Vesmorn::Graphics::Shader::IntermediateRepresentation::InlineVector;

// Edits that move the entries from the inline slots to the heap and back keep the same contents
// as a std::vector given the same edits.
TEST(InlineVector, EditsAcrossTheInlineCapacityMatchAVector) {
    int cells[16] = {};
    InlineVector<int*, 3> small;
    std::vector<int*> expected;
    auto same = [&] { return std::vector<int*>(small.begin(), small.end()) == expected; };
    for (int i = 0; i < 6; ++i) {
        small.push_back(&cells[i]);
        expected.push_back(&cells[i]);
        ASSERT_TRUE(same());
    }
    small.insert(small.begin() + 2, &cells[10]);
    expected.insert(expected.begin() + 2, &cells[10]);
    small.insert(small.end(), &cells[11]);
    expected.insert(expected.end(), &cells[11]);
    EXPECT_TRUE(same());
    small.erase(small.begin());
    expected.erase(expected.begin());
    small.erase(small.begin() + 1, small.begin() + 4);
    expected.erase(expected.begin() + 1, expected.begin() + 4);
    EXPECT_TRUE(same());

    // Assigning part of itself, then more than it holds.
    small.assign(small.begin() + 1, small.end());
    expected.assign(expected.begin() + 1, expected.end());
    EXPECT_TRUE(same());
    std::vector<int*> many;
    for (int& cell : cells) {
        many.push_back(&cell);
    }
    small.assign(many.begin(), many.end());
    EXPECT_TRUE((std::vector<int*>(small.begin(), small.end()) == many));
    small.clear();
    EXPECT_TRUE(small.empty());

    InlineVector<int*, 1> one;
    one.insert(one.begin(), &cells[0]);
    one.insert(one.begin(), &cells[1]);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0], &cells[1]);
    EXPECT_EQ(one[1], &cells[0]);
}

}  // namespace
