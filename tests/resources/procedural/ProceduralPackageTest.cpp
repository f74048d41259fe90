/*
 * Tests how a ProceduralPackage is written and read, and how its PackageData is shared through
 * counted references. The expected bytes are put together by hand in StoredPackage and compared
 * with what ObjectBytes produces or fed to it. Small helpers count waits, allocations and
 * destructions, which the data itself would not show. The manager pointer and the allocation
 * observer are global, so TearDown resets the one and the log's destructor the other.
 */
#include "../../object/serialize/BinaryTestSupport.h"
#include "core/memory/NewTagged.h"
#include "object/ContentObject.h"
#include "object/types/TypeRegistry.h"
#include "resources/procedural/GeneratedMaterialManager.h"
#include "resources/procedural/ProceduralPackage.h"
#include "support/LogCapture.h"
#include "support/ObjectBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

// Counts the waits a reload asks of the manager.
class BatchWaitCounter : public GeneratedMaterialManager
{
public:
    // Replaces the wait altogether, so a test does not block on a batch.
    void WaitForBatchInFlight() override { ++waits; }
    int waits = 0;
};

// The name as a stored string, then the byte array and its padding.
std::vector<uint8_t> StoredPackage(const char* name, const std::vector<uint8_t>& bytes, bool swapped)
{
    // Only the two counts are swapped, as single bytes have no byte order. For "Pkg" the first
    // word is 3, or 0x03000000 when swapped.
    auto word = [swapped](uint32_t v) { return swapped ? __builtin_bswap32(v) : v; };
    StoredBytes out;
    out.Put(word(uint32_t(std::strlen(name))));
    for (const char* c = name; *c; ++c)
        out.Put(uint8_t(*c));
    out.Pad();
    out.Put(word(uint32_t(bytes.size())));
    for (uint8_t b : bytes)
        out.Put(b);
    out.Pad();
    return out.data;
}

// Every tagged request made while it lives: size and category.
struct AllocationLog
{
    struct Request
    {
        uint32_t size;
        MemoryCategory category;
    };
    AllocationLog()
    {
        // The list is static because the observer captures nothing, and it is emptied before the
        // observer is set so that an earlier log's requests do not count. Only one log may live at
        // a time, since the destructor removes whatever observer is set.
        Requests().clear();
        SetAllocationObserver([](uint32_t size, MemoryCategory category) { Requests().push_back({size, category}); });
    }
    ~AllocationLog() { SetAllocationObserver(nullptr); }
    static std::vector<Request>& Requests()
    {
        static std::vector<Request> requests;
        return requests;
    }
    static uint32_t Largest()
    {
        // Stays 0 when nothing was requested, so a check against an upper limit passes then too.
        uint32_t largest = 0;
        for (const Request& r : Requests())
            largest = std::max(largest, r.size);
        return largest;
    }
    // A request of at least size bytes in the category.
    static bool Has(uint32_t size, MemoryCategory category)
    {
        // The size is a lower bound, so a request that holds more than the payload still counts.
        for (const Request& r : Requests())
            if (r.size >= size && r.category == category)
                return true;
        return false;
    }
};

std::vector<uint8_t> BytesOf(const PackageData& data)
{
    return std::vector<uint8_t>(data.bytes.begin(), data.bytes.end());
}

} // namespace

class ProceduralPackageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterProceduralPackage();
        // Comes after the three registrations, so that the tables cover them.
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override
    {
        // A manager installed by a test is a local of its body and already gone by now, so the
        // pointer is cleared before the shutdown can reach it.
        SetGeneratedMaterialManager(nullptr);
        ShutdownObjectSystem();
    }
    ProceduralPackage* MakePackage(const char* name, const std::vector<uint8_t>& bytes)
    {
        auto* package = static_cast<ProceduralPackage*>(
            CreateObjectOfType(ProceduralPackage::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        package->SetName(name);
        // A new package already has its data object and the bytes are appended to that, so an
        // empty list leaves it empty.
        for (uint8_t b : bytes)
            package->GetPackageData()->bytes.PushBack(b);
        return package;
    }
};

TEST_F(ProceduralPackageTest, StoredFormInBothByteOrders)
{
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{1, 2, 3, 4, 5}, std::vector<uint8_t>{}})
    {
        ProceduralPackage* package = MakePackage("Pkg", bytes);
        EXPECT_EQ(ObjectBytes::Write(*package), StoredPackage("Pkg", bytes, false));

        // The targets begin with two bytes of 9, so a read that appended to the old content, or
        // skipped an empty array, would show.
        ProceduralPackage* read = MakePackage("", {9, 9});
        ASSERT_TRUE(ObjectBytes::Read(*read, StoredPackage("Pkg", bytes, false)));
        EXPECT_STREQ(read->GetName(), "Pkg");
        EXPECT_EQ(BytesOf(*read->GetPackageData()), bytes);

        ProceduralPackage* swapped = MakePackage("", {9, 9});
        const std::vector<uint8_t> other = StoredPackage("Pkg", bytes, true);
        // The result must equal the full length, so the padding at the end has to be consumed as
        // well.
        EXPECT_EQ(ObjectBytes::ReadSwapped(*swapped, other), other.size());
        EXPECT_EQ(BytesOf(*swapped->GetPackageData()), bytes);

        ProceduralPackage* byName = MakePackage("", {9, 9});
        ASSERT_TRUE(ObjectBytes::ReadWithLayoutOf(*package, *byName));
        EXPECT_EQ(BytesOf(*byName->GetPackageData()), bytes);
    }
}

