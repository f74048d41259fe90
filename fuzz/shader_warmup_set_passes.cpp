// Reading stored shader warm-up sets with each reading pass (the binary
// reader, the byte-swapped reader and the layout-tree reader against the
// class's current layout). Whatever the input, every shader's variants come
// out sorted without duplicates, edits and warm-up keep that, and the set
// writes back.
#include "../tests/gfx/shaders/ShaderWarmupSetFixture.h"

#include "FuzzSupport.h"
#include "object/serialize/SwappedBinaryReader.h"

namespace
{

// Built once by GetWorld and shared by all inputs, so whatever one run changes in it is still
// there for the next.
struct World
{
    WarmupTestDevice device;
    Shader* shader = nullptr;
    ShaderPropertyIdSet ids{MemoryCategory(20)};
    LayoutTree* tree = nullptr;
};

// Less must hold for each neighbouring pair, so two equal variants side by side fail just as a
// wrong order does. Lists of zero or one variant pass, since the loop starts at 1.
void CheckOrder(const ShaderWarmupSet& set)
{
    for (const auto& entry : set.GetVariants())
        for (size_t i = 1; i < entry.second.size(); ++i)
            FUZZ_CHECK(ShaderWarmupVariant::Less(entry.second[i - 1], entry.second[i]));
}

// Takes over the set and destroys it at the end, so the caller must not use the pointer
// afterwards.
void Check(ShaderWarmupSet* set, World& world)
{
    CheckOrder(*set);
    const int32_t count = set->GetVariantCount();
    // Add reports whether the variant was new: a count of 4 must become 5 on true and stay 4 on
    // false.
    const bool added = set->Add(world.shader, 1, KeywordSet());
    FUZZ_CHECK(set->GetVariantCount() == count + (added ? 1 : 0));
    FUZZ_CHECK(set->Contains(world.shader, 1, KeywordSet()));
    CheckOrder(*set);
    set->WarmUp();
    FUZZ_CHECK(set->IsWarmedUp());
    WriteWith([set](auto& writer) { set->Transfer(writer); });
    DestroySceneObject(set);
}

World& GetWorld()
{
    // The world is never freed, which keeps the device address given to SetMainGraphicsDevice
    // valid until the process ends.
    static World* world = []
    {
        QuietFuzzLog();
        RegisterWarmupClasses();
        FillNullDeviceCaps(GetGraphicsCaps());
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;
        auto* made = new World;
        SetMainGraphicsDevice(&made->device);
        ShaderGlobalState::Create();
        made->shader = MakeWarmupShader("FuzzShader");
        ShaderPass* pass = MakeWarmupPass(kShaderPassNormal, 1);
        // Both programs get a single variant with the empty keyword set, the same set that Check
        // passes to Add.
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
            AttachWarmupSet(*pass, kind, MakeWarmupVariantSet(kind, {KeywordSet()}, made->ids), made->shader);
        made->shader->GetRuntimeShader()->GetSubShaders().push_back(HandSubShader({pass}));
        // The model serves only to describe the layout and can go once the tree is built.
        ShaderWarmupSet* model = MakeWarmupSet();
        made->tree = new LayoutTree(MemoryCategory::Default);
        BuildLayoutTree(*model, *made->tree, 0);
        DestroySceneObject(model);
        return made;
    }();
    return *world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& world = GetWorld();
    const std::vector<uint8_t> bytes(data, data + size);

    // Each pass needs a new set, because Check adds a variant to the one it gets.
    ShaderWarmupSet* binary = MakeWarmupSet();
    ReadWith(bytes, [binary](auto& reader) { binary->Transfer(reader); });
    Check(binary, world);

    ShaderWarmupSet* swapped = MakeWarmupSet();
    ReadWith<SwappedBinaryReader>(bytes, [swapped](auto& reader) { swapped->Transfer(reader); }, kTransferSwapBytes);
    Check(swapped, world);

    ShaderWarmupSet* byName = MakeWarmupSet();
    ReadObjectByName(*byName, *world.tree, ToArray(bytes));
    Check(byName, world);
    return 0;
}
