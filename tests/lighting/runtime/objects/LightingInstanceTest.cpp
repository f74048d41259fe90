/*
 * Drives one instance through construction, surface replacement, slot data, keyed objects and
 * unloading, and checks after each step what it holds and what it let go. Doubles make silent
 * calls visible: a surface that counts its releases and an instance that logs one virtual
 * operation. Sizes and extents come from the shared state of RecordingHooks, so a test steers the
 * same instance into success or refusal by rewriting that state between calls. Allocation failure
 * is steered the same way, through the fixture's allocator.
 */
#include "RecordingHooks.h"

#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingProbeSet.h"

namespace
{

// Release is only counted here. The memory surface behind it lives until the destructor, so a test
// can still read a surface that the instance has already let go.
class CountingSurface : public LightingHostSurface
{
public:
    CountingSurface() : memory(MemoryLightingSurface::Create(4, 4, 1, 3, 0)) {}
    ~CountingSurface() override { memory->Release(); }
    void Release() override { ++releases; }
    LightingSurfaceAccessor* Accessor() override { return memory; }
    MemoryLightingSurface* memory;
    int releases = 0;
};

class InstanceOperations : public LightingInstance
{
public:
    using LightingInstance::LightingInstance;
    void Operation8(int32_t value) override { operation8.push_back(value); }
    // The override is needed because the object is made as the derived type by
    // CreateLightingObject and must be destroyed and freed as that same type.
    void Release() override { DestroyAndFree(this, __FILE__, __LINE__, "test"); }
    std::vector<int32_t> operation8;
};

class InstanceTest : public LightingObjectsTest
{
};

} // namespace

TEST_F(InstanceTest, ConstructionValuesAndFactory)
{
    LightingInstance* instance = LightingInstance::Create();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(allocator.calls[0].alignment, 16u);
    EXPECT_EQ(instance->CreationValue(), 0);
    EXPECT_EQ(instance->Id(), LightingObjectId::FromWords(~0u, ~0u, ~0u, ~0u));
    EXPECT_EQ(instance->BindingFlags(), 0u);
    EXPECT_EQ(instance->BindingParameter(), kLightingBindingDefault);
    EXPECT_EQ(instance->Transform()[0], kLightingIdentityDiagonal);
    EXPECT_EQ(instance->Transform()[1], kLightingIdentityOffDiagonal);
    EXPECT_EQ(instance->SlotTags().Capacity(), 4);
    EXPECT_TRUE(instance->IsIdle());
    LightingObject::Release(instance);

    // failAt is an absolute allocation number, so the current total plus 1 makes the very next
    // allocation fail.
    allocator.failAt = allocator.allocations + 1;
    EXPECT_EQ(LightingInstance::Create(), nullptr);
}

TEST_F(InstanceTest, SurfaceReplacementWritingAndUnbinding)
{
    // Both surfaces live on the stack and must outlast the instance, which releases the second one
    // when it ends.
    CountingSurface first, second;
    auto* instance = CreateLightingObject<InstanceOperations>(__FILE__, __LINE__, "test", 0);
    instance->SetSurface(&first);
    // Setting the surface already held must not release it, or the instance would go on using a
    // surface it had given up.
    instance->SetSurface(&first);
    EXPECT_EQ(first.releases, 0);
    instance->SetSurface(&second);
    EXPECT_EQ(first.releases, 1);
    EXPECT_EQ(instance->SurfaceTexels(1), second.memory->LevelTexels(1));
    // A row is 4 texels of 8 bytes, which gives 32.
    EXPECT_EQ(instance->SurfaceRowPitch(), 32);
    EXPECT_TRUE(instance->SurfaceHasLevels());

    // Raising the flag begins writing on the current surface. It ends idleness but does not count
    // as busy, which is why the two queries differ here.
    instance->SetUpdateFlag(true);
    EXPECT_EQ(second.memory->beginCount, 1);
    EXPECT_FALSE(instance->IsIdle());
    EXPECT_TRUE(instance->IsNotBusy());
    // The flag goes down first, so the busy value alone accounts for the two results below.
    instance->SetUpdateFlag(false);
    instance->SetBusy(2);
    EXPECT_FALSE(instance->IsIdle());
    EXPECT_FALSE(instance->IsNotBusy());

    instance->SetData(data);
    instance->SetBinding(77, 0.5f);
    EXPECT_EQ(instance->BindingFlags(), kLightingBoundFlag);
    // Unbinding adds its flag beside the bound flag instead of replacing it, drops the data and
    // the busy value, and runs Operation8 with 0. The log holds a single entry, so none of the
    // earlier setters ran that operation.
    instance->Unbind();
    EXPECT_EQ(instance->BindingFlags(), kLightingBoundFlag | kLightingUnboundFlag);
    EXPECT_EQ(instance->Data(), nullptr);
    EXPECT_EQ(instance->Busy(), 0u);
    EXPECT_EQ(instance->operation8, std::vector<int32_t>{0});
    LightingObject::Release(instance);
    EXPECT_EQ(second.releases, 1);
    EXPECT_EQ(first.releases, 1);
}

