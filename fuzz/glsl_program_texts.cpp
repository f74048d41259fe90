// The split of a combined program text into stages and its text edits, over
// arbitrary texts: the whole input is the combined source. No GL context
// exists here, so the build stops after the split.
#include "FuzzSupport.h"

#include "gfx/opengl/GLSLProgram.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::string text(reinterpret_cast<const char*>(data), size);

    GLSLPassInfo pass;
    GLSLProgram program(6, nullptr, 0, pass);
    uint32_t mask = 0;
    FUZZ_CHECK(!program.BuildFromCombinedSource(text, mask));
    FUZZ_CHECK(mask == 0);

    String header, body;
    SplitShaderHeader(text, header, body);
    FUZZ_CHECK(header.size() + body.size() == text.size());
    FUZZ_CHECK(std::string(header.data(), header.size()) + std::string(body.data(), body.size()) == text);

    String prefixed;
    InsertCommonShaderPrefix(String(text), prefixed);
    FUZZ_CHECK(prefixed.size() >= text.size());

    String rewritten(text);
    RewriteExtensionDirectives(rewritten);
    FUZZ_CHECK(rewritten.size() == text.size());

    String prepared;
    PrepareFragmentShaderSource(String(text), prepared, true, (size & 1) != 0, true, (size & 2) != 0);
    FUZZ_CHECK(prepared.size() >= text.size());
    return 0;
}
