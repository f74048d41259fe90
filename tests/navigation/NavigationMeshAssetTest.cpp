/*
 * Checks how a navigation mesh asset is stored and read back, in native and swapped byte order and
 * through a layout tree, and how it leaves the manager. Filled makes one asset with something in
 * every array, Write turns it into bytes, and most tests read those bytes into a fresh copy and
 * compare. Reading does more than copy: it converts tile blobs from the other byte order, drops
 * height meshes with bad indices, and first withdraws an asset that is loaded.
 */
#include "NavigationTestSupport.h"

#include "support/LayoutTreeRead.h"

#include <gtest/gtest.h>

namespace
{

class NavigationMeshAssetTest : public NavigationTest
{
protected:
    // One tile, an empty blob, a heightmap, a height mesh and a link.
    NavigationMeshAsset* Filled()
    {
        auto* asset = Make<NavigationMeshAsset>();
        asset->SetName("Nav");
        NavMeshTileData tile;
        tile.data = Blob(tileBytes);
        asset->tiles.push_back(tile);
        // The second blob is empty on purpose: it must be stored as a bare length and skipped by
        // the conversion.
        asset->tiles.push_back(NavMeshTileData{});
        // The five values differ, so two swapped fields would show. The tile size comes first and
        // the height tolerance last.
        asset->buildParams = {8.0f, 2.0f, 0.5f, 1.0f, 0.25f};
        asset->heightmaps.PushBack({Vector3(1.0f, 2.0f, 3.0f), 77});
        NavMeshHeightMesh mesh;
        mesh.vertices.PushBack(Vector3(0, 0, 0));
        mesh.vertices.PushBack(Vector3(1, 0, 0));
        mesh.vertices.PushBack(Vector3(0, 0, 1));
        for (int32_t i : {0, 1, 2})
            mesh.indices.PushBack(i);
        // Centre and half size: 0.5 and 0.5 span 0 to 1 in x and z, which just covers the three
        // vertices.
        mesh.bounds = AABB(Vector3(0.5f, 0, 0.5f), Vector3(0.5f, 0, 0.5f));
        // One node over the only triangle: it starts at triangle 0 and counts 1.
        mesh.nodes.PushBack({Vector3(0, 0, 0), Vector3(1, 0, 1), 0, 1});
        asset->heightMeshes.push_back(mesh);
        asset->links.push_back({Vector3(1, 2, 3), Vector3(4, 5, 6), 0.75f, 3, 9, 1});
        return asset;
    }
    // WriteWith hands over the pass and the lambda takes any type of it, so the same Transfer
    // serves writers and readers.
    std::vector<uint8_t> Write(NavigationMeshAsset& asset)
    {
        return WriteWith([&](auto& pass) { asset.Transfer(pass); });
    }

