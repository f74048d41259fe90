#pragma once

#include "app/remoteinput/VrpnClient.h"
#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>
#include <map>

constexpr int32_t kRemoteDeviceSlots = 32;

// One device the poll reads, with the values its change handler last stored.
struct RemoteDeviceRecord
{
    VrpnDeviceKind kind;
    VrpnRemote* remote;
    float channels[kRemoteDeviceSlots];
    uint8_t buttons[kRemoteDeviceSlots];
    Vector3 positions[kRemoteDeviceSlots];
    Quaternion rotations[kRemoteDeviceSlots];
};

// The device records of the process by device key, made on first use and kept
// until the module ends (a remote is never removed while the module runs).
class RemoteDeviceRegistry
{
public:
    RemoteDeviceRegistry() = default;
    ~RemoteDeviceRegistry();
    RemoteDeviceRegistry(const RemoteDeviceRegistry&) = delete;
    RemoteDeviceRegistry& operator=(const RemoteDeviceRegistry&) = delete;

    // The record under the key, made (with its remote for "device@server")
    // when missing; null when the server address is empty.
    RemoteDeviceRecord* Acquire(VrpnDeviceKind kind, const String& key, const String& deviceName,
                                const String& serverAddress);
    RemoteDeviceRecord* Find(const String& key) const;
    // Every remote's main loop, in key order.
    void RunMainLoops();
    uint32_t GetCount() const { return uint32_t(m_Records.size()); }

private:
    using Map = std::map<String, RemoteDeviceRecord*, std::less<>,
                         StandardAllocator<std::pair<const String, RemoteDeviceRecord*>, MemoryCategory(82)>>;
    Map m_Records;
};

// The change handler of every kind; numbers outside 0..31 are ignored.
void StoreRemoteDeviceReport(void* record, const VrpnReport& report);

RemoteDeviceRegistry* GetRemoteDeviceRegistry();
// Made when the module starts; destroyed with every remote and record.
RemoteDeviceRegistry* CreateRemoteDeviceRegistry();
void DestroyRemoteDeviceRegistry();
// Blocks of the registry's category not yet freed (the tests check the tear-down).
int32_t GetRemoteDeviceBlockCount();
