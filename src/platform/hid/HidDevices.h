#pragma once

#include "core/containers/String.h"
#include "platform/hid/HidReportDescriptor.h"

#include <cstdint>

// HID devices as the input back end sees them: a device list with each
// device's top-level usage and name, device files opened by name, the parsed
// report description, the product string and reads that complete later.
// Names are UTF-16; errors keep the Windows numbers. The devices come from a
// device source: the hidraw nodes of the system unless a test installs its
// own. Main thread only.

constexpr int kHidErrorFileNotFound = 2;
constexpr int kHidErrorAccessDenied = 5;
constexpr int kHidErrorInvalidHandle = 6;
constexpr int kHidErrorInvalidParameter = 87;
constexpr int kHidErrorInsufficientBuffer = 122;
constexpr int kHidErrorIoIncomplete = 996;
constexpr int kHidErrorIoPending = 997;
constexpr int kHidErrorDeviceNotConnected = 1167;

// Where devices come from.
struct HidSourceDevice
{
    // The device file's path.
    String path;
    // Its report descriptor, readable without opening the device.
    HidArray<uint8_t> descriptor;
};
class HidDeviceSource
{
public:
    virtual ~HidDeviceSource() = default;
    virtual void ListDevices(HidArray<HidSourceDevice>& devices) = 0;
    // 0 and a handle, or an error number.
    virtual int Open(const char* path, bool nonBlocking, intptr_t& handle) = 0;
    virtual bool GetDescriptor(intptr_t handle, HidArray<uint8_t>& descriptor) = 0;
    virtual bool GetProductName(intptr_t handle, String& name) = 0;
    // One input report as the device gives it (its report-id byte first when
    // it numbers its reports): 0 and the bytes, 997 when none is waiting,
    // 1167 when the device has gone, or another error.
    virtual int Read(intptr_t handle, void* buffer, uint32_t size, uint32_t& bytes) = 0;
    virtual void Close(intptr_t handle) = 0;
};
// Null restores the system's hidraw devices.
void SetHidDeviceSource(HidDeviceSource* source);
HidDeviceSource& GetHidDeviceSource();

// The device list. With no room (entries null or count too small) the count
// of devices is stored and the answer is 122 (0 for a null list).
constexpr uint32_t kRawInputTypeHid = 2;
struct RawInputDeviceEntry
{
    intptr_t device = 0;
    uint32_t type = 0;
};
int GetRawInputDeviceList(RawInputDeviceEntry* entries, uint32_t& count);

// What the device information request answers for a HID device (32 bytes).
constexpr uint32_t RIDI_DEVICENAME = 0x20000007;
constexpr uint32_t RIDI_DEVICEINFO = 0x2000000B;
struct RawInputDeviceInfo
{
    uint32_t size = sizeof(RawInputDeviceInfo);
    uint32_t type = 0;
    uint32_t vendorId = 0;
    uint32_t productId = 0;
    uint32_t versionNumber = 0;
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint32_t reserved[2] = {};
};
static_assert(sizeof(RawInputDeviceInfo) == 32);
// RIDI_DEVICEINFO fills a RawInputDeviceInfo (size in bytes); RIDI_DEVICENAME
// the zero-terminated name (size in units, 122 and the units needed when it
// does not fit).
int GetRawInputDeviceInfo(intptr_t device, uint32_t command, void* data, uint32_t& size);

// Device files.
using HidFile = intptr_t;
constexpr HidFile kInvalidHidFile = -1;
// overlapped: reads complete later instead of waiting.
int OpenHidDeviceFile(const uint16_t* path, bool overlapped, HidFile& file);
void CloseHidDeviceFile(HidFile file);
// 0 and a description to be freed, or an error number.
int GetHidPreparsedData(HidFile file, HidPreparsedData*& data);
void FreeHidPreparsedData(HidPreparsedData* data);
// The product name, zero-terminated, in a buffer of bytes bytes.
bool GetHidProductString(HidFile file, uint16_t* buffer, uint32_t bytes);

// A read in flight on an overlapped file. Every completed read gives a whole
// report of the device's input report length, report-id byte first.
struct HidReadRecord
{
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    uint32_t bytes = 0;
    uint32_t state = 0;
};
// 0 when the read completed at once, 997 when it is pending, or an error.
int StartHidRead(HidFile file, void* buffer, uint32_t size, HidReadRecord& read);
// Without waiting: 0 and the bytes of a completed read, 996 while it is still
// pending, or an error (1167 when the device has gone).
int CollectHidRead(HidFile file, HidReadRecord& read, uint32_t& bytes);
// Forgets the read in flight.
void CancelHidRead(HidFile file, HidReadRecord& read);
