/*
 * Checks the layout a surface set derives from its first surface, its release rules, the writing
 * cycle of its slots and its work block. Test surfaces count releases instead of ending, and the
 * fixture destroys them itself, so one surface can pass through several sets and still be
 * inspected. A slot goes from pending to updated through FinishPending, and whether it is already
 * updated decides if marking it pending begins writing.
 */
#include "RecordingHooks.h"

#include "lighting/runtime/objects/LightingSurfaceSet.h"

namespace
{

// A memory surface that counts its releases instead of ending at once.
class CountedSurface : public LightingHostSurface
{
public:
    static CountedSurface* Make(int32_t width, int32_t format)
    {
        MemoryLightingSurface* inner = MemoryLightingSurface::Create(width, 4, 1, 1, format);
        // Reuse the memory surface's storage through a wrapper that keeps it.
        auto* surface = CreateLightingObject<CountedSurface>(__FILE__, __LINE__, "test", inner);
        return surface;
    }
    explicit CountedSurface(MemoryLightingSurface* inner) : m_Inner(inner) {}
    // The wrapper stays usable after a release, so a missing or doubled release shows as a wrong
    // count and not as a crash.
    void Release() override { ++releases; }
    LightingSurfaceAccessor* Accessor() override { return m_Inner; }
    void Destroy()
    {
        // The inner surface has to go first, since the pointer to it lives in the memory freed
        // next.
        m_Inner->Release();
        LightingRuntimeFree(this, __FILE__, __LINE__, "test");
    }
    MemoryLightingSurface* Inner() const { return m_Inner; }
    int releases = 0;

private:
    MemoryLightingSurface* m_Inner;
};

class SurfaceSetTest : public LightingObjectsTest
{
protected:
    void TearDown() override
    {
        // Runs before the base tear-down because these surfaces were allocated through the runtime
        // under test.
        for (CountedSurface* surface : surfaces)
            surface->Destroy();
        LightingObjectsTest::TearDown();
    }
    CountedSurface* Surface(int32_t width, int32_t format = 0)
    {
        surfaces.push_back(CountedSurface::Make(width, format));
        return surfaces.back();
    }
    std::vector<CountedSurface*> surfaces;
};

} // namespace

TEST(SurfaceSetLayout, BytesPerTexelByEncoding)
{
    // Encoding 0 takes 8 bytes, and 2, 4, 5 and 6 take 4. The rest give 0, as do values outside
    // the range such as -1.
    const int32_t expected[] = {8, 0, 4, 0, 4, 4, 4, 0, 0};
    for (int32_t encoding = 0; encoding < 9; ++encoding)
        EXPECT_EQ(LightingEncodingTexelSize(encoding), expected[encoding]) << encoding;
    EXPECT_EQ(LightingEncodingTexelSize(-1), 0);
}

TEST_F(SurfaceSetTest, LayoutFollowsTheFirstSurfaceAndEncoding)
{
    // Puts the layout word into the test data; without it the pitches stay 0, as the end of this
    // test shows.
    MarkLayout();
    // 128 texels of 8 bytes make a row pitch of 1024 bytes.
    struct Case
    {
        int32_t encoding;
        // Counted in texels of the encoding: 1024 / 8 = 128 for encoding 0 and 1024 / 4 = 256 for
        // 2 and 6. An encoding without a texel size gives 0.
        int32_t rowPitch;
    } cases[] = {{0, 128}, {6, 256}, {2, 256}, {1, 0}, {3, 0}, {9, 0}};
    for (const Case& c : cases)
    {
        LightingHostSurface* list[4] = {Surface(128), nullptr, nullptr, nullptr};
        LightingSurfaceSet* set = LightingSurfaceSet::Create(data, list, c.encoding, false);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->RowPitch(), c.rowPitch) << c.encoding;
        // The second pitch is the slice pitch of 4 rows over 4 bytes.
        EXPECT_EQ(set->SecondPitch(), c.rowPitch ? 1024 * 4 / 4 : 0) << c.encoding;
        LightingObject::Release(set);
    }
    // Without the data's layout word there is no layout.
    data[24] = 0;
    LightingHostSurface* list[4] = {Surface(128), nullptr, nullptr, nullptr};
    LightingSurfaceSet* set = LightingSurfaceSet::Create(data, list, 0, false);
    EXPECT_EQ(set->RowPitch(), 0);
    LightingObject::Release(set);
}

TEST_F(SurfaceSetTest, SurfacesAreReleasedOnceWhenReplacedAndOnlyWhenOwned)
{
    CountedSurface* first = Surface(8);
    CountedSurface* second = Surface(8);
    LightingHostSurface* list[4] = {nullptr, nullptr, first, nullptr};
    LightingSurfaceSet* owned = LightingSurfaceSet::Create(data, list, 0, true);
    // The slot already holds this surface, so nothing is released.
    owned->SetSurface(2, first);
    EXPECT_EQ(first->releases, 0);
    owned->SetSurface(2, second);
    EXPECT_EQ(first->releases, 1);
    // Ending the set releases what it holds now. The replaced surface was released at the exchange
    // and must not be released again.
    LightingObject::Release(owned);
    EXPECT_EQ(second->releases, 1);
    EXPECT_EQ(first->releases, 1);

    LightingSurfaceSet* borrowed = LightingSurfaceSet::Create(data, list, 0, false);
    // A set that does not own its surfaces goes through a replacement, a clear and a release
    // without touching either count.
    borrowed->SetSurface(2, second);
    borrowed->Clear();
    LightingObject::Release(borrowed);
    EXPECT_EQ(first->releases, 1);
    EXPECT_EQ(second->releases, 1);
}

