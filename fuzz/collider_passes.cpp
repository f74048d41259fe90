// Reading a box, sphere or capsule collider with the binary reader, the
// byte-swapped reader and the layout-tree reader, then waking it on an entity
// with a body while the engine runs. The first input byte picks the class.
// Whatever the input: no crash, the shape it makes has finite, positive sizes,
// and the collider writes back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "app/objects/ObjectDestruction.h"
#include "core/files/CommandLine.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/PrimitiveColliders.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "serialize/FieldConverters.h"
#include "serialize/LayoutTreeReader.h"

#include <cmath>

namespace
{

bool Positive(float v)
{
    return std::isfinite(v) && v > 0.0f;
}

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
    else
        FUZZ_CHECK(false);
}

// Woken on a body, its shape checked, written back and taken apart again.
template <class T, class Read> void ReadWakeAndWrite(Read&& read)
{
    T* collider = MakeFuzzObject<T>();
    read(*collider);
    Entity* entity = MakeFuzzObject<Entity>();
    entity->AddComponent(MakeFuzzObject<Transform>());
    auto* body = MakeFuzzObject<PhysicsBody>();
    body->Reset();
    entity->AddComponent(body);
    entity->AddComponent(collider);
    entity->Activate();
    collider->WakeAfterLoad(0);
    CheckShape(*collider);
    static_cast<Transform*>(entity->GetTransform())->SetLocalScale(Vector3(2.0f, -1.0f, 0.0f));
    collider->OnTransformChanged(kTransformChangedScale);
    CheckShape(*collider);
    WriteWith([collider](auto& writer) { collider->Transfer(writer); });
    DestroyEntityWithComponents(entity);
}

template <class T> void ReadEveryWay(const std::vector<uint8_t>& bytes)
{
    ReadWakeAndWrite<T>([&](T& o) { ReadWith(bytes, [&](auto& r) { o.Transfer(r); }); });
    ReadWakeAndWrite<T>(
        [&](T& o) { ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { o.Transfer(r); }, kTransferSwapBytes); });
    ReadWakeAndWrite<T>([&](T& o) { ReadByName(o, bytes, 0); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        if (!FindTypeById(kPhysicsManagerClassId))
            RegisterPhysicsClasses();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        Transform::InitClass();
        PhysicsBody::InitType();
        Collider::InitType();
        GetMessageRegistry().BuildHandlerBits();
        StartPhysics();
        auto* manager = MakeFuzzObject<PhysicsManager>();
        SetManager(kPhysicsManagerSlot, manager);
        manager->WakeAfterLoad(0);
        return GetSdkScene() != nullptr;
    }();
    FUZZ_CHECK(ready);
    if (size == 0)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    switch (data[0] % 3)
    {
    case 0: ReadEveryWay<BoxCollider>(bytes); break;
    case 1: ReadEveryWay<SphereCollider>(bytes); break;
    default: ReadEveryWay<CapsuleCollider>(bytes); break;
    }
    return 0;
}
