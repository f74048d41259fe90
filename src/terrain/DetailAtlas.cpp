// The grass atlas: every prototype texture packed into one texture, so each
// render mode draws all its prototypes with one material; the prototype list
// replaced as a whole, and its script form.

#include "terrain/TerrainDetailData.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TextureAtlas.h"
#include "images/TextureFormat.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainChangeFlags.h"

#include <algorithm>

namespace
{

constexpr MemoryCategory kAtlasCategory = MemoryCategory(50);
constexpr uint32_t kAtlasVisibility = 61;
constexpr int32_t kAtlasWrapClamp = 1;
constexpr int32_t kAtlasMaxSize = 2048;
constexpr int32_t kAtlasEmptySize = 2;
constexpr TextureFormat kAtlasEmptyFormat = kTexFormatA8R8G8B8;

Texture2D* AsTexture2D(SceneObject* object)
{
    return object && object->IsDerivedFrom(Texture2D::GetClassTypeInfo()) ? static_cast<Texture2D*>(object) : nullptr;
}

// A new atlas: registered (the main thread's refresh) or without an id until
// the next refresh registers it (right after loading).
Texture2D* CreateAtlas(bool registered)
{
    // Two ways to create the texture. The registered one has an id at once; the other calls the
    // type's factory directly and leaves registration to RefreshPrototypes. Null means that
    // creation failed or the type has no factory.
    const TypeInfo* type = Texture2D::GetClassTypeInfo();
    Texture2D* atlas = nullptr;
    if (registered)
        atlas = static_cast<Texture2D*>(CreateObjectOfType(type, 0, kAtlasCategory, kCreateRegisteredLocked));
    else if (type && type->factory)
        atlas = static_cast<Texture2D*>(type->factory(kAtlasCategory, kCreateUnregisteredWithId));
    if (!atlas)
        return nullptr;
    atlas->Reset();
    atlas->Reinitialize(kAtlasEmptySize, kAtlasEmptySize, kAtlasEmptyFormat, 0, 1, -1, nullptr);
    atlas->SetVisibilityFlags(kAtlasVisibility);
    // The unregistered atlas gets its wrap mode in RefreshPrototypes, after registration, so a
    // change to this setting belongs in both places.
    if (registered)
        atlas->SetWrapMode(kAtlasWrapClamp);
    return atlas;
}

// Identical textures share one rectangle and a missing one gets an empty
// rectangle: the packer does both.
bool PackAtlasSources(Texture2D* atlas, const std::vector<Texture2D*>& sources, std::vector<Rect>& rects, bool apply)
{
    // One source with a non-zero colour space is enough to mark the whole atlas with 1, since one
    // texture can carry only one setting.
    int32_t colorSpace = 0;
    for (Texture2D* source : sources)
        if (source && source->GetColorSpace() != 0)
            colorSpace = 1;
    atlas->SetColorSpace(colorSpace);
    // Rectangles are indexed like the sources, so a null source keeps its slot. An empty list ends
    // here as a success, with no rectangles and no call to the packer.
    rects.assign(sources.size(), Rect(0, 0, 0, 0));
    if (sources.empty())
        return true;
    const int32_t maxSize = std::min(kAtlasMaxSize, GetGraphicsCaps().maxTextureSize);
    return BuildTextureAtlas(atlas, maxSize, int32_t(sources.size()), const_cast<Texture2D* const*>(sources.data()),
                             rects.data(), 0, apply, false);
}

} // namespace

// Zero means that no atlas exists or that one packed after loading still waits for registration;
// Render looks the atlas up by this id.
InstanceId TerrainDetailData::GetAtlasTexture() const
{
    return m_AtlasId;
}

// The id tells how the atlas has to go. With id zero it was never registered and its memory is
// released directly; otherwise it is destroyed only if the id still finds this same object, so one
// destroyed elsewhere is not destroyed twice.
void TerrainDetailData::ReleaseAtlas()
{
    if (m_Atlas)
    {
        if (m_AtlasId == 0)
            ReleaseObjectMemory(m_Atlas);
        else if (FindLiveObject(m_AtlasId) == m_Atlas)
            DestroySceneObject(m_Atlas);
    }
    m_Atlas = nullptr;
    m_AtlasId = 0;
    m_PendingAtlasRects.clear();
}

// Needs a non-null m_Atlas. Ids that are zero, dead or not a Texture2D become null sources, so
// rects[i] still belongs to prototype i.
bool TerrainDetailData::PackAtlas(const std::vector<InstanceId>& textures, std::vector<Rect>& rects, bool apply)
{
    std::vector<Texture2D*> sources(textures.size(), nullptr);
    for (size_t i = 0; i < textures.size(); ++i)
        sources[i] = AsTexture2D(textures[i] != 0 ? FindLiveObject(textures[i]) : nullptr);
    return PackAtlasSources(m_Atlas, sources, rects, apply);
}

// Changes the coordinates in place, so it may run only once after each BuildPrototypeMeshes; a
// second run would apply the rectangles twice. With x 0.25, y 0, width 0.5 and height 0.25, the
// coordinate (0.5, 1) becomes (0.5, 0.25). Meshes beyond the end of the rectangle list keep their
// coordinates.
void TerrainDetailData::RemapTexCoordsToAtlas(const std::vector<Rect>& rects)
{
    for (size_t i = 0; i < m_KindMeshes.size() && i < rects.size(); ++i)
    {
        const Rect& r = rects[i];
        for (Vector2& uv : m_KindMeshes[i].texCoords)
            uv = Vector2(uv.x * r.width + r.x, uv.y * r.height + r.y);
    }
}

