// Reading stored sprites with the binary reader, the byte-swapped reader and the
// layout-tree reader. Whatever the stored arrays say, the mesh a sprite keeps
// names whole triangles of its own vertices, so drawing and the outline stay
// inside them; the queries answer, and each sprite writes again.
#include "../tests/gfx/textures/TextureClassesFixture.h"
#include "../tests/serialize/BinaryTestSupport.h"

#include "FuzzSupport.h"
#include "gfx/sprites/Sprite.h"
#include "gfx/sprites/SpriteMesh.h"
#include "serialize/LayoutTree.h"
#include "serialize/SwappedBinaryReader.h"

#include <vector>

namespace
{

Sprite* MakeSprite()
{
    return static_cast<Sprite*>(CreateObjectOfType(Sprite::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

void CheckSprite(Sprite& sprite)
{
    const SpriteGeometry& geometry = sprite.GetRenderData().GetGeometry();
    FUZZ_CHECK(geometry.indices.size() % 3 == 0);
    FUZZ_CHECK(geometry.vertices.size() < kSpriteMaxPointCount);
    for (uint16_t index : geometry.indices)
        FUZZ_CHECK(index < geometry.vertices.size());
    PolygonPath path(kPolygonPathCategory);
    MeshOutline(geometry.indices, geometry.vertices, path);
    FUZZ_CHECK(path.size() <= geometry.indices.size());
    PolygonPathList outlines;
    sprite.GetOutline(0.5f, 0, true, -1, outlines);
    sprite.RefreshUVsIfDirty();
    sprite.GetBounds(0, 0, true, false);
    sprite.GetInnerUV();
}

void ReadByName(Sprite& sprite, const std::vector<uint8_t>& data, uint32_t flags)
{
    static LayoutTree* tree = []
    {
        auto* built = new LayoutTree(MemoryCategory::Default);
        Sprite* model = MakeSprite();
        BuildLayoutTree(*model, *built, 0);
        DestroySceneObject(model);
        return built;
    }();
    const DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(tree, 0), 0, bytes.size(), flags, MemoryCategory::Default);
    reader.OpenStream(&source);
    sprite.TransferLayoutTreeRead(reader);
    reader.End();
}

template <class Read> void Check(Read&& read)
{
    Sprite* sprite = MakeSprite();
    read(*sprite);
    CheckSprite(*sprite);
    WriteWith([sprite](auto& writer) { sprite->Transfer(writer); });
    DestroySceneObject(sprite);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        SetUpTextureClasses(&RegisterSpriteClass);
        return true;
    }();
    (void)ready;
    const std::vector<uint8_t> bytes(data, data + size);
    Check([&](Sprite& s) { ReadWith(bytes, [&](auto& r) { s.Transfer(r); }); });
    Check([&](Sprite& s) { ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { s.Transfer(r); }, kTransferSwapBytes); });
    Check([&](Sprite& s) { ReadByName(s, bytes, 0); });
    Check([&](Sprite& s) { ReadByName(s, bytes, kTransferSwapBytes); });
    return 0;
}
