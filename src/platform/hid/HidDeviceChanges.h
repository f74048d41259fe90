#pragma once

#include <cstdint>

// Arrival and removal of HID devices, delivered as the window system's
// device-change message: wParam tells arrival or removal, lParam points at a
// device-interface broadcast naming the device's interface class and path.

constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;

struct InterfaceClassId
{
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
};
bool operator==(const InterfaceClassId& a, const InterfaceClassId& b);
// The interface class of HID devices.
const InterfaceClassId& GetHidInterfaceClass();

constexpr uint32_t kDeviceBroadcastNameCapacity = 1024;
struct DeviceInterfaceBroadcast
{
    uint32_t size = sizeof(DeviceInterfaceBroadcast);
    uint32_t deviceType = DBT_DEVTYP_DEVICEINTERFACE;
    uint32_t reserved = 0;
    InterfaceClassId classId;
    // Zero-terminated UTF-16.
    uint16_t name[kDeviceBroadcastNameCapacity] = {};
};
// A HID device's broadcast for its path (UTF-8).
void MakeHidDeviceBroadcast(const char* path, DeviceInterfaceBroadcast& broadcast);

// Watches a device folder for hidraw nodes appearing and going (the folder is
// /dev on a running system). The window layer waits on the descriptor with
// its other inputs and posts what Dispatch hands it.
class HidHotplugMonitor
{
public:
    HidHotplugMonitor() = default;
    ~HidHotplugMonitor();
    HidHotplugMonitor(const HidHotplugMonitor&) = delete;
    HidHotplugMonitor& operator=(const HidHotplugMonitor&) = delete;

    bool Start(const char* folder);
    void Stop();
    // -1 while stopped.
    int GetDescriptor() const { return m_Descriptor; }
    // Hands each change since the last call to post as a device-change
    // message's wParam and lParam; the broadcast stays valid for the next
    // kSlots changes. Answers the number of changes.
    using PostCall = void (*)(uintptr_t wParam, intptr_t lParam, void* context);
    int Dispatch(PostCall post, void* context);

    static constexpr uint32_t kSlots = 16;

private:
    int m_Descriptor = -1;
    char m_Folder[256] = {};
    DeviceInterfaceBroadcast m_Broadcasts[kSlots];
    uint32_t m_NextSlot = 0;
};
