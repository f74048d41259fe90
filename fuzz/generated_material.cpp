// Reading a generated material with each reading pass (binary, byte-swapped,
// and by name against the class's current layout), then waking it with the
// least generation manager and making a run-time copy of it. Whatever the
// input, nothing crashes, stored counts stay bounded by the bytes, every
// request the wake made has been served and the material writes back.
#include "../tests/gfx/shaders/ShaderFileFixture.h"

#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "resources/procedural/GeneratedMaterialManager.h"
#include "resources/procedural/ProceduralPackage.h"

namespace
{

void CheckGeneratedMaterial(GeneratedMaterial& material)
{
    material.WakeAfterLoad(0);
    FUZZ_CHECK(material.GetPendingGenerations() == 0);
    FUZZ_CHECK(!material.GetData().generatorName.empty() || material.GetName()[0] == '\0');
    for (const MaterialInput& input : material.GetData().inputs)
        FUZZ_CHECK((input.inputFlags & kInputResend) != 0 && (input.inputFlags & kInputCacheHint) == 0);
    if (GeneratedMaterial* copy = material.CloneForInstance())
    {
        FUZZ_CHECK((copy->GetData().flags & 0x88u) == 0x88u);
        DestroySceneObject(copy);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        SetUpShaderClasses(
            []
            {
                Material::Register();
                GeneratedMaterial::Register();
                RegisterProceduralPackage();
            });
        CreateGeneratedMaterialManager();
        return true;
    }();
    (void)ready;
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<GeneratedMaterial>(bytes, [](auto&& read)
                                       { ReadCheckAndWrite<GeneratedMaterial>(read, CheckGeneratedMaterial); });
    return 0;
}
