#pragma once

#include "core/containers/String.h"
#include "core/memory/Allocation.h"
#include "gfx/plugins/GannetVrDevicePlugin.h"

#include <cstdint>

using VrDeviceDescriptor = GannetVrDeviceDescriptor;
using VrDeviceTable = GannetVrDeviceTable;

// Where the VR module's objects live.
constexpr MemoryCategory kVrMemoryCategory = MemoryCategory(87);

// The name that stands for running without VR; its descriptor is registered
// last among the built-in devices.
constexpr const char* kNoneVrDeviceName = "None";

// A name field's text: at most the field's 64 bytes, shorter at its first NUL.
String VrNameText(const char (&field)[GANNET_VR_NAME_SIZE]);
// Writes a name field: the text cut to 63 bytes, the rest NUL (all NUL for a
// null text).
void SetVrNameText(char (&field)[GANNET_VR_NAME_SIZE], const char* text);
// Whether two texts are equal ignoring ASCII case; each is read up to its
// first NUL or its bound, whichever comes first.
bool VrNamesEqual(const char* a, size_t aBound, const char* b, size_t bBound);
// Whether the feature settings' VR device list names the device (ASCII case ignored).
bool IsVrDeviceNameInSettings(const char* name, size_t bound = GANNET_VR_NAME_SIZE);

// The registered device descriptors in registration order. Each lives in a
// block of its own, so that a device keeps its descriptor while others come
// and go; a descriptor removed while a device uses it is freed when the last
// user lets go of it. Main thread only.
class VrDeviceRegistry
{
public:
    static VrDeviceRegistry& Get();

    // Copies the descriptor to the end, after removing one of the same name.
    void Add(const VrDeviceDescriptor& descriptor);
    // The first descriptor whose name matches ignoring ASCII case, or null.
    const VrDeviceDescriptor* Find(const char* name, size_t bound = GANNET_VR_NAME_SIZE) const;
    // Removes the first match; the others keep their order.
    void Remove(const char* name, size_t bound = GANNET_VR_NAME_SIZE);
    int32_t GetCount() const { return m_Count; }
    const VrDeviceDescriptor* GetAt(int32_t index) const;
    // Removes every descriptor (those still used are freed by their last user).
    void Clear();

    // A device holds the descriptor it was made for between these two calls.
    static void Retain(const VrDeviceDescriptor* descriptor);
    static void Release(const VrDeviceDescriptor* descriptor);

private:
    struct Record;
    void RemoveAt(int32_t index);

    static constexpr int32_t kCapacity = 32;
    Record* m_Records[kCapacity] = {};
    int32_t m_Count = 0;
};

// The public face of RegisterVrDevice: registers the descriptor when the
// feature settings list its name; ignored otherwise.
void RegisterVrDevice(const VrDeviceDescriptor& descriptor);
