#include "gfx/vertex/VertexData.h"
#include "object/serialize/BinaryTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(VertexDataTransfer, BadTablesGiveNoChannels)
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
        EXPECT_EQ(data.GetVertexCount(), 0u) << c.name;
        EXPECT_EQ(data.GetDataSize(), 0u) << c.name;
        ASSERT_FALSE(LogCapture::Records().empty()) << c.name;
        EXPECT_EQ(LogCapture::Records().back().line, kVertexDataBadChannelTableLine) << c.name;
        EXPECT_EQ(LogCapture::Records().back().mode, 1u) << c.name;
    }
}

TEST(VertexDataTransfer, TheStoredBytesBoundTheVertexCountAndTheWrittenFormReadsAsItself)
{
    std::vector<Entry> positions(8, Entry{0, 0, 0, 0});
    positions[0] = {0, 0, 0, 3};
    // Position in stream 0, colour in stream 1: the colours start on a 16-byte boundary.
    std::vector<Entry> twoStreams = positions;
    twoStreams[2] = {1, 0, 2, 4};
    const std::vector<Entry> none(8, Entry{0, 0, 0, 0});
    constexpr int kShort = kVertexDataShortDataLine;
    const struct
    {
        const char* name;
        std::vector<uint8_t> stored;
        uint32_t vertices, dataSize;
        int line; // of the one message, 0 for none
    } cases[] = {
        {"exact", Stored(0x01, 3, positions, Counting(36)), 3, 36, 0},
        {"surplus bytes", Stored(0x01, 3, positions, Counting(40)), 3, 36, 0},
        {"three and a third vertices", Stored(0x01, 10, positions, Counting(40)), 3, 36, kShort},
        {"fewer bytes than one vertex", Stored(0x01, 10, positions, Counting(8)), 0, 0, kShort},
        // The colours of three vertices are stored at 48..59: two are held.
        {"a short second stream", Stored(0x05, 3, twoStreams, Counting(59)), 2, 40, kShort},
        {"a vast count", Stored(0x01, 50000000, positions, Counting(36)), 3, 36, kShort},
        // A layout past the largest buffer is refused with the table before the bytes are read.
        {"the largest count", Stored(0x01, UINT32_MAX, positions, Counting(36)), 0, 0, kVertexDataBadChannelTableLine},
        {"a vast count without bytes", Stored(0x01, 50000000, positions, {}), 0, 0, kShort},
        // Nothing per vertex is stored, so no count is kept: no message, no bytes needed.
        {"no channel", Stored(0, 50000000, none, {}), 0, 0, 0},
        {"no channel in the oldest form", Stored(0, 50000000, {}, Counting(8)), 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        VertexData data;
        ReadInto(data, c.stored);
        EXPECT_EQ(data.GetVertexCount(), c.vertices);
        ASSERT_EQ(data.GetDataSize(), c.dataSize);
        if (c.dataSize)
        {
            ASSERT_NE(data.GetData(), nullptr);
            // Each stream keeps the bytes stored for its held vertices: the
            // two-stream layout of two vertices has its colours at 32.
            std::vector<uint8_t> expected = Counting(c.dataSize);
            if (data.GetChannelMask() == 0x05)
            {
                std::fill(expected.begin() + 24, expected.begin() + 32, 0);
                std::copy_n(Counting(56).begin() + 48, 8, expected.begin() + 32);
            }
            EXPECT_EQ(std::vector<uint8_t>(data.GetData(), data.GetData() + c.dataSize), expected);
            for (uint32_t i = c.dataSize; i < c.dataSize + kVertexDataPadding; ++i)
                ASSERT_EQ(data.GetData()[i], 0) << i;
        }
        ASSERT_EQ(LogCapture::Records().size(), c.line ? 1u : 0u);
        if (c.line)
        {
            EXPECT_EQ(LogCapture::Records()[0].line, c.line);
            // Dropped vertices are a warning; a refused table an error.
            EXPECT_EQ(LogCapture::Records()[0].mode, c.line == kShort ? 0x200u : 1u);
        }

        // What is written reads back as itself, without a message.
        const std::vector<uint8_t> written = WriteWith([&](auto& pass) { data.Transfer(pass, "m_VertexData"); });
        VertexData back;
        ReadInto(back, written);
        EXPECT_EQ(back.GetVertexCount(), c.vertices);
        EXPECT_EQ(WriteWith([&](auto& pass) { back.Transfer(pass, "m_VertexData"); }), written);
        EXPECT_EQ(LogCapture::Records().size(), c.line ? 1u : 0u);
    }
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
