#include "gfx/vertex/VertexData.h"
#include "object/serialize/BinaryTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

const uint32_t kSplit[4] = {0x01, 0x04, 0, 0};

// Three vertices: position in stream 0, colour in stream 1, counting bytes.
void Fill(VertexData& data)
{
    data.ChangeLayout(3, 0x05, 0, kSplit, DefaultChannelFormats);
    for (uint32_t i = 0; i < data.GetDataSize(); ++i)
        data.GetData()[i] = uint8_t(i + 1);
}

struct Entry
{
    uint8_t stream, offset, format, dimension;
};

// The stored form: mask, count, the table, the counted data padded to 4.
std::vector<uint8_t> Stored(uint32_t mask, uint32_t count, const std::vector<Entry>& table,
                            const std::vector<uint8_t>& bytes)
{
    StoredBytes out;
    out.Put(mask).Put(count).Put(uint32_t(table.size()));
    for (const Entry& e : table)
        out.Put(e.stream).Put(e.offset).Put(e.format).Put(e.dimension);
    out.Put(uint32_t(bytes.size()));
    out.data.insert(out.data.end(), bytes.begin(), bytes.end());
    out.Pad();
    return out.data;
}

std::vector<uint8_t> Counting(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i + 1);
    return bytes;
}

template <class Reader = BinaryReader> void ReadInto(VertexData& data, const std::vector<uint8_t>& bytes)
{
    ReadWith<Reader>(bytes, [&](auto& pass) { data.Transfer(pass, "m_VertexData"); });
}

TEST(VertexDataTransfer, WriteStoresEveryEntryAndTheCountedData)
{
    VertexData data;
    Fill(data);
    const std::vector<uint8_t> written = WriteWith([&](auto& pass) { data.Transfer(pass, "m_VertexData"); });
    std::vector<Entry> table(8, Entry{0, 0, 0, 0});
    table[0] = {0, 0, 0, 3};
    table[2] = {1, 0, 2, 4};
    // 60 bytes, already a multiple of 4; a size of 61 would pad.
    EXPECT_EQ(written, Stored(0x05, 3, table, Counting(60)));

    // Read back by every binary pass: the same layout and bytes.
    VertexData back;
    ReadInto(back, written);
    EXPECT_EQ(back.GetChannelMask(), 0x05u);
    EXPECT_EQ(back.GetStream(1).offset, 48u);
    ASSERT_EQ(back.GetDataSize(), 60u);
    EXPECT_EQ(std::memcmp(back.GetData(), data.GetData(), 60), 0);
    // The buffer has its 16 zero bytes after the data, and 32-byte alignment.
    for (uint32_t i = 60; i < 76; ++i)
        EXPECT_EQ(back.GetData()[i], 0) << i;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(back.GetData()) % 32, 0u);

    // Data of a size that is no multiple of 4 is padded: one half-float position.
    VertexData odd;
    uint16_t halves[kVertexChannelCount];
    std::memcpy(halves, DefaultChannelFormats, sizeof halves);
    halves[0] = MakeChannelFormat(kVertexFormatFloat16, 3);
    odd.ChangeLayout(1, 0x01, 0, kSplit, halves);
    for (uint32_t i = 0; i < 6; ++i)
        odd.GetData()[i] = uint8_t(i + 1);
    std::vector<Entry> oddTable(8, Entry{0, 0, 0, 0});
    oddTable[0] = {0, 0, 1, 3};
    EXPECT_EQ(WriteWith([&](auto& pass) { odd.Transfer(pass, "m_VertexData"); }),
              Stored(0x01, 1, oddTable, Counting(6)));
    EXPECT_EQ(Stored(0x01, 1, oddTable, Counting(6)).size() % 4, 0u);

    const std::vector<uint8_t> mirrored =
        WriteWith<MirroredWriter>([&](auto& pass) { data.Transfer(pass, "m_VertexData"); });
    VertexData swapped;
    ReadInto<SwappedBinaryReader>(swapped, mirrored);
    EXPECT_EQ(swapped.GetChannelMask(), 0x05u);
    ASSERT_EQ(swapped.GetDataSize(), 60u);
    // The bytes come as stored; the mesh swaps their components afterwards.
    EXPECT_EQ(std::memcmp(swapped.GetData(), data.GetData(), 60), 0);
}

TEST(VertexDataTransfer, OlderTablesConvert)
{
    // Oldest form: mask bit 5 was the tangent, higher bits dropped; default split and formats.
    VertexData oldest;
    ReadInto(oldest, Stored(0x1C1 | 0x20, 2, {}, Counting(0)));
    EXPECT_EQ(oldest.GetChannelMask(), 0x81u);
    EXPECT_EQ(oldest.GetChannel(7).dimension, 4);
    EXPECT_EQ(oldest.GetChannel(0).dimension, 3);
    EXPECT_EQ(oldest.GetStream(0).channelMask, 0x81u);

    // Six entries: 0..4 as they are, entry 5 is the tangent; a one-byte colour widens to 4.
    const std::vector<Entry> six = {{0, 0, 0, 3}, {0, 12, 0, 3}, {1, 0, 2, 1}, {1, 4, 0, 2}, {0, 0, 0, 0}, {0, 24, 0, 4}};
    VertexData older;
    ReadInto(older, Stored(0, 2, six, Counting(96)));
    EXPECT_EQ(older.GetChannelMask(), 0x8Fu);
    EXPECT_EQ(older.GetChannel(2).dimension, 4);
    EXPECT_EQ(older.GetChannel(7).offset, 24);
    EXPECT_EQ(older.GetStream(0).stride, 40);
    EXPECT_EQ(older.GetStream(1).stride, 12);
}

