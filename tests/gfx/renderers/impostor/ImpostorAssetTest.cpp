/*
 * Tests the impostor asset: its type registration, its bounds, its shared data block, its
 * listeners and its stored forms. The asset keeps its values in a reference-counted ImpostorData;
 * a holder that called RetainData keeps the old values while a setter or a read gives the asset a
 * new block. FillAsset supplies one set of small values, and the storage tests write it out, read
 * it back by several readers and compare the bytes. Indices must name existing outline vertices,
 * so vertices are set before indices and bad indices are tried through both the setter and the
 * reader.
 */
#include "ImpostorTestSupport.h"
#include "../../../object/serialize/BinaryTestSupport.h"
#include "../../../object/serialize/LayoutTreeReaderFixtures.h"
#include "registration/RegisterAllTypes.h"
#include "object/serialize/ObjectStore.h"
#include "support/LayoutTreeRead.h"
#include "support/LogCapture.h"

#include <string>

namespace
{

// Records what it is told, with whether its node was still linked then.
struct RecordingListener : ImpostorAssetListener
{
    explicit RecordingListener(std::vector<std::string>& log, const char* name) : m_Log(log), m_Name(name)
    {
        // The list links nodes, not listeners, so the node needs this pointer back to reach the
        // callbacks.
        node.owner = this;
    }
    void OnAssetDestroyed() override
    {
        // The link state is written into the log at the moment of the call, since by the time the
        // test can look the node has been unlinked.
        m_Log.push_back(m_Name + " destroyed" + (node.IsInList() ? " linked" : " unlinked"));
    }
    void OnAssetChanged() override { m_Log.push_back(m_Name + " changed"); }

