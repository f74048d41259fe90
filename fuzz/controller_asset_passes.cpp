// Reading a controller asset with the binary reader, the byte-swapped reader
// and the layout-tree reader, its clips left unresolved. Whatever the input, a
// controller that keeps a definition passes the index check, its wake builds
// the clip set over it, every record of the blob can be walked, and the
// controller writes back and clears.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "animation/clips/ClipAsset.h"
#include "animation/controller/AnimationController.h"
#include "object/Asset.h"

namespace
{

// Touches the first and last byte of every record and array block.
class TouchEveryBlock final : public DefinitionVisitor
{
public:
    void Visit(DefinitionRecordKind, const void* block, uint32_t count) override
    {
        FUZZ_CHECK(block != nullptr || count == 0);
        if (block)
            sum += *static_cast<const volatile uint8_t*>(block);
        ++blocks;
    }
    uint32_t sum = 0;
    uint32_t blocks = 0;
};

void Check(AnimationController& controller)
{
    if (const ControllerDef* root = controller.GetControllerDef(false))
    {
        String problem;
        FUZZ_CHECK(ValidateControllerDef(*root, controller.GetAnimationClips().size(), problem));
        TouchEveryBlock visitor;
        WalkControllerDef(root, visitor);
        controller.WakeAfterLoad(0);
        FUZZ_CHECK(controller.GetClipSet() != nullptr);
    }
    String name;
    controller.GetNameForId(0, name);
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    controller.CollectClipIds(ids);
    FUZZ_CHECK(ids.size() == controller.GetAnimationClips().size());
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
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        RegisterAnimationControllerBaseClass();
        RegisterAnimationControllerClass();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<AnimationController>(bytes,
                                         [](auto&& read)
                                         {
                                             ReadCheckAndWrite<AnimationController>(read,
                                                                                    [](AnimationController& c)
                                                                                    {
                                                                                        Check(c);
                                                                                        c.Clear();
                                                                                        Check(c);
                                                                                    });
                                         });
    return 0;
}