TEST(VertexDataTransfer, BadTablesGiveNoChannelsAndShortDataReadsInsideTheBuffer)
{
    const std::vector<Entry> fine(8, Entry{0, 0, 0, 0});
    auto with = [&](int channel, Entry entry) {
        std::vector<Entry> table = fine;
        table[size_t(channel)] = entry;
        return table;
    };
    const struct
    {
        const char* name;
        std::vector<Entry> table;
    } bad[] = {
        {"seven entries", std::vector<Entry>(7, Entry{0, 0, 0, 3})},
        {"stream 4", with(0, {4, 0, 0, 3})},
        {"format 4", with(0, {0, 0, 4, 3})},
        {"dimension 5", with(0, {0, 0, 0, 5})},
    };
    for (const auto& c : bad)
    {
        LogCapture log;
        VertexData data;
        ReadInto(data, Stored(0xFF, 4, c.table, Counting(8)));
        EXPECT_EQ(data.GetChannelMask(), 0u) << c.name;
        EXPECT_EQ(data.GetDataSize(), 0u) << c.name;
        ASSERT_FALSE(LogCapture::Records().empty()) << c.name;
        EXPECT_EQ(LogCapture::Records().back().line, kVertexDataBadChannelTableLine) << c.name;
        EXPECT_EQ(LogCapture::Records().back().mode, 1u) << c.name;
    }

    // The stored data is shorter than the layout: the buffer has the layout's
    // size, the stored bytes first, zeros after, and a warning.
    LogCapture log;
    VertexData shortData;
    std::vector<Entry> positions = fine;
    positions[0] = {0, 0, 0, 3};
    ReadInto(shortData, Stored(0x01, 10, positions, Counting(8)));
    ASSERT_EQ(shortData.GetDataSize(), 120u);
    ASSERT_NE(shortData.GetData(), nullptr);
    EXPECT_EQ(shortData.GetData()[7], 8);
    for (uint32_t i = 8; i < 136; ++i)
        ASSERT_EQ(shortData.GetData()[i], 0) << i;
    ASSERT_FALSE(LogCapture::Records().empty());
    EXPECT_EQ(LogCapture::Records().back().line, kVertexDataShortDataLine);
    EXPECT_EQ(LogCapture::Records().back().mode, 0x200u);
}

TEST(VertexDataTransfer, LayoutTreeDescribesTheFieldsAndReadsThemBack)
{
    VertexData data;
    Fill(data);
    LayoutTree tree(MemoryCategory::Default);
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    builder.BeginField(kTransferRootFieldName, "Holder", nullptr, 0);
    data.Transfer(builder, "m_VertexData");
    builder.EndField();
    const LayoutTreeIterator root(&tree, 0);
    const LayoutTreeIterator node = LayoutTree::FindByPath(root, "m_VertexData");
    ASSERT_TRUE(node);
    EXPECT_STREQ(node.TypeName(), kVertexDataTypeName);
    const LayoutTreeIterator mask = node.FirstChild();
    EXPECT_STREQ(mask.Name(), kVertexDataChannelMaskName);
    EXPECT_EQ(mask.GetNode().metaFlags & 1u, 1u);
    const LayoutTreeIterator count = mask.NextSibling();
    EXPECT_STREQ(count.Name(), kVertexDataVertexCountName);
    const LayoutTreeIterator channels = count.NextSibling();
    EXPECT_STREQ(channels.Name(), kVertexDataChannelsName);
    EXPECT_EQ(channels.GetNode().metaFlags & 1u, 1u);
    const LayoutTreeIterator element = LayoutTree::FindByPath(root, "m_VertexData.m_Channels.data");
    ASSERT_TRUE(element);
    EXPECT_STREQ(element.TypeName(), kChannelInfoTypeName);
    EXPECT_EQ(element.GetNode().byteSize, 4);
    EXPECT_STREQ(channels.NextSibling().Name(), kVertexDataBytesName);

    // Data written in the current layout, read through the tree.
    const std::vector<uint8_t> written = WriteWith([&](auto& pass) { data.Transfer(pass, "m_VertexData"); });
    DynamicArray<uint8_t> bytes = ToArray(written);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    reader.BeginField(kTransferRootFieldName, "Holder", nullptr, true);
    VertexData back;
    back.Transfer(reader, "m_VertexData");
    reader.EndField();
    EXPECT_FALSE(reader.HasError());
    reader.End();
    EXPECT_EQ(back.GetChannelMask(), 0x05u);
    ASSERT_EQ(back.GetDataSize(), 60u);
    ASSERT_NE(back.GetData(), nullptr);
    EXPECT_EQ(std::memcmp(back.GetData(), data.GetData(), 60), 0);
}

} // namespace
