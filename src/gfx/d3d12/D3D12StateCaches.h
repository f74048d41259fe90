#pragma once

#include "core/containers/HashMap.h"
#include "core/sync/CriticalSection.h"
#include "gfx/d3d12/D3D12PipelineDescs.h"
#include "gfx/d3d12/D3D12RootSignatures.h"
#include "gfx/device/StateObjectCache.h"

#include <atomic>
#include <cstring>

// Root signatures and pipeline states interned by the raw bytes of their
// keys, over the device layer's map of published cells: look-ups of keys made
// before the last Publish are one lock-free probe; keys made this frame are
// found in the locked write map. A key whose object could not be made keeps
// its null answer, so the creation is tried (and its failure logged) once.
template <class Key, class Value> class D3D12StateCache
{
public:
    struct Cell
    {
        Value value;
    };
    using Cells = PublishedCellMap<sizeof(Key), Cell>;
    using RawKey = typename Cells::Key;
    using Create = Value (*)(const Key& key);
    using Release = void (*)(Value value);

    D3D12StateCache(Create create, Release release) : m_Create(create), m_Release(release) {}
    ~D3D12StateCache() { Destroy(); }
    D3D12StateCache(const D3D12StateCache&) = delete;
    D3D12StateCache& operator=(const D3D12StateCache&) = delete;

    // The object for the key, made on the first look-up; null when it could
    // not be made (then and for every later look-up of the key). Keys are
    // built from zeroed memory, so their padding bytes compare too.
    Value Get(const Key& key, bool* firstFailure = nullptr)
    {
        RawKey raw;
        std::memcpy(raw.bytes, &key, sizeof(Key));
        bool made = false;
        Cell* cell = m_Cells.Get(raw, [&](const RawKey&) {
            auto* created = static_cast<Cell*>(AllocateTaggedWithFlags(uint32_t(sizeof(Cell)), alignof(Cell),
                                                                       kGraphicsDeviceCategory, 0, __FILE__,
                                                                       __LINE__));
            if (created)
            {
                created->value = m_Create(key);
                made = true;
                m_Count.fetch_add(1, std::memory_order_relaxed);
            }
            return created;
        });
        if (firstFailure)
            *firstFailure = made && !(cell && cell->value);
        return cell ? cell->value : Value();
    }

    // At frame end on the device thread, with no recording clone running:
    // this frame's keys move to the read map.
    void Publish() { m_Cells.Publish(); }

    // Releases and removes the published objects whose key match(key)
    // accepts; the others stay. On the device thread while nobody reads.
    template <class Match> size_t Purge(Match&& match)
    {
        size_t purged = 0;
        m_Cells.ErasePublished(
            [&](const RawKey& raw, Cell*) {
                Key key;
                std::memcpy(static_cast<void*>(&key), raw.bytes, sizeof(Key));
                return !match(key);
            },
            [&](const RawKey&, Cell* cell) {
                if (cell->value)
                    m_Release(cell->value);
                FreeTagged(cell, kGraphicsDeviceCategory);
                ++purged;
            });
        m_Count.fetch_sub(purged, std::memory_order_relaxed);
        return purged;
    }

    // Publishes, then releases every object and empties both maps.
    void Destroy()
    {
        m_Cells.Destroy([this](const RawKey&, Cell* cell) {
            if (cell->value)
                m_Release(cell->value);
            FreeTagged(cell, kGraphicsDeviceCategory);
        });
        m_Count.store(0, std::memory_order_relaxed);
    }
    // Keys held, published or not.
    size_t Size() const { return m_Count.load(std::memory_order_relaxed); }
    size_t GetPublishedCount() const { return m_Cells.GetPublishedCount(); }
    // Keys made under the lock since the cache began (one per key).
    uint64_t GetCreationCount() const { return m_Cells.GetLockedCreationCount(); }

private:
    Create m_Create;
    Release m_Release;
    Cells m_Cells;
    std::atomic<size_t> m_Count{0};
};

using D3D12RootSignatureCache = D3D12StateCache<DescriptorLayout, RootSignatureRecord*>;
using D3D12GraphicsPipelineCache = D3D12StateCache<GraphicsPipelineKey, ID3D12PipelineState*>;
// The compute key is the description with its pointers; the bytecode pointer
// stands for the program, which outlives its pipelines.
using D3D12ComputePipelineCache = D3D12StateCache<D3D12_COMPUTE_PIPELINE_STATE_DESC, ID3D12PipelineState*>;

// The three caches with the creators of this back end.
struct D3D12PipelineCaches
{
    D3D12PipelineCaches();
    // Releases the graphics pipeline states whose key names the program's
    // bytecode descriptor at any stage (the key's program fields, whatever
    // their offsets), or the compute states built from the bytecode.
    size_t PurgeGraphicsProgram(const D3D12_SHADER_BYTECODE* bytecode);
    size_t PurgeComputeProgram(const void* bytecode);
    void Publish();
    void Destroy();
    D3D12RootSignatureCache rootSignatures;
    D3D12GraphicsPipelineCache graphics;
    D3D12ComputePipelineCache compute;
};
