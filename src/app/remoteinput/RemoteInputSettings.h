#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <vector>

constexpr int32_t kRemoteInputSettingsClassId = 236;
constexpr const char* kRemoteInputSettingsTypeName = "RemoteInputSettings";
constexpr MemoryCategory kRemoteInputCategory = MemoryCategory(82);
constexpr const char* kRemoteInputEntriesFieldName = "m_Inputs";
constexpr const char* kRemoteInputEntryTypeName = "RemoteInput";

enum RemoteInputType : int32_t
{
    kRemoteInputButton = 0,
    kRemoteInputAnalog = 1,
    kRemoteInputTracker = 2,
    kRemoteInputScriptFed = 3,
};

// The position a tracker entry reads without a device.
extern const Vector3 kRemoteInputDefaultPosition;
// The prefix of the device key of each type; types outside 0..3 have none.
const char* GetRemoteInputKeyPrefix(int32_t type);
// Every entry's share of the frame-state values: button 1, axis 4, position 12, rotation 16.
constexpr uint32_t kRemoteInputValueBytes = 33;

// One named input: where its values come from and the values last read.
struct RemoteInputEntry
{
    String name;
    String deviceName;
    String serverAddress;
    uint8_t buttonState = 0;
    float axisValue = 0;
    Vector3 position = kRemoteInputDefaultPosition;
    Quaternion rotation = Quaternion(0, 0, 0, 1);
    int32_t type = kRemoteInputButton;
    int32_t index = 0;
    String deviceKey;
    uint8_t keyDirty = 1;

    template <class Pass> void Transfer(Pass& pass);
};

using RemoteInputList = std::vector<RemoteInputEntry, StandardAllocator<RemoteInputEntry, kRemoteInputCategory>>;

// The global manager of slot 18: the inputs of the project's settings, and
// those scripts add while the player runs (never stored).
class RemoteInputSettings : public GlobalManager
{
    GANNET_CLASS(RemoteInputSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    RemoteInputSettings(MemoryCategory category, int32_t creationMode);
    void AboutToDestroy() override;

    // The serialized list first, then the run-time list; names compare exactly.
    RemoteInputEntry* FindEntry(const char* name, uint32_t length);
    RemoteInputEntry* FindEntry(const String& name) { return FindEntry(name.c_str(), uint32_t(name.size())); }

    // A new run-time entry; refused (and logged) when either list has the name.
    bool DefineEntry(const String& name, const String& deviceName, const String& serverAddress, int32_t index,
                     int32_t type);
    // Changes a run-time entry; refused (and logged) for a serialized entry or an unknown name.
    bool RedefineEntry(const String& name, const String& deviceName, const String& serverAddress, int32_t index,
                       int32_t type);
    // Whether the device remote under the entry's key exists and is connected.
    bool IsDeviceConnected(const String& name);

    // Rebuilds a dirty key, then reads the entry's values from the device registry.
    void UpdateEntry(RemoteInputEntry& entry);
    void UpdateAllEntries();

    // The values of every entry, serialized list first, in 33-byte records.
    uint32_t GetValuesSize() const;
    // Writes GetValuesSize() bytes.
    void WriteValues(uint8_t* out) const;
    // Reads what the bytes hold; the number of bytes missing for every entry (0: all read).
    uint32_t ReadValues(const uint8_t* data, uint32_t size);

    RemoteInputList& GetSerializedInputs() { return m_SerializedInputs; }
    RemoteInputList& GetRuntimeInputs() { return m_RuntimeInputs; }

    template <class Pass> void Transfer(Pass& pass);

private:
    RemoteInputList m_SerializedInputs;
    RemoteInputList m_RuntimeInputs;
};

void RegisterRemoteInputSettingsClass();

// Source lines of the refusals.
constexpr int kRemoteInputDefinedInSettingsLine = 101;
constexpr int kRemoteInputDefinedAtRunTimeLine = 102;
constexpr int kRemoteInputRedefineStoredLine = 103;
constexpr int kRemoteInputRedefineUnknownLine = 104;

// Three strings of 4 bytes each and two integers.
constexpr uint32_t kStoredRemoteInputMinimumBytes = 5 * 4;

template <class Pass> void RemoteInputEntry::Transfer(Pass& pass)
{
    if (!pass.BeginComposite(kArrayElementFieldName, kRemoteInputEntryTypeName, this, 0))
        return;
    TransferString(pass, name, "m_Name");
    TransferString(pass, deviceName, "m_DeviceName");
    TransferString(pass, serverAddress, "m_ServerAddress");
    TransferField(pass, index, "m_Index");
    TransferField(pass, type, "m_Type");
    pass.EndComposite();
    if constexpr (PassTraits<Pass>::kReads)
        keyDirty = 1;
}

template <class Pass> void RemoteInputSettings::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
        TransferArray(pass, m_SerializedInputs, kRemoteInputEntriesFieldName, kStoredRemoteInputMinimumBytes, 0,
                      [](Pass& p, RemoteInputEntry& e) { e.Transfer(p); });
}
