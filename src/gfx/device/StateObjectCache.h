#pragma once

#include "core/containers/HashMap.h"
#include "core/hash/MurmurHash.h"
#include "core/memory/NewTagged.h"
#include "core/sync/CriticalSection.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceTypes.h"

#include <atomic>
#include <cstdint>
#include <cstring>

// A state description as a map key: all of its bytes, padding included.
template <size_t N> struct StateObjectKey
{
    uint8_t bytes[N];

    static StateObjectKey Filled(uint8_t value)
    {
        StateObjectKey key;
        std::memset(key.bytes, value, N);
        return key;
    }
    bool operator==(const StateObjectKey& other) const { return std::memcmp(bytes, other.bytes, N) == 0; }
};

constexpr uint32_t kStateObjectHashSeed = 0xdeadbeef;
constexpr uint8_t kStateObjectEmptyByte = 0xFE;
constexpr uint8_t kStateObjectDeletedByte = 0xFF;

struct StateObjectKeyHasher
{
    template <size_t N> size_t operator()(const StateObjectKey<N>& key) const
    {
        uint32_t hash = 0;
        MurmurHash3_x86_32(key.bytes, uint32_t(N), kStateObjectHashSeed, &hash);
        return hash;
    }
};

// A map from byte keys to cells the map owns, read without a lock: look-ups
// of published keys read an immutable map through one atomic pointer; new
// keys go to a write map under the lock until Publish builds the next read
// map and swaps the pointer. The map it replaces is freed one Publish later,
// so a reader that loaded the old pointer just before the swap can still
// finish its search. A cell's address stays the same for the life of the map.
template <size_t N, class Cell> class PublishedCellMap
{
public:
    using Key = StateObjectKey<N>;
    using Map = HashMap<Key, Cell*, StateObjectKeyHasher, std::equal_to<Key>, kGraphicsDeviceCategory>;

    PublishedCellMap() : m_Write(EmptyKey(), DeletedKey())
    {
        m_Read.store(NewTagged<Map>(kGraphicsDeviceCategory, EmptyKey(), DeletedKey()), std::memory_order_release);
    }
    ~PublishedCellMap() { Destroy([](const Key&, Cell* cell) { FreeTagged(cell, kGraphicsDeviceCategory); }); }
    PublishedCellMap(const PublishedCellMap&) = delete;
    PublishedCellMap& operator=(const PublishedCellMap&) = delete;

    static Key EmptyKey() { return Key::Filled(kStateObjectEmptyByte); }
    static Key DeletedKey() { return Key::Filled(kStateObjectDeletedByte); }
    static bool IsReservedKey(const Key& key) { return key == EmptyKey() || key == DeletedKey(); }

    // The key's cell, made by make(key) under the lock on a miss (a cell
    // allocated in the device category, or null). Null for a reserved key.
    template <class Make> Cell* Get(const Key& key, Make&& make)
    {
        const Map* read = m_Read.load(std::memory_order_acquire);
        if (read)
        {
            auto found = read->find(key);
            if (found != read->end())
                return found->second;
        }
        if (IsReservedKey(key))
            return nullptr;
        ScopedLock lock(m_Lock);
        // A Publish may have moved the entry between the two searches: the
        // map it made is searched again under the lock that Publish takes.
        const Map* latest = m_Read.load(std::memory_order_acquire);
        if (latest && latest != read)
        {
            auto published = latest->find(key);
            if (published != latest->end())
                return published->second;
        }
        auto found = m_Write.find(key);
        if (found != m_Write.end())
            return found->second;
        Cell* cell = make(key);
        if (!cell)
            return nullptr;
        m_Write.insert({key, cell});
        m_LockedCreations.fetch_add(1, std::memory_order_relaxed);
        return cell;
    }

    // On the owner's thread at frame end.
    void Publish()
    {
        ScopedLock lock(m_Lock);
        FreeRetired();
        if (m_Write.empty())
            return;
        const Map* current = m_Read.load(std::memory_order_relaxed);
        Map* next = NewTagged<Map>(kGraphicsDeviceCategory, EmptyKey(), DeletedKey(),
                                   (current ? current->size() : 0) + m_Write.size());
        if (current)
            next->insert(current->begin(), current->end());
        next->insert(m_Write.begin(), m_Write.end());
        m_Read.store(next, std::memory_order_release);
        m_Retired = const_cast<Map*>(current);
        m_Write.clear();
    }

    // Removes the published entries that keep(key, cell) refuses, handing
    // their cells to drop; on the owner's thread while nobody reads.
    template <class Keep, class Drop> void ErasePublished(Keep&& keep, Drop&& drop)
    {
        ScopedLock lock(m_Lock);
        Map* read = m_Read.load(std::memory_order_acquire);
        if (!read)
            return;
        // Erasing only marks a bucket deleted: the iteration goes on.
        for (auto it = read->begin(); it != read->end();)
        {
            auto entry = it++;
            if (keep(entry->first, entry->second))
                continue;
            drop(entry->first, entry->second);
            read->erase(entry);
        }
    }

    // Publishes, hands every cell to drop and empties both maps.
    template <class Drop> void Destroy(Drop&& drop)
    {
        Publish();
        ScopedLock lock(m_Lock);
        FreeRetired();
        Map* read = m_Read.exchange(nullptr, std::memory_order_acq_rel);
        if (read)
        {
            for (auto& entry : *read)
                drop(entry.first, entry.second);
            DeleteTagged(read, kGraphicsDeviceCategory);
        }
        m_Write.clear();
    }

    size_t GetPublishedCount() const
    {
        const Map* read = m_Read.load(std::memory_order_acquire);
        return read ? read->size() : 0;
    }
    // How many Get calls made a new entry under the lock; a repeated creation
    // of a published key leaves it alone.
    uint64_t GetLockedCreationCount() const { return m_LockedCreations.load(std::memory_order_relaxed); }

private:
    void FreeRetired()
    {
        DeleteTagged(m_Retired, kGraphicsDeviceCategory);
        m_Retired = nullptr;
    }

    std::atomic<Map*> m_Read{nullptr};
    Map* m_Retired = nullptr;
    CriticalSection m_Lock;
    Map m_Write;
    std::atomic<uint64_t> m_LockedCreations{0};
};

