/*
 * Keeps one record per device key, each paired with a VRPN remote that writes incoming reports
 * into it. Acquire makes the pair on first request and hooks StoreRemoteDeviceReport to the
 * record; RunMainLoops then drives the remotes, and readers pick the stored values out of the
 * record afterwards. The registry is a single process-wide object that has to be created before
 * use and is null again after destruction. Blocks made here pass through a counting pair of
 * helpers, so the block count returns to zero once the registry is destroyed.
 */
#include "app/remoteinput/RemoteDeviceRegistry.h"

#include "app/remoteinput/RemoteInputSettings.h"
#include "core/memory/NewTagged.h"

namespace
{

RemoteDeviceRegistry* s_RemoteDeviceRegistry = nullptr;
int32_t s_RemoteDeviceBlocks = 0;

// Counts a block only when the allocation succeeded, so a failed one needs no matching delete.
template <class T, class... Arguments> T* NewRemoteDeviceBlock(Arguments&&... arguments)
{
    T* made = NewTagged<T>(kRemoteInputCategory, std::forward<Arguments>(arguments)...);
    if (made)
        ++s_RemoteDeviceBlocks;
    return made;
}

template <class T> void DeleteRemoteDeviceBlock(T* block)
{
    // Null is accepted and leaves the count alone, which lets DestroyRemoteDeviceRegistry run when
    // no registry was ever made.
    if (!block)
        return;
    DeleteTagged(block, kRemoteInputCategory);
    --s_RemoteDeviceBlocks;
}

} // namespace

RemoteDeviceRegistry::~RemoteDeviceRegistry()
{
    for (auto& [key, record] : m_Records)
    {
        // The remote goes before its record because its change handler holds a raw pointer to that
        // record.
        DeleteRemoteDeviceBlock(record->remote);
        DeleteRemoteDeviceBlock(record);
    }
    m_Records.clear();
}

RemoteDeviceRecord* RemoteDeviceRegistry::Acquire(VrpnDeviceKind kind, const String& key, const String& deviceName,
                                                  const String& serverAddress)
{
    // Tested before the lookup, so an empty address gives null even when a record for the key
    // exists.
    if (serverAddress.empty())
        return nullptr;
    auto found = m_Records.find(key);
    if (found != m_Records.end())
        return found->second;
    // The remote's address is the device name, the separator and the server, for example
    // "Tracker0@host".
    String address(deviceName);
    address += kVrpnDeviceSeparator;
    address += serverAddress;
    auto* record = NewRemoteDeviceBlock<RemoteDeviceRecord>();
    if (!record)
        return nullptr;
    record->kind = kind;
    for (int32_t i = 0; i < kRemoteDeviceSlots; ++i)
    {
        record->channels[i] = 0;
        record->buttons[i] = 0;
        // Poses read before the first report are the entry's defaults, not stale memory.
        record->positions[i] = kRemoteInputDefaultPosition;
        record->rotations[i] = Quaternion(0, 0, 0, 1);
    }
    // If the remote can't be made, the record is freed and nothing enters the map, so the next
    // Acquire with this key tries again from the start.
    record->remote = NewRemoteDeviceBlock<VrpnRemote>(kind, address.c_str());
    if (!record->remote)
    {
        DeleteRemoteDeviceBlock(record);
        return nullptr;
    }
    // The map stores pointers, so the record address given to the handler stays valid as other
    // devices are added.
    record->remote->SetChangeHandler(&StoreRemoteDeviceReport, record);
    m_Records.emplace(key, record);
    return record;
}

RemoteDeviceRecord* RemoteDeviceRegistry::Find(const String& key) const
{
    auto found = m_Records.find(key);
    return found == m_Records.end() ? nullptr : found->second;
}

void RemoteDeviceRegistry::RunMainLoops()
{
    for (auto& [key, record] : m_Records)
        record->remote->MainLoop();
}

void StoreRemoteDeviceReport(void* data, const VrpnReport& report)
{
    auto* record = static_cast<RemoteDeviceRecord*>(data);
    switch (report.kind)
    {
    case VrpnDeviceKind::Analog:
    {
        // Clamps to the slot count: a report of 40 channels stores the first 32, while one of 4
        // channels leaves slots 4 to 31 with their earlier values.
        const int32_t count = report.channelCount < kRemoteDeviceSlots ? report.channelCount : kRemoteDeviceSlots;
        for (int32_t i = 0; i < count; ++i)
            record->channels[i] = float(report.channels[i]);
        break;
    }
    case VrpnDeviceKind::Button:
        // A negative number would write before the record: ignored like those of 32 and more.
        if (report.number >= 0 && report.number < kRemoteDeviceSlots)
            record->buttons[report.number] = report.state != 0 ? 1 : 0;
        break;
    case VrpnDeviceKind::Tracker:
        // The report number picks the slot, so one record holds up to 32 separate poses.
        if (report.number >= 0 && report.number < kRemoteDeviceSlots)
        {
            record->positions[report.number] =
                Vector3(float(report.position[0]), float(report.position[1]), float(report.position[2]));
            record->rotations[report.number] = Quaternion(float(report.rotation[0]), float(report.rotation[1]),
                                                          float(report.rotation[2]), float(report.rotation[3]));
        }
        break;
    }
}

RemoteDeviceRegistry* GetRemoteDeviceRegistry()
{
    return s_RemoteDeviceRegistry;
}

RemoteDeviceRegistry* CreateRemoteDeviceRegistry()
{
    // Repeated calls return the existing registry; the result is null only when the allocation
    // fails.
    if (!s_RemoteDeviceRegistry)
        s_RemoteDeviceRegistry = NewRemoteDeviceBlock<RemoteDeviceRegistry>();
    return s_RemoteDeviceRegistry;
}

void DestroyRemoteDeviceRegistry()
{
    // The registry is itself a counted block: with two devices the count is 1 + 2 * 2 = 5, and
    // this call brings it back to 0.
    DeleteRemoteDeviceBlock(s_RemoteDeviceRegistry);
    s_RemoteDeviceRegistry = nullptr;
}

int32_t GetRemoteDeviceBlockCount()
{
    return s_RemoteDeviceBlocks;
}