TEST_F(ProceduralPackageTest, AReadReplacesTheSharedBytesAndWaitsOnlyWhenShared)
{
    BatchWaitCounter manager;
    SetGeneratedMaterialManager(&manager);
    ProceduralPackage* package = MakePackage("Pkg", {});
    const std::vector<uint8_t> stored = StoredPackage("Pkg", {7, 8, 9}, false);

    // The first load: nobody shares the bytes, nothing to wait for.
    ASSERT_TRUE(ObjectBytes::Read(*package, stored));
    EXPECT_EQ(manager.waits, 0);
    // The byte array has a category of its own, although the package was created under Default.
    EXPECT_EQ(package->GetPackageData()->bytes.GetLabel(), kProceduralBytesCategory);

    // This second reference plays the part of a material that shares the bytes, so the next read
    // has to wait before it replaces them.
    CountedPointer<PackageData> held(package->GetPackageData());
    ASSERT_TRUE(ObjectBytes::Read(*package, StoredPackage("Pkg", {4, 5}, false)));
    EXPECT_EQ(manager.waits, 1);
    // The new bytes are seen through the old reference, so the read filled the shared object in
    // place and did not give the package another one.
    EXPECT_EQ(BytesOf(*held.Get()), (std::vector<uint8_t>{4, 5}));

    package->WakeAfterLoad(0);
    EXPECT_EQ(held->ownerId, package->GetInstanceId());

    // The material's reference keeps the bytes after the asset is gone.
    DestroySceneObject(package);
    // The package gave back just its own reference, and the one left is held here.
    EXPECT_EQ(held->GetReferenceCount(), 1);
    EXPECT_EQ(BytesOf(*held.Get()), (std::vector<uint8_t>{4, 5}));
}

TEST_F(ProceduralPackageTest, ADamagedCountFailsTheReadAndKeepsTheBytes)
{
    // The count cannot fit the bytes left: nothing is allocated for it, the
    // read fails, and the bytes materials share are not replaced.
    ProceduralPackage* package = MakePackage("Pkg", {1, 2});
    std::vector<uint8_t> stored = StoredPackage("Pkg", {}, false);
    // Claims almost 2 GiB where no bytes follow.
    const uint32_t huge = 0x7FFFFFF0u;
    // With no bytes stored the count is the last word, so overwriting the final four bytes changes
    // nothing else.
    std::memcpy(stored.data() + stored.size() - 4, &huge, 4);
    // Made after the package and the stored bytes, so only requests of the read are logged.
    AllocationLog log;
    EXPECT_FALSE(ObjectBytes::Read(*package, stored));
    // The limit is 1 MiB, which leaves room for small requests of the read but not for the claimed
    // count.
    EXPECT_LT(AllocationLog::Largest(), 1u << 20);
    EXPECT_EQ(BytesOf(*package->GetPackageData()), (std::vector<uint8_t>{1, 2}));
}

TEST_F(ProceduralPackageTest, BlocksByName)
{
    // Comes with one reference, which the Release at the end gives back.
    PackageData* data = PackageData::Create();
    ASSERT_NE(data, nullptr);
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {4, 5, 6, 7};
    EXPECT_EQ(data->FindBlock(String("graph")), nullptr);
    EXPECT_FALSE(data->HasBlock(String("graph")));
    {
        AllocationLog allocations;
        EXPECT_TRUE(data->StoreBlock(String("graph"), first, sizeof(first)));
        EXPECT_TRUE(AllocationLog::Has(sizeof(first), kProceduralRecordCategory));
    }
    {
        LogCapture log;
        // A name can be stored only once. The second try fails with a warning, and the comparison
        // further down shows that the first bytes are still there.
        EXPECT_FALSE(data->StoreBlock(String("graph"), second, sizeof(second)));
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].mode, 0x200u);
    }
    const void* block = data->FindBlock(String("graph"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kPackageBlockAlignment, 0u);
    EXPECT_EQ(std::memcmp(block, first, sizeof(first)), 0);
    EXPECT_TRUE(data->HasBlock(String("graph")));
    // Names compare as whole byte strings.
    EXPECT_EQ(data->FindBlock(String("grap")), nullptr);
    // The shorter name would expose a comparison over the length asked for, the longer one a
    // comparison over the stored length.
    EXPECT_EQ(data->FindBlock(String("graphs")), nullptr);
    data->Release();
}

TEST_F(ProceduralPackageTest, CountedReferencesDroppedFromTwoThreads)
{
    // The holder that drops the last reference destroys the data, once.
    static std::atomic<int> destroyed{0};
    // The pointers are typed to the base class, so the count relies on its virtual destructor.
    struct Watched : PackageData
    {
        ~Watched() override { destroyed.fetch_add(1); }
    };
    // Reset because a static keeps its value if the test is repeated in one process.
    destroyed = 0;
    Watched* data = NewTagged<Watched>(kProceduralRecordCategory);
    constexpr int kHolders = 2000;
    std::vector<CountedPointer<PackageData>> left(kHolders, CountedPointer<PackageData>(data));
    std::vector<CountedPointer<PackageData>> right(kHolders, CountedPointer<PackageData>(data));
    // Gives back the reference the data was created with. What remains is 2 * 2000 = 4000, all
    // held by the two lists.
    data->Release();
    EXPECT_EQ(data->GetReferenceCount(), 2 * kHolders);
    // Each thread empties its own list, so the reference count is what they contend for.
    std::thread a([&] { left.clear(); });
    std::thread b([&] { right.clear(); });
    a.join();
    b.join();
    // Read after both joins, when no drop can still be under way. 0 would mean a lost decrement, 2
    // a double destruction.
    EXPECT_EQ(destroyed.load(), 1);
}
