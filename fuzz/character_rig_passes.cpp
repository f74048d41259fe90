// Reading a character rig with the binary reader, the byte-swapped reader and
// the layout-tree reader. Whatever the input, a rig that keeps data passes the
// index checks, every query over every slot and degree of freedom answers, the
// blob copies as one image, and the rig writes back.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "animation/rig/CharacterRig.h"
#include "object/Asset.h"

#include "object/ContentObject.h"

namespace
{

void Check(CharacterRig& rig)
{
    if (const RigData* data = rig.GetData())
    {
        FUZZ_CHECK(ValidateRigData(*data));
        PagedBlobAllocator arena;
        const auto copy = CloneRigDataImage(data, arena);
        FUZZ_CHECK(copy.first != nullptr && ValidateRigData(*copy.first));
    }
    (void)rig.IsHumanoid();
    (void)rig.GetBodyScale();
    (void)rig.HasRootNode();
    const Float4 q1{0.0f, 0.6f, 0.0f, 0.8f}, q2{0.28f, 0.0f, 0.96f, 0.0f};
    for (int32_t slot = -1; slot <= kRigSlotCount; ++slot)
    {
        const int32_t node = rig.GetSlotSkeletonIndex(slot);
        FUZZ_CHECK(node == -1 || (rig.IsHumanoid() && uint32_t(node) < rig.GetData()->humanoid->skeleton->nodeCount));
        (void)rig.HasBodySlotElement(slot);
        (void)rig.GetSlotFrameLength(slot);
        (void)rig.GetSlotPreRotation(slot);
        (void)rig.GetSlotPostRotation(slot);
        (void)rig.GetSlotLimitSign(slot);
        (void)rig.GetLimitedRotation(slot, Float4{0.5f, -0.5f, 0.25f, 0.0f});
        (void)rig.GetTwistlessRotation(slot, q1, q2);
    }
    for (int32_t dof = -1; dof <= kRigDofCount; ++dof)
        rig.SetDofLimit(dof, -30.0f, 45.0f);
    for (int32_t index = -1; index <= kRigTuningCount; ++index)
        rig.SetTuningValue(index, 0.5f);
    rig.RebuildHumanNodeMap();
    if (const RigData* data = rig.GetData())
        FUZZ_CHECK(ValidateRigData(*data));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterCharacterRig();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<CharacterRig>(bytes, [](auto&& read) { ReadCheckAndWrite<CharacterRig>(read, Check); });
    return 0;
}
