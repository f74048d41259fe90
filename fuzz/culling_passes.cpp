// Reading the renderer base's fields, the scene render data, the culling data,
// the portal, the culling area, the mesh holder, the rigid mesh renderer and
// the skinned renderer from the same input with the binary reader, the byte-swapped reader and the
// layout-tree reader; each object writes again.
// Then the input's culling data and scene render data feed the renderer
// registry's culling set-up, with the culling module double answering renderer
// and portal entries taken from the input: whatever the records' runs say, the
// set-up stays inside its tables and every registered renderer keeps the handle
// of its entry.
#include "../tests/support/CullingModuleDouble.h"

#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "scene/culling/CullingArea.h"
#include "scene/culling/VisibilityPortal.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "gfx/lighting/CullingData.h"
#include "gfx/lighting/SceneRenderData.h"
#include "gfx/view/RendererRegistry.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"

#include <cstring>
#include <vector>

namespace
{

// A renderer whose bounds are a constant box, so it needs no mesh and nothing from the input to be
// registered with the culling set-up.
class FuzzRenderer : public Renderer
{
    GANNET_CLASS(FuzzRenderer, Renderer)
public:
    FuzzRenderer(MemoryCategory category, int32_t creationMode) : Renderer(2, category, creationMode) {}
    void UpdateLocalBounds() override { m_LocalAABB = AABB(Vector3(0, 0, 0), Vector3(1, 1, 1)); }
};

// Runs one type through the three readers, with an empty check between reading and writing. What
// is tested is that reading any bytes, and writing back whatever they left in the object,
// completes.
template <class T> void ReadEveryPass(const std::vector<uint8_t>& bytes)
{
    const auto nothing = [](T&) {};
    ReadCheckAndWrite<T>([&](T& o) { ReadWith(bytes, [&](auto& r) { o.Transfer(r); }); }, nothing);
    ReadCheckAndWrite<T>(
        [&](T& o)
        {
            ReadWith<SwappedBinaryReader>(
                bytes, [&](auto& r) { o.Transfer(r); }, kTransferSwapBytes);
        },
        nothing);
    ReadCheckAndWrite<T>([&](T& o) { ReadByName(o, bytes, 0); }, nothing);
}

// The index counts 4-byte words from the start of the input. A word that is not wholly inside
// reads as 0: with 10 bytes, index 1 needs 8 and is read, while index 2 needs 12 and gives 0. The
// copy avoids an unaligned load.
int32_t WordAt(const std::vector<uint8_t>& bytes, size_t index)
{
    int32_t value = 0;
    if (bytes.size() >= 4 * (index + 1))
        std::memcpy(&value, bytes.data() + 4 * index, 4);
    return value;
}

// Objects that outlive a single input. Their handles and portal indices are set anew by each
// rebuild, so nothing here may be destroyed between runs.
struct Live
{
    std::vector<FuzzRenderer*> renderers;
    std::vector<VisibilityPortal*> portals;
};

// Built on the first call only, so the classes must be registered by then. Each of the three
// entities carries a transform, a renderer and a portal.
Live& GetLive()
{
    static Live live = []
    {
        Live made;
        for (int i = 0; i < 3; ++i)
        {
            Entity* entity = MakeFuzzObject<Entity>();
            entity->AddComponent(MakeFuzzObject<Transform>());
            entity->Activate();
            FuzzRenderer* renderer = MakeFuzzObject<FuzzRenderer>();
            entity->AddComponent(renderer);
            VisibilityPortal* portal = MakeFuzzObject<VisibilityPortal>();
            entity->AddComponent(portal);
            made.renderers.push_back(renderer);
            made.portals.push_back(portal);
        }
        FlushActiveRenderers(true);
        return made;
    }();
    return live;
}

// Puts both records in place, fills the module double's answers from the same bytes, rebuilds the
// registry, checks it, then takes everything down again so that the next input starts with only
// the live objects.
void RebuildFromInput(const std::vector<uint8_t>& bytes, CullingModuleDouble& module)
{
    Live& live = GetLive();
    CullingData* asset = MakeFuzzObject<CullingData>();
    ReadWith(bytes, [&](auto& r) { asset->Transfer(r); });
    SceneRenderData* scene = MakeFuzzObject<SceneRenderData>();
    ReadWith(bytes, [&](auto& r) { scene->Transfer(r); });
    // The scene uses the asset under its first record's key, and names live
    // renderers and portals among whatever ids it read.
    scene->SetCullingDataId(asset->GetInstanceId());
    if (asset->GetScenes().size() > 0)
        scene->SetSceneGuid(asset->GetScenes()[0].sceneGuid);
    // Appended after the ids that were read, so the live renderers sit at the end of the list:
    // after 5 read ids they are entries 5, 6 and 7.
    for (FuzzRenderer* renderer : live.renderers)
        scene->GetStaticRenderers().PushBack(renderer->GetInstanceId());
    for (VisibilityPortal* portal : live.portals)
        scene->GetPortals().PushBack(portal->GetInstanceId());
    SetManager(kSceneRenderDataSlot, scene);

    // The double is shared by all inputs, so the previous answers have to go first.
    module.staticIndices.clear();
    module.portalGlobalIndices.clear();
    // The cast comes before the remainder so that a negative word still gives a count of 0 to 8:
    // -1 becomes 4294967295, which leaves 3. The entries themselves are not limited and may be
    // negative or far out of range.
    const uint32_t entries = uint32_t(WordAt(bytes, 0)) % 9;
    for (uint32_t i = 0; i < entries; ++i)
        module.staticIndices.push_back(WordAt(bytes, 1 + i));
    // Word 1 is both this count and the first static entry, so the two lists overlap. A word 1 of
    // 7 gives two portals, taken from words 2 and 3.
    const uint32_t portals = uint32_t(WordAt(bytes, 1)) % 5;
    for (uint32_t i = 0; i < portals; ++i)
        module.portalGlobalIndices.push_back(WordAt(bytes, 2 + i));

    RendererRegistry& registry = GetRendererRegistry();
    registry.Rebuild();
    // An entry may be empty after a rebuild, but one that is filled must agree with the handle its
    // renderer stores.
    for (int32_t handle = 0; handle < registry.GetEntryCount(); ++handle)
    {
        RenderableBase* renderable = registry.GetEntry(handle).renderable;
        if (renderable)
            FUZZ_CHECK(static_cast<Renderer*>(renderable)->GetRegistryHandle() == handle);
    }
    // Live renderers must be registered even when the double's answers name none of them.
    for (FuzzRenderer* renderer : live.renderers)
        FUZZ_CHECK(renderer->GetRegistryHandle() >= 0 &&
                   renderer->GetRegistryHandle() < registry.GetEntryCount());
    // -1 is accepted for a portal that the answers leave out; otherwise the index must be below
    // the count the double gave.
    for (VisibilityPortal* portal : live.portals)
        FUZZ_CHECK(portal->GetPortalIndex() >= -1 && portal->GetPortalIndex() < int32_t(portals));
    FUZZ_CHECK(registry.GetStaticCount() <= registry.GetEntryCount());
    // Static entries fill the front of the table, each at the position equal to its static index.
    for (int32_t i = 0; i < registry.GetStaticCount(); ++i)
        FUZZ_CHECK(registry.GetEntry(i).staticIndex == i);
    registry.Reset();
    // After the reset no empty entry may remain, unlike after the rebuild.
    for (int32_t handle = 0; handle < registry.GetEntryCount(); ++handle)
        FUZZ_CHECK(registry.GetEntry(handle).renderable != nullptr);
    // The slot is emptied before the scene data is destroyed, so that it never holds a dangling
    // pointer.
    SetManager(kSceneRenderDataSlot, nullptr);
    DestroySceneObject(scene);
    DestroySceneObject(asset);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process. Base classes are registered ahead of those derived from them, and the
    // id tables, message registry and init hooks follow once the list is complete.
    static CullingModuleDouble* module = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterAssetClass();
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<PerSceneManager>({kPerSceneManagerClassId, "PerSceneManager", "", true});
        RegisterRendererClass();
        RegisterClass<FuzzRenderer>({344, "FuzzRenderer"});
        RegisterSceneRenderDataClass();
        RegisterCullingDataClass();
        RegisterClass<VisibilityPortal>({kVisibilityPortalClassId, "VisibilityPortal"});
        RegisterClass<CullingArea>({kCullingAreaClassId, "CullingArea"});
        RegisterClass<Mesh>({43, "Mesh"});
        RegisterClass<MeshHolder>({kMeshHolderClassId, "MeshHolder", "", false, false, &MeshHolder::InitType});
        RegisterClass<RigidMeshRenderer>(
            {kRigidMeshRendererClassId, "RigidMeshRenderer", "", false, true, &RigidMeshRenderer::InitType});
        RegisterSkinnedRendererClass();
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        return new CullingModuleDouble();
    }();
    const std::vector<uint8_t> bytes(data, data + size);
    ReadEveryPass<FuzzRenderer>(bytes);
    ReadEveryPass<SceneRenderData>(bytes);
    ReadEveryPass<CullingData>(bytes);
    ReadEveryPass<VisibilityPortal>(bytes);
    ReadEveryPass<CullingArea>(bytes);
    ReadEveryPass<MeshHolder>(bytes);
    ReadEveryPass<RigidMeshRenderer>(bytes);
    ReadEveryPass<SkinnedRenderer>(bytes);
    // Comes last because it also leaves state in the shared registry and double, while the passes
    // above work on objects of their own.
    RebuildFromInput(bytes, *module);
    return 0;
}
