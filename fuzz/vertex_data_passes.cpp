// Reading stored vertex data with the binary reader, the byte-swapped reader and
// the layout-tree reader over its current layout, then walking every present
// channel of every vertex and writing the result again. However the table, the
// vertex count and the byte count lie, every channel read stays inside the
// buffer (the address sanitizer sees the buffer's exact size), the data kept is
// no larger than the bytes stored, a layout without channels has no vertices,
// and what is written reads back as itself.
#include "../tests/object/serialize/BinaryTestSupport.h"

#include "FuzzSupport.h"
#include "gfx/vertex/VertexData.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/SwappedBinaryReader.h"

#include <vector>

namespace
{

void Walk(const VertexData& data)
{
    FUZZ_CHECK(data.GetDataSize() <= kMaxVertexDataSize);
    if (!data.GetData())
        return;
    uint32_t sum = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (!data.HasChannel(channel))
            continue;
        const VertexData::Channel& entry = data.GetChannel(channel);
        FUZZ_CHECK(entry.stream < kVertexStreamCount && entry.format <= kVertexFormatSNorm8 && entry.dimension <= 4);
        const uint32_t size = GetVertexComponentSize(entry.format) * entry.dimension;
        for (uint32_t v = 0; v < data.GetVertexCount(); ++v)
        {
            const uint8_t* p = data.GetChannelPointer(channel, v).pointer;
            // Inside the data the layout describes.
            FUZZ_CHECK(p >= data.GetData() && p + size <= data.GetData() + data.GetDataSize());
            for (uint32_t b = 0; b < size; ++b)
                sum += p[b];
        }
    }
    volatile uint32_t sink = sum;
    (void)sink;
}

void Check(VertexData& data, size_t storedSize)
{
    // The stored count is kept only as far as the stored bytes hold its vertices.
    FUZZ_CHECK(data.GetDataSize() <= storedSize);
    FUZZ_CHECK(data.GetChannelMask() != 0 || data.GetVertexCount() == 0);
    Walk(data);
    const std::vector<uint8_t> written = WriteWith([&](auto& writer) { data.Transfer(writer, "m_VertexData"); });
    VertexData back;
    ReadWith(written, [&](auto& reader) { back.Transfer(reader, "m_VertexData"); });
    FUZZ_CHECK(back.GetVertexCount() == data.GetVertexCount());
    FUZZ_CHECK(WriteWith([&](auto& writer) { back.Transfer(writer, "m_VertexData"); }) == written);
    VertexData copy;
    copy.CopyConstruct(data, data.GetChannelMask());
    Walk(copy);
}

const LayoutTree& CurrentLayout()
{
    static LayoutTree* tree = [] {
        auto* built = new LayoutTree(MemoryCategory::Default);
        VertexData model;
        TypeLayoutBuilder builder(*built, 0, nullptr, 0);
        builder.BeginField(kTransferRootFieldName, "Holder", nullptr, 0);
        model.Transfer(builder, "m_VertexData");
        builder.EndField();
        return built;
    }();
    return *tree;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::vector<uint8_t> bytes(data, data + size);
    {
        VertexData read;
        ReadWith(bytes, [&](auto& reader) { read.Transfer(reader, "m_VertexData"); });
        Check(read, size);
    }
    {
        VertexData read;
        ReadWith<SwappedBinaryReader>(bytes, [&](auto& reader) { read.Transfer(reader, "m_VertexData"); },
                                      kTransferSwapBytes);
        read.SwapByteOrder();
        Check(read, size);
    }
    {
        VertexData read;
        const DynamicArray<uint8_t> stored = ToArray(bytes);
        ByteArrayBlockSource source(stored);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&CurrentLayout(), 0), 0, stored.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        if (reader.BeginField(kTransferRootFieldName, "Holder", nullptr, true) != kFieldMissing)
        {
            read.Transfer(reader, "m_VertexData");
            reader.EndField();
        }
        reader.End();
        Check(read, size);
    }
    return 0;
}
