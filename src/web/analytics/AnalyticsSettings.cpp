#include "web/analytics/AnalyticsSettings.h"

#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "object/types/TypeRegistry.h"
#include "web/analytics/AnalyticsManager.h"
#include "web/analytics/AnalyticsMemory.h"
#include "web/analytics/ErrorReportForwarder.h"
#include "web/analytics/SessionEvent.h"

GANNET_DEFINE_TRANSFER_ENTRIES(AnalyticsSettings)

AnalyticsSettings::AnalyticsSettings(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode)
{
    GetEventCallbackLists().lists[kSessionEventList].Register(&AnalyticsSettings::OnSessionEvent, nullptr);
}

AnalyticsSettings::~AnalyticsSettings()
{
    GetEventCallbackLists().lists[kSessionEventList].Unregister(&AnalyticsSettings::OnSessionEvent);
    DestroyForwarder();
}

void AnalyticsSettings::AboutToDestroy()
{
    UnregisterManager(this);
    Super::AboutToDestroy();
}

void AnalyticsSettings::DestroyForwarder()
{
    if (!m_Forwarder)
        return;
    m_Forwarder->Shutdown();
    DeleteTagged(m_Forwarder, kAnalyticsRecordMemory);
    m_Forwarder = nullptr;
}

bool AnalyticsSettings::GetCaptureEnabled() const
{
    return m_Forwarder && m_Forwarder->GetCaptureEnabled();
}

void AnalyticsSettings::SetCaptureEnabled(bool value)
{
    if (m_Forwarder)
        m_Forwarder->SetCaptureEnabled(value);
}

void AnalyticsSettings::CreateForwarder(const String& reportUrl, const String& projectId)
{
    if (!m_Forwarder)
        m_Forwarder = NewTagged<ErrorReportForwarder>(kAnalyticsRecordMemory, reportUrl, projectId);
}

void AnalyticsSettings::OnSessionEvent(int32_t state, uint32_t, uint32_t, uint32_t, uint32_t)
{
    AnalyticsSettings* settings = GetAnalyticsSettings();
    if (!settings)
        return;
    switch (state)
    {
    case kSessionEnded:
        settings->DestroyForwarder();
        break;
    case kSessionPaused:
        if (settings->m_Forwarder)
            settings->m_Forwarder->Flush();
        break;
    case kSessionStarted:
    {
        const ApplicationSettings* application = GetApplicationSettings();
        const String projectId = application ? application->serviceIdentifier : String();
        AnalyticsManager* manager = GetAnalyticsManager();
        if (!projectId.empty() && manager && manager->errorReporting.enabled)
            settings->CreateForwarder(manager->errorReporting.reportUrl, projectId);
        break;
    }
    default:
        break;
    }
}

void RegisterAnalyticsSettingsClass()
{
    RegisterClass<AnalyticsSettings>({kAnalyticsSettingsClassId, kAnalyticsSettingsTypeName});
}
