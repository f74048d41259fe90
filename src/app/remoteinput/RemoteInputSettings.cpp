/*
 * Manages the named inputs and moves device values into them. Entries live in two lists, one
 * serialized and one filled at run time, and a name defined at run time must be new to both.
 * UpdateEntry turns an entry's type and device name into a registry key, acquires the device
 * record and copies one slot of it into the entry. WriteValues and ReadValues carry those results
 * as packed bytes, and both sides must hold the same entries in the same order, since the bytes
 * contain no names.
 */
#include "app/remoteinput/RemoteInputSettings.h"

#include "app/remoteinput/RemoteDeviceRegistry.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"

#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(RemoteInputSettings)

const Vector3 kRemoteInputDefaultPosition(0, 0, 0);

namespace
{

// The length is compared first, so "Fire" doesn't match "Fire1" and memcmp stays inside both
// buffers. The caller's name needs no terminator.
bool SameInputName(const String& text, const char* name, uint32_t length)
{
    return text.size() == length && std::memcmp(text.c_str(), name, length) == 0;
}

// The result points into the vector, so adding an entry to that list can invalidate it; don't keep
// it across DefineEntry.
RemoteInputEntry* FindInputIn(RemoteInputList& list, const char* name, uint32_t length)
{
    for (RemoteInputEntry& entry : list)
        if (SameInputName(entry.name, name, length))
            return &entry;
    return nullptr;
}

void LogRemoteInputRefusal(const char* format, const String& name, int line)
{
    LogMessage(FormatString(format, name.c_str()).c_str(), 0, __FILE__, line, 1);
}

// Every type other than analog and tracker maps to Button, so UpdateEntry filters out script-fed
// and unknown types before calling this.
VrpnDeviceKind DeviceKindOfType(int32_t type)
{
    return type == kRemoteInputAnalog    ? VrpnDeviceKind::Analog
           : type == kRemoteInputTracker ? VrpnDeviceKind::Tracker
                                         : VrpnDeviceKind::Button;
}

// Copies bytes because the target is usually unaligned: the axis value starts at offset 1 of a
// record. The reference parameter moves the caller's pointer on by 4.
void StoreInputFloat(uint8_t*& out, float value)
{
    std::memcpy(out, &value, 4);
    out += 4;
}

void LoadInputFloat(const uint8_t*& in, float& value)
{
    std::memcpy(&value, in, 4);
    in += 4;
}

} // namespace

// The prefix keeps types apart in the registry: the name "Pad" gives "button:Pad" and
// "analog:Pad", hence two records with a remote each.
const char* GetRemoteInputKeyPrefix(int32_t type)
{
    static const char* const kPrefixes[] = {"button:", "analog:", "tracker:", "script:"};
    return type >= 0 && type <= 3 ? kPrefixes[type] : "";
}

RemoteInputSettings::RemoteInputSettings(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode)
{
}

void RemoteInputSettings::AboutToDestroy()
{
    // Leaves the manager table before the base class begins its own teardown.
    UnregisterManager(this);
    Super::AboutToDestroy();
}

RemoteInputEntry* RemoteInputSettings::FindEntry(const char* name, uint32_t length)
{
    // The serialized list is searched first, so its entry wins if both lists hold the name.
    if (RemoteInputEntry* entry = FindInputIn(m_SerializedInputs, name, length))
        return entry;
    return FindInputIn(m_RuntimeInputs, name, length);
}

bool RemoteInputSettings::DefineEntry(const String& name, const String& deviceName, const String& serverAddress,
                                      int32_t index, int32_t type)
{
    const uint32_t length = uint32_t(name.size());
    // The two lists are checked separately so that the log says where the existing definition
    // comes from.
    if (FindInputIn(m_SerializedInputs, name.c_str(), length))
    {
        LogRemoteInputRefusal("The remote input \"%s\" is already defined in the project's settings.", name,
                              kRemoteInputDefinedInSettingsLine);
        return false;
    }
    if (FindInputIn(m_RuntimeInputs, name.c_str(), length))
    {
        LogRemoteInputRefusal("The remote input \"%s\" was already defined while running.", name,
                              kRemoteInputDefinedAtRunTimeLine);
        return false;
    }
    // A new entry starts with its key marked dirty, so the first UpdateEntry builds the key; no
    // device is opened here.
    RemoteInputEntry entry;
    entry.name = name;
    entry.deviceName = deviceName;
    entry.serverAddress = serverAddress;
    entry.index = index;
    entry.type = type;
    m_RuntimeInputs.push_back(entry);
    return true;
}

bool RemoteInputSettings::RedefineEntry(const String& name, const String& deviceName, const String& serverAddress,
                                        int32_t index, int32_t type)
{
    const uint32_t length = uint32_t(name.size());
    if (FindInputIn(m_SerializedInputs, name.c_str(), length))
    {
        LogRemoteInputRefusal("The remote input \"%s\" comes from the project's settings and cannot be changed.",
                              name, kRemoteInputRedefineStoredLine);
        return false;
    }
    RemoteInputEntry* entry = FindInputIn(m_RuntimeInputs, name.c_str(), length);
    if (!entry)
    {
        LogRemoteInputRefusal("There is no remote input \"%s\" to change.", name, kRemoteInputRedefineUnknownLine);
        return false;
    }
    // The name stays as it is, and the last values remain until the next update.
    entry->deviceName = deviceName;
    entry->serverAddress = serverAddress;
    entry->index = index;
    entry->type = type;
    // Type and device name both feed the key, so it has to be rebuilt before the next registry
    // lookup.
    entry->keyDirty = 1;
    return true;
}

