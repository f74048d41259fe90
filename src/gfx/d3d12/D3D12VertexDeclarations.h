#pragma once

#include "gfx/d3d12/D3D12PipelineDescs.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/StateObjectCache.h"
#include "platform/d3d12/D3D12Api.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

constexpr int kD3D12DeclarationElements = 8;
// The input slot of the skin stream's elements.
constexpr uint32_t kD3D12SkinSlot = 8;

// The element format of a channel's value type and dimension; 0 (logged by
// the declaration) for a combination the input assembler cannot read.
uint32_t GetD3D12ElementFormat(uint32_t valueType, uint32_t dimension);

// The input layout of one channel layout: eight elements, one per channel in
// the channel order, absent channels included (read as zeroes at offset 0),
// and variants with the extra elements of additional streams: code 1 the bone
// index of one-bone skinning, 2 weights and indices of two bones, 4 of four.
// The pipeline key's vertex layout lists the variants by the key's variant bits.
class D3D12VertexDeclaration
{
public:
    explicit D3D12VertexDeclaration(const VertexChannelLayout& channels);
    ~D3D12VertexDeclaration();
    D3D12VertexDeclaration(const D3D12VertexDeclaration&) = delete;
    D3D12VertexDeclaration& operator=(const D3D12VertexDeclaration&) = delete;

    struct Layout
    {
        const D3D12_INPUT_ELEMENT_DESC* elements;
        uint32_t count;
    };
    // The elements for the extra-stream code, made once per code.
    Layout GetLayout(uint32_t extraStreamCode);

    const VertexChannelLayout& GetChannels() const { return m_Channels; }
    const std::vector<D3D12_INPUT_ELEMENT_DESC>& GetBaseElements() const { return m_Elements; }
    // What the pipeline key points at.
    const D3D12VertexLayout& GetVertexLayout() const { return m_PipelineLayout; }

private:
    // First, so the device layer can read the declaration as its channel layout.
    VertexChannelLayout m_Channels;
    std::vector<D3D12_INPUT_ELEMENT_DESC> m_Elements;
    std::map<uint32_t, Layout> m_Variants;
    D3D12VertexLayout m_PipelineLayout = {};
};

// The device's declarations, one per distinct channel layout, keyed by the
// layout's bytes. Recording clones look them up on every draw from their job
// threads: layouts published at a frame's end are found without a lock, new
// ones are made under the lock of the map's write side.
class D3D12VertexDeclarationCache
{
public:
    D3D12VertexDeclarationCache() = default;
    ~D3D12VertexDeclarationCache() { Clear(); }
    D3D12VertexDeclarationCache(const D3D12VertexDeclarationCache&) = delete;
    D3D12VertexDeclarationCache& operator=(const D3D12VertexDeclarationCache&) = delete;

    // Null only for a layout of the map's reserved byte patterns (no real
    // layout has them) or when memory runs out.
    D3D12VertexDeclaration* Get(const VertexChannelLayout& channels);
    // At frame end on the device thread, with no recording clone running.
    void Publish() { m_Cells.Publish(); }
    void Clear();
    size_t Count() const { return m_Count.load(std::memory_order_relaxed); }

private:
    PublishedCellMap<sizeof(VertexChannelLayout), D3D12VertexDeclaration> m_Cells;
    std::atomic<size_t> m_Count{0};
};
