/*
 * Turns a file description into the bytes of a serialized object file in any format version from 1
 * to the newest. Write builds the metadata block in its own array first, because the header needs
 * its size, then lays out the file: from format 9 on as header, metadata and data, before that as
 * header, data and metadata. Along the way it records where chosen fields landed, first relative
 * to the metadata and at the end as file offsets. Damage uses those offsets and the remembered
 * byte order, so it only fits the bytes of the latest Write.
 */
#include "object/serialize/writer/SerializedFileWriter.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t kNoField = UINT32_MAX;

// Appends values in the file's byte order.
struct ByteSink
{
    DynamicArray<uint8_t>& out;
    // Reverses the bytes of a value as they lie in memory. On a little-endian host 0x01020304 lies
    // as 04 03 02 01 and is appended as 01 02 03 04 when this is set.
    bool swap;

    uint32_t Position() const { return out.size(); }
    template <class T> void Put(T value)
    {
        static_assert(sizeof(T) <= 8);
        uint8_t bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (uint32_t i = 0; i < sizeof(T); ++i)
            out.PushBack(bytes[swap ? sizeof(T) - 1 - i : i]);
    }
    void PutBytes(const void* data, uint32_t size)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < size; ++i)
            out.PushBack(bytes[i]);
    }
    void PutString(const char* text)
    {
        if (!text)
            text = "";
        PutBytes(text, uint32_t(std::strlen(text)) + 1);
    }
    void PadTo(uint32_t alignment)
    {
        // Counts from the start of the array, so in the metadata block the padding is relative to
        // the block and not to the file. With 13 bytes present and an alignment of 4, three zeros
        // are added.
        while (out.size() % alignment)
            out.PushBack(0);
    }
    // An external reference's identifier: four words in the file's byte order.
    void PutHashWords(const Hash128& hash)
    {
        uint32_t words[4];
        std::memcpy(words, hash.m_Bytes, 16);
        for (uint32_t word : words)
            Put(word);
    }
};