// Interns descriptions of one kind: equal descriptions give the same handle
// (the address of the cache's own copy) for the life of the cache.
template <class Description> class StateObjectSection
{
public:
    using Cells = PublishedCellMap<sizeof(Description), Description>;
    using Key = typename Cells::Key;

    static Key EmptyKey() { return Cells::EmptyKey(); }
    static Key DeletedKey() { return Cells::DeletedKey(); }
    static bool IsReservedKey(const Key& key) { return Cells::IsReservedKey(key); }

    // Null only for a description that takes a reserved byte pattern (which
    // no filled-in description does) or when memory runs out.
    const Description* Get(const Description& description)
    {
        Key key;
        std::memcpy(key.bytes, &description, sizeof(Description));
        return m_Cells.Get(key, [&description](const Key&) {
            auto* copy = static_cast<Description*>(AllocateTaggedWithFlags(
                uint32_t(sizeof(Description)), 16, kGraphicsDeviceCategory, 0, __FILE__, __LINE__));
            if (copy)
                std::memcpy(static_cast<void*>(copy), &description, sizeof(Description));
            return copy;
        });
    }

    void Publish() { m_Cells.Publish(); }
    // Frees every description and both maps; handles die with it.
    void Destroy()
    {
        m_Cells.Destroy([](const Key&, Description* copy) { FreeTagged(copy, kGraphicsDeviceCategory); });
    }
    size_t GetPublishedCount() const { return m_Cells.GetPublishedCount(); }
    uint64_t GetLockedCreationCount() const { return m_Cells.GetLockedCreationCount(); }

private:
    Cells m_Cells;
};

// The four description kinds of a device, shared by the back ends that intern
// their state objects (Vulkan and Direct3D 12). A handle is a pointer to the
// cache's copy of the description.
class StateObjectCache
{
public:
    const BlendStateDescription* GetBlendState(const BlendStateDescription* description)
    {
        return m_Blend.Get(*description);
    }
    const DepthStateDescription* GetDepthState(const DepthStateDescription* description)
    {
        return m_Depth.Get(*description);
    }
    const StencilStateDescription* GetStencilState(const StencilStateDescription* description)
    {
        return m_Stencil.Get(*description);
    }
    const RasterStateDescription* GetRasterState(const RasterStateDescription* description)
    {
        return m_Raster.Get(*description);
    }

    void Publish();
    void Destroy();

    StateObjectSection<BlendStateDescription>& Blend() { return m_Blend; }
    StateObjectSection<DepthStateDescription>& Depth() { return m_Depth; }
    StateObjectSection<StencilStateDescription>& Stencil() { return m_Stencil; }
    StateObjectSection<RasterStateDescription>& Raster() { return m_Raster; }

private:
    StateObjectSection<BlendStateDescription> m_Blend;
    StateObjectSection<DepthStateDescription> m_Depth;
    StateObjectSection<StencilStateDescription> m_Stencil;
    StateObjectSection<RasterStateDescription> m_Raster;
};
