/*
 * Checks the stored form of a renderer: its exact byte layout, the native, byte-swapped and
 * layout-tree reads, and the remapping of its object references. A renderer filled with known
 * values is written to memory and read into fresh renderers, whose own output must then match byte
 * for byte. A hand-written component stores a shorter set of the same fields and provides both the
 * bytes and the layout tree for the tree reader. The object ids are invented numbers, which the
 * transfer carries through unchanged.
 */
#include "RendererSupport.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"

#include <cstring>

namespace
{

// The renderer's stored fields as an older layout that had no lighting anchor.
class RendererWithoutAnchor : public Component
{
    GANNET_CLASS(RendererWithoutAnchor, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    template <class Pass> void Transfer(Pass& pass)
    {
        // Fields appear in the order in which the renderer stores them. Besides the anchor, which
        // would stand between the batch root and the probe volume override, the static batch range
        // has no field here either.
        Super::Transfer(pass);
        // In the order of the names: enabled 1, cast shadows 0, receive shadows 1, motion vectors
        // 2, light probes 0, reflection probes 3. The test reads 0, 2 and 3 back as the casting,
        // motion vector and box probe modes.
        uint8_t bytes[6] = {1, 0, 1, 2, 0, 3};
        const char* names[6] = {"m_Enabled",       "m_CastShadows",     "m_ReceiveShadows",
                                "m_MotionVectors", "m_LightProbeUsage", "m_ReflectionProbeUsage"};
        for (int i = 0; i < 6; ++i)
            pass.TransferScalar(bytes[i], names[i], kUInt8TypeName, 0);
        // Six single bytes are padded to eight, so the two 16-bit slots start on a multiple of
        // four.
        pass.Align();
        pass.TransferScalar(slot, "m_LightmapIndex", kUInt16TypeName, 0);
        pass.TransferScalar(slot, "m_LightmapIndexDynamic", kUInt16TypeName, 0);
        TransferVector4(pass, st, "m_LightmapTilingOffset");
        TransferVector4(pass, st, "m_LightmapTilingOffsetDynamic");
        TransferObjectRefArray(pass, materials, "m_Materials", "PPtr<Material>");
        InstanceId none = 0;
        TransferObjectRef(pass, none, "m_StaticBatchRoot", "PPtr<Transform>");
        TransferObjectRef(pass, none, "m_LightProbeVolumeOverride", "PPtr<Entity>");
        pass.Align();
        pass.TransferScalar(layer, "m_SortingLayerID", kSInt32TypeName, 0);
        pass.TransferScalar(order, "m_SortingOrder", kSInt16TypeName, 0);
        pass.Align();
    }
    uint16_t slot = 4;
    Vector4 st{2, 3, 4, 5};
    DynamicArray<InstanceId> materials{MemoryCategory::Default};
    int32_t layer = 0;
    int16_t order = -3;
};
GANNET_DEFINE_TRANSFER_ENTRIES(RendererWithoutAnchor)

class RendererTransferTest : public RendererFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // The base override still has to run, since it registers the renderer class and
        // TestRenderer.
        RendererFixture::RegisterMoreClasses();
        RegisterClass<RendererWithoutAnchor>({342, "RendererWithoutAnchor"});
    }
    static std::vector<uint8_t> Write(SceneObject& object)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        // With this flag the output begins directly with the renderer's flag bytes, which is where
        // the offsets in the tests count from.
        EXPECT_TRUE(WriteObjectToMemory(bytes, object, kTransferKeepOwner));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    static DynamicArray<uint8_t> Bytes(const std::vector<uint8_t>& v)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        for (uint8_t b : v)
            bytes.PushBack(b);
        return bytes;
    }
    template <class T> static T At(const std::vector<uint8_t>& bytes, size_t offset)
    {
        T value;
        // Copied byte by byte, because an offset into the buffer need not be aligned for T.
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }
    // Moves nearly all stored fields away from their defaults, so a field that is skipped on
    // writing or reading shows up. The draw layer id stays 0, as only the default layer exists
    // here.
    TestRenderer* Filled()
    {
        TestRenderer* r = MakeRenderer(false);
        r->SetEnabled(false);
        r->SetShadowCastingMode(2);
        r->SetReceiveShadows(false);
        r->SetMotionVectorMode(3);
        r->SetProbeUsage(2);
        r->SetBoxProbeMode(0);
        r->SetLightmapSlot(7, 0);
        r->SetLightmapSlot(0x1234, 1);
        r->SetLightmapUvTransform(Vector4(1, 2, 3, 4), 0);
        r->SetLightmapUvTransform(Vector4(5, 6, 7, 8), 1);
        r->SetMaterialCount(2);
        r->SetMaterialNoNotify(-11, 0);
        r->SetMaterialNoNotify(-13, 1);
        r->SetStaticBatchRange(3, 2);
        r->SetBatchRoot(-15);
        r->SetLightingAnchor(-17);
        r->SetProbeVolumeOverride(-19);
        r->SetDrawOrder(-2);
        return r;
    }
};

