/*
 * Checks that the search returns the first pair whose key is at least the wanted one, or the end
 * of the range when every key is smaller or the range is empty.
 */
#include "core/containers/LowerBoundInt32Pair.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{

TEST(LowerBoundInt32PairTest, FindsTheFirstPairWhoseKeyIsNotLess)
{
    // Key 2 stands twice, at 1 and 2; the answer must be index 1.
    std::pair<int32_t, int32_t> pairs[] = {{-5, 0}, {2, 1}, {2, 2}, {7, 3}, {40, 4}};
    auto* begin = std::begin(pairs);
    auto* end = std::end(pairs);
    const struct
    {
        int32_t key;
        int expectedIndex;
    } cases[] = {{-100, 0}, {-5, 0}, {0, 1}, {2, 1}, {3, 3}, {40, 4}, {41, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(LowerBoundInt32Pair(begin, end, c.key) - begin, c.expectedIndex) << c.key;
    EXPECT_EQ(LowerBoundInt32Pair(begin, begin, 2), begin) << "an empty range gives its end";
}

} // namespace
