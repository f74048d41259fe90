// Reading a box, sphere or capsule collider with the binary reader, the
// byte-swapped reader and the layout-tree reader, then waking it on an entity
// with a body while the engine runs; or a surface material, woken into its
// engine material; or a heightfield collider, woken on a static entity over
// terrain data with trees while the world runs. The first input byte picks
// the class.
// Whatever the input: no crash, the shape it makes has finite, positive sizes,
// the engine material's bounce lies in 0..1 and its combine codes in 0..3,
// and the object writes back.
#include "FuzzSupport.h"
#include "PhysicsFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "resources/objects/ObjectDestruction.h"
#include "platform/common/CommandLine.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics/HeightfieldCollider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/PrimitiveColliders.h"
#include "physics/SurfaceMaterial.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainModule.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"

#include <cmath>
#include <functional>

namespace
{

// Infinity passes v > 0 on its own, so the finite test is needed as well; NaN, zero and negative
// sizes all give false.
bool Positive(float v)
{
    return std::isfinite(v) && v > 0.0f;
}

// Asks the shape for each geometry in turn; the getter that returns true has filled the local
// sizes, which are then checked. A collider without a shape passes, since stored data need not
// lead to one. A heightfield must carry its height data, and any other kind of geometry fails.
void CheckShape(const Collider& collider)
{
    const PhysicsShape* shape = collider.GetShape();
    if (!shape)
        return;
    Vector3 half;
    float radius = 0.0f, length = 0.0f;
    if (shape->GetBoxGeometry(half))
        FUZZ_CHECK(Positive(half.x) && Positive(half.y) && Positive(half.z));
    else if (shape->GetSphereGeometry(radius))
        FUZZ_CHECK(Positive(radius));
    else if (shape->GetCapsuleGeometry(radius, length))
        FUZZ_CHECK(Positive(radius) && Positive(length));
    else if (shape->GetGeometryType() == PhysicsGeometryType::HeightField)
        FUZZ_CHECK(GetShapeHeightField(*shape) != nullptr);
    else
        FUZZ_CHECK(false);
}

// Woken on a body, its shape checked, written back and taken apart again.
template <class T, class Read> void ReadWakeAndWrite(Read&& read)
{
    // The stored fields are read before the collider joins an entity, so activation and waking
    // already see the input's values.
    T* collider = MakeFuzzObject<T>();
    read(*collider);
    Entity* entity = MakeFuzzObject<Entity>();
    entity->AddComponent(MakeFuzzObject<Transform>());
    auto* body = MakeFuzzObject<PhysicsBody>();
    // The body is not read from the input, so Reset stands in for stored values.
    body->Reset();
    entity->AddComponent(body);
    entity->AddComponent(collider);
    entity->Activate();
    collider->WakeAfterLoad(0);
    CheckShape(*collider);
    // One stretched, one mirrored and one flattened axis: the sizes checked next must stay above
    // zero even where the scale is -1 or 0.
    static_cast<Transform*>(entity->GetTransform())->SetLocalScale(Vector3(2.0f, -1.0f, 0.0f));
    collider->OnTransformChanged(kTransformChangedScale);
    CheckShape(*collider);
    WriteWith([collider](auto& writer) { collider->Transfer(writer); });
    DestroyEntityWithComponents(entity);
}

// Each pass calls ReadWakeAndWrite afresh, which makes its own collider, body and entity, so
// nothing one reader left behind reaches the next.
template <class T> void ReadEveryWay(const std::vector<uint8_t>& bytes)
{
    ForEachReadPass<T>(bytes, [](auto&& read) { ReadWakeAndWrite<T>(read); });
}

void ReadAndWakeMaterial(const std::function<void(SurfaceMaterial&)>& read)
{
    auto* material = MakeFuzzObject<SurfaceMaterial>();
    read(*material);
    material->WakeAfterLoad(0);
    const PhysicsMaterial* sdk = material->GetSdkMaterial();
    FUZZ_CHECK(sdk != nullptr);
    // Both comparisons are false for NaN, so a NaN bounce read from the input fails here too.
    FUZZ_CHECK(sdk->GetRestitution() >= 0.0f && sdk->GetRestitution() <= 1.0f);
    const int32_t script = material->GetFrictionCombineMode();
    FUZZ_CHECK(script >= 0 && script <= 3);
    FUZZ_CHECK(material->GetBounceCombineMode() >= 0 && material->GetBounceCombineMode() <= 3);
    // Sends the value as read back through the setter; afterwards the material's own bounciness
    // must lie in 0..1, not just the engine material's.
    material->SetBounciness(material->GetBounciness());
    FUZZ_CHECK(material->GetBounciness() >= 0.0f && material->GetBounciness() <= 1.0f);
    WriteWith([material](auto& writer) { material->Transfer(writer); });
    // The material is no component, so it is destroyed directly and not through an entity.
    DestroySceneObject(material);
}

void ReadMaterialEveryWay(const std::vector<uint8_t>& bytes)
{
    ReadAndWakeMaterial([&](SurfaceMaterial& o) { ReadWith(bytes, [&](auto& r) { o.Transfer(r); }); });
    ReadAndWakeMaterial([&](SurfaceMaterial& o)
                        { ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { o.Transfer(r); }, kTransferSwapBytes); });
    ReadAndWakeMaterial([&](SurfaceMaterial& o) { ReadByName(o, bytes, 0); });
}