    std::vector<uint8_t> tileBytes = dtWriteTile(dtMakeGridTile(0, 0, 8.0f, 1, 0.0f, 0, 1, false));
};

TEST_F(NavigationMeshAssetTest, StoredFormIsByteExact)
{
    NavigationMeshAsset* asset = Filled();
    // Spelled out by hand, so an error made in the same way by writer and reader cannot hide.
    StoredBytes expected;
    expected.Put<uint32_t>(3).Put('N').Put('a').Put('v').Pad();
    // Two tiles, then the length of the first blob. Its bytes follow, with padding after them.
    expected.Put<uint32_t>(2).Put<uint32_t>(uint32_t(tileBytes.size()));
    for (uint8_t b : tileBytes)
        expected.Put(b);
    // The empty second blob is nothing but its length of 0.
    expected.Pad().Put<uint32_t>(0);
    for (float f : {8.0f, 2.0f, 0.5f, 1.0f, 0.25f})
        expected.Put(f);
    // One heightmap: its position, then the terrain reference as a 4-byte id and eight zero bytes.
    expected.Put<uint32_t>(1).Put(1.0f).Put(2.0f).Put(3.0f).Put<int32_t>(77).Put<int64_t>(0);
    // One height mesh with three vertices; its indices, bounds and nodes follow in that order.
    expected.Put<uint32_t>(1).Put<uint32_t>(3);
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f})
        expected.Put(f);
    expected.Put<uint32_t>(3).Put<int32_t>(0).Put<int32_t>(1).Put<int32_t>(2);
    for (float f : {0.5f, 0.f, 0.5f, 0.5f, 0.f, 0.5f})
        expected.Put(f);
    expected.Put<uint32_t>(1);
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 1.f})
        expected.Put(f);
    expected.Put<int32_t>(0).Put<int32_t>(1);
    expected.Put<uint32_t>(1);
    for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 0.75f})
        expected.Put(f);
    // Two bytes of link type, one of area and one of direction fill four bytes, so no padding is
    // needed before the next link.
    expected.Put<uint16_t>(3).Put<uint8_t>(9).Put<uint8_t>(1);
    const std::vector<uint8_t> bytes = Write(*asset);
    EXPECT_EQ(bytes, expected.data);

    auto* copy = Make<NavigationMeshAsset>();
    // The reader must use up exactly as many bytes as were written.
    EXPECT_EQ(ReadWith(bytes, [&](auto& pass) { copy->Transfer(pass); }), bytes.size());
    EXPECT_STREQ(copy->GetName(), "Nav");
    ASSERT_EQ(copy->tiles.size(), 2u);
    EXPECT_EQ(ToVector(copy->tiles[0].data), tileBytes);
    EXPECT_EQ(copy->tiles[1].data.size(), 0u) << "an empty blob stays empty";
    EXPECT_EQ(copy->buildParams.heightTolerance, 0.25f);
    ASSERT_EQ(copy->heightmaps.size(), 1u);
    EXPECT_EQ(copy->heightmaps[0].terrainData, 77);
    ASSERT_EQ(copy->heightMeshes.size(), 1u);
    EXPECT_EQ(copy->heightMeshes[0].vertices[2].z, 1.0f);
    EXPECT_EQ(copy->heightMeshes[0].nodes[0].triangleCount, 1);
    ASSERT_EQ(copy->links.size(), 1u);
    EXPECT_EQ(copy->links[0].area, 9);
    EXPECT_EQ(copy->links[0].bidirectional, 1);
    // Writing the copy again covers the fields that are not compared one by one above.
    EXPECT_EQ(Write(*copy), bytes);
    EXPECT_EQ(copy->heightMeshes[0].vertices.GetLabel(), MemoryCategory::Default)
        << "arrays without storage take the pass's category";
}

// The file of a machine of the other byte order: every value reversed and the
// tile blob in that order too.
std::vector<uint8_t> OtherOrderFile(NavigationMeshAsset& asset, const std::vector<uint8_t>& nativeTile)
{
    std::vector<uint8_t> other = nativeTile;
    // The body is swapped before the header, because swapping the body reads its counts from a
    // header in native order. Reading goes the other way round, header first.
    dtNavMeshDataSwapEndian(other.data(), int(other.size()));
    dtNavMeshHeaderSwapEndian(other.data(), int(other.size()));
    asset.tiles[0].data = Blob(other);
    return WriteWith<MirroredWriter>([&](auto& pass) { asset.Transfer(pass); });
}

