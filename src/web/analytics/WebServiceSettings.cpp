#include "web/analytics/WebServiceSettings.h"

#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "object/types/TypeRegistry.h"
#include "web/analytics/AnalyticsClient.h"
#include "web/analytics/AnalyticsMemory.h"
#include "web/analytics/SessionEvent.h"

GANNET_DEFINE_TRANSFER_ENTRIES(WebServiceSettings)

void InvokeSessionEvent(int32_t state, uint64_t sessionId, uint64_t playTimeMilliseconds)
{
    GetEventCallbackLists().lists[kSessionEventList].Invoke5(
        state, uint32_t(sessionId), uint32_t(sessionId >> 32), uint32_t(playTimeMilliseconds),
        uint32_t(playTimeMilliseconds >> 32));
}

WebServiceSettings::WebServiceSettings(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode)
{
    GetEventCallbackLists().lists[kSessionEventList].Register(nullptr, &WebServiceSettings::OnSessionEvent, this);
}

WebServiceSettings::~WebServiceSettings()
{
    if (m_SessionCallbackInstalled)
    {
        m_SessionCallbackInstalled = false;
        GetEventCallbackLists().lists[kSessionEventList].Unregister(&WebServiceSettings::OnSessionEvent, this);
    }
    if (m_Client)
        m_Client->Release();
    m_Client = nullptr;
}

void WebServiceSettings::AboutToDestroy()
{
    UnregisterManager(this);
    Super::AboutToDestroy();
}

AnalyticsClient* GetOrCreateAnalyticsClient(WebServiceSettings& settings)
{
    if (!settings.m_Client)
    {
        settings.m_Client = NewTagged<AnalyticsClient>(kAnalyticsMemory);
        if (settings.m_Client)
            settings.m_Client->Start();
    }
    return settings.m_Client;
}

void WebServiceSettings::OnSessionEvent(void* userData, int32_t state, uint32_t, uint32_t, uint32_t, uint32_t)
{
    WebServiceSettings* settings = static_cast<WebServiceSettings*>(userData);
    if (state == kSessionStarted && settings && !settings->m_Client)
        GetOrCreateAnalyticsClient(*settings);
}

void RegisterWebServiceSettingsClass()
{
    RegisterClass<WebServiceSettings>({kWebServiceSettingsClassId, kWebServiceSettingsTypeName});
}