// Terrain data of 17 x 17 samples with one tree of a box prefab.
TerrainAsset* FuzzTerrain()
{
    // Built on the first heightfield input and kept for the rest of the process; later inputs
    // share it, so no run may destroy it.
    static TerrainAsset* terrain = []
    {
        CreatePhysicsModuleInterface();
        CreateTerrainModule();
        auto* data = MakeFuzzObject<TerrainAsset>();
        data->GetHeightmap().SetResolution(17);
        data->GetHeightmap().SetSize(Vector3(64.0f, 8.0f, 64.0f));
        Entity* prefab = MakeFuzzObject<Entity>();
        prefab->SetPersistent(true);
        prefab->AddComponent(MakeFuzzObject<Transform>());
        auto* box = MakeFuzzObject<BoxCollider>();
        box->Reset();
        prefab->AddComponent(box);
        prefab->SetSubtreeActiveSelf(true);
        TreeKind kind;
        // The tree kind holds the prefab only by instance id, so the prefab has to stay alive as
        // long as the terrain data.
        kind.prefab = prefab->GetInstanceId();
        data->GetTreeData().prototypes.PushBack(kind);
        PlacedTree tree;
        tree.position = Vector3(0.5f, 0.0f, 0.5f);
        tree.widthScale = tree.heightScale = 1.0f;
        data->GetTreeData().instances.PushBack(tree);
        return data;
    }();
    return terrain;
}

void ReadWakeAndWriteHeightfield(const std::function<void(HeightfieldCollider&)>& read)
{
    TerrainAsset* terrain = FuzzTerrain();
    auto* collider = MakeFuzzObject<HeightfieldCollider>();
    read(*collider);
    Entity* entity = MakeFuzzObject<Entity>();
    entity->AddComponent(MakeFuzzObject<Transform>());
    entity->AddComponent(collider);
    entity->Activate();
    // Running is a global switch: it goes on before the collider wakes and off again below, so
    // that the next input starts with the world stopped.
    SetWorldRunning(true);
    collider->WakeAfterLoad(0);
    CheckShape(*collider);
    // The reference read from the input may lead nowhere, so the first check may see no shape;
    // real terrain data is then set and the shape checked again.
    collider->SetTerrainData(terrain->GetInstanceId());
    CheckShape(*collider);
    FUZZ_CHECK(!collider->IsTrigger());
    // The list may be empty; only null entries fail.
    for (PhysicsActor* actor : collider->GetTreeActors())
        FUZZ_CHECK(actor != nullptr);
    SetWorldRunning(false);
    WriteWith([collider](auto& writer) { collider->Transfer(writer); });
    DestroyEntityWithComponents(entity);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = StartPhysicsSceneForFuzzing();
    FUZZ_CHECK(ready);
    // Without this return, data[0] and data + 1 below would reach past an empty input.
    if (size == 0)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    // The remainder is 0..4, so default means exactly 4: a first byte of 13 gives 3, the material,
    // and 9 gives 4, the heightfield. A one-byte input still runs its class, over empty bytes.
    switch (data[0] % 5)
    {
    case 0: ReadEveryWay<BoxCollider>(bytes); break;
    case 1: ReadEveryWay<SphereCollider>(bytes); break;
    case 2: ReadEveryWay<CapsuleCollider>(bytes); break;
    case 3: ReadMaterialEveryWay(bytes); break;
    default:
        ForEachReadPass<HeightfieldCollider>(bytes, [](auto&& read) { ReadWakeAndWriteHeightfield(read); });
        break;
    }
    return 0;
}
