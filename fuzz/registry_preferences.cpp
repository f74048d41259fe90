// The player's registry preferences (hashed value names in the product's key of
// the per-user store) over a damaged key file: the input names a preference and
// a text, the rest is the key file. Every typed read answers without reading
// past what the file holds, and whatever is then written under the name reads
// back as written and goes again when deleted.
#include "FuzzSupport.h"

#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "object/ManagerTable.h"
#include "platform/windows/RegistryStore.h"
#include "object/types/TypeRegistry.h"

#include <cstring>
#include <filesystem>

namespace
{

// The store in a folder of its own, with settings that name the product's key;
// the key file is found after one write.
const std::string& KeyFile()
{
    static const std::string file = []
    {
        const std::string root = MakeFuzzFolder("registry-preferences");
        SetRegistryStoreRoot(root.c_str());
        InitObjectSystem();
        static ApplicationSettings settings(MemoryCategory::Default, 0);
        settings.publisherName = "Fuzz";
        settings.titleName = "Player";
        SetManager(kApplicationSettingsSlot, &settings);
        FUZZ_CHECK(RegistryPreferences::SetInt(String("seed"), 1));
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file() && entry.path().extension() == ".key")
                return entry.path().string();
        FUZZ_CHECK(!"the preferences wrote no key file");
        return std::string();
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::string& keyFile = KeyFile();
    FuzzInput input(data, size);
    const String name(input.Text().c_str());
    const String text(input.Text().c_str());
    const uint32_t number = input.Word();
    const std::string content = input.Rest();
    ReplaceFuzzFile(keyFile, content);

    (void)RegistryPreferences::HasKey(name);
    (void)RegistryPreferences::GetInt(name, 7);
    (void)RegistryPreferences::GetFloat(name, 0.5f);
    const String read = RegistryPreferences::GetString(name, String("absent"));
    FUZZ_CHECK(read.size() <= content.size() || std::strcmp(read.c_str(), "absent") == 0);

    const int32_t value = int32_t(number);
    if (RegistryPreferences::SetInt(name, value))
        FUZZ_CHECK(RegistryPreferences::GetInt(name, value ^ 1) == value);
    float real;
    std::memcpy(&real, &number, sizeof(real));
    if (real == real && RegistryPreferences::SetFloat(name, real))
        FUZZ_CHECK(RegistryPreferences::GetFloat(name, real + 1.0f) == real);
    if (RegistryPreferences::SetString(name, text))
        FUZZ_CHECK(std::strcmp(RegistryPreferences::GetString(name, String("absent")).c_str(), text.c_str()) == 0);
    RegistryPreferences::DeleteKey(name);
    FUZZ_CHECK(!RegistryPreferences::HasKey(name));
    return 0;
}
