/*
 * Checks how a NetworkManager is stored, loaded, remapped and driven once per frame. One fixed
 * byte sequence serves as the reference: a manager filled by hand must write exactly these bytes,
 * and the native, byte-swapped and layout-driven reads must all bring back the same values. The
 * remapping pass runs over the same Transfer function and may touch the prefab references alone.
 * The last test replaces both managers with counting ones and calls the frame hooks with the world
 * stopped and running.
 */
#include "multiplayer/NetworkManager.h"

#include "app/FrameHooks.h"
#include "core/memory/NewTagged.h"
#include "object/ManagerTable.h"
#include "object/serialize/ReferenceRemapper.h"
#include "support/ObjectBytes.h"

#include <gtest/gtest.h>

namespace
{

// Owns one manager for the length of a scope, so a failed ASSERT that leaves the test early still
// deletes it.
struct ManagerHolder
{
    NetworkManager* manager = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
    ~ManagerHolder() { DeleteTagged(manager, MemoryCategory::Default); }
};

// debugLevel 2, replicationRate 20, one pair {GUID 1 2 3 4, no prefab}.
const std::vector<uint8_t> kStored = {
    2, 0, 0, 0,          // debugLevel
    0, 0, 0xA0, 0x41,    // replicationRate 20.0
    1, 0, 0, 0,          // one pair
    1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, // the GUID's four words
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,             // the reference: file id, path id
};

// Reverses the bytes within each group of four, so 0, 0, 0xA0, 0x41 becomes 0x41, 0xA0, 0, 0. The
// 40 bytes of kStored are ten such groups. The reference at the end is all zero and reads the same
// in either order, whatever the width of its parts.
std::vector<uint8_t> SwapWords(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> swapped = bytes;
    for (size_t i = 0; i + 4 <= swapped.size(); i += 4)
    {
        std::swap(swapped[i], swapped[i + 3]);
        std::swap(swapped[i + 1], swapped[i + 2]);
    }
    return swapped;
}

void ExpectStoredValues(NetworkManager& manager)
{
    EXPECT_EQ(manager.GetDebugLevel(), 2);
    EXPECT_EQ(manager.GetReplicationRate(), 20.0f);
    // ASSERT leaves the function here when the map is empty, before begin() would be dereferenced.
    ASSERT_EQ(manager.GetPrefabByGuid().size(), 1u);
    const AssetGuid& guid = manager.GetPrefabByGuid().begin()->first;
    EXPECT_EQ(guid.data[0], 1u);
    EXPECT_EQ(guid.data[3], 4u);
}

} // namespace

TEST(NetworkManagerStoredForm, EveryPassReadsAndWritesTheSameFields)
{
    ManagerHolder stored;
    stored.manager->SetDebugLevel(2);
    stored.manager->SetReplicationRate(20.0f);
    AssetGuid guid;
    guid.data[0] = 1;
    guid.data[1] = 2;
    guid.data[2] = 3;
    guid.data[3] = 4;
    // Instance id 0 stands for no prefab and is written as the twelve zero bytes at the end of
    // kStored.
    stored.manager->GetPrefabByGuidForEdit()[guid] = 0;
    EXPECT_EQ(ObjectBytes::Write(*stored.manager), kStored);

    ManagerHolder native;
    ASSERT_TRUE(ObjectBytes::Read(*native.manager, kStored));
    // The read fills the map from GUID to prefab. The inverse map is not part of the stored bytes
    // and exists only after this call.
    native.manager->AfterRead();
    ExpectStoredValues(*native.manager);
    EXPECT_EQ(native.manager->GetGuidByPrefab().size(), 1u) << "after-load rebuilds the inverse map";

    ManagerHolder swapped;
    ObjectBytes::ReadSwapped(*swapped.manager, SwapWords(kStored));
    ExpectStoredValues(*swapped.manager);

    ManagerHolder byName;
    // Takes the field layout from the stored manager and reads into another one, so fields are
    // matched through that description.
    ASSERT_TRUE(ObjectBytes::ReadWithLayoutOf(*stored.manager, *byName.manager));
    ExpectStoredValues(*byName.manager);

    native.manager->Reset();
    EXPECT_EQ(native.manager->GetDebugLevel(), 0);
    EXPECT_EQ(native.manager->GetReplicationRate(), kDefaultReplicationRate);
    EXPECT_TRUE(native.manager->GetPrefabByGuid().empty());
}

namespace
{

// Keeps the ids in the order they arrive and returns each raised by 100, so a skipped or doubly
// remapped reference shows up in the result.
class AddingRemap : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id + 100;
    }
    std::vector<InstanceId> seen;
};

} // namespace

TEST(NetworkManagerStoredForm, TheRemappingPassRemapsOnlyThePrefabReferences)
{
    ManagerHolder holder;
    NetworkManager& manager = *holder.manager;
    manager.SetDebugLevel(5);
    manager.SetReplicationRate(7.0f);
    AssetGuid first;
    first.data[0] = 1;
    AssetGuid second;
    second.data[0] = 2;
    manager.GetPrefabByGuidForEdit()[first] = 5;
    manager.GetPrefabByGuidForEdit()[second] = 9;
    AddingRemap remap;
    ReferenceRemapper pass(0, true);
    pass.SetFunction(&remap);
    manager.Transfer(pass);
    // debugLevel holds 5 just like the first reference. Two entries here, and a debugLevel still
    // at 5 below, show that plain integers are not taken for references.
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{5, 9}));
    EXPECT_EQ(manager.GetPrefabByGuid().at(first), 105);
    EXPECT_EQ(manager.GetPrefabByGuid().at(second), 109);
    EXPECT_EQ(manager.GetDebugLevel(), 5);
    EXPECT_EQ(manager.GetReplicationRate(), 7.0f);
}

namespace
{

// Replaces Update by a counter, so the hook's call is seen without any network work.
class CountingManager final : public NetworkManager
{
public:
    CountingManager() : NetworkManager(MemoryCategory::Default, 0) {}
    void Update() override { ++updates; }
    int updates = 0;
};

class CountingRegistry final : public SecondaryNetworkManager
{
public:
    CountingRegistry() : SecondaryNetworkManager(MemoryCategory::Default, 0) {}
    void Update() override { ++updates; }
    int updates = 0;
};

} // namespace

TEST(NetworkManagerFrameHooks, HooksRunTheManagersOnlyWhileTheWorldRuns)
{
    // Installs the two hooks in the frame table. CleanupType at the end has to take them out
    // again, or they would stay for later tests.
    NetworkManager::InitType();
    EXPECT_EQ(GetFrameHook(58), &NetworkManagerFrameHook);
    EXPECT_EQ(GetFrameHook(59), &SecondaryNetworkManagerFrameHook);
    CountingManager manager;
    CountingRegistry registry;
    SetManager(kNetworkManagerSlot, &manager);
    SetManager(kSecondaryNetworkManagerSlot, &registry);
    SetWorldRunning(false);
    RunFrameHooks();
    EXPECT_EQ(manager.updates, 0);
    EXPECT_EQ(registry.updates, 0);
    SetWorldRunning(true);
    RunFrameHooks();
    EXPECT_EQ(manager.updates, 1);
    EXPECT_EQ(registry.updates, 1);
    SetWorldRunning(false);
    // The table holds plain pointers to the two local objects, so both slots are emptied before
    // these go out of scope.
    SetManager(kSecondaryNetworkManagerSlot, nullptr);
    SetManager(kNetworkManagerSlot, nullptr);
    NetworkManager::CleanupType();
    EXPECT_EQ(GetFrameHook(58), nullptr);
}
