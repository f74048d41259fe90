/*
 * Writes small object files in memory with SerializedFileWriter, opens them through ObjectFile and
 * checks the tables that were read. A Fixture holds the description of a file; its Bytes method
 * turns that into bytes, and OpenedFile serves these as a single block and keeps the result of
 * opening. Tests vary the input either by editing the description before writing or by having the
 * writer overwrite one field afterwards. For the second way the same writer object has to be used
 * for both steps. Where messages matter, a LogCapture is created before the file is opened.
 */
#include "object/serialize/ObjectFile.h"
#include "core/containers/CommonStrings.h"
#include "files/BlockCache.h"
#include "object/serialize/SerializerBase.h"
#include "object/serialize/writer/SerializedFileWriter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The file's bytes as one block.
struct BytesSource : BlockSource
{
    // Copies the bytes, so the caller may pass a temporary, as most tests do with fixture.Bytes().
    explicit BytesSource(const DynamicArray<uint8_t>& bytes) : data(bytes.begin(), bytes.end()) {}
    // Block 0 spans the whole file. For another index both pointers are cleared and the call
    // fails, so no stale range is left with the caller.
    bool LockBlock(int32_t index, uint8_t*& start, uint8_t*& end) override
    {
        if (index != 0)
        {
            start = end = nullptr;
            return false;
        }
        start = data.data();
        end = data.data() + data.size();
        return true;
    }
    void UnlockBlock(int32_t) override {}
    // Empty data still reports 1, so that code dividing an offset by the block size never divides
    // by zero.
    uint32_t GetBlockSize() override { return data.empty() ? 1 : uint32_t(data.size()); }
    // This name is expected in a log message by the type flag test below; change both together.
    void GetName(String& out) override { out = "test.asset"; }
    uint32_t GetSize() override { return uint32_t(data.size()); }
    std::vector<uint8_t> data;
};

// Opens the file on construction and releases it on destruction. The destructor body runs before
// the members are destroyed, so the source outlives the file that reads from it.
struct OpenedFile
{
    BytesSource source;
    ObjectFile* file;
    // The tests expect 0 for a file that opened, -1 for one that was refused and 1 for a format
    // newer than 17.
    int32_t result;

    OpenedFile(const DynamicArray<uint8_t>& bytes, uint32_t flags = 0)
        : source(bytes), file(CreateObjectFile())
    {
        result = file->OpenSource(&source, false, flags, 0, 0xFFFFFFFFu);
    }
    ~OpenedFile() { file->Release(); }
};

// A class's tree: root with an int and a float child.
void FillTree(LayoutTree& tree, const char* rootType)
{
    // Node 0 exists in a new tree, so the root only needs names. Its byte size stays at the
    // initial -1.
    tree.SetTypeName(0, rootType);
    tree.SetFieldName(0, "Base");
    int32_t a = tree.AddChild(0);
    tree.SetTypeName(a, "int");
    tree.SetFieldName(a, "m_Count");
    tree.GetNode(a).byteSize = 4;
    int32_t b = tree.AddChild(0);
    tree.SetTypeName(b, "float");
    tree.SetFieldName(b, "m_Weight");
    tree.GetNode(b).byteSize = 4;
}

// Two classes, three objects, a script type and two externals, in any format.
struct Fixture
{
    // The description below points to these trees and to the data array, so a Fixture has to stay
    // where it was built; a copy would still point into the original.
    LayoutTree treeA{MemoryCategory::Temporary};
    LayoutTree treeB{MemoryCategory::Temporary};
    // The bytes run on from 1 to 24, so the first word of each object is 0x08080808 more than that
    // of the one before.
    uint8_t data[3][8] = {
        {1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}, {17, 18, 19, 20, 21, 22, 23, 24}};
    SerializedFileDescription d;

    explicit Fixture(uint32_t version, bool bigEndian = false)
    {
        FillTree(treeA, "Alpha");
        FillTree(treeB, "Beta");
        d.version = version;
        d.bigEndian = bigEndian;
        SerializedTypeDescription a;
        a.classId = 300;
        a.tree = &treeA;
        a.typeIdentifier.m_Bytes[0] = 7;
        SerializedTypeDescription b;
        b.classId = 301;
        b.tree = &treeB;
        d.types.PushBack(a);
        d.types.PushBack(b);
        // The gap between 2 and 5 lets tests tell a missing id from a present one, and the highest
        // id from the object count.
        const int64_t paths[3] = {1, 2, 5};
        for (int i = 0; i < 3; ++i)
        {
            SerializedObjectDescription o;
            o.pathId = paths[i];
            // From format 16 on, an object names its type by position in the type list; earlier
            // formats store the raw class id. Object 1 thus has 1 or 301, the other two 0 or 300.
            o.type = version >= 16 ? (i == 1 ? 1 : 0) : (i == 1 ? 301 : 300);
            o.classId = i == 1 ? 301 : 300;
            o.data = data[i];
            o.size = 8;
            d.objects.PushBack(o);
        }
        d.scriptTypes.PushBack(ScriptTypeRef{1, 44});
        SerializedExternalDescription e;
        e.path = "library/other.asset";
        e.type = 3;
        e.identifier.m_Bytes[4] = 9;
        d.externals.PushBack(e);
        // The entry is reused, so the second external has the same type and identifier as the
        // first and differs only in path.
        e.path = "assets/third.asset";
        d.externals.PushBack(e);
    }

