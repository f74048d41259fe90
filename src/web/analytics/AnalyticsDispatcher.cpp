#include "web/analytics/AnalyticsDispatcher.h"

#include "core/memory/NewTagged.h"
#include "object/managed/ScriptStrings.h"
#include "web/analytics/AnalyticsMemory.h"

namespace
{
AnalyticsDispatcher* s_AnalyticsDispatcher = nullptr;

RemoteConfigTable& DispatcherRemoteConfig()
{
    return GetAnalyticsDispatcher()->GetRemoteConfigTable();
}
} // namespace

AnalyticsDispatcher::AnalyticsDispatcher() : m_ConfigListeners(RemoteConfigListeners::Create())
{
    m_RemoteConfig.Attach(m_ConfigListeners);
}

AnalyticsDispatcher::~AnalyticsDispatcher()
{
    m_RemoteConfig.Detach(m_ConfigListeners);
    m_ConfigListeners->Release();
}

AnalyticsDispatcher* GetAnalyticsDispatcher()
{
    if (!s_AnalyticsDispatcher)
        s_AnalyticsDispatcher = NewTaggedWithFlags<AnalyticsDispatcher>(kAnalyticsMemory, 0);
    return s_AnalyticsDispatcher;
}

AnalyticsDispatcher* FindAnalyticsDispatcher()
{
    return s_AnalyticsDispatcher;
}

void DestroyAnalyticsDispatcher()
{
    DeleteTagged(s_AnalyticsDispatcher, kAnalyticsMemory);
    s_AnalyticsDispatcher = nullptr;
}

int32_t RemoteConfigGetInt(ScriptObject* key, int32_t defaultValue)
{
    return DispatcherRemoteConfig().GetInt(ScriptStringArg(key).AsString().c_str(), defaultValue);
}

float RemoteConfigGetFloat(ScriptObject* key, float defaultValue)
{
    return DispatcherRemoteConfig().GetFloat(ScriptStringArg(key).AsString().c_str(), defaultValue);
}

ScriptObject* RemoteConfigGetString(ScriptObject* key, ScriptObject* defaultValue)
{
    const String text =
        DispatcherRemoteConfig().GetString(ScriptStringArg(key).AsString().c_str(), ScriptStringArg(defaultValue).AsString());
    return NewScriptString(text.c_str());
}

bool RemoteConfigGetBool(ScriptObject* key, bool defaultValue)
{
    return DispatcherRemoteConfig().GetBool(ScriptStringArg(key).AsString().c_str(), defaultValue);
}

bool RemoteConfigHasKey(ScriptObject* key)
{
    return DispatcherRemoteConfig().HasKey(ScriptStringArg(key).AsString().c_str());
}