// Writes a node, then its children depth first, each in the same form. Format 2 has an extra word
// before the index; format 3 has neither the index nor the meta flags.
void PutNestedNode(ByteSink& sink, const LayoutTreeIterator& node, uint32_t version)
{
    const LayoutTreeNode& n = node.GetNode();
    sink.PutString(node.TypeName());
    sink.PutString(node.Name());
    sink.Put(n.byteSize);
    if (version == 2)
    {
        sink.Put(uint32_t(0));
        sink.Put(n.index);
    }
    else if (version != 3)
        sink.Put(n.index);
    sink.Put(int32_t(n.isArray));
    sink.Put(int32_t(n.version));
    if (version != 3)
        sink.Put(n.metaFlags);
    uint32_t children = 0;
    for (LayoutTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
        ++children;
    sink.Put(children);
    for (LayoutTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
        PutNestedNode(sink, child, version);
}

} // namespace

bool SerializedFileWriter::Write(const SerializedFileDescription& d, DynamicArray<uint8_t>& out)
{
    // Cleared before the version check, so that after a refused description no field still shows a
    // place from an earlier file.
    for (uint32_t& field : m_Fields)
        field = kNoField;
    m_BigEndian = d.bigEndian;
    const uint32_t v = d.version;
    if (v == 0 || v > kObjectFileNewestFormat)
        return false;

    // The metadata block on its own; its field places are moved to file offsets below.
    DynamicArray<uint8_t> meta(MemoryCategory::Temporary);
    ByteSink m{meta, d.bigEndian};
    uint32_t metaFields[int(SerializedFileField::Count)];
    for (uint32_t& field : metaFields)
        field = kNoField;
    const auto mark = [&](SerializedFileField field) { metaFields[int(field)] = m.Position(); };

    if (v >= 7)
        m.PutString(d.versionText);
    if (v >= 8)
    {
        mark(SerializedFileField::TargetPlatform);
        m.Put(d.platform);
    }
    // Formats before 13 have no flag for trees, so they get trees whatever hasTypeTrees says.
    const bool trees = v < 13 || d.hasTypeTrees;
    if (v >= 13)
        m.Put(uint8_t(d.hasTypeTrees ? 1 : 0));
    mark(SerializedFileField::TypeCount);
    m.Put(int32_t(d.types.size()));
    LayoutTree rootOnly(MemoryCategory::Temporary);
    for (uint32_t t = 0; t < d.types.size(); ++t)
    {
        const SerializedTypeDescription& type = d.types[t];
        m.Put(type.classId);
        if (v >= 16)
            m.Put(type.typeFlag);
        if (v >= 17)
            m.Put(type.scriptTypeIndex);
        if (v >= 13)
        {
            // As the reader expects: before format 16 every negative raw id is a
            // script type; from 16 on the class id is stored as it is, and only
            // -1 and the script component carry a script identifier.
            const bool script = type.classId == kScriptComponentClassId ||
                                (v >= 16 ? type.classId == -1 : type.classId < 0);
            // A type's identifiers are hashes: their 16 bytes in order.
            if (script)
                m.PutBytes(type.scriptIdentifier.m_Bytes, 16);
            m.PutBytes(type.typeIdentifier.m_Bytes, 16);
        }
        if (!trees)
            continue;
        const LayoutTree& tree = type.tree ? *type.tree : rootOnly;
        // Format 10 and those from 12 on store the tree as a flat node array with a string buffer;
        // the others, 11 among them, nest the nodes.
        if (v == 10 || v >= 12)
        {
            if (t == 0)
                mark(SerializedFileField::TreeNodeCount);
            m.Put(int32_t(tree.GetNodeCount()));
            if (t == 0)
                mark(SerializedFileField::TreeStringSize);
            m.Put(int32_t(tree.GetStringBuffer().size()));
            for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
            {
                const LayoutTreeNode& n = tree.GetNode(i);
                m.Put(n.version);
                // A tree with only a root never reaches i == 1, so both first-child fields stay
                // without a place and Damage refuses them.
                if (t == 0 && i == 1)
                    mark(SerializedFileField::TreeFirstChildDepth);
                m.Put(n.depth);
                m.Put(n.isArray);
                m.Put(n.typeNameOffset);
                if (t == 0 && i == 1)
                    mark(SerializedFileField::TreeFirstChildNameOffset);
                m.Put(n.fieldNameOffset);
                m.Put(n.byteSize);
                m.Put(n.index);
                m.Put(n.metaFlags);
            }
            m.PutBytes(tree.GetStringBuffer().data(), tree.GetStringBuffer().size());
        }
        else
            PutNestedNode(m, LayoutTreeIterator(&tree, 0), v);
    }
    if (v >= 7 && v <= 13)
        m.Put(uint32_t(0));

    // Object data offsets: from the data offset (format 9 on) or the file start.
    const uint32_t firstData = v >= 9 ? 0 : kObjectFileHeaderSize;
    DynamicArray<uint32_t> offsets(MemoryCategory::Temporary);
    uint32_t dataEnd = firstData;
    for (uint32_t i = 0; i < d.objects.size(); ++i)
    {
        // Rounds up to a multiple of 8 for each object. From format 9 on, sizes 5 and 3 give
        // offsets 0 and 8 and a data end of 11; the end itself is not rounded.
        dataEnd = (dataEnd + 7u) & ~7u;
        offsets.PushBack(dataEnd);
        dataEnd += d.objects[i].size;
    }

    mark(SerializedFileField::ObjectCount);
    m.Put(int32_t(d.objects.size()));
    for (uint32_t i = 0; i < d.objects.size(); ++i)
    {
        const SerializedObjectDescription& o = d.objects[i];
        if (v >= 14)
        {
            m.PadTo(4);
            m.Put(o.pathId);
        }
        else
            m.Put(int32_t(o.pathId));
        if (i == 0)
            mark(SerializedFileField::ObjectOffset);
        m.Put(offsets[i]);
        if (i == 0)
            mark(SerializedFileField::ObjectSize);
        m.Put(o.size);
        if (i == 0)
            mark(SerializedFileField::ObjectType);
        m.Put(o.type);
        if (v < 16)
            m.Put(o.classId);
        if (v <= 10)
            m.Put(uint16_t(0));
        if (v >= 11 && v <= 16)
            m.Put(o.scriptTypeIndex);
        if (v >= 15 && v <= 16)
            m.Put(o.typeFlag);
    }
    if (v >= 11)
    {
        mark(SerializedFileField::ScriptTypeCount);
        m.Put(int32_t(d.scriptTypes.size()));
        for (uint32_t i = 0; i < d.scriptTypes.size(); ++i)
        {
            m.Put(d.scriptTypes[i].fileId);
            if (v >= 14)
            {
                m.PadTo(4);
                m.Put(d.scriptTypes[i].pathId);
            }
            else
                m.Put(int32_t(d.scriptTypes[i].pathId));
        }
    }
    mark(SerializedFileField::ExternalCount);
    m.Put(int32_t(d.externals.size()));
    for (uint32_t i = 0; i < d.externals.size(); ++i)
    {
        const SerializedExternalDescription& e = d.externals[i];
        if (v >= 6)
            m.PutString(e.ignoredText);
        if (v >= 5)
        {
            m.PutHashWords(e.identifier);
            m.Put(e.type);
        }
        m.PutString(e.path);
    }
    if (v >= 5)
        m.PutString(d.trailingText);

    // The file: header, then metadata and data in the order of the format.
    out.ResizeUninitialized(0);
    ByteSink f{out, false};
    uint32_t metadataSize;
    uint32_t fileSize;
    uint32_t dataOffset;
    uint32_t metaStart;
    if (v >= 9)
    {
        metadataSize = meta.size();
        const uint32_t alignment = d.dataAlignment ? d.dataAlignment : 1;
        // Rounds up to the next multiple: header and metadata of 117 bytes together with an
        // alignment of 16 give (117 + 15) / 16 * 16 = 128.
        dataOffset = (kObjectFileHeaderSize + metadataSize + alignment - 1) / alignment * alignment;
        fileSize = dataOffset + dataEnd;
        metaStart = kObjectFileHeaderSize;
    }
    else
    {
        // The extra byte is the byte order flag, which before format 9 sits between the data and
        // the metadata and counts as part of the metadata size.
        metadataSize = meta.size() + 1;
        dataOffset = 0;
        fileSize = dataEnd + metadataSize;
        metaStart = dataEnd + 1;
    }
    // Header words are big-endian whatever the file's order.
    ByteSink header{out, true};
    header.Put(metadataSize);
    header.Put(fileSize);
    header.Put(v);
    header.Put(v >= 9 ? dataOffset : 0u);
    f.Put(uint8_t(v >= 9 && d.bigEndian ? 1 : 0));
    f.PutBytes("\0\0\0", 3);
    m_Fields[int(SerializedFileField::MetadataSize)] = 0;
    m_Fields[int(SerializedFileField::FileSize)] = 4;
    m_Fields[int(SerializedFileField::Version)] = 8;
    m_Fields[int(SerializedFileField::DataOffset)] = v >= 9 ? 12 : kNoField;
    if (v >= 9)
    {
        m_Fields[int(SerializedFileField::Endianness)] = 16;
        f.PutBytes(meta.data(), meta.size());
        while (out.size() < dataOffset)
            out.PushBack(0);
    }
    for (uint32_t i = 0; i < d.objects.size(); ++i)
    {
        // Fills the gap left by the rounding. The data offset is 0 before format 9, where the
        // offsets already count from the file start, so one sum serves both layouts.
        while (out.size() < dataOffset + offsets[i])
            out.PushBack(0);
        f.PutBytes(d.objects[i].data, d.objects[i].size);
    }
    if (v < 9)
    {
        while (out.size() < dataEnd)
            out.PushBack(0);
        m_Fields[int(SerializedFileField::Endianness)] = out.size();
        f.Put(uint8_t(d.bigEndian ? 1 : 0));
        f.PutBytes(meta.data(), meta.size());
    }
    // The header fields and the byte order flag come before TargetPlatform in the enum and have
    // their places set above; the rest move from block to file offsets here.
    for (int i = int(SerializedFileField::TargetPlatform); i < int(SerializedFileField::Count); ++i)
    {
        if (metaFields[i] != kNoField)
            m_Fields[i] = metaStart + metaFields[i];
    }
    return out.size() == fileSize;
}

bool SerializedFileWriter::WriteToPath(const SerializedFileDescription& description, const char* path)
{
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    if (!Write(description, bytes))
        return false;
    // The writer runs in tools and tests, outside the file system layer.
    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    // The file is closed even after a short write, and a failing close counts as a failure too,
    // since buffered bytes may only reach the disk then.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool SerializedFileWriter::Damage(DynamicArray<uint8_t>& bytes, SerializedFileField field,
                                  uint32_t value) const
{
    const uint32_t at = m_Fields[int(field)];
    if (at == kNoField)
        return false;
    const bool oneByte =
        field == SerializedFileField::Endianness || field == SerializedFileField::TreeFirstChildDepth;
    const uint32_t width = oneByte ? 1 : 4;
    // Summed in 64 bits so that a place near the top of the 32-bit range cannot wrap and pass the
    // check.
    if (uint64_t(at) + width > bytes.size())
        return false;
    // Relies on the enum order: the header words are the fields up to DataOffset.
    const bool bigEndian = field <= SerializedFileField::DataOffset || m_BigEndian;
    for (uint32_t i = 0; i < width; ++i)
    {
        // For a 4-byte field the big-endian shifts run 24, 16, 8, 0 and the little-endian ones 0,
        // 8, 16, 24; a 1-byte field takes the low 8 bits of the value either way.
        const uint32_t shift = 8 * (bigEndian ? width - 1 - i : i);
        bytes[at + i] = uint8_t(value >> shift);
    }
    return true;
}