    // Takes the writer from the caller when the test needs it afterwards: Damage and FieldOffset
    // are asked of the writer that produced these bytes.
    DynamicArray<uint8_t> Bytes(SerializedFileWriter& writer) const
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        // ASSERT_TRUE returns without a value and cannot be used in a function that returns one. A
        // failed write is reported and the bytes are handed on as they are.
        EXPECT_TRUE(writer.Write(d, bytes));
        return bytes;
    }
    DynamicArray<uint8_t> Bytes() const
    {
        SerializedFileWriter writer;
        return Bytes(writer);
    }
};

// Reads four raw bytes with no swap. Object data is stored as given in either byte order, so the
// expected word is the same for both kinds of file.
uint32_t ReadWordAt(const ObjectFile& file, uint32_t offset)
{
    uint32_t word = 0;
    CopyFromBlocks(*file.GetStream(), &word, offset, 4);
    return word;
}

// Gives one line per node, such as "int m_Count 1 4" for type, name, depth and size. The index is
// left out because format 3 does not bring it back.
std::vector<std::string> TreeNames(const LayoutTree& tree)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        LayoutTreeIterator it(&tree, i);
        names.push_back(std::string(it.TypeName()) + " " + it.Name() + " " +
                        std::to_string(it.GetNode().depth) + " " + std::to_string(it.GetNode().byteSize));
    }
    return names;
}

