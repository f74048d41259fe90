// Lighting data file names from arbitrary identifiers (the first 16 bytes)
// and extensions (the rest, as text): always two hexadecimal digits, '/', the
// 32 digits beginning with those two, then the separator and the extension
// when there is one.
#include "FuzzSupport.h"
#include "core/text/PathUtilities.h"
#include "lighting/integration/LightingDataFiles.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace
{
bool IsLightingFileNameHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    if (size < 16 || size > 4096)
        return 0;
    Hash128 id;
    std::memcpy(id.m_Bytes, data, 16);
    const std::string extension(reinterpret_cast<const char*>(data + 16), size - 16);
    const String ext(extension.c_str());
    const String made = MakeLightingDataFileName(id, ext);
    const std::string name(made.c_str(), made.size());
    const size_t extSize = std::strlen(ext.c_str());
    FUZZ_CHECK(name.size() == 35 + (extSize ? 1 + extSize : 0));
    FUZZ_CHECK(name[2] == '/');
    for (int i = 0; i < 32; ++i)
        FUZZ_CHECK(IsLightingFileNameHexDigit(name[size_t(3 + i)]));
    FUZZ_CHECK(name.compare(0, 2, name, 3, 2) == 0);
    if (extSize)
    {
        FUZZ_CHECK(name[35] == kJoinSeparator);
        FUZZ_CHECK(name.compare(36, extSize, ext.c_str()) == 0);
    }
    return 0;
}