TEST_F(InstanceTest, EnsureSurfaceMakesOneFromTheDataSize)
{
    MemoryLightingSurfaceFactory factory;
    LightingInstance* instance = LightingInstance::Create();
    EXPECT_FALSE(instance->EnsureSurface(&factory, 2)) << "no data";
    instance->SetData(data);
    // Entry 0 is still 0 when creation succeeds further down, so the -1 in entry 1 is what
    // prevents a surface here. Having nothing to make counts as success, unlike having no data.
    RecordingHooks::S().instanceExtents[0] = 0;
    RecordingHooks::S().instanceExtents[1] = -1;
    EXPECT_TRUE(instance->EnsureSurface(&factory, 2));
    EXPECT_EQ(instance->Surface(), nullptr);
    RecordingHooks::S().instanceExtents[1] = 3;
    // A null factory is also a success without a surface, so callers can't take true as proof that
    // one exists.
    EXPECT_TRUE(instance->EnsureSurface(nullptr, 2));
    EXPECT_EQ(instance->Surface(), nullptr);
    EXPECT_TRUE(instance->EnsureSurface(&factory, 2));
    auto* surface = static_cast<MemoryLightingSurface*>(instance->Surface());
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->Width(), 64);
    EXPECT_EQ(surface->Format(), kLightingSurfaceFormatPacked);
    // The existing surface is kept: the factory's count stays at 1.
    EXPECT_TRUE(instance->EnsureSurface(&factory, 2));
    EXPECT_EQ(factory.created, 1);
    LightingObject::Release(instance);
}

TEST_F(InstanceTest, EncodingsMapToSurfaceFormats)
{
    // Indexed by encoding. Encodings 1, 3 and 7 share format 12, and 2 and 6 share format 3.
    const int32_t expected[] = {0, 12, 3, 12, 10, 11, 3, 12};
    for (int32_t encoding = 0; encoding < 8; ++encoding)
        EXPECT_EQ(LightingSurfaceFormatForEncoding(encoding), expected[encoding]) << encoding;
}

TEST_F(InstanceTest, SlotsAndKeyedObjects)
{
    LightingInstance* instance = LightingInstance::Create();
    instance->SetData(data);
    // Slot 5 grows the lists to 6 entries, and untouched entries get the tag -1. The second call
    // passes an equal value and is skipped, so one write is recorded.
    EXPECT_TRUE(instance->SetSlotValue({{1, 2, 3, 4}}, 5));
    EXPECT_TRUE(instance->SetSlotValue({{1, 2, 3, 4}}, 5));
    EXPECT_EQ(RecordingHooks::Count("instanceSlotWrite"), 1);
    EXPECT_EQ(instance->SlotBlocks().Count(), 6);
    EXPECT_EQ(instance->SlotTags()[0], -1);

    uint8_t source[16] = {9};
    ASSERT_TRUE(instance->SetSlotBlock(source, 1));
    EXPECT_EQ(instance->SlotOwned()[1], 1);
    EXPECT_EQ(instance->SlotTags()[1], 0);
    EXPECT_EQ(static_cast<uint8_t*>(instance->SlotBlocks()[1])[0], 9);
    // Slot 1 now owns a copied block and refuses values silently. The single report counted below
    // comes from the negative slot.
    EXPECT_FALSE(instance->SetSlotValue({{5, 5, 5, 5}}, 1));
    EXPECT_FALSE(instance->SetSlotBlock(source, -1));
    EXPECT_EQ(RecordedReports::Count(16), 1);

    void* a = instance->FindOrCreateKeyedObject(7);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(instance->FindOrCreateKeyedObject(7), a);
    EXPECT_NE(instance->FindOrCreateKeyedObject(8), nullptr);
    instance->RemoveKeyedObject(7);
    EXPECT_EQ(instance->ObjectKeys().Count(), 1);
    // A size of -1 stops the creation before the allocator is asked. This refusal and the slot
    // block one below each add a report, taking the count from 1 to 3.
    RecordingHooks::S().keyedSize = -1;
    const int before = allocator.allocations;
    EXPECT_EQ(instance->FindOrCreateKeyedObject(9), nullptr);
    EXPECT_EQ(allocator.allocations, before);
    RecordingHooks::S().slotSize = -1;
    EXPECT_FALSE(instance->SetSlotBlock(source, 2));
    EXPECT_EQ(RecordedReports::Count(16), 3);

    // These give the unload a counted array and a plain block to free, besides the slots and keyed
    // objects made above.
    instance->SetCountedArray(0, AllocateCountedArrayBlock(2, 4, 16, __FILE__, __LINE__, "test"));
    instance->SetPlainBlock(instance->AllocateBlock(16));
    instance->Unload();
    EXPECT_EQ(instance->SlotBlocks().Count(), 0);
    EXPECT_EQ(instance->KeyedObjects().Count(), 0);
    EXPECT_EQ(instance->CountedArray(0), nullptr);
    EXPECT_EQ(instance->PlainBlock(), nullptr);
    EXPECT_NE(instance->BindingFlags() & kLightingUnboundFlag, 0u);

    // Added after the unload, so releasing the instance has to free these two blocks.
    ASSERT_TRUE(instance->AddEntryBlocks(instance->AllocateBlock(8), instance->AllocateBlock(8)));
    LightingObject::Release(instance);
}
