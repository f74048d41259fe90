#include "web/analytics/AnalyticsBindings.h"

#include "object/ManagerTable.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/managed/ScriptStrings.h"
#include "web/analytics/AnalyticsDispatcher.h"
#include "web/analytics/AnalyticsManager.h"

namespace analyticsbindings_detail
{
template <auto Function> const void* Native()
{
    return ScriptNativeMethod<Function>();
}

struct Binding
{
    const char* name;
    const void* function;
};

const Binding kBindingsA[] = {
    {"GannetEngine.Analytics.AnalyticsSettings::get_enabled", Native<&AnalyticsGetEnabled>()},
    {"GannetEngine.Analytics.AnalyticsSettings::set_enabled", Native<&AnalyticsSetEnabled>()},
    {"GannetEngine.Analytics.AnalyticsSettings::get_overrideEnabled", Native<&AnalyticsGetOverride>()},
    {"GannetEngine.Analytics.AnalyticsSettings::set_overrideEnabled", Native<&AnalyticsSetOverride>()},
    {"GannetEngine.Analytics.AnalyticsSettings::get_eventUrl", Native<&AnalyticsGetEventUrl>()},
    {"GannetEngine.Analytics.AnalyticsSettings::set_eventUrl", Native<&AnalyticsSetEventUrl>()},
    {"GannetEngine.Analytics.AnalyticsSettings::get_configUrl", Native<&AnalyticsGetConfigUrl>()},
    {"GannetEngine.Analytics.AnalyticsSettings::set_configUrl", Native<&AnalyticsSetConfigUrl>()},
    {"GannetEngine.RemoteSettings::GetInt", Native<&RemoteConfigGetInt>()},
    {"GannetEngine.RemoteSettings::GetFloat", Native<&RemoteConfigGetFloat>()},
    {"GannetEngine.RemoteSettings::GetString", Native<&RemoteConfigGetString>()},
    {"GannetEngine.RemoteSettings::GetBool", Native<&RemoteConfigGetBool>()},
    {"GannetEngine.RemoteSettings::HasKey", Native<&RemoteConfigHasKey>()},
    {nullptr, nullptr},
};

const Binding kBindingsB[] = {
    {"GannetEngine.Analytics.AnalyticsOptions::get_enabled", Native<&AnalyticsOptionsGetEnabled>()},
    {"GannetEngine.Analytics.AnalyticsOptions::set_enabled", Native<&AnalyticsOptionsSetEnabled>()},
    {"GannetEngine.Analytics.AnalyticsOptions::GetMaskBit", Native<&AnalyticsOptionsGetMaskBit>()},
    {"GannetEngine.Analytics.AnalyticsOptions::SetMaskBit", Native<&AnalyticsOptionsSetMaskBit>()},
    {"GannetEngine.Analytics.AnalyticsOptions::get_flag", Native<&AnalyticsOptionsGetFlag>()},
    {"GannetEngine.Analytics.AnalyticsOptions::set_flag", Native<&AnalyticsOptionsSetFlag>()},
    {"GannetEngine.Analytics.AnalyticsOptions::get_overrideEnabled", Native<&AnalyticsOptionsGetOverride>()},
    {"GannetEngine.Analytics.AnalyticsOptions::set_overrideEnabled", Native<&AnalyticsOptionsSetOverride>()},
    {"GannetEngine.Analytics.AnalyticsOptions::GetText", Native<&AnalyticsOptionsGetText>()},
    {"GannetEngine.Analytics.AnalyticsOptions::SetText", Native<&AnalyticsOptionsSetText>()},
    {nullptr, nullptr},
};

void RegisterTable(const Binding* table)
{
    for (const Binding* binding = table; binding->name; ++binding)
        RegisterNativeMethod(binding->name, binding->function);
}

bool AsStored(uint8_t value)
{
    return value != 0;
}
} // namespace analyticsbindings_detail

using analyticsbindings_detail::AsStored;

