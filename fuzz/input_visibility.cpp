// The input-visibility expression reader, parser and evaluator on arbitrary
// text against a fixed material with inputs of each value type: nothing
// crashes, and every expression that logged an error answers true.
#include "../tests/gfx/shaders/ShaderFileFixture.h"

#include "FuzzSupport.h"
#include "core/log/LogRecord.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "gfx/materials/InputVisibility.h"
#include "resources/procedural/ProceduralPackage.h"

#include <string>

namespace
{

// Each input puts its text into the last entry of one long-lived material, then runs it twice:
// through the whole visibility query, then through the parser alone. The log hook adds to this
// counter, which is zeroed before each run so that a run is judged only by its own errors.
int g_VisibilityErrors = 0;

MaterialInput VisibilityFuzzInput(const char* identifier, int32_t valueType, int32_t presentation, float x, float y)
{
    MaterialInput input;
    input.identifier = identifier;
    input.valueType = valueType;
    input.presentation = presentation;
    input.value.x = x;
    input.value.y = y;
    return input;
}

// "target" has to stay the last entry, because the entry point writes the expression through
// inputs.back(); the entries before it are there for the expression to name.
GeneratedMaterial* VisibilityFuzzMaterial()
{
    auto* material = static_cast<GeneratedMaterial*>(
        CreateObjectOfType(GeneratedMaterial::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    material->Reset();
    material->SetName("Fuzz");
    ProceduralVector<MaterialInput>& inputs = material->GetData().inputs;
    inputs.push_back(VisibilityFuzzInput("flag", 0, 0, 1, 0));
    inputs.push_back(VisibilityFuzzInput("num", 0, 1, 2.5f, 0));
    inputs.push_back(VisibilityFuzzInput("vec2", 1, 1, 1, 2));
    inputs.push_back(VisibilityFuzzInput("vec3", 2, 1, 1, 2));
    inputs.push_back(VisibilityFuzzInput("vec4", 3, 1, 1, 2));
    inputs.push_back(VisibilityFuzzInput("count", 4, 1, 3, 0));
    inputs.push_back(VisibilityFuzzInput("pair", 8, 1, 5, 6));
    inputs.push_back(VisibilityFuzzInput("tex", 5, 8, 0, 0));
    inputs.push_back(VisibilityFuzzInput("target", 0, 1, 0, 0));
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
        // Only records of mode 1 count; the comparison adds 0 or 1.
        SetLogRecordOutput([](const LogRecord& record) { g_VisibilityErrors += record.mode == 1; });
        return VisibilityFuzzMaterial();
    }();
    // The bytes carry no terminator, so they are copied by length first. c_str() then ends the
    // expression at the first zero byte: n, u, m, 0, x leaves "num".
    material->GetData().inputs.back().visibleIf = std::string(reinterpret_cast<const char*>(data), size).c_str();
    g_VisibilityErrors = 0;
    const bool visible = material->IsInputVisible("target");
    // One-way check: without an error either answer is accepted.
    FUZZ_CHECK(g_VisibilityErrors == 0 || visible);
    // The parsed sequence is empty after an error of the reader or the brackets.
    g_VisibilityErrors = 0;
    const VisibilitySequence sequence = ParseVisibilityExpression(material->GetData().inputs.back().visibleIf.c_str(),
                                                                  *material);
    FUZZ_CHECK(g_VisibilityErrors == 0 || sequence.empty());
    return 0;
}
