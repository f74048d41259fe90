// Reading stored sprites with the binary reader, the byte-swapped reader and the
// layout-tree reader. Whatever the stored arrays say, the mesh a sprite keeps
// names whole triangles of its own vertices, so drawing and the outline stay
// inside them; the queries answer, and each sprite writes again.
#include "../tests/gfx/textures/TextureClassesFixture.h"

#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/sprites/Sprite.h"
#include "gfx/sprites/SpriteMesh.h"

#include <vector>

namespace
{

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

template <class Read> void Check(Read&& read)
{
    ReadCheckAndWrite<Sprite>(read, CheckSprite);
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
