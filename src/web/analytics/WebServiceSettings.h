#pragma once

#include "object/Manager.h"
#include "object/ManagerTable.h"

#include <cstdint>

class AnalyticsClient;

constexpr int32_t kWebServiceSettingsClassId = 303;
constexpr const char* kWebServiceSettingsTypeName = "WebServiceSettings";

// The global manager of slot 21: owns the analytics client, made when the
// first analytics session starts and kept until the manager goes.
class WebServiceSettings : public GlobalManager
{
    GANNET_CLASS(WebServiceSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    WebServiceSettings(MemoryCategory category, int32_t creationMode);
    ~WebServiceSettings() override;
    void AboutToDestroy() override;

    static void OnSessionEvent(void* userData, int32_t state, uint32_t sessionIdLow, uint32_t sessionIdHigh,
                               uint32_t playTimeLow, uint32_t playTimeHigh);

    AnalyticsClient* GetClient() const { return m_Client; }
    bool IsSessionCallbackInstalled() const { return m_SessionCallbackInstalled; }

private:
    friend AnalyticsClient* GetOrCreateAnalyticsClient(WebServiceSettings& settings);

    AnalyticsClient* m_Client = nullptr;
    bool m_SessionCallbackInstalled = true;
};

// The settings' client; made (analytics memory category, alignment 16),
// stored and started when there is none.
AnalyticsClient* GetOrCreateAnalyticsClient(WebServiceSettings& settings);

void RegisterWebServiceSettingsClass();