    ImpostorListenerNode node;
    std::vector<std::string>& m_Log;
    std::string m_Name;
};

// Gives the asset values that are easy to trace: the quad runs from y = 0.5 to 0.5 + 2 = 2.5, and
// the arrays have 1, 2 and 3 entries so that their counts can't be confused in the stored bytes.
void FillAsset(ImpostorAsset& asset)
{
    asset.SetName("imp");
    asset.SetQuadWidth(1.0f);
    asset.SetBaseOffset(0.5f);
    asset.SetQuadHeight(2.0f);
    const Vector4 rects[1] = {{0.0f, 0.25f, 0.5f, 0.75f}};
    const Vector2 vertices[2] = {{-0.5f, 0.0f}, {0.5f, 1.0f}};
    const uint16_t indices[3] = {0, 1, 1};
    asset.SetViewRects(rects, 1);
    asset.SetOutlineVertices(vertices, 2);
    // The vertices have to be in place first, because the setter refuses indices that name no
    // vertex; with two vertices the valid indices are 0 and 1.
    ASSERT_TRUE(asset.SetOutlineIndices(indices, 3));
    asset.SetMaterial(77);
}

// Copies into a standard vector so that the result can be compared with the expected bytes by
// EXPECT_EQ.
std::vector<uint8_t> Bytes(const DynamicArray<uint8_t>& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

class ImpostorAssetTest : public ImpostorFixture
{
};

} // namespace

TEST_F(ImpostorAssetTest, TheClassIsRegisteredUnderAssetWithTheExtraFlagAndItsRowIsBound)
{
    const TypeInfo* type = FindTypeById(kImpostorAssetClassId);
    ASSERT_EQ(type, ImpostorAsset::GetClassTypeInfo());
    EXPECT_EQ(type->parent, Asset::GetClassTypeInfo());
    EXPECT_EQ(type->extraFlag, 1);
    const CoreClassRow* rows = GetCoreClassRows();
    int found = 0;
    for (int32_t i = 0; i < kCoreClassCount; ++i)
    {
        // The table is searched by class id, so the test doesn't depend on where the two rows
        // stand; the count at the end shows that each is present and neither is doubled.
        if (rows[i].persistentClassId == kImpostorAssetClassId || rows[i].persistentClassId == kImpostorRendererClassId)
        {
            ++found;
            EXPECT_EQ(rows[i].kind, kConcreteExtraClass);
            ASSERT_NE(rows[i].binding, nullptr);
            EXPECT_EQ(rows[i].binding->typeInfo, rows[i].persistentClassId == kImpostorAssetClassId
                                                     ? ImpostorAsset::GetClassTypeInfo()
                                                     : ImpostorRenderer::GetClassTypeInfo());
            EXPECT_EQ(rows[i].hooks, 0);
            if (rows[i].persistentClassId == kImpostorRendererClassId)
            {
                EXPECT_NE(rows[i].binding->initHook, &Renderer::InitType) << "the base's hook runs once, on its row";
            }
        }
    }
    EXPECT_EQ(found, 2);
}

TEST_F(ImpostorAssetTest, AResetAssetIsTheZeroBoxAndTheBoxSweepsTheQuadAboutTheVerticalAxis)
{
    // The factory's asset, not yet in the object system, is reset.
    ImpostorAsset* made = CreateImpostorAsset(MemoryCategory::Default, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetBounds().m_Extent, Vector3(0, 0, 0));
    EXPECT_EQ(made->GetData()->GetRefCount(), 1);
    // The asset was not entered in the object system, so it is deleted directly with the category
    // it was created in, not through DestroySceneObject.
    DeleteTagged(made, MemoryCategory::Default);

    ImpostorAsset* asset = MakeAsset();
    AABB box = asset->GetBounds();
    EXPECT_EQ(box.m_Center, Vector3(0, 0, 0));
    EXPECT_EQ(box.m_Extent, Vector3(0, 0, 0));
    FillAsset(*asset);
    box = asset->GetBounds();
    // The center's height is the base offset plus half the quad height, 0.5 + 2 / 2 = 1.5. The
    // half width 0.5 appears in both x and z because the quad can turn to face any side.
    EXPECT_EQ(box.m_Center, Vector3(0, 1.5f, 0));
    EXPECT_EQ(box.m_Extent, Vector3(0.5f, 1.0f, 0.5f));
    asset->Reset();
    EXPECT_EQ(asset->GetBounds().m_Extent, Vector3(0, 0, 0));
    EXPECT_EQ(asset->GetViewRectCount(), 0u);
    EXPECT_EQ(asset->GetOutlineVertexCount(), 0u);
    EXPECT_EQ(asset->GetData()->viewRects.data(), nullptr) << "storage freed";
}

TEST_F(ImpostorAssetTest, SettersCopyABlockOthersHoldAndOnlyChangedValuesNotify)
{
    ImpostorAsset* asset = MakeAsset();
    std::vector<std::string> log;
    RecordingListener first(log, "first"), second(log, "second");
    asset->LinkListener(first.node);
    // The second listener goes in front of the first, which is why the log below starts with it.
    asset->LinkListener(second.node);

    ImpostorData* before = asset->GetData();
    // A new asset's width is already 0, so this call changes nothing.
    asset->SetQuadWidth(0.0f);
    EXPECT_EQ(asset->GetData(), before);
    EXPECT_TRUE(log.empty()) << "an equal value neither copies nor notifies";

    // Now the asset and the test each hold a reference, which forces the next changing setter to
    // copy the block.
    ImpostorData* held = asset->RetainData();
    asset->SetQuadHeight(2.0f);
    EXPECT_NE(asset->GetData(), held);
    EXPECT_EQ(asset->GetData()->GetRefCount(), 1);
    // The count is back to 1 because the asset gave up its reference to the old block; the one
    // left belongs to the test.
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(held->quadHeight, 0.0f) << "the draw's copy is unchanged";
    EXPECT_EQ(asset->GetQuadHeight(), 2.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"second changed", "first changed"})) << "in list order";

    // Arrays copy as well, without telling anyone.
    log.clear();
    // The block is shared once more, so the array setter has to copy too. The copy carries the
    // height 2 over from the block it replaces.
    ImpostorData* heldAgain = asset->RetainData();
    const Vector4 rect(1, 2, 3, 4);
    asset->SetViewRects(&rect, 1);
    EXPECT_EQ(heldAgain->viewRects.size(), 0u);
    EXPECT_EQ(asset->GetViewRectCount(), 1u);
    EXPECT_EQ(heldAgain->quadHeight, 2.0f);
    EXPECT_TRUE(log.empty());
    // Each RetainData above is matched by one Release, or the old blocks would stay alive.
    held->Release();
    heldAgain->Release();

    // Destruction tells each listener while it is still linked, then unlinks them all.
    DestroySceneObject(asset);
    // The fixture's list still names the asset just destroyed, so it is emptied.
    m_Assets.clear();
    EXPECT_EQ(log, (std::vector<std::string>{"second destroyed linked", "first destroyed linked"}));
    EXPECT_FALSE(first.node.IsInList());
    EXPECT_FALSE(second.node.IsInList());
}

TEST_F(ImpostorAssetTest, IndicesNamingNoVertexAreRefusedAndTheOldOnesKept)
{
    ImpostorAsset* asset = MakeAsset();
    FillAsset(*asset);
    LogCapture log;
    // The asset has two outline vertices, so 2 is the lowest index that is out of range.
    const uint16_t bad[3] = {0, 1, 2};
    EXPECT_FALSE(asset->SetOutlineIndices(bad, 3));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kImpostorIndexOutOfRangeSetLine);
    const DynamicArray<uint16_t>& kept = asset->GetData()->outlineIndices;
    ASSERT_EQ(kept.size(), 3u);
    // The refused array ended in 2 and the old one in 1, so this entry tells them apart.
    EXPECT_EQ(kept[2], 1);
}

