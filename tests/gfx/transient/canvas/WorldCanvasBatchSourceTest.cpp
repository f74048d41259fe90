#include "gfx/transient/canvas/WorldCanvasBatchSource.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct Recorder : WorldCanvasBatchObserver
{
    std::vector<int>* order;
    int id;
    WorldCanvasBatchObserverNode node;
    Recorder(std::vector<int>* o, int i) : order(o), id(i) { node.observer = this; }
    void OnBatchDataReleased(WorldCanvasBatchSource&) override
    {
        order->push_back(id);
        node.Unlink();
    }
};

// Observers hear in the order they were added, may unlink meanwhile, and a
// node moved to a second source is told by that one only.
TEST(WorldCanvasBatchSourceTest, ReleaseTellsEachObserverOnceInOrder)
{
    std::vector<int> order;
    Recorder a(&order, 1), b(&order, 2), c(&order, 3);
    WorldCanvasBatchSource first, second;
    first.AddObserver(a.node);
    first.AddObserver(b.node);
    first.AddObserver(c.node);
    second.AddObserver(b.node);
    first.ReleaseData();
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    EXPECT_FALSE(a.node.IsLinked());
    second.ReleaseData();
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
    first.ReleaseData();
    EXPECT_EQ(order.size(), 3u);
}

} // namespace
