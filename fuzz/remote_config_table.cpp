// Configuration documents through the listeners into the remote
// configuration table, and every getter over the keys it then holds: a key
// answers at most one kind, and any other kind gives the caller's default.
#include "FuzzSupport.h"

#include "app/JobSystem.h"
#include "web/analytics/RemoteConfig.h"
#include "web/json/JsonNodes.h"
#include "web/json/JsonReader.h"

#include <cstdlib>
#include <string>

namespace
{

std::string g_RemoteConfigFuzzKeys;

void CollectSettingsKeys(const char*, JsonReader* reader)
{
    const JsonValue* root = AsValue(reader->GetCurrentValue());
    auto settings = root->FindMember(kRemoteSettingsMemberName);
    if (settings == root->MemberEnd() || !settings->value.IsObject())
        return;
    for (auto member = settings->value.MemberBegin(); member != settings->value.MemberEnd(); ++member)
    {
        g_RemoteConfigFuzzKeys.append(member->name.GetString(), member->name.GetStringLength());
        g_RemoteConfigFuzzKeys.push_back('\0');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::string text(reinterpret_cast<const char*>(data), size);
    g_RemoteConfigFuzzKeys.clear();

    RemoteConfigListeners* listeners = RemoteConfigListeners::Create();
    RemoteConfigTable table;
    table.Attach(listeners);
    listeners->GetList(kRemoteSettingsMemberName).Register(&CollectSettingsKeys, nullptr);
    listeners->Dispatch(text.c_str());

    for (size_t start = 0; start < g_RemoteConfigFuzzKeys.size();)
    {
        const char* key = g_RemoteConfigFuzzKeys.c_str() + start;
        start += std::char_traits<char>::length(key) + 1;
        // Keys with a zero byte inside are looked up by their first part only.
        const bool hasKey = table.HasKey(key);
        int kinds = 0;
        kinds += table.GetInt(key, 17) != 17 || table.GetInt(key, 18) != 18;
        kinds += table.GetFloat(key, 17.0f) != 17.0f || table.GetFloat(key, 18.0f) != 18.0f;
        kinds += table.GetBool(key, true) != table.GetBool(key, false) ? 0 : 1;
        kinds += table.GetString(key, "a") == table.GetString(key, "b") ? 1 : 0;
        if (kinds > 1 || (kinds == 1 && !hasKey))
            std::abort();
    }
    table.Detach(listeners);
    listeners->Release();
    GetJobSystem()->RunMainThreadCallbacks();
    return 0;
}