// A bad header may just mean that the bytes are not an object file, so the result alone tells of
// it: no message is logged and no object is listed.
TEST(ObjectFileHeaderTest, BadHeadersFailSilently)
{
    struct Case
    {
        const char* name;
        uint32_t version;
        SerializedFileField field;
        uint32_t value;
        int32_t expected;
    };
    // Formats 17, 9 and 8 are used because the old header cases apply to format 8. Version 18 is
    // the one case that expects 1 instead of -1.
    const Case cases[] = {
        {"version 1", 17, SerializedFileField::Version, 1, -1},
        {"version 18 is newer", 17, SerializedFileField::Version, 18, 1},
        {"metadata size all ones", 17, SerializedFileField::MetadataSize, 0xFFFFFFFFu, -1},
        {"metadata past the file", 17, SerializedFileField::MetadataSize, 0x100000, -1},
        {"data offset past the file", 9, SerializedFileField::DataOffset, 0x10000, -1},
        {"endianness 2", 9, SerializedFileField::Endianness, 2, -1},
        {"file size past the stream", 17, SerializedFileField::FileSize, 0x10000, -1},
        {"file size 0", 17, SerializedFileField::FileSize, 0, -1},
        {"old metadata size 0", 8, SerializedFileField::MetadataSize, 0, -1},
        {"old metadata larger than the file", 8, SerializedFileField::MetadataSize, 0x100000, -1},
        {"old endianness 2", 8, SerializedFileField::Endianness, 2, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture fixture(c.version);
        SerializedFileWriter writer;
        DynamicArray<uint8_t> bytes = fixture.Bytes(writer);
        // Overwrites one field in finished bytes, leaving the rest valid, so the failure can only
        // come from that field.
        ASSERT_TRUE(writer.Damage(bytes, c.field, c.value));
        LogCapture log;
        OpenedFile opened(bytes);
        EXPECT_EQ(opened.result, c.expected);
        EXPECT_TRUE(LogCapture::Records().empty());
        EXPECT_EQ(opened.file->GetObjects().size(), 0u);
    }

    Fixture fixture(17);
    DynamicArray<uint8_t> bytes = fixture.Bytes();
    // Nineteen bytes still contain the version at 8 to 11 and the byte order mark at 16, but the
    // stream is too short to open.
    bytes.ResizeUninitialized(19);
    OpenedFile shortStream(bytes);
    EXPECT_EQ(shortStream.result, -1);
}

TEST(ObjectFileHeaderTest, HeaderWordsAreBigEndianInEveryFile)
{
    for (bool bigEndian : {false, true})
    {
        Fixture fixture(17, bigEndian);
        DynamicArray<uint8_t> bytes = fixture.Bytes();
        // Version 17 is stored as 0, 0, 0, 17 in bytes 8 to 11, even when the rest of the file is
        // little-endian.
        EXPECT_EQ(bytes[8], 0);
        EXPECT_EQ(bytes[11], 17);
        EXPECT_EQ(bytes[16], bigEndian ? 1 : 0);
        OpenedFile opened(bytes);
        EXPECT_EQ(opened.result, 0);
        EXPECT_EQ(opened.file->IsBigEndian(), bigEndian);
        // Bit 0x100 is set for both files, bit 0x200 only for the big-endian one.
        EXPECT_EQ((opened.file->GetTransferFlags() & 0x300u), bigEndian ? 0x300u : 0x100u);
    }
}

// Every readable format keeps the same tables, in either byte order.
TEST(ObjectFileMetadataTest, EveryFormatReadsItsTables)
{
    // Covers 16 formats in two byte orders. The conditions on version further down mark the format
    // in which each table or field first appears.
    for (uint32_t version = 2; version <= 17; ++version)
    {
        for (bool bigEndian : {false, true})
        {
            SCOPED_TRACE("format " + std::to_string(version) + (bigEndian ? " big-endian" : ""));
            Fixture fixture(version, bigEndian);
            OpenedFile opened(fixture.Bytes());
            // Has to be an ASSERT: the lines below index into tables that are empty when opening
            // failed.
            ASSERT_EQ(opened.result, 0);
            const ObjectFile& file = *opened.file;
            ASSERT_EQ(file.GetObjects().size(), 3u);
            const int64_t paths[3] = {1, 2, 5};
            for (uint32_t i = 0; i < 3; ++i)
            {
                const ObjectEntry& entry = file.GetObjects()[i];
                EXPECT_EQ(entry.pathId, paths[i]);
                EXPECT_EQ(entry.size, 8u);
                // Goes through the type index to the record instead of expecting a fixed index, so
                // one check serves formats that store raw class ids and formats that store
                // positions.
                EXPECT_EQ(file.GetTypes()[uint32_t(entry.typeIndex)].classId, i == 1 ? 301 : 300);
                // Entry offsets count from the start offset of the file's data. For i = 1 the word
                // is 0x04030201 + 0x08080808 = 0x0C0B0A09, the bytes 9, 10, 11, 12.
                EXPECT_EQ(ReadWordAt(file, file.GetStartOffset() + entry.offset),
                          0x04030201u + i * 0x08080808u);
            }
            // Files before format 8 store no platform and report -2; version text starts with
            // format 7 and script types with format 11.
            EXPECT_EQ(file.GetTargetPlatform(), version >= 8 ? 5 : -2);
            EXPECT_EQ(file.GetVersionText(), version >= 7 ? kBuildReleaseText : "");
            EXPECT_EQ(file.GetScriptTypes().size(), version >= 11 ? 1u : 0u);
            ASSERT_EQ(file.GetExternalCount(), 2u);
            EXPECT_EQ(file.GetExternal(1).path, "assets/third.asset");
            // External types and identifiers are stored from format 5 on; before that they read as
            // zero.
            EXPECT_EQ(file.GetExternal(0).type, version >= 5 ? 3 : 0);
            EXPECT_EQ(file.GetExternal(0).identifier.m_Bytes[4], version >= 5 ? 9 : 0);
            const TypeRecord& alpha = file.GetTypes()[uint32_t(file.GetObjects()[0].typeIndex)];
            ASSERT_NE(alpha.tree, nullptr);
            EXPECT_EQ(TreeNames(*alpha.tree), TreeNames(fixture.treeA));
            EXPECT_EQ(alpha.useLayout, 1);
            EXPECT_EQ(file.HighestPathId(), 5);
            EXPECT_TRUE(file.HasObject(2));
            EXPECT_FALSE(file.HasObject(3));
        }
    }
}

TEST(ObjectFileMetadataTest, BigEndianFileGivesTheSameTables)
{
    Fixture little(17, false);
    Fixture big(17, true);
    OpenedFile a(little.Bytes());
    OpenedFile b(big.Bytes());
    ASSERT_EQ(a.result, 0);
    ASSERT_EQ(b.result, 0);
    ASSERT_EQ(a.file->GetTypes().size(), b.file->GetTypes().size());
    for (uint32_t i = 0; i < a.file->GetTypes().size(); ++i)
    {
        const LayoutTree& x = *a.file->GetTypes()[i].tree;
        const LayoutTree& y = *b.file->GetTypes()[i].tree;
        ASSERT_EQ(x.GetNodeCount(), y.GetNodeCount());
        // Nodes are contiguous, so one comparison spans them. It includes the name offsets, which
        // means both files must also fill their string buffers in the same order.
        EXPECT_EQ(std::memcmp(&x.GetNode(0), &y.GetNode(0), sizeof(LayoutTreeNode) * x.GetNodeCount()), 0);
        EXPECT_TRUE(a.file->GetTypes()[i].typeIdentifier == b.file->GetTypes()[i].typeIdentifier);
    }
    // Compares whole entries byte for byte, so any padding inside ObjectEntry has to be set to the
    // same value by both reads.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&a.file->GetObjects()[i], &b.file->GetObjects()[i], sizeof(ObjectEntry)), 0);
    EXPECT_EQ(a.file->GetScriptTypes()[0].pathId, b.file->GetScriptTypes()[0].pathId);
}

// A type record's identifiers are hashes, stored as their 16 bytes in order in
// either byte order; an external reference's identifier is four words in the
// file's byte order.
TEST(ObjectFileMetadataTest, TypeIdentifiersAreSixteenBytesInOrderExternalIdentifiersFourWords)
{
    for (uint32_t version : {13u, 16u, 17u})
    {
        for (bool bigEndian : {false, true})
        {
            SCOPED_TRACE("format " + std::to_string(version) + (bigEndian ? " big-endian" : ""));
            SerializedFileDescription d;
            d.version = version;
            d.bigEndian = bigEndian;
            // Without trees a file opens only if its version text fits this build, which the
            // description's default text does.
            d.hasTypeTrees = false;
            SerializedTypeDescription type;
            // The script component is a class whose record carries both identifiers in the three
            // formats tested.
            type.classId = kScriptComponentClassId;
            for (uint8_t i = 0; i < 16; ++i)
            {
                // Sixteen different values make a swap inside a word, or of the words themselves,
                // visible.
                type.scriptIdentifier.m_Bytes[i] = uint8_t(0xA0 + i);
                type.typeIdentifier.m_Bytes[i] = uint8_t(0x10 + i);
            }
            d.types.PushBack(type);
            SerializedExternalDescription external;
            external.path = "library/other.asset";
            const uint32_t words[4] = {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F00};
            std::memcpy(external.identifier.m_Bytes, words, 16);
            d.externals.PushBack(external);
            SerializedFileWriter writer;
            DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
            ASSERT_TRUE(writer.Write(d, bytes));

            // Looks for the 16 bytes anywhere in the file, so the test needs no knowledge of where
            // a record lies.
            const auto stored = [&](const uint8_t* sequence)
            { return std::search(bytes.begin(), bytes.end(), sequence, sequence + 16) != bytes.end(); };
            EXPECT_TRUE(stored(type.scriptIdentifier.m_Bytes));
            EXPECT_TRUE(stored(type.typeIdentifier.m_Bytes));
            uint8_t externalBytes[16];
            for (int w = 0; w < 4; ++w)
            {
                // Lays out each word in the file's byte order. The first, 0x01020304, becomes 04
                // 03 02 01 in a little-endian file and 01 02 03 04 in a big-endian one.
                for (int b = 0; b < 4; ++b)
                    externalBytes[4 * w + b] = uint8_t(words[w] >> (8 * (bigEndian ? 3 - b : b)));
            }
            EXPECT_TRUE(stored(externalBytes));

            OpenedFile opened(bytes);
            ASSERT_EQ(opened.result, 0);
            const TypeRecord& record = opened.file->GetTypes()[0];
            EXPECT_TRUE(record.scriptIdentifier == type.scriptIdentifier);
            EXPECT_TRUE(record.typeIdentifier == type.typeIdentifier);
            // Reading undoes the swap, so the identifier equals the original in memory for both
            // byte orders.
            EXPECT_TRUE(opened.file->GetExternal(0).identifier == external.identifier);
        }
    }
}

// Before format 16 every negative raw type id stands for a script type; from 16
// on only -1 and the script component carry a script identifier.
TEST(ObjectFileMetadataTest, ScriptIdentifiersFollowEachFormatsClassIdRule)
{
    // The value -5 tells the two rules apart: it keeps its script identifier in formats 13 and 15
    // and loses it in 16 and 17. 300 never has one.
    const int32_t classIds[] = {-5, -1, kScriptComponentClassId, 300};
    for (uint32_t version : {13u, 15u, 16u, 17u})
    {
        SCOPED_TRACE("format " + std::to_string(version));
        SerializedFileDescription d;
        d.version = version;
        d.hasTypeTrees = false;
        for (int32_t classId : classIds)
        {
            SerializedTypeDescription type;
            type.classId = classId;
            // Set for each type, even where the format has no room for it, so that a 0 read back
            // proves it was not stored.
            type.scriptIdentifier.m_Bytes[0] = 0x5C;
            type.typeIdentifier.m_Bytes[0] = 0x7E;
            d.types.PushBack(type);
        }
        OpenedFile opened([&] {
            DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
            EXPECT_TRUE(SerializedFileWriter().Write(d, bytes));
            return bytes;
        }());
        ASSERT_EQ(opened.result, 0);
        const DynamicArray<TypeRecord>& types = opened.file->GetTypes();
        ASSERT_EQ(types.size(), 4u);
        for (uint32_t i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(classIds[i]);
            const bool script = classIds[i] == -1 || classIds[i] == kScriptComponentClassId ||
                                (version < 16 && classIds[i] < 0);
            // A record without a script identifier must hold zeros, not bytes taken from the type
            // identifier that follows.
            EXPECT_EQ(types[i].scriptIdentifier.m_Bytes[0], script ? 0x5C : 0);
            EXPECT_EQ(types[i].typeIdentifier.m_Bytes[0], 0x7E);
        }
    }
}

// The type count is bounded by the smallest record each format can store: a
// class id and a root-only tree (a nested root of format 3 takes 18 bytes).
TEST(ObjectFileMetadataTest, ManyMinimalTypesOpenInEveryFormat)
{
    // Flat trees name their nodes by offset: common names cost no bytes.
    LayoutTree flatRoot(MemoryCategory::Temporary);
    flatRoot.SetTypeName(0, "int");
    flatRoot.SetFieldName(0, "Base");
    for (uint32_t version = 2; version <= 17; ++version)
    {
        SCOPED_TRACE("format " + std::to_string(version));
        SerializedFileDescription d;
        d.version = version;
        // Six small types and no objects or externals leave few bytes after the type count. A
        // bound that assumed larger records would refuse the count.
        for (int32_t classId = 300; classId < 306; ++classId)
        {
            SerializedTypeDescription type;
            type.classId = classId;
            // Nested roots without a tree are written with empty names.
            type.tree = version == 10 || version >= 12 ? &flatRoot : nullptr;
            d.types.PushBack(type);
        }
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        ASSERT_TRUE(SerializedFileWriter().Write(d, bytes));
        OpenedFile opened(bytes);
        ASSERT_EQ(opened.result, 0);
        EXPECT_EQ(opened.file->GetTypes().size(), 6u);
    }
}

TEST(ObjectFileMetadataTest, PathIdsStartAtMultiplesOfFourFromTheMetadata)
{
    // Version text "abc": the entry starts 1 past a multiple of 4, its path id 3 later.
    Fixture fixture(14);
    fixture.d.versionText = "abc";
    fixture.d.hasTypeTrees = false;
    // The lists are only ever shrunk here, so no uninitialized element is left in them.
    fixture.d.types.ResizeUninitialized(1);
    fixture.d.objects.ResizeUninitialized(1);
    // Needs more than 32 bits, so a path id read from the wrong place or at half width cannot
    // match.
    fixture.d.objects[0].pathId = 0x123456789All;
    fixture.d.objects[0].type = 300;
    fixture.d.scriptTypes.ResizeUninitialized(0);
    fixture.d.externals.ResizeUninitialized(0);
    SerializedFileWriter writer;
    DynamicArray<uint8_t> bytes = fixture.Bytes(writer);
    // The first entry follows directly after the four bytes of the object count.
    const uint32_t entryStart = writer.FieldOffset(SerializedFileField::ObjectCount) + 4;
    EXPECT_EQ((entryStart - kObjectFileHeaderSize) % 4, 1u);
    // The padding is skipped, whatever it holds.
    for (uint32_t i = entryStart; i < entryStart + 3; ++i)
        bytes[i] = 0xEE;
    LogCapture log;
    // The text "abc" is not this engine's version and the file has no type trees, so it would be
    // refused without the builtin flag.
    OpenedFile opened(bytes, kObjectFileBuiltinFlag);
    ASSERT_EQ(opened.result, 0);
    EXPECT_EQ(opened.file->GetObjects()[0].pathId, 0x123456789All);
}

TEST(ObjectFileMetadataTest, DamagedTablesFailTheFile)
{
    struct Case
    {
        const char* name;
        uint32_t version;
        SerializedFileField field;
        uint32_t value;
    };
    // The values sit at or beyond an edge. With two types, index 2 is the first invalid one.
    // Offset 0xFFFFFFF8 plus size 8 gives 0 in 32 bits, so a plain sum would look in range. A name
    // offset with the top bit set refers to the common block, without it to the tree's own names.
    // A first child must have depth 1, so 2 skips a level.
    const Case cases[] = {
        {"huge type count", 17, SerializedFileField::TypeCount, 0x7FFFFFFF},
        {"negative type count", 17, SerializedFileField::TypeCount, 0xFFFFFFFF},
        {"huge object count", 17, SerializedFileField::ObjectCount, 0x10000000},
        {"negative object count", 17, SerializedFileField::ObjectCount, 0x80000000},
        {"huge script type count", 17, SerializedFileField::ScriptTypeCount, 0x40000000},
        {"huge external count", 17, SerializedFileField::ExternalCount, 0x7FFFFFF0},
        {"type index past the types", 17, SerializedFileField::ObjectType, 2},
        {"negative type index", 17, SerializedFileField::ObjectType, 0xFFFFFFFF},
        {"object past the data", 17, SerializedFileField::ObjectSize, 0x1000},
        {"object offset wraps", 17, SerializedFileField::ObjectOffset, 0xFFFFFFF8},
        {"old object past the data", 8, SerializedFileField::ObjectOffset, 0x1000},
        {"tree node count overflows", 17, SerializedFileField::TreeNodeCount, 0x0AAAAAAB},
        {"tree without nodes", 17, SerializedFileField::TreeNodeCount, 0},
        {"tree strings past the metadata", 17, SerializedFileField::TreeStringSize, 0x7FFFFFFF},
        {"name offset past the own names", 17, SerializedFileField::TreeFirstChildNameOffset, 0x7000},
        {"name offset past the common block", 17, SerializedFileField::TreeFirstChildNameOffset, 0x80007000},
        {"depth jumps two levels", 17, SerializedFileField::TreeFirstChildDepth, 2},
        {"unsupported platform", 17, SerializedFileField::TargetPlatform, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture fixture(c.version);
        SerializedFileWriter writer;
        DynamicArray<uint8_t> bytes = fixture.Bytes(writer);
        ASSERT_TRUE(writer.Damage(bytes, c.field, c.value));
        LogCapture log;
        OpenedFile opened(bytes);
        EXPECT_EQ(opened.result, -1);
        // Types are read before most of the damaged fields, so a failed open has to drop the
        // tables it had already filled.
        EXPECT_EQ(opened.file->GetTypes().size(), 0u);
    }

    // A raw type id that no record has maps to record 0, unless there is none.
    Fixture none(15);
    // Only the types are removed. The three objects still name raw ids, and with no record 0 to
    // fall back on the file cannot open.
    none.d.types.ResizeUninitialized(0);
    OpenedFile opened(none.Bytes());
    EXPECT_EQ(opened.result, -1);
}

TEST(ObjectFileMetadataTest, UnsupportedPlatformNamesItsNumber)
{
    Fixture fixture(17);
    // Set in the description, so the writer itself stores the number; the rest of the file is
    // consistent.
    fixture.d.platform = 9;
    LogCapture log;
    OpenedFile opened(fixture.Bytes());
    EXPECT_EQ(opened.result, -1);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kLineUnsupportedPlatform);
    // The leading space keeps a number such as 19 from passing for 9.
    EXPECT_NE(LogCapture::Records()[0].message.find(" 9"), std::string::npos);
    for (int32_t platform : {2, 3, 4, 5, 6, 7, 17, 19, 21, 24, 25, 27})
        EXPECT_TRUE(IsSupportedTargetPlatform(platform));
    // -2 is not supported either, yet it is what files before format 8 report, and they open. The
    // check must therefore not be applied to them.
    for (int32_t platform : {-2, 0, 1, 8, 18, 20, 26, 28})
        EXPECT_FALSE(IsSupportedTargetPlatform(platform));
}

TEST(ObjectFileMetadataTest, NestedTreesAreLimitedInDepthAndChildren)
{
    LayoutTree deep(MemoryCategory::Temporary);
    int32_t node = 0;
    // Each node becomes the parent of the next, which gives a single chain 51 levels below the
    // root.
    for (int level = 1; level <= 51; ++level)
    {
        node = deep.AddChild(node);
        deep.SetTypeName(node, "Nested");
        deep.SetFieldName(node, "child");
    }
    LayoutTree wide(MemoryCategory::Temporary);
    for (int i = 0; i < 5001; ++i)
        wide.AddChild(0);
    for (const LayoutTree* tree : {&deep, &wide})
    {
        // Format 9 stores trees nested, the form to which these limits apply.
        Fixture fixture(9);
        fixture.d.types[0].tree = tree;
        LogCapture log;
        OpenedFile opened(fixture.Bytes());
        EXPECT_EQ(opened.result, -1);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        // Both limits report under the same line constant, the one for children included.
        EXPECT_EQ(LogCapture::Records()[0].line, kLineTreeTooDeep);
    }
    // 50 levels still open.
    deep.Release();
    LayoutTree fifty(MemoryCategory::Temporary);
    node = 0;
    // The chain is one level shorter than the refused one, which fixes the limit at exactly 50
    // levels below the root.
    for (int level = 1; level <= 50; ++level)
        node = fifty.AddChild(node);
    Fixture fixture(9);
    fixture.d.types[0].tree = &fifty;
    OpenedFile opened(fixture.Bytes());
    EXPECT_EQ(opened.result, 0);
}

TEST(ObjectFileMetadataTest, NestedNamesAreInternedAndLegacyIntegerNamesNormalised)
{
    LayoutTree tree(MemoryCategory::Temporary);
    tree.SetTypeName(0, "Alpha");
    int32_t a = tree.AddChild(0);
    // "SInt32" is read back as "int" and "UInt32" as "unsigned int". Code that compares type names
    // then needs to know one spelling only.
    tree.SetTypeName(a, "SInt32");
    tree.SetFieldName(a, "m_Own");
    int32_t b = tree.AddChild(0);
    tree.SetTypeName(b, "UInt32");
    tree.SetFieldName(b, "m_Own");
    // These formats store trees nested with names written out, so the names have to be interned
    // while reading.
    for (uint32_t version : {2u, 3u, 9u, 11u})
    {
        SCOPED_TRACE(version);
        Fixture fixture(version);
        fixture.d.types[0].tree = &tree;
        OpenedFile opened(fixture.Bytes());
        ASSERT_EQ(opened.result, 0);
        const LayoutTree& read = *opened.file->GetTypes()[0].tree;
        LayoutTreeIterator first(&read, 1);
        LayoutTreeIterator second(&read, 2);
        EXPECT_STREQ(first.TypeName(), "int");
        // The replaced name must point into the common block and not be a copy in the tree's own
        // buffer.
        EXPECT_TRUE(IsCommonString(first.TypeName()));
        EXPECT_STREQ(second.TypeName(), "unsigned int");
        // Own names are stored once.
        EXPECT_EQ(first.GetNode().fieldNameOffset, second.GetNode().fieldNameOffset);
        EXPECT_EQ(first.GetNode().fieldNameOffset & kLayoutCommonStringBit, 0u);
        // Format 3 gives -1 whatever index was written; the other three formats return the written
        // one.
        EXPECT_EQ(first.GetNode().index, version == 3 ? -1 : tree.GetNode(1).index);
    }
}

TEST(ObjectFileMetadataTest, FilesWithoutTypeTreesNeedThisEngineVersion)
{
    struct Case
    {
        const char* text;
        uint32_t flags;
        int32_t expected;
    };
    // Has a wrong first line and the right revision on the second. It opens, so a match in either
    // part is enough, while "1.0.0g1\nother" matches in neither. The string must outlive the
    // cases, which keep a pointer to its text.
    std::string revision = std::string("9.9.9z9\n") + kBuildRevisionText;
    const Case cases[] = {
        {kBuildReleaseText, 0, 0},
        {"0.0.0a0", 0, -1},
        {revision.c_str(), 0, 0},
        {"1.0.0g1\nother", 0, -1},
        {"0.0.0a0", kObjectFileBuiltinFlag, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Fixture fixture(17);
        fixture.d.hasTypeTrees = false;
        fixture.d.versionText = c.text;
        LogCapture log;
        OpenedFile opened(fixture.Bytes(), c.flags);
        EXPECT_EQ(opened.result, c.expected);
        // A refused file logs exactly one message and an accepted one logs nothing, also when the
        // builtin flag waives the check.
        EXPECT_EQ(LogCapture::Records().size(), c.expected == 0 ? 0u : 1u);
        if (c.expected != 0)
        {
            EXPECT_EQ(LogCapture::Records()[0].line, kLineEngineVersionMismatch);
        }
    }
}

TEST(ObjectFileMetadataTest, OldClassIdsAreUpgraded)
{
    struct Case
    {
        int32_t stored;
        int32_t upgraded;
    };
    // The first value is what the file stores, the second what the record must hold after opening.
    // 300 is the control that stays unchanged.
    for (const Case& c : {Case{241, 240}, Case{243, 273}, Case{245, 272}, Case{1012, 1011}, Case{300, 300}})
    {
        SCOPED_TRACE(c.stored);
        Fixture fixture(17);
        fixture.d.types[0].classId = c.stored;
        OpenedFile opened(fixture.Bytes());
        ASSERT_EQ(opened.result, 0);
        const ObjectFile& file = *opened.file;
        // Objects 0 and 2 use the first type, the one whose class id was changed; object 1 uses
        // the other.
        for (uint32_t i : {0u, 2u})
        {
            const TypeRecord& record = file.GetTypes()[uint32_t(file.GetObjects()[i].typeIndex)];
            EXPECT_EQ(record.classId, c.upgraded);
            // The upgraded record keeps the stored layout.
            ASSERT_NE(record.tree, nullptr);
            EXPECT_EQ(TreeNames(*record.tree), TreeNames(fixture.treeA));
        }
    }

    // A script component whose script is the built-in extra resources' one.
    for (int variant = 0; variant < 3; ++variant)
    {
        Fixture fixture(17);
        fixture.d.types[0].classId = kScriptComponentClassId;
        fixture.d.types[0].scriptTypeIndex = 0;
        // File id 2 names the second external, so file ids of externals count from 1 and the code
        // below changes externals[1].
        fixture.d.scriptTypes[0] = ScriptTypeRef{2, kBuiltinExtraScriptPathId};
        if (variant == 0)
            fixture.d.externals[1].path = kBuiltinExtraResourcesFileName;
        else if (variant == 1)
        {
            // Here the path stays "assets/third.asset" and the identifier alone marks the built-in
            // file. Variant 2 changes neither, so its class id must stay as it is.
            const uint32_t words[4] = {0, 0, 14, 0};
            std::memcpy(fixture.d.externals[1].identifier.m_Bytes, words, 16);
        }
        OpenedFile opened(fixture.Bytes());
        ASSERT_EQ(opened.result, 0);
        const TypeRecord& record = opened.file->GetTypes()[uint32_t(opened.file->GetObjects()[0].typeIndex)];
        EXPECT_EQ(record.classId, variant < 2 ? 218 : kScriptComponentClassId);
    }
}

TEST(ObjectFileMetadataTest, OldEntriesSplitTypesByClassScriptAndFlag)
{
    // One raw type named by objects of two classes gets a second record.
    Fixture fixture(15);
    // Object 1 keeps class id 301 but now names raw type 300, which objects 0 and 2 use with class
    // 300.
    fixture.d.objects[1].type = 300;
    OpenedFile opened(fixture.Bytes());
    ASSERT_EQ(opened.result, 0);
    const ObjectFile& file = *opened.file;
    const TypeRecord& moved = file.GetTypes()[uint32_t(file.GetObjects()[1].typeIndex)];
    EXPECT_EQ(moved.classId, 301);
    // A raw type shared by two classes loses its useLayout mark, which is 1 when a single class
    // names the type.
    EXPECT_EQ(file.GetTypes()[0].useLayout, 0);
    // Differing script indices of one class split too.
    Fixture scripts(16);
    // Objects 0 and 2 share a type. Object 0 keeps the default script index, so the two need
    // separate records.
    scripts.d.objects[2].scriptTypeIndex = 0;
    OpenedFile second(scripts.Bytes());
    ASSERT_EQ(second.result, 0);
    EXPECT_NE(second.file->GetObjects()[0].typeIndex, second.file->GetObjects()[2].typeIndex);
    EXPECT_EQ(second.file->GetTypes()[uint32_t(second.file->GetObjects()[2].typeIndex)].scriptTypeIndex, 0);
    // A type flag that differs between an object and its type fails the file.
    Fixture flags(16);
    // Only the object changes; its type keeps the default flag, and the two no longer agree.
    flags.d.objects[2].typeFlag = 1;
    LogCapture log;
    OpenedFile third(flags.Bytes());
    EXPECT_EQ(third.result, -1);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kLineTypeFlagMismatch);
    // The message has to name the file, using the text that BytesSource::GetName supplies.
    EXPECT_NE(LogCapture::Records()[0].message.find("test.asset"), std::string::npos);
}

TEST(ObjectFileMetadataTest, OldScriptComponentsFindTheirScriptInTheirData)
{
    // Before format 11 a script component's script reference is read from its data.
    LayoutTree tree(MemoryCategory::Temporary);
    tree.SetTypeName(0, "ScriptComponent");
    int32_t flag = tree.AddChild(0);
    tree.SetTypeName(flag, "UInt8");
    tree.SetFieldName(flag, "m_Enabled");
    tree.GetNode(flag).byteSize = 1;
    // The flag takes one byte and the align mark moves the next field to a multiple of 4, so the
    // script reference starts at byte 4.
    tree.GetNode(flag).metaFlags = kMetaAlignAfter;
    int32_t script = tree.AddChild(0);
    tree.SetTypeName(script, "PPtr<Script>");
    tree.SetFieldName(script, kScriptReferenceFieldName);
    // Eight bytes: a 4-byte file id and a 4-byte path id.
    tree.GetNode(script).byteSize = 8;
    for (bool bigEndian : {false, true})
    {
        Fixture fixture(9, bigEndian);
        fixture.d.types[0].classId = kScriptComponentClassId;
        fixture.d.types[0].tree = &tree;
        // Both objects of the first type have to change along with it, or they would name a class
        // that the type no longer has.
        for (uint32_t i : {0u, 2u})
            fixture.d.objects[i].classId = kScriptComponentClassId;
        fixture.d.objects[0].type = kScriptComponentClassId;
        fixture.d.objects[2].type = kScriptComponentClassId;
        // Byte, 3 padding bytes, then file id 1 and path id 77 in the file's order.
        uint8_t data[12] = {1, 0, 0, 0};
        // The constants are already swapped for the big-endian case: 77 is 0x4D, and 0x4D000000
        // copied from a little-endian machine gives the bytes 00 00 00 4D.
        const uint32_t fileId = bigEndian ? 0x01000000u : 1u;
        const uint32_t pathId = bigEndian ? 0x4D000000u : 77u;
        std::memcpy(data + 4, &fileId, 4);
        std::memcpy(data + 8, &pathId, 4);
        fixture.d.objects[0].data = data;
        fixture.d.objects[0].size = 12;
        // Both objects refer to the same script, and the file must still list it once.
        fixture.d.objects[2].data = data;
        fixture.d.objects[2].size = 12;
        OpenedFile opened(fixture.Bytes());
        ASSERT_EQ(opened.result, 0);
        ASSERT_EQ(opened.file->GetScriptTypes().size(), 1u);
        EXPECT_EQ(opened.file->GetScriptTypes()[0].fileId, 1);
        EXPECT_EQ(opened.file->GetScriptTypes()[0].pathId, 77);
        int32_t classId = 0;
        ScriptTypeRef ref = {};
        MemoryCategory category = MemoryCategory::Default;
        // Path id 5 is object 2, so the script reference has to be found for the second user of
        // the script as well.
        ASSERT_TRUE(opened.file->GetObjectInfo(5, classId, ref, category));
        EXPECT_EQ(classId, kScriptComponentClassId);
        EXPECT_EQ(ref.pathId, 77);
        EXPECT_EQ(category, kLoadedObjectCategory);
    }

    // A tree without the field fails the file with a message.
    tree.SetFieldName(script, "m_Other");
    Fixture fixture(9);
    fixture.d.types[0].classId = kScriptComponentClassId;
    fixture.d.types[0].tree = &tree;
    fixture.d.objects[0].type = kScriptComponentClassId;
    fixture.d.objects[0].classId = kScriptComponentClassId;
    LogCapture log;
    OpenedFile opened(fixture.Bytes());
    EXPECT_EQ(opened.result, -1);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    // The reference is looked up by field name. The node still has type "PPtr<Script>", which is
    // not enough to find it.
    EXPECT_EQ(LogCapture::Records()[0].line, kLineScriptRefMissing);
}

} // namespace