TEST_F(NavigationMeshAssetTest, SwappedPassesConvertEachNonEmptyBlob)
{
    NavigationMeshAsset* source = Filled();
    const std::vector<uint8_t> mirrored = OtherOrderFile(*source, tileBytes);
    {
        auto* copy = Make<NavigationMeshAsset>();
        LogCapture log;
        ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { copy->Transfer(pass); });
        // The empty second blob must not be handed to the conversion, which would report an error
        // for it.
        EXPECT_EQ(ErrorCount(), 0u);
        EXPECT_EQ(ToVector(copy->tiles[0].data), tileBytes);
        EXPECT_EQ(copy->tiles[1].data.size(), 0u);
        EXPECT_EQ(copy->links[0].linkType, 3);
        EXPECT_EQ(copy->buildParams.tileSize, 8.0f);
    }
    {
        // The layout-tree pass converts under the swap flag.
        auto* copy = Make<NavigationMeshAsset>();
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(*source, tree, 0);
        DynamicArray<uint8_t> bytes = ToArray(mirrored);
        ByteArrayBlockSource blocks(bytes);
        LayoutTreeReader reader;
        // Unlike the stream reader above, this one learns of the other byte order only from the
        // flag passed here.
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), kTransferSwapBytes, MemoryCategory::Default);
        reader.OpenStream(&blocks);
        LogCapture log;
        copy->TransferLayoutTreeRead(reader);
        EXPECT_FALSE(reader.HasError());
        EXPECT_EQ(ErrorCount(), 0u);
        EXPECT_EQ(ToVector(copy->tiles[0].data), tileBytes);
        EXPECT_EQ(copy->links[0].radius, 0.75f);
    }
    {
        // A damaged blob: the header refuses, one error, the blob kept.
        std::vector<uint8_t> junk = tileBytes;
        // Byte 4 belongs to the header, so the conversion stops at its first step and never gets
        // to the body.
        junk[4] = 17;
        source->tiles[0].data = Blob(junk);
        const std::vector<uint8_t> file = WriteWith<MirroredWriter>([&](auto& pass) { source->Transfer(pass); });
        auto* copy = Make<NavigationMeshAsset>();
        LogCapture log;
        ReadWith<SwappedBinaryReader>(file, [&](auto& pass) { copy->Transfer(pass); });
        EXPECT_EQ(ErrorCount(), 1u);
        EXPECT_EQ(ToVector(copy->tiles[0].data), junk);
        // A header that converts but announces another size: the second step refuses.
        std::vector<uint8_t> longer = tileBytes;
        // Four extra bytes make the blob longer than the size its header works out to. Only the
        // header is swapped, since the body is never to be converted.
        longer.insert(longer.end(), 4, 0);
        dtNavMeshHeaderSwapEndian(longer.data(), int(longer.size()));
        source->tiles[0].data = Blob(longer);
        const std::vector<uint8_t> file2 = WriteWith<MirroredWriter>([&](auto& pass) { source->Transfer(pass); });
        // Reads into the same copy under the same capture, so the count goes from 1 to 2.
        ReadWith<SwappedBinaryReader>(file2, [&](auto& pass) { copy->Transfer(pass); });
        EXPECT_EQ(ErrorCount(), 2u);
        // As with the first failure, the blob is kept at its full length and not cut or emptied.
        EXPECT_EQ(copy->tiles[0].data.size(), longer.size());
    }
}

TEST_F(NavigationMeshAssetTest, LayoutTreeReadWithoutLinksKeepsThemEmpty)
{
    NavigationMeshAsset* source = Filled();
    const std::vector<uint8_t> data = Write(*source);
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*source, tree, 0);
    // Stored by a version of the class that had no links field.
    bool renamed = false;
    // Renaming the field in the tree, while the bytes stay the same, makes the stored links
    // unknown to the reader, which then has to pass over them.
    for (int32_t node = 0; node < tree.GetNodeCount(); ++node)
        if (std::string(tree.GetString(tree.GetNode(node).fieldNameOffset)) == "links")
        {
            tree.SetFieldName(node, "oldLinks");
            renamed = true;
        }
    // If no field was renamed, the reader would find the links as usual and the test would show
    // nothing about missing ones.
    ASSERT_TRUE(renamed);
    DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource blocks(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&blocks);
    auto* copy = Make<NavigationMeshAsset>();
    copy->TransferLayoutTreeRead(reader);
    EXPECT_TRUE(copy->links.empty());
    EXPECT_EQ(ToVector(copy->tiles[0].data), tileBytes);
    ASSERT_EQ(copy->heightMeshes.size(), 1u);
    EXPECT_EQ(copy->heightMeshes[0].indices.size(), 3u);

    auto* full = Make<NavigationMeshAsset>();
    // The counterpart with an unchanged tree: everything arrives, and writing it again gives the
    // same bytes.
    ReadThroughLayoutTree(*source, *full);
    EXPECT_EQ(Write(*full), data);
}

// Adds a fixed amount, so each mapped reference can be worked out: 77 becomes 119 and 5 becomes
// 47.
class AddFortyTwo : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t) override { return id + 42; }
};

