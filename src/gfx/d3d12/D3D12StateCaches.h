#pragma once

#include "core/containers/HashMap.h"
#include "core/sync/CriticalSection.h"
#include "gfx/d3d12/D3D12PipelineDescs.h"
#include "gfx/d3d12/D3D12RootSignatures.h"
#include "gfx/device/StateObjectCache.h"

#include <cstring>

// Root signatures and pipeline states interned by the raw bytes of their
// keys. A key whose object could not be made keeps its null answer, so the
// creation is tried (and its failure logged) once.
template <class Key, class Value> class D3D12StateCache
{
public:
    using RawKey = StateObjectKey<sizeof(Key)>;
    using Create = Value (*)(const Key& key);
    using Release = void (*)(Value value);

    D3D12StateCache(Create create, Release release)
        : m_Create(create), m_Release(release), m_Map(RawKey::Filled(kStateObjectEmptyByte),
                                                      RawKey::Filled(kStateObjectDeletedByte))
    {
    }
    ~D3D12StateCache() { Clear(); }
    D3D12StateCache(const D3D12StateCache&) = delete;
    D3D12StateCache& operator=(const D3D12StateCache&) = delete;

    // The object for the key, made on the first look-up; null when it could
    // not be made (then and for every later look-up of the key).
    Value Get(const Key& key, bool* firstFailure = nullptr)
    {
        RawKey raw;
        std::memcpy(raw.bytes, &key, sizeof(Key));
        ScopedLock lock(m_Lock);
        auto found = m_Map.find(raw);
        if (found != m_Map.end())
            return found->second;
        Value value = m_Create(key);
        m_Map.insert({raw, value});
        if (firstFailure)
            *firstFailure = !value;
        return value;
    }
    size_t Size() const { return m_Map.size(); }
    void Clear()
    {
        ScopedLock lock(m_Lock);
        for (auto& entry : m_Map)
            if (entry.second)
                m_Release(entry.second);
        m_Map.clear();
    }

private:
    Create m_Create;
    Release m_Release;
    CriticalSection m_Lock;
    HashMap<RawKey, Value, StateObjectKeyHasher> m_Map;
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
    D3D12RootSignatureCache rootSignatures;
    D3D12GraphicsPipelineCache graphics;
    D3D12ComputePipelineCache compute;
};