TEST_F(ImpostorAssetTest, TheStoredFormIsWidthOffsetHeightThenTheArraysAlignedAndTheMaterial)
{
    ImpostorAsset* asset = MakeAsset();
    FillAsset(*asset);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *asset, 0));
    // The expected bytes are built by hand: name 8 with padding, three floats 12, rectangles 4 +
    // 16, vertices 4 + 16, indices 4 + 6 + 2 of padding, and the material reference 4 + 8, which
    // makes 84.
    StoredBytes expected;
    expected.Put(uint32_t(3));
    expected.data.insert(expected.data.end(), {'i', 'm', 'p'});
    expected.Pad();
    expected.Put(1.0f).Put(0.5f).Put(2.0f);
    expected.Put(uint32_t(1)).Put(0.0f).Put(0.25f).Put(0.5f).Put(0.75f);
    expected.Put(uint32_t(2)).Put(-0.5f).Put(0.0f).Put(0.5f).Put(1.0f);
    expected.Put(uint32_t(3)).Put(uint16_t(0)).Put(uint16_t(1)).Put(uint16_t(1)).Pad();
    expected.Put(int32_t(77)).Put(int64_t(0));
    EXPECT_EQ(Bytes(bytes), expected.data);

    ImpostorAsset* copy = MakeAsset();
    ASSERT_TRUE(ReadObjectFromMemory(*copy, bytes, 0));
    // Writing the copy out again compares every stored field at once, without a getter for each.
    DynamicArray<uint8_t> again(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(again, *copy, 0));
    EXPECT_EQ(Bytes(again), expected.data);

    // The other byte order: every word swapped and each 16-bit index on its own.
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& w) { asset->Transfer(w); });
    ASSERT_EQ(mirrored.size(), expected.data.size());
    // Counted from the end, the reference takes 12 bytes and the padded indices 8, so the first
    // index starts at 84 - 20 = 64. The second index is 1, and with its high byte first the 1
    // lands at offset 3.
    EXPECT_EQ(mirrored[expected.data.size() - 12 - 8 + 0], 0) << "first index, high byte first";
    EXPECT_EQ(mirrored[expected.data.size() - 12 - 8 + 3], 1);
    ImpostorAsset* swapped = MakeAsset();
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& r) { swapped->TransferReadSwapped(r); }, kTransferSwapBytes);
    DynamicArray<uint8_t> fromSwapped(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(fromSwapped, *swapped, 0));
    EXPECT_EQ(Bytes(fromSwapped), expected.data);

    // The layout-tree read of the current layout gives the same asset.
    ImpostorAsset* byName = MakeAsset();
    ReadThroughLayoutTree(*asset, *byName);
    DynamicArray<uint8_t> fromTree(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(fromTree, *byName, 0));
    EXPECT_EQ(Bytes(fromTree), expected.data);
}

TEST_F(ImpostorAssetTest, ReadsCopyASharedBlockAndRefuseIndicesBeyondTheVerticesAndTruncatedData)
{
    ImpostorAsset* asset = MakeAsset();
    FillAsset(*asset);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *asset, 0));

    ImpostorAsset* reader = MakeAsset();
    // Holding the reader's block makes the read start a new one; writing into the shared block
    // would change the width the holder sees.
    ImpostorData* held = reader->RetainData();
    ASSERT_TRUE(ReadObjectFromMemory(*reader, bytes, 0));
    EXPECT_NE(reader->GetData(), held);
    EXPECT_EQ(held->quadWidth, 0.0f);
    held->Release();

    // The last index (bytes before the padding and the reference) names vertex 5 of 2.
    std::vector<uint8_t> bad = Bytes(bytes);
    // Going back 12 bytes for the reference, 2 for padding and 2 for the index itself gives 84 -
    // 16 = 68, the low byte of the third index.
    bad[bad.size() - 12 - 2 - 2] = 5;
    LogCapture log;
    ReadWith(bad, [&](auto& r) { reader->TransferRead(r); });
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kImpostorIndexOutOfRangeReadLine);
    // One bad index empties the whole index array, while the vertices read before it stay.
    EXPECT_EQ(reader->GetData()->outlineIndices.size(), 0u);
    EXPECT_EQ(reader->GetOutlineVertexCount(), 2u);

    // Cut inside the outline vertices: the reader reports the error, the asset stays usable.
    for (size_t cut : {size_t(3), size_t(24), size_t(52)})
    {
        std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + cut);
        ImpostorAsset* partial = MakeAsset();
        bool failed = false;
        ReadWith(truncated, [&](auto& r) {
            partial->TransferRead(r);
            // The error state is copied out here because the reader is handed to the callback
            // alone.
            failed = r.HasError();
        });
        EXPECT_TRUE(failed) << cut;
        EXPECT_LE(partial->GetOutlineVertexCount(), 2u) << cut;
        // However far the read got, the indices that remain must still fit the vertices that
        // remain.
        EXPECT_TRUE(OutlineIndicesInRange(partial->GetData()->outlineIndices.data(),
                                          partial->GetData()->outlineIndices.size(),
                                          partial->GetOutlineVertexCount()));
    }
}