TEST_F(SurfaceSetTest, PendingSlotsBeginAndFinishWriting)
{
    CountedSurface* surface = Surface(8);
    LightingHostSurface* list[4] = {surface, nullptr, nullptr, nullptr};
    LightingSurfaceSet* set = LightingSurfaceSet::Create(data, list, 0, false);

    // False asks for a surface that has been updated; true returns whatever the slot holds.
    EXPECT_EQ(set->GetSurface(0, false), nullptr) << "not updated yet";
    EXPECT_EQ(set->GetSurface(0, true), surface);
    EXPECT_EQ(set->GetSurface(1, true), nullptr);
    EXPECT_EQ(set->SlotTexels(0), surface->Inner()->LevelTexels(0));
    // 8 texels of 8 bytes. The empty slot 1 answers 0.
    EXPECT_EQ(set->SlotRowPitch(0), 64);
    EXPECT_EQ(set->SlotRowPitch(1), 0);

    // With nothing pending this returns false and must not mark the slot as updated.
    EXPECT_FALSE(set->FinishPending());
    EXPECT_FALSE(set->IsUpdated(0));
    EXPECT_EQ(surface->Inner()->finishCount, 0);

    // Not updated: begin-writing needs the surface to be available without the flag.
    set->SetPending(0, true);
    EXPECT_EQ(surface->Inner()->beginCount, 0);
    EXPECT_TRUE(set->AnyPending());
    // Finishing is what turns a pending slot into an updated one, and it ends writing on the
    // surface even though none was begun here.
    EXPECT_TRUE(set->FinishPending());
    EXPECT_EQ(surface->Inner()->finishCount, 1);
    EXPECT_FALSE(set->AnyPending());
    EXPECT_TRUE(set->IsUpdated(0));
    EXPECT_EQ(set->GetSurface(0, false), surface);

    // The slot is updated by now, so this time marking it pending does begin writing.
    set->SetPending(0, true);
    EXPECT_EQ(surface->Inner()->beginCount, 1);
    set->FinishPending();
    set->ResetSlots();
    EXPECT_FALSE(set->IsUpdated(0));
    LightingObject::Release(set);
}

TEST_F(SurfaceSetTest, WorkBlockIsZeroedAlignedAndRefusedWithoutASize)
{
    LightingSurfaceSet* set = LightingSurfaceSet::Create(data, nullptr, 0, false);
    ASSERT_TRUE(set->CreateWorkBlock());
    const auto* block = static_cast<const uint8_t*>(set->WorkBlock());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    for (int i = 0; i < 96; ++i)
        EXPECT_EQ(block[i], 0);
    EXPECT_EQ(allocator.calls.back().size, 96u);

    // A failed size query (-1) asks for nothing and keeps the block.
    RecordingHooks::S().workBlockSize = -1;
    // The refusal must come before any allocation, so the counter is compared as well as the
    // block.
    const int before = allocator.allocations;
    EXPECT_FALSE(set->CreateWorkBlock());
    EXPECT_EQ(allocator.allocations, before);
    EXPECT_EQ(set->WorkBlock(), block);
    EXPECT_EQ(RecordedReports::Count(16), 1);
    set->Clear();
    EXPECT_EQ(set->WorkBlock(), nullptr);
    LightingObject::Release(set);

    // Without data there is nothing to query for a size, and creation is refused.
    LightingSurfaceSet* noData = LightingSurfaceSet::Create(nullptr, nullptr, 0, false);
    EXPECT_FALSE(noData->CreateWorkBlock());
    LightingObject::Release(noData);
}

TEST_F(SurfaceSetTest, FactoryInitialisesTheSetAndFailsCleanly)
{
    // Shows that the factory calls Initialise once the object is complete. A call from the base
    // constructor would not reach this override.
    class Initialised : public LightingSurfaceSet
    {
    public:
        using LightingSurfaceSet::LightingSurfaceSet;
        void Initialise() override { initialised = true; }
        bool initialised = false;
    };
    Initialised* made = LightingSurfaceSet::CreateAs<Initialised>(data, nullptr, 0, false);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->initialised);
    LightingObject::Release(made);

    LightingSurfaceSet* set = LightingSurfaceSet::Create(data, nullptr, 0, false);
    EXPECT_NE(set, nullptr);
    LightingObject::Release(set);

    allocator.failAt = allocator.allocations + 1;
    EXPECT_EQ(LightingSurfaceSet::Create(data, nullptr, 0, false), nullptr);
}
