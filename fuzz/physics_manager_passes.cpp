// Reading the 3D physics settings of manager slot 9 with the binary reader,
// the byte-swapped reader and the layout-tree reader while the engine runs.
// Whatever the input, the layer collision matrix keeps its 32 entries, the
// iteration counts stay in 1..255, the contact offset stays positive, and the
// manager writes back.
#include "FuzzSupport.h"
#include "ManagerClassesFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "object/Asset.h"
#include "object/Behaviour.h"
#include "object/Component.h"
#include "object/ContentObject.h"
#include "object/MessageRegistry.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "object/serialize/LayoutTreeReader.h"

namespace
{

void Check(PhysicsManager& manager)
{
    FUZZ_CHECK(manager.layerCollisionMasks.size() == 32);
    FUZZ_CHECK(manager.solverIterationCount >= 1 && manager.solverIterationCount <= 255);
    FUZZ_CHECK(manager.solverVelocityIterationCount >= 1 && manager.solverVelocityIterationCount <= 255);
    FUZZ_CHECK(manager.defaultContactOffset > 0.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterManagerBaseClasses();
        RegisterPhysicsClasses();
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        StartPhysics();
        return GetSdkPhysics() != nullptr;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ReadCheckAndWrite<PhysicsManager>([&](PhysicsManager& m) { ReadWith(bytes, [&](auto& r) { m.Transfer(r); }); },
                                      Check);
    ReadCheckAndWrite<PhysicsManager>(
        [&](PhysicsManager& m)
        { ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { m.Transfer(r); }, kTransferSwapBytes); },
        Check);
    ReadCheckAndWrite<PhysicsManager>([&](PhysicsManager& m) { ReadByName(m, bytes, 0); }, Check);
    return 0;
}
