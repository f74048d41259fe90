// Reading the graphics options of the global settings with each reading pass:
// the binary reader, the byte-swapped reader and the layout-tree reader against
// the class's current layout. Whatever the input, the name index mirrors the
// entries afterwards and the object writes back.
#include "../tests/gfx/shaders/ShaderFileFixture.h"

#include "FuzzSupport.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"

namespace
{

GraphicsOptions* MakeOptions()
{
    return static_cast<GraphicsOptions*>(
        CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

void Check(GraphicsOptions& options)
{
    const ShaderTable& table = options.GetShaderTable();
    FUZZ_CHECK(table.nameIndex.size() == table.entries.size() || table.nameIndex.empty());
    FUZZ_CHECK(table.owner == &options);
    WriteWith([&options](auto& writer) { options.Transfer(writer); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const LayoutTree* tree = []
    {
        QuietFuzzLog();
        SetUpShaderClasses(
            []
            {
                RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
                RegisterClass<GlobalManager>({kGlobalManagerClassId, "GlobalManager", "", true});
                GraphicsOptions::Register();
            });
        GraphicsOptions* model = MakeOptions();
        auto* layout = new LayoutTree(MemoryCategory::Default);
        BuildLayoutTree(*model, *layout, 0);
        DestroySceneObject(model);
        return layout;
    }();
    const std::vector<uint8_t> bytes(data, data + size);
    for (uint32_t flags : {0u, uint32_t(kTransferSkipOptional)})
    {
        GraphicsOptions* binary = MakeOptions();
        ReadWith(bytes, [binary](auto& reader) { binary->Transfer(reader); }, flags);
        Check(*binary);
        DestroySceneObject(binary);
    }

    GraphicsOptions* swapped = MakeOptions();
    ReadWith<SwappedBinaryReader>(bytes, [swapped](auto& reader) { swapped->Transfer(reader); }, kTransferSwapBytes);
    Check(*swapped);
    DestroySceneObject(swapped);

    GraphicsOptions* byName = MakeOptions();
    ReadObjectByName(*byName, *tree, ToArray(bytes));
    Check(*byName);
    DestroySceneObject(byName);
    return 0;
}