TEST_F(RendererTransferTest, StoredFieldsHaveTheTablesOrderSizesAndAlignment)
{
    const std::vector<uint8_t> bytes = Write(*Filled());
    // 6 flag bytes + 2 padding, 2 slots, 2 vectors, 4 + 2 x 12 materials, 4 batch
    // range, 3 x 12 references, 4 layer id, 2 order + 2 padding.
    ASSERT_EQ(bytes.size(), 8u + 4 + 32 + 28 + 4 + 36 + 8);
    // Enabled 0, cast shadows 2, receive shadows 0, motion vectors 3, light probes 2, reflection
    // probes 0, then the two padding bytes.
    const uint8_t flags[8] = {0, 2, 0, 3, 2, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), flags, 8), 0);
    EXPECT_EQ(At<uint16_t>(bytes, 8), 7);
    EXPECT_EQ(At<uint16_t>(bytes, 10), 0x1234);
    EXPECT_EQ(At<float>(bytes, 12), 1.0f);
    // The second vector starts at 12 + 16 = 28, and its fourth component lies 12 bytes further on.
    EXPECT_EQ(At<float>(bytes, 28 + 12), 8.0f);
    EXPECT_EQ(At<uint32_t>(bytes, 44), 2u);
    EXPECT_EQ(At<int32_t>(bytes, 48), -11);
    // Each reference takes 12 bytes, so the second material is at 48 + 12 = 60.
    EXPECT_EQ(At<int32_t>(bytes, 60), -13);
    EXPECT_EQ(At<uint16_t>(bytes, 72), 3);
    EXPECT_EQ(At<uint16_t>(bytes, 74), 2);
    EXPECT_EQ(At<int32_t>(bytes, 76), -15);
    EXPECT_EQ(At<int32_t>(bytes, 88), -17);
    EXPECT_EQ(At<int32_t>(bytes, 100), -19);
    EXPECT_EQ(At<int32_t>(bytes, 112), 0);
    EXPECT_EQ(At<int16_t>(bytes, 116), -2);

    // Native and swapped reads give the same renderer back.
    TestRenderer* plain = MakeRenderer(false);
    ASSERT_TRUE(ReadObjectFromMemory(*plain, Bytes(bytes), kTransferKeepOwner));
    EXPECT_EQ(Write(*plain), bytes);

    // The swapped input is made from the native bytes by reversing each multi-byte number in
    // place; the flag bytes and the padding stay as they are.
    std::vector<uint8_t> swapped = bytes;
    auto reverse = [&](size_t at, size_t size)
    { std::reverse(swapped.begin() + at, swapped.begin() + at + size); };
    reverse(8, 2);
    reverse(10, 2);
    for (size_t at = 12; at < 44; at += 4)
        reverse(at, 4);
    reverse(44, 4);
    for (size_t at : {48, 60, 76, 88, 100})
    {
        // A reference is a 4-byte number followed by an 8-byte one. Each is reversed by itself,
        // since reversing all 12 bytes together would exchange the two parts.
        reverse(at, 4);
        reverse(at + 4, 8);
    }
    reverse(72, 2);
    reverse(74, 2);
    reverse(112, 4);
    reverse(116, 2);
    TestRenderer* other = MakeRenderer(false);
    DynamicArray<uint8_t> swappedBytes = Bytes(swapped);
    ByteArrayBlockSource source(swappedBytes);
    SwappedBinaryReader reader(kTransferKeepOwner | kTransferSwapBytes, MemoryCategory::Default);
    reader.Init(&source, 0, swappedBytes.size());
    other->TransferReadSwapped(reader);
    // The reader must stop exactly at the end of the input; a skipped field or a wrong alignment
    // shows here even where the values happen to agree.
    EXPECT_EQ(reader.End(), bytes.size());
    EXPECT_EQ(Write(*other), bytes);
}

