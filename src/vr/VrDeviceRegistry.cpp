/*
 * Keeps the descriptors of the VR devices a program may use, found by a name that ignores ASCII
 * case. RegisterVrDevice lets a descriptor in only when the feature settings list its name; Add
 * then copies it into a heap record of its own and appends the pointer to a fixed array. Devices
 * count themselves on the record through Retain and Release, so a record taken out of the array
 * while in use lives until its last user lets go.
 */
#include "vr/VrDeviceRegistry.h"

#include "app/FeatureSettingsManager.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"

#include <cstring>
#include <new>

namespace
{

// Stops at the bound without reading past it, so a 64-byte field with no NUL gives 64.
size_t BoundedLength(const char* text, size_t bound)
{
    size_t length = 0;
    while (length < bound && text[length] != '\0')
        ++length;
    return length;
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

// The descriptor first, so that a descriptor pointer is its record's address.
struct VrDeviceRegistry::Record
{
    VrDeviceDescriptor descriptor;
    int32_t users = 0;
    bool removed = false;
};

String VrNameText(const char (&field)[GANNET_VR_NAME_SIZE])
{
    return String(field, BoundedLength(field, GANNET_VR_NAME_SIZE));
}

void SetVrNameText(char (&field)[GANNET_VR_NAME_SIZE], const char* text)
{
    std::memset(field, 0, sizeof field);
    if (text)
        std::strncpy(field, text, GANNET_VR_NAME_SIZE - 1);
}

bool VrNamesEqual(const char* a, size_t aBound, const char* b, size_t bBound)
{
    // A null matches nothing, not even another null.
    if (!a || !b)
        return false;
    const size_t length = BoundedLength(a, aBound);
    if (length != BoundedLength(b, bBound))
        return false;
    for (size_t i = 0; i < length; ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

bool IsVrDeviceNameInSettings(const char* name, size_t bound)
{
    const FeatureSettingsManager* settings = GetFeatureSettingsManager();
    if (!settings)
        return false;
    for (const String& listed : settings->GetVrDevices())
        if (VrNamesEqual(listed.c_str(), listed.size(), name, bound))
            return true;
    return false;
}

VrDeviceRegistry& VrDeviceRegistry::Get()
{
    static VrDeviceRegistry registry;
    return registry;
}

void VrDeviceRegistry::Add(const VrDeviceDescriptor& descriptor)
{
    // Removing first also frees a slot, so a device can be replaced while all 32 are taken.
    Remove(descriptor.name);
    if (m_Count == kCapacity)
    {
        LogMessage("Too many VR devices are registered; the new one is ignored.", 0, __FILE__, __LINE__, 1);
        return;
    }
    Record* record = NewTaggedWithFlags<Record>(kVrMemoryCategory, kAllocateNullOnFailure);
    if (!record)
        return;
    std::memcpy(&record->descriptor, &descriptor, sizeof descriptor);
    m_Records[m_Count++] = record;
}

const VrDeviceDescriptor* VrDeviceRegistry::Find(const char* name, size_t bound) const
{
    for (int32_t i = 0; i < m_Count; ++i)
        if (VrNamesEqual(m_Records[i]->descriptor.name, GANNET_VR_NAME_SIZE, name, bound))
            return &m_Records[i]->descriptor;
    return nullptr;
}

void VrDeviceRegistry::Remove(const char* name, size_t bound)
{
    for (int32_t i = 0; i < m_Count; ++i)
        if (VrNamesEqual(m_Records[i]->descriptor.name, GANNET_VR_NAME_SIZE, name, bound))
        {
            RemoveAt(i);
            return;
        }
}

const VrDeviceDescriptor* VrDeviceRegistry::GetAt(int32_t index) const
{
    return index >= 0 && index < m_Count ? &m_Records[index]->descriptor : nullptr;
}

void VrDeviceRegistry::Clear()
{
    while (m_Count > 0)
        RemoveAt(m_Count - 1);
}

void VrDeviceRegistry::RemoveAt(int32_t index)
{
    Record* record = m_Records[index];
    // Closes the gap and keeps the order: with 5 records and index 1, three pointers move down.
    // For the last index the size is 0.
    std::memmove(&m_Records[index], &m_Records[index + 1], sizeof(Record*) * size_t(m_Count - index - 1));
    m_Records[--m_Count] = nullptr;
    // The record has left the array, so Find no longer returns it; a device that still holds it
    // frees it through Release.
    if (record->users > 0)
        record->removed = true;
    else
        DeleteTagged(record, kVrMemoryCategory);
}

void VrDeviceRegistry::Retain(const VrDeviceDescriptor* descriptor)
{
    // The cast holds only for a pointer that Find or GetAt returned, since it must be the address
    // of a record.
    if (descriptor)
        ++reinterpret_cast<Record*>(const_cast<VrDeviceDescriptor*>(descriptor))->users;
}

void VrDeviceRegistry::Release(const VrDeviceDescriptor* descriptor)
{
    if (!descriptor)
        return;
    Record* record = reinterpret_cast<Record*>(const_cast<VrDeviceDescriptor*>(descriptor));
    // A count of 0 alone frees nothing: a record still in the array stays for the next device.
    if (--record->users == 0 && record->removed)
        DeleteTagged(record, kVrMemoryCategory);
}

void RegisterVrDevice(const VrDeviceDescriptor& descriptor)
{
    if (IsVrDeviceNameInSettings(descriptor.name))
        VrDeviceRegistry::Get().Add(descriptor);
}
