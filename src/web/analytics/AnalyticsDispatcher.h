#pragma once

#include "web/analytics/RemoteConfig.h"

class ScriptObject;

// The process-wide analytics connection object, made on first use. It owns
// the configuration documents' listeners, which the clients share, and the
// remote configuration table, attached while it lives.
class AnalyticsDispatcher
{
public:
    AnalyticsDispatcher();
    ~AnalyticsDispatcher();
    AnalyticsDispatcher(const AnalyticsDispatcher&) = delete;
    AnalyticsDispatcher& operator=(const AnalyticsDispatcher&) = delete;

    RemoteConfigListeners* GetConfigListeners() const { return m_ConfigListeners; }
    RemoteConfigTable& GetRemoteConfigTable() { return m_RemoteConfig; }

private:
    RemoteConfigListeners* m_ConfigListeners;
    RemoteConfigTable m_RemoteConfig;
};

// The singleton, created (analytics memory category, alignment 16) when absent.
AnalyticsDispatcher* GetAnalyticsDispatcher();
// The singleton or null; never creates it.
AnalyticsDispatcher* FindAnalyticsDispatcher();
// Destroys and frees the singleton; the next GetAnalyticsDispatcher makes a new one.
void DestroyAnalyticsDispatcher();

// The scripts' reads of the dispatcher's remote configuration table.
int32_t RemoteConfigGetInt(ScriptObject* key, int32_t defaultValue);
float RemoteConfigGetFloat(ScriptObject* key, float defaultValue);
ScriptObject* RemoteConfigGetString(ScriptObject* key, ScriptObject* defaultValue);
bool RemoteConfigGetBool(ScriptObject* key, bool defaultValue);
bool RemoteConfigHasKey(ScriptObject* key);