TEST_F(RendererTransferTest, FlagBytesSetOnlyTheirOwnBits)
{
    TestRenderer* renderer = MakeRenderer(false);
    std::vector<uint8_t> bytes = Write(*renderer);
    TestRenderer* target = MakeRenderer(false);
    // Starts with almost all bits set, so a read that clears a neighbouring bit is noticed. The
    // receive-shadows bit starts clear, so only the read can have set it.
    target->Flags() = 0xFFFFFEFFu & ~kShadowReceivingBit;
    target->Flags() &= ~(3u << kShadowCastingShift);
    bytes[1] = 0;    // cast shadows 0
    bytes[2] = 0xFF; // receive shadows: only the lowest bit counts
    ASSERT_TRUE(ReadObjectFromMemory(*target, Bytes(bytes), kTransferKeepOwner));
    const uint32_t flags = target->GetRenderableFlags();
    EXPECT_TRUE(flags & kShadowReceivingBit);
    EXPECT_TRUE(flags & (1u << 9)) << "a neighbouring bit stays";
    EXPECT_TRUE(flags & (1u << 12));
    EXPECT_EQ(target->GetShadowCastingMode(), 0u);
    // The field held 3 before, and the stream carries the default 1, so the read must clear the
    // upper bit as well as keep the lower one.
    EXPECT_EQ(target->GetMotionVectorMode(), 1u);
}

TEST_F(RendererTransferTest, AnOlderLayoutWithoutTheAnchorLeavesItZero)
{
    auto* stored = Make<RendererWithoutAnchor>();
    stored->materials.PushBack(-21);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *stored, 0));
    LayoutTree tree(MemoryCategory::Default);
    // The tree is built with the same flags, 0, as the bytes above, because it has to describe
    // exactly the stream that the reader walks through.
    BuildLayoutTree(*stored, tree, 0);

    TestRenderer* renderer = MakeRenderer(false);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    renderer->TransferLayoutTreeRead(reader);
    reader.End();
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(renderer->GetLightingAnchor(), 0);
    EXPECT_EQ(renderer->GetShadowCastingMode(), 0u);
    EXPECT_EQ(renderer->GetMotionVectorMode(), 2u);
    EXPECT_EQ(renderer->GetBoxProbeMode(), 3u);
    // Both slots were written from the same member, so 4 arrives in the second one too.
    EXPECT_EQ(renderer->GetRawLightmapSlot(1), 4);
    EXPECT_EQ(renderer->GetLightmapUvTransform(1).w, 5.0f);
    ASSERT_EQ(renderer->GetMaterialCount(), 1);
    EXPECT_EQ(renderer->GetMaterialRef(0), -21);
    EXPECT_EQ(renderer->GetDrawOrder(), -3);
    // This object is not in the fixture's list of renderers, so TearDown would not destroy it.
    DestroySceneObject(stored);
}

struct RecordingRemap : ReferenceRemapFunction
{
    InstanceId Remap(InstanceId id, uint32_t metaFlags) override
    {
        seen.push_back({id, metaFlags});
        // Id 0, meaning no object, stays 0. Other ids move by 1000, so a written-back value
        // differs from the original: -11 becomes -1011.
        return id == 0 ? 0 : id - 1000;
    }
    std::vector<std::pair<InstanceId, uint32_t>> seen;
};

TEST_F(RendererTransferTest, TheRemapperVisitsMaterialsAndTheThreeReferencesAndWritesBackOnlyWhenAsked)
{
    TestRenderer* renderer = Filled();
    // The pass without write-back has to come first, since it expects the original ids and the
    // second pass replaces them.
    for (bool writeBack : {false, true})
    {
        RecordingRemap remap;
        ReferenceRemapper remapper(kTransferKeepOwner, writeBack);
        remapper.SetFunction(&remap);
        renderer->TransferReferences(remapper);
        std::vector<InstanceId> ids;
        for (auto& [id, flags] : remap.seen)
            ids.push_back(id);
        if (!writeBack)
        {
            EXPECT_EQ(ids, (std::vector<InstanceId>{-11, -13, -15, -17, -19}));
            // Index 2 is the batch root, as the two materials were visited before it.
            EXPECT_TRUE(remap.seen[2].second & 0x1) << "the batch root under its field's flags";
            EXPECT_EQ(renderer->GetMaterialRef(0), -11);
        }
    }
    EXPECT_EQ(renderer->GetMaterialRef(0), -1011);
    EXPECT_EQ(renderer->GetMaterialRef(1), -1013);
    EXPECT_EQ(renderer->GetBatchRoot(), -1015);
    EXPECT_EQ(renderer->GetLightingAnchor(), -1017);
    EXPECT_EQ(renderer->GetProbeVolumeOverride(), -1019);
}

} // namespace