TEST_F(NavigationMeshAssetTest, RemapPassMapsTerrainReferences)
{
    NavigationMeshAsset* asset = Filled();
    // A second heightmap shows that the pass goes through the whole array and not just its first
    // entry.
    asset->heightmaps.PushBack({Vector3(), 5});
    AddFortyTwo function;
    // The second argument is the write-back switch. With false the references are only looked at.
    ReferenceRemapper look(0, false);
    look.SetFunction(&function);
    asset->TransferReferences(look);
    EXPECT_EQ(asset->heightmaps[0].terrainData, 77) << "without write-back nothing changes";
    ReferenceRemapper write(0, true);
    write.SetFunction(&function);
    asset->TransferReferences(write);
    EXPECT_EQ(asset->heightmaps[0].terrainData, 119);
    EXPECT_EQ(asset->heightmaps[1].terrainData, 47);
}

TEST_F(NavigationMeshAssetTest, HeightMeshesWithIndicesOutsideTheirArraysAreDropped)
{
    struct Case
    {
        const char* what;
        std::function<void(NavMeshHeightMesh&)> damage;
    };
    // The good mesh has three vertices and one triangle. Index 3 is one past the last vertex; a
    // node with count 2 reaches past the only triangle, and so does one that starts at 1 and
    // counts 1.
    const Case cases[] = {
        {"index past the vertices", [](NavMeshHeightMesh& m) { m.indices[1] = 3; }},
        {"negative index", [](NavMeshHeightMesh& m) { m.indices[0] = -1; }},
        {"node past the triangles", [](NavMeshHeightMesh& m) { m.nodes[0].triangleCount = 2; }},
        {"node start past the triangles", [](NavMeshHeightMesh& m) { m.nodes[0].triangleStart = 1; }},
    };
    for (const Case& c : cases)
    {
        NavigationMeshAsset* asset = Filled();
        NavMeshHeightMesh bad = asset->heightMeshes[0];
        c.damage(bad);
        // The bad mesh goes in front of the good one, so dropping it must move the good one to
        // place 0, while the message still names the stored place 0.
        asset->heightMeshes.insert(asset->heightMeshes.begin(), bad);
        // Writing does not reject the bad mesh; the check belongs to reading.
        const std::vector<uint8_t> bytes = Write(*asset);
        auto* copy = Make<NavigationMeshAsset>();
        LogCapture log;
        ReadWith(bytes, [&](auto& pass) { copy->Transfer(pass); });
        EXPECT_EQ(ErrorCount(), 1u) << c.what;
        ASSERT_EQ(copy->heightMeshes.size(), 1u) << c.what;
        EXPECT_EQ(copy->heightMeshes[0].nodes[0].triangleCount, 1) << "the good one is kept: " << c.what;
        ASSERT_FALSE(LogCapture::Records().empty());
        EXPECT_NE(LogCapture::Records()[0].message.find("Height mesh 0"), std::string::npos);
    }
}

TEST_F(NavigationMeshAssetTest, WithdrawsFromTheManagerBeforeItsBlobsGo)
{
    // The base fixture has no manager, and the other tests of this class do without one.
    CreateNavigationManager();
    NavigationManager* manager = GetNavigationManager();
    NavigationMeshAsset* asset = MakeAsset({{0, 0}});
    ASSERT_EQ(manager->AddNavMeshData(asset), 1);
    // A reading pass replaces the blobs: the asset is taken out first.
    const std::vector<uint8_t> bytes = Write(*asset);
    // The asset is read over itself while loaded. The mesh uses the asset's blobs in place, so it
    // has to let go of them before they are replaced.
    ReadWith(bytes, [&](auto& pass) { asset->Transfer(pass); });
    EXPECT_EQ(manager->GetLoadedDataCount(), 0u);
    EXPECT_EQ(manager->GetTileMesh(), nullptr);

    // A withdrawn asset can be added again, and the ids have started over.
    ASSERT_EQ(manager->AddNavMeshData(asset), 1);
    // Now the asset is known in two ways, by its data id and through an owner. The test object's
    // address serves as the owner key.
    manager->AddNavMeshDataForOwner(this, asset);
    // Destroying the asset has to clear both the loaded data and the owner's entry, or the list
    // would keep pointing to an asset that is gone.
    Destroy(asset);
    EXPECT_EQ(manager->GetLoadedDataCount(), 0u);
    EXPECT_EQ(manager->GetOwnerList()->size(), 0u);
}

} // namespace
