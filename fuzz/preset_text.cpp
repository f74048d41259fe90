// A generated material's preset reader on arbitrary text: nothing crashes, a
// text whose first line lacks the header is refused and changes nothing, and
// image inputs are never set.
#include "../tests/gfx/shaders/ShaderFileFixture.h"

#include "FuzzSupport.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "gfx/materials/InputPresets.h"
#include "resources/procedural/GeneratedMaterialManager.h"
#include "resources/procedural/ProceduralPackage.h"

#include <cstring>
#include <string>
#include <string_view>

namespace
{

// Applies the input as preset text to one generated material and compares its input values before
// and after. The material is made once, with inputs of many value types, and keeps what earlier
// presets set, so each run compares against a copy taken just before applying. At the end the
// material's own preset text must be accepted as well.
GeneratedMaterial* PresetFuzzMaterial()
{
    auto* material = static_cast<GeneratedMaterial*>(
        CreateObjectOfType(GeneratedMaterial::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    material->Reset();
    material->SetName("Fuzz");
    const char* names[] = {"f1", "f2", "f3", "f4", "i1", "image", "i2", "i3", "i4", "$outputsize", "$normalformat"};
    // Runs parallel to names, and its length drives the loop: entry 5 pairs "image" with type 5.
    const int32_t types[] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 8, 4};
    for (size_t i = 0; i < sizeof(types) / sizeof(types[0]); ++i)
    {
        MaterialInput input;
        input.identifier = names[i];
        input.label = (std::string("Label ") + names[i]).c_str();
        input.valueType = types[i];
        // Gives each input a different starting value, such as 4 for "i1", so values that get
        // mixed up can be told apart.
        input.value.x = float(i);
        material->GetData().inputs.push_back(input);
    }
    return material;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static GeneratedMaterial* material = []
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
        return PresetFuzzMaterial();
    }();
    String text;
    // Appended with its size, so zero bytes inside the input stay part of the text.
    text.append(reinterpret_cast<const char*>(data), size);
    const ProceduralVector<MaterialInput> before = material->GetData().inputs;
    size_t cursor = 0;
    const String first = ReadTextLine(cursor, text);
    // The marker may stand anywhere in the first line; on a later line it does not count.
    const bool header = std::string_view(first.data(), first.size()).find(kPresetHeaderMarker) != std::string_view::npos;
    FUZZ_CHECK(material->ApplyPresetText(text) == header);
    for (size_t i = 0; i < before.size(); ++i)
    {
        const MaterialInput& now = material->GetData().inputs[i];
        // Values are compared as bytes, so an unchanged NaN still counts as equal.
        if (!header || now.valueType == kInputValueImage)
            FUZZ_CHECK(std::memcmp(&now.value, &before[i].value, sizeof(float) * 4) == 0);
    }
    // The material's own preset applies to it.
    FUZZ_CHECK(material->ApplyPresetText(material->GetPresetText()));
    return 0;
}