// Rebuilding the meshes first restores their unmapped texture coordinates. An atlas waiting from
// loading is then adopted with its stored rectangles; otherwise the current textures are packed,
// and their ids are saved in detailTextures, the list BuildAtlasAfterLoad packs from.
void TerrainDetailData::RefreshPrototypes()
{
    BuildPrototypeMeshes();
    std::vector<InstanceId> textures(m_KindMeshes.size(), 0);
    for (size_t i = 0; i < m_KindMeshes.size(); ++i)
        textures[i] = m_KindMeshes[i].texture;

    // The atlas packed after loading: its rectangles are those of the saved textures.
    if (m_Atlas && m_AtlasId == 0)
    {
        RegisterNewObject(m_Atlas);
        m_AtlasId = m_Atlas->GetInstanceId();
        m_Atlas->SetWrapMode(kAtlasWrapClamp);
        RemapTexCoordsToAtlas(m_PendingAtlasRects);
        m_PendingAtlasRects.clear();
        m_Atlas->WakeAfterLoad(0);
        m_Atlas->CommitPixelChanges(false);
        dirty = 0;
        return;
    }
    if (!m_Atlas)
    {
        m_Atlas = CreateAtlas(true);
        m_AtlasId = m_Atlas ? m_Atlas->GetInstanceId() : 0;
    }
    std::vector<Rect> rects;
    if (m_Atlas)
        PackAtlas(textures, rects, true);
    RemapTexCoordsToAtlas(rects);
    detailTextures.ResizeInitialized(uint32_t(textures.size()));
    std::copy(textures.begin(), textures.end(), detailTextures.begin());
    dirty = 0;
}

// kinds must point to count elements, which are copied. The users are told last, once the meshes
// follow the new list.
void TerrainDetailData::SetPrototypes(const DetailKind* kinds, uint32_t count)
{
    prototypes.ResizeInitialized(count);
    std::copy(kinds, kinds + count, prototypes.begin());
    RefreshPrototypes();
    if (m_Owner)
        m_Owner->NotifyUsers(kTerrainDataReplaced);
}

void TerrainDetailData::BuildAtlasAfterLoad()
{
    dirty = 1;
    // Only textures that are already there: nothing is loaded from here. The
    // object lock keeps the id map still while the loading thread looks. The
    // textures are packed as resolved here: objects of the file being read
    // resolve before the live-object look-up finds them.
    std::vector<Texture2D*> sources(detailTextures.size(), nullptr);
    bool resolved = true;
    LockObjectRegistry();
    for (size_t i = 0; i < sources.size(); ++i)
    {
        sources[i] = AsTexture2D(ResolveObjectRefLocked(detailTextures[uint32_t(i)], true));
        resolved = resolved && sources[i] != nullptr;
    }
    UnlockObjectRegistry();
    // One missing texture leaves all packing to RefreshPrototypes. An empty list counts as
    // resolved and gives a waiting atlas without rectangles.
    if (!resolved || m_Atlas)
        return;
    m_Atlas = CreateAtlas(false);
    // A non-null atlas with id zero is one that waits for registration; RefreshPrototypes and
    // ReleaseAtlas both test for this state.
    m_AtlasId = 0;
    if (m_Atlas && !PackAtlasSources(m_Atlas, sources, m_PendingAtlasRects, false))
        m_PendingAtlasRects.assign(sources.size(), Rect(0, 0, 0, 0));
}

// The mirror of DetailPrototypeFromScript: ids become script objects and the other values are
// copied as they are, so a new field has to be added in both functions.
void DetailPrototypeToScript(const DetailKind& kind, ScriptDetailPrototype& out)
{
    out.prototypeObject = GetOrCreateScriptObjectById(kind.prototypeObject);
    out.texture = GetOrCreateScriptObjectById(kind.texture);
    out.noiseHighColor = kind.noiseHighColor;
    out.noiseLowColor = kind.noiseLowColor;
    out.minWidth = kind.minWidth;
    out.maxWidth = kind.maxWidth;
    out.minHeight = kind.minHeight;
    out.maxHeight = kind.maxHeight;
    out.noiseSpread = kind.noiseSpread;
    out.extraScale = kind.extraScale;
    out.renderMode = kind.renderMode;
    out.usePrototypeMesh = kind.usePrototypeMesh;
}

void DetailPrototypeFromScript(const ScriptDetailPrototype& in, DetailKind& kind)
{
    kind.prototypeObject = ScriptObjectInstanceId(in.prototypeObject);
    kind.texture = ScriptObjectInstanceId(in.texture);
    kind.noiseHighColor = in.noiseHighColor;
    kind.noiseLowColor = in.noiseLowColor;
    kind.minWidth = in.minWidth;
    kind.maxWidth = in.maxWidth;
    kind.minHeight = in.minHeight;
    kind.maxHeight = in.maxHeight;
    kind.noiseSpread = in.noiseSpread;
    kind.extraScale = in.extraScale;
    kind.renderMode = in.renderMode;
    kind.usePrototypeMesh = in.usePrototypeMesh;
}
