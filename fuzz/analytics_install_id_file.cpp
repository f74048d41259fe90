// The installation id file an earlier release kept in the per-user data
// folder: the input is stored as that file in memory and read as the
// analytics manager reads it. Whatever the bytes, the answer is empty or an
// identifier of 1 to 64 letters, digits and '-'.
#include "MemoryFileFuzzSupport.h"

#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "web/analytics/AnalyticsManager.h"

#include <cstdlib>
#include <cstring>

namespace
{

constexpr const char* kInstallIdFuzzFolder = "fuzzmem:/data";
constexpr const char* kInstallIdFuzzProject = "project";

bool IsInstallIdText(const String& id)
{
    if (id.size() > kLegacyInstallIdMaxLength)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    SetUpMemoryFiles();
    const String folder = FormatString(kLegacyInstallIdFolderA, kInstallIdFuzzFolder, kInstallIdFuzzProject);
    if (!StoreFuzzInput(JoinPath(folder, kLegacyInstallIdFileName).c_str(), data, size))
        return 0;
    const String id = ReadLegacyInstallIdFrom(kInstallIdFuzzFolder, kInstallIdFuzzProject);
    if (!IsInstallIdText(id))
        std::abort();
    return 0;
}