TEST_F(ImpostorAssetTest, VersionOneScalesTheFlaggedLeadingRectanglesOnly)
{
    const struct
    {
        // One flag byte per rectangle, matched by position. With {1, 0} and three rectangles, the
        // first is scaled, the second is not, and the third has no flag and stays as stored.
        std::vector<uint8_t> flags;
        std::vector<bool> scaled;
        const char* what;
    } cases[] = {
        {{1, 0}, {true, false, false}, "a shorter flag array scales only flagged leading rectangles"},
        {{0, 1, 1, 1, 1}, {false, true, true}, "a longer one is ignored past the rectangle count"},
        {{}, {false, false, false}, "no flags"},
    };
    for (const auto& c : cases)
    {
        StoredObject stored("ImpostorAsset");
        stored.Version(1);
        stored.String("m_Name", "old");
        stored.Scalar(kImpostorQuadWidthField, 1.0f).Scalar(kImpostorBaseOffsetField, 0.0f);
        stored.Scalar(kImpostorQuadHeightField, 2.0f);
        // The element's fields are declared first and the values follow separately: a count of 3,
        // then four floats for each rectangle.
        stored.BeginArray(kImpostorViewRectsField).Begin(kArrayElementFieldName, kVector4TypeName);
        for (const char* name : {"x", "y", "z", "w"})
            stored.Declare(name, kFloatTypeName, 4);
        stored.End().EndArray();
        stored.Put(uint32_t(3));
        for (int i = 0; i < 3; ++i)
            stored.Put(float(i)).Put(0.0f).Put(0.25f).Put(0.5f);
        // The flags are single bytes, so the array is aligned after them.
        stored.ArrayOf<uint8_t>(kImpostorLegacyHalfSizeField, c.flags).Align();
        stored.Finish();

        ImpostorAsset* asset = MakeAsset();
        StoredReader stream(stored);
        asset->TransferLayoutTreeRead(stream.reader);
        EXPECT_FALSE(stream.reader.HasError()) << c.what;
        EXPECT_EQ(asset->GetQuadHeight(), 2.0f) << c.what;
        ASSERT_EQ(asset->GetViewRectCount(), 3u) << c.what;
        for (uint32_t i = 0; i < 3; ++i)
        {
            const Vector4& rect = asset->GetData()->viewRects[i];
            const float factor = c.scaled[i] ? kImpostorLegacyRectScale : 1.0f;
            EXPECT_EQ(rect.x, float(i)) << c.what;
            // The scale touches z and w, the last two components; x keeps the rectangle's number,
            // which also shows that the order was kept.
            EXPECT_EQ(rect.z, 0.25f * factor) << c.what << " rect " << i;
            EXPECT_EQ(rect.w, 0.5f * factor) << c.what << " rect " << i;
        }
    }
}

TEST_F(ImpostorAssetTest, TheTreeEntriesOpenTheObjectNodeAndAMissingRootReadsNothing)
{
    ImpostorAsset* asset = MakeAsset();
    FillAsset(*asset);
    auto* renderer = Make<ImpostorRenderer>();
    renderer->SetAsset(asset->GetInstanceId());
    // Both classes go through their common base, so the same checks cover the asset and the
    // renderer.
    for (SceneObject* object : {static_cast<SceneObject*>(asset), static_cast<SceneObject*>(renderer)})
    {
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(*object, tree, 0);
        // Node 0 is the root, and it has to carry the name of the object's actual class, not that
        // of a base.
        const LayoutTreeIterator root(&tree, 0);
        EXPECT_STREQ(root.Name(), kTransferRootFieldName);
        EXPECT_STREQ(root.TypeName(), object->GetTypeInfo()->name);
    }
    // A stored tree whose root holds nothing of the class leaves the asset as it was.
    StoredObject stored("Other");
    stored.Scalar("m_Unrelated", 1.0f).Finish();
    StoredReader stream(stored);
    asset->TransferLayoutTreeRead(stream.reader);
    // FillAsset's height 2 and material 77 are still there, so the failed lookup reset nothing.
    EXPECT_EQ(asset->GetQuadHeight(), 2.0f);
    EXPECT_EQ(asset->GetMaterial(), 77);
    DestroySceneObject(renderer);
}
