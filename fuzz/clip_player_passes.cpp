// Reading a clip player with the binary reader, the byte-swapped reader, the
// layout-tree reader and the layout-tree reader through the version-2 form
// (the former visibility switch). Whatever the input, no culling type 2 or 3
// survives a read, and the read player writes back. Then the binary read is
// put on an active entity and played: clip references that lead nowhere or to
// another class count as absent, and play, queue, sync, snapshots and updates
// stay inside the states there are.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "animation/clips/ClipAsset.h"
#include "animation/player/ClipPlayer.h"
#include "animation/player/LegacyAnimationState.h"
#include "object/Behaviour.h"
#include "object/Component.h"
#include "object/ContentObject.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"

namespace
{

// The version-2 stored form, only to build its layout.
class ClipPlayerFormV2 : public Behaviour
{
    GANNET_CLASS(ClipPlayerFormV2, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(2);
        TransferObjectRef(pass, defaultClip, kClipPlayerDefaultClipField, kClipReferenceTypeName);
        TransferObjectRefArray(pass, clips, kClipPlayerClipsField, kClipReferenceTypeName);
        pass.TransferScalar(wrapMode, kClipPlayerWrapModeField, kSInt32TypeName, 0);
        pass.TransferScalar(bytes[0], kClipPlayerFormerVisibilityField, kBoolTypeName, 0);
        pass.TransferScalar(bytes[1], kClipPlayerPlayAutomaticallyField, kBoolTypeName, 0);
        pass.TransferScalar(bytes[2], kClipPlayerAnimatePhysicsField, kBoolTypeName, 0);
        pass.Align();
    }
    InstanceId defaultClip = 0;
    DynamicArray<InstanceId> clips{MemoryCategory::Default};
    int32_t wrapMode = 0;
    uint8_t bytes[3] = {};
};
GANNET_DEFINE_TRANSFER_ENTRIES(ClipPlayerFormV2)

void Check(ClipPlayer& player)
{
    FUZZ_CHECK(player.GetCullingType() != 2 && player.GetCullingType() != 3);
    FUZZ_CHECK(player.GetBuiltStateCount() == 0);
}

template <class T> T* MakeObject()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

void PlayOnAnEntity(const std::vector<uint8_t>& bytes)
{
    ClipAsset* clip = MakeObject<ClipAsset>();
    clip->SetName("walk");
    clip->SetLegacy(true);
    clip->floatCurves.resize(1);
    const Keyframe keys[] = {Keyframe(0.0f, 0.0f), Keyframe(1.0f, 1.0f)};
    clip->floatCurves[0].curve.SetKeys(keys, 2);
    Entity* entity = MakeObject<Entity>();
    entity->AddComponent(MakeObject<Transform>());
    ClipPlayer* player = MakeObject<ClipPlayer>();
    ReadWith(bytes, [&](auto& r) { player->Transfer(r); });
    // The last byte picks where the references lead: as stored, to the
    // entity's transform (another class), or to a real clip.
    const uint8_t choice = bytes.empty() ? 0 : uint8_t(bytes.back() % 3);
    if (choice == 1)
        player->SetDefaultClip(reinterpret_cast<ClipAsset*>(entity->GetTransform()));
    else if (choice == 2)
    {
        player->AddClip(clip, "walk");
        player->SetDefaultClip(clip);
    }
    entity->AddComponent(player);
    entity->Activate();
    const uint32_t count = player->GetStateCount();
    FUZZ_CHECK(count <= player->GetClipCount());
    player->PlayDefault(bytes.size() % 2 ? 1 : 4);
    player->PlayQueued("walk", 0.25f, 0, 0);
    player->AddSyncedLayer(0);
    ClipStateSnapshot snapshots[4] = {};
    player->GetStateSnapshots(snapshots, 4);
    player->SetStateSnapshots(snapshots, 4);
    player->Update(0.5);
    player->Update(2.0);
    player->Sample();
    (void)player->IsPlaying("walk");
    player->RemoveClipByName("walk");
    player->Update(3.0);
    DestroyEntityWithComponents(entity);
    DestroySceneObject(clip);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterAssetClass();
        RegisterEntityClass();
        RegisterBehaviourClass();
        RegisterTransformClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        RegisterClass<ClipPlayer>({kClipPlayerClassId, kClipPlayerTypeName});
        RegisterClass<ClipPlayerFormV2>({9111, kClipPlayerTypeName});
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        InstallComponentCreation();
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<ClipPlayer>(bytes, [](auto&& read) { ReadCheckAndWrite<ClipPlayer>(read, Check); });
    ReadCheckAndWrite<ClipPlayer>([&](ClipPlayer& p) { ReadThroughLayoutOf<ClipPlayerFormV2>(p, bytes, 0); }, Check);
    PlayOnAnEntity(bytes);
    return 0;
}
