#pragma once

#include "object/Manager.h"

#include <cstdint>

constexpr int32_t kNetworkTransportSettingsClassId = 292;
constexpr const char* kNetworkTransportSettingsTypeName = "NetworkTransportSettings";
// The one field the class stores: its object base.
constexpr const char* kNetworkTransportSettingsFieldName = "m_Settings";
constexpr const char* kNetworkTransportSettingsFieldType = "NetworkTransportData";

// The global manager of slot 17. It has no fields of its own and nothing reads
// it; it exists so that settings files holding it load.
class NetworkTransportSettings : public GlobalManager
{
    GANNET_CLASS(NetworkTransportSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    NetworkTransportSettings(MemoryCategory category, int32_t creationMode);
};

void RegisterNetworkTransportSettingsClass();
// The module initialiser: the class, then one empty callback in each of the
// bindings, create and destroy lists.
void RegisterModule_NetworkTransport();
