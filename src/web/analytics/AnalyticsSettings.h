#pragma once

#include "core/containers/String.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"

#include <cstdint>

class ErrorReportForwarder;

constexpr int32_t kAnalyticsSettingsClassId = 304;
constexpr const char* kAnalyticsSettingsTypeName = "AnalyticsSettings";

// The global manager of slot 23: owns the error-report forwarder, made when a
// session starts and error reporting is on, and destroyed when it ends.
class AnalyticsSettings : public GlobalManager
{
    GANNET_CLASS(AnalyticsSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    AnalyticsSettings(MemoryCategory category, int32_t creationMode);
    ~AnalyticsSettings() override;
    void AboutToDestroy() override;

    // Registered without user data: it finds the manager through its slot.
    static void OnSessionEvent(int32_t state, uint32_t sessionIdLow, uint32_t sessionIdHigh, uint32_t playTimeLow,
                               uint32_t playTimeHigh);

    // Makes the forwarder (record memory category, alignment 16) unless one exists.
    void CreateForwarder(const String& reportUrl, const String& projectId);
    ErrorReportForwarder* GetForwarder() const { return m_Forwarder; }
    // Whether the forwarder collects log entries; false, and nothing set, without one.
    bool GetCaptureEnabled() const;
    void SetCaptureEnabled(bool value);

private:
    void DestroyForwarder();

    ErrorReportForwarder* m_Forwarder = nullptr;
};

void RegisterAnalyticsSettingsClass();