bool RemoteInputSettings::IsDeviceConnected(const String& name)
{
    RemoteDeviceRegistry* registry = GetRemoteDeviceRegistry();
    RemoteInputEntry* entry = FindEntry(name);
    if (!registry || !entry)
        return false;
    // Find, unlike Acquire, never opens a remote, so asking about a connection has no side effect.
    // An entry that hasn't been updated yet has no key and reports false.
    RemoteDeviceRecord* record = registry->Find(entry->deviceKey);
    return record && record->remote->IsConnected();
}

void RemoteInputSettings::UpdateEntry(RemoteInputEntry& entry)
{
    RemoteDeviceRegistry* registry = GetRemoteDeviceRegistry();
    // Without a registry the entry keeps its values and its dirty flag, so the key is still built
    // once a registry exists.
    if (!registry)
        return;
    if (entry.keyDirty)
    {
        entry.keyDirty = 0;
        entry.deviceKey = GetRemoteInputKeyPrefix(entry.type);
        entry.deviceKey += entry.deviceName;
    }
    // Script-fed entries leave here with their key built but their values untouched, so polling
    // doesn't overwrite what was put in them.
    if (entry.type < kRemoteInputButton || entry.type > kRemoteInputTracker)
        return;
    RemoteDeviceRecord* record =
        registry->Acquire(DeviceKindOfType(entry.type), entry.deviceKey, entry.deviceName, entry.serverAddress);
    // An index outside 0 to 31 is treated like a missing device and reads the defaults. The check
    // follows Acquire, so the remote is opened all the same.
    const bool inRange = entry.index >= 0 && entry.index < kRemoteDeviceSlots;
    if (!inRange)
        record = nullptr;
    // Only the fields of the entry's own type are written. After a change from analog to button,
    // axisValue keeps its last reading.
    switch (entry.type)
    {
    case kRemoteInputButton:
        entry.buttonState = record ? record->buttons[entry.index] : 0;
        break;
    case kRemoteInputAnalog:
        entry.axisValue = record ? record->channels[entry.index] : 0.0f;
        break;
    case kRemoteInputTracker:
        entry.position = record ? record->positions[entry.index] : kRemoteInputDefaultPosition;
        entry.rotation = record ? record->rotations[entry.index] : Quaternion(0, 0, 0, 1);
        break;
    }
}

void RemoteInputSettings::UpdateAllEntries()
{
    for (RemoteInputEntry& entry : m_SerializedInputs)
        UpdateEntry(entry);
    for (RemoteInputEntry& entry : m_RuntimeInputs)
        UpdateEntry(entry);
}

uint32_t RemoteInputSettings::GetValuesSize() const
{
    // Two serialized entries and one run-time entry need 3 * 33 = 99 bytes.
    return uint32_t(m_SerializedInputs.size() + m_RuntimeInputs.size()) * kRemoteInputValueBytes;
}

void RemoteInputSettings::WriteValues(uint8_t* out) const
{
    // This list order and the field order below define the layout, and ReadValues has to follow
    // both exactly. Every entry writes all its fields whatever its type, which keeps the records
    // at a fixed size.
    for (const RemoteInputList* list : {&m_SerializedInputs, &m_RuntimeInputs})
        for (const RemoteInputEntry& entry : *list)
        {
            *out++ = entry.buttonState;
            StoreInputFloat(out, entry.axisValue);
            for (float value : {entry.position.x, entry.position.y, entry.position.z})
                StoreInputFloat(out, value);
            for (float value : {entry.rotation.x, entry.rotation.y, entry.rotation.z, entry.rotation.w})
                StoreInputFloat(out, value);
        }
}

uint32_t RemoteInputSettings::ReadValues(const uint8_t* data, uint32_t size)
{
    // Taken up front, because the shortfall is measured against the whole set. With two entries
    // and 40 bytes, needed is 66, the first entry is read, 7 bytes are left over, and the result
    // is 66 - 33 = 33.
    const uint32_t needed = GetValuesSize();
    uint32_t left = size;
    for (RemoteInputList* list : {&m_SerializedInputs, &m_RuntimeInputs})
        for (RemoteInputEntry& entry : *list)
        {
            // A short state leaves the entries it does not reach as they are.
            if (left < kRemoteInputValueBytes)
                return needed - (size - left);
            // Reached only with a full record left, so an entry is never half updated.
            entry.buttonState = *data++;
            LoadInputFloat(data, entry.axisValue);
            LoadInputFloat(data, entry.position.x);
            LoadInputFloat(data, entry.position.y);
            LoadInputFloat(data, entry.position.z);
            LoadInputFloat(data, entry.rotation.x);
            LoadInputFloat(data, entry.rotation.y);
            LoadInputFloat(data, entry.rotation.z);
            LoadInputFloat(data, entry.rotation.w);
            left -= kRemoteInputValueBytes;
        }
    // Bytes beyond the last entry are ignored and also give 0.
    return 0;
}

void RegisterRemoteInputSettingsClass()
{
    RegisterClass<RemoteInputSettings>({kRemoteInputSettingsClassId, kRemoteInputSettingsTypeName});
}
