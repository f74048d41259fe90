// Keyword texts as material files hold them: a set is parsed from arbitrary
// text, turned back into text and parsed again to the same set. Tag values of
// shader files go through the same input: the render-queue text and the
// borrowed-pass reference.
#include "FuzzSupport.h"

#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/ShaderBuilder.h"
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ShaderTagRegistry.h"

#include <cstring>

namespace
{

void CheckShaderTagTexts(const std::string& text)
{
    int32_t queue = -5;
    if (!ParseRenderQueue(text.c_str(), queue))
        FUZZ_CHECK(queue == -5);
    const String reference(text.c_str());
    String shaderName;
    String passName;
    if (SplitUsePassName(reference, shaderName, passName))
    {
        FUZZ_CHECK(!shaderName.empty());
        FUZZ_CHECK(shaderName.size() + 1 + passName.size() == reference.size());
        FUZZ_CHECK(passName.find('/') == String::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    FuzzInput input(data, size);
    const std::string text = input.Rest();
    // A fresh registry per input, so one input's names cannot fill it for the next.
    InitShaderModule();
    KeywordSet set;
    KeywordSet::Parse(text.c_str(), set);
    FUZZ_CHECK(set.Count() <= KeywordSet::kBitCount);
    String joined;
    set.ToString(joined);
    FUZZ_CHECK(joined.size() <= text.size() + size_t(kBuiltinKeywordCount) * 32);
    // Below the limit the names are distinct, so the round trip is exact.
    if (GetKeywordCount() < KeywordSet::kBitCount)
    {
        KeywordSet again;
        KeywordSet::Parse(joined.c_str(), again);
        FUZZ_CHECK(again == set);
    }
    FUZZ_CHECK(std::strchr(joined.c_str(), ' ') == nullptr || set.Count() > 1);
    CheckShaderTagTexts(text);
    ShutdownShaderModule();
    return 0;
}
