// The preference store: a key file with the input's bytes is read back value
// by value, a value is written into it and must read back as written, and key
// paths from the input are looked up (they must never reach outside the store).
#include "FuzzSupport.h"

#include "platform/common/PreferenceValues.h"
#include "platform/windows/RegistryStore.h"

#include <cstdio>

namespace
{

constexpr const char* kKeyPath = "Fuzz";

// The store lives in a folder of its own.
const std::string& KeyFile()
{
    static const std::string file = []
    {
        const std::string root = MakeFuzzFolder("preferences");
        SetRegistryStoreRoot(root.c_str());
        FUZZ_CHECK(WriteRegistryValue(kRegistryCurrentUser, kKeyPath, "seed", "1"));
        return root + "/gannet-registry/80000001/" + kKeyPath + ".key";
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::string& keyFile = KeyFile();
    FuzzInput input(data, size);
    const std::string name = input.Text();
    const std::string value = input.Text();
    const std::string keyPath = input.Text();
    const std::string content = input.Rest();
    ReplaceFuzzFile(keyFile, content);

    (void)ReadRegistryValue(kRegistryCurrentUser, kKeyPath, name.c_str(), "absent");
    (void)ReadRegistryValue(kRegistryCurrentUser, keyPath.c_str(), name.c_str(), nullptr);
    (void)GetRegistryBool(name.c_str(), true);
    if (WriteRegistryValue(kRegistryCurrentUser, kKeyPath, name.c_str(), value.c_str()))
    {
        const String stored = ReadRegistryValue(kRegistryCurrentUser, kKeyPath, name.c_str(), "absent");
        FUZZ_CHECK(std::string(stored.c_str(), stored.size()) == value);
    }
    return 0;
}