ErrorReportingRecord* GetErrorReportingRecord()
{
    AnalyticsManager* manager = GetAnalyticsManager();
    return manager ? &manager->errorReporting : nullptr;
}

OptionsServiceRecord* GetOptionsRecord()
{
    AnalyticsManager* manager = GetAnalyticsManager();
    return manager ? &manager->options : nullptr;
}

bool AnalyticsGetEnabled()
{
    const AnalyticsManager* manager = GetAnalyticsManager();
    return manager && manager->enabled;
}

void AnalyticsSetEnabled(uint8_t value)
{
    if (AnalyticsManager* manager = GetAnalyticsManager())
        manager->SetEnabled(AsStored(value));
}

bool AnalyticsGetOverride()
{
    const AnalyticsManager* manager = GetAnalyticsManager();
    return manager && manager->overrideEnabled;
}

void AnalyticsSetOverride(uint8_t value)
{
    if (AnalyticsManager* manager = GetAnalyticsManager())
        manager->SetOverride(AsStored(value));
}

ScriptObject* AnalyticsGetEventUrl()
{
    const AnalyticsManager* manager = GetAnalyticsManager();
    return NewScriptString(manager ? manager->eventUrl.c_str() : "");
}

void AnalyticsSetEventUrl(ScriptObject* url)
{
    if (AnalyticsManager* manager = GetAnalyticsManager())
        manager->SetEventUrl(ScriptStringArg(url).AsString());
}

ScriptObject* AnalyticsGetConfigUrl()
{
    const AnalyticsManager* manager = GetAnalyticsManager();
    return NewScriptString(manager ? manager->configUrl.c_str() : "");
}

void AnalyticsSetConfigUrl(ScriptObject* url)
{
    if (AnalyticsManager* manager = GetAnalyticsManager())
        manager->SetConfigUrl(ScriptStringArg(url).AsString());
}

bool AnalyticsOptionsGetEnabled()
{
    const OptionsServiceRecord* options = GetOptionsRecord();
    return options && options->enabled;
}

void AnalyticsOptionsSetEnabled(uint8_t value)
{
    if (OptionsServiceRecord* options = GetOptionsRecord())
        options->enabled = AsStored(value);
}

bool AnalyticsOptionsGetMaskBit(int32_t bit)
{
    const OptionsServiceRecord* options = GetOptionsRecord();
    return options && options->GetMaskBit(uint32_t(bit));
}

void AnalyticsOptionsSetMaskBit(int32_t bit, uint8_t value)
{
    if (OptionsServiceRecord* options = GetOptionsRecord())
        options->SetMaskBit(uint32_t(bit), AsStored(value));
}

bool AnalyticsOptionsGetFlag()
{
    const OptionsServiceRecord* options = GetOptionsRecord();
    return options && options->optionFlag;
}

void AnalyticsOptionsSetFlag(uint8_t value)
{
    if (OptionsServiceRecord* options = GetOptionsRecord())
        options->SetOptionFlag(AsStored(value));
}

bool AnalyticsOptionsGetOverride()
{
    const OptionsServiceRecord* options = GetOptionsRecord();
    return options && options->overrideEnabled;
}

void AnalyticsOptionsSetOverride(uint8_t value)
{
    if (OptionsServiceRecord* options = GetOptionsRecord())
        options->SetOverride(AsStored(value));
}

ScriptObject* AnalyticsOptionsGetText(int32_t key)
{
    const OptionsServiceRecord* options = GetOptionsRecord();
    return NewScriptString(options ? options->GetText(key).c_str() : "");
}

void AnalyticsOptionsSetText(int32_t key, ScriptObject* text)
{
    if (OptionsServiceRecord* options = GetOptionsRecord())
        options->SetText(key, ScriptStringArg(text).AsString());
}

void RegisterAnalyticsBindingsA()
{
    analyticsbindings_detail::RegisterTable(analyticsbindings_detail::kBindingsA);
}

void RegisterAnalyticsBindingsB()
{
    analyticsbindings_detail::RegisterTable(analyticsbindings_detail::kBindingsB);
}
