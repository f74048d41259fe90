#pragma once

#include "core/containers/HashMap.h"
#include "core/sync/CriticalSection.h"
#include "gfx/device/DeviceTypes.h"

#include <cstdint>
#include <cstring>
#include <map>

// A fixed-size state description, compared byte by byte as unsigned values.
struct DeviceObjectKey
{
    uint8_t bytes[32];

    // Bytewise order, eight bytes at a time: big-endian words compare like
    // their bytes.
    bool operator<(const DeviceObjectKey& other) const
    {
        for (int i = 0; i < 32; i += 8)
        {
            uint64_t a, b;
            std::memcpy(&a, bytes + i, 8);
            std::memcpy(&b, other.bytes + i, 8);
            if (a != b)
                return __builtin_bswap64(a) < __builtin_bswap64(b);
        }
        return false;
    }
    bool operator==(const DeviceObjectKey& other) const { return std::memcmp(bytes, other.bytes, 32) == 0; }
};

// The native object a back end made for each state description, made once and
// reused. Look-ups of the main map take no lock; new entries go to a pending
// map under the lock until MergePending folds them in, which runs only while no
// other thread looks up.
class DeviceObjectMaps
{
public:
    DeviceObjectMaps() = default;
    virtual ~DeviceObjectMaps() = default;
    DeviceObjectMaps(const DeviceObjectMaps&) = delete;
    DeviceObjectMaps& operator=(const DeviceObjectMaps&) = delete;

    // Supplied by the back end.
    virtual int32_t CreateObject(const DeviceObjectKey& key) = 0;
    virtual void ReleaseObject(int32_t handle) = 0;

    int32_t FindOrCreate(const DeviceObjectKey& key);
    void MergePending();
    void ReleaseAll();

    size_t GetMainCount() const { return m_Main.size(); }
    size_t GetPendingCount() const { return m_Pending.size(); }

private:
    using Map = std::map<DeviceObjectKey, int32_t, std::less<DeviceObjectKey>,
                         HashMapAllocator<std::pair<const DeviceObjectKey, int32_t>, kDeviceObjectMapCategory>>;

    Map m_Main;
    Map m_Pending;
    CriticalSection m_Lock;
};
