// Reading a material with each reading pass: the binary reader, the
// byte-swapped reader and the layout-tree reader against the class's current
// layout. Whatever the input, the material has a state whose tag overrides are
// sorted and unique, it wakes without a shader, and it writes back.
#include "../tests/gfx/shaders/ShaderFileFixture.h"

#include "FuzzSupport.h"
#include "gfx/materials/Material.h"

namespace
{

Material* MakeMaterial()
{
    return static_cast<Material*>(CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

void Check(Material& material)
{
    FUZZ_CHECK(material.GetState() != nullptr);
    const DynamicArray<TagOverride>& overrides = material.GetState()->tagOverrides;
    for (uint32_t i = 1; i < overrides.size(); ++i)
        FUZZ_CHECK(overrides[i - 1].tagId < overrides[i].tagId);
    material.WakeAfterLoad(0);
    WriteWith([&material](auto& writer) { material.Transfer(writer); });
    DestroySceneObject(&material);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const LayoutTree* tree = []
    {
        QuietFuzzLog();
        SetUpShaderClasses([] { Material::Register(); });
        Material* model = MakeMaterial();
        auto* layout = new LayoutTree(MemoryCategory::Default);
        BuildLayoutTree(*model, *layout, 0);
        DestroySceneObject(model);
        return layout;
    }();
    const std::vector<uint8_t> bytes(data, data + size);
    Material* binary = MakeMaterial();
    ReadWith(bytes, [binary](auto& reader) { binary->Transfer(reader); });
    Check(*binary);

    Material* swapped = MakeMaterial();
    ReadWith<SwappedBinaryReader>(bytes, [swapped](auto& reader) { swapped->Transfer(reader); }, kTransferSwapBytes);
    Check(*swapped);

    Material* byName = MakeMaterial();
    ReadObjectByName(*byName, *tree, ToArray(bytes));
    Check(*byName);
    return 0;
}
