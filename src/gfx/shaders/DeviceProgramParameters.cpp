/*
 * Collects the parameters a shader program reads and packs their current values into one byte
 * stream. Add calls fill the lists, Finalize sorts each value list into floats, vectors and
 * matrices and computes a size bound, and only then do the two packing methods write. Both produce
 * the same layout: a value block for the default buffer, one for each constant buffer, the
 * textures behind a count word, then the buffers. PrepareValues leaves out what its sheet lacks,
 * while PrepareValuesWithBindings writes every parameter and records where non-local values came
 * from. They share the default texture table, and a generation counter tells holders of derived
 * data that a set has changed.
 */
#include "gfx/shaders/DeviceProgramParameters.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/BuiltinValueNames.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/ShaderPropertyIdSet.h"
#include "gfx/shaders/ShaderPropertyName.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Bytes of one element, indexed by value kind: float, vector, matrix. A vector takes 16 bytes in
// sheets and stream even when the program declares fewer columns.
constexpr uint32_t kElementBytes[3] = {4, 16, 64};
constexpr int32_t kDimensionCount = 7;

// Where a looked-up value came from.
enum LookupSourceKind : int32_t
{
    kSourceLocal = 0,
    kSourceGlobal = 1,
    kSourceBuiltin = 2,
    kSourceNoName = 3,
    kSourceMissing = 4,
};

DefaultTextureTable MakeEmptyDefaults()
{
    DefaultTextureTable table{};
    for (int32_t d = 0; d < kDimensionCount; ++d)
        table.slots[d] = {0, d, d, 0};
    return table;
}

DefaultTextureTable s_DefaultTextures = MakeEmptyDefaults();

// A null name, or a call made while the name table does not exist, gives kNone. The parameter is
// still added; packing with fall-backs then writes zeros for a value or a buffer and the default
// for a texture.
int32_t InternName(const char* name)
{
    if (!name || !ShaderPropertyNamesExist())
        return ShaderPropertyName::kNone;
    return GetShaderPropertyId(name);
}

void RecordUsedId(ShaderPropertyIdSet* used, int32_t id)
{
    if (used && !ShaderPropertyName::IsBuiltin(id))
        used->Insert(id);
}

// The sheet group of the value at position p of a sorted list.
int32_t KindAt(uint32_t p, uint32_t floats, uint32_t vectors)
{
    // With 2 floats and 3 vectors, positions 0 and 1 are floats, 2 to 4 are vectors and everything
    // from 5 on is a matrix. This holds only for a list that SortAndSplit has ordered.
    return p < floats ? kPropertyFloat : p < floats + vectors ? kPropertyVector : kPropertyMatrix;
}

// Appends to the prepared stream. The room for a whole packing (the bound
// that Finalize computed) is made once up front, so the appends themselves
// never check or grow; Finish sets the array's size to what was written. When
// the room cannot be had nothing is written.
class StreamWriter
{
public:
    StreamWriter(DynamicArray<uint8_t>& out, uint32_t bound, bool geometric) : m_Out(out)
    {
        const uint32_t size = out.size();
        // Added in 64 bits so that a nearly full array cannot wrap to a small number and pass the
        // capacity test.
        const uint64_t needed = uint64_t(size) + bound;
        bool room = needed <= out.capacity();
        // Geometric growth at least doubles the capacity, which suits arrays that receive many
        // packings. With size 100, capacity 128 and bound 60, 160 bytes are needed: geometric
        // growth asks for 256, exact growth for 160.
        if (!room && needed <= UINT32_MAX)
            room = out.Reserve(geometric ? std::max(out.capacity() * 2, uint32_t(needed)) : uint32_t(needed));
        m_Cursor = room ? out.data() + size : nullptr;
    }

    bool IsOpen() const { return m_Cursor != nullptr; }
    uint8_t* Append(uint32_t bytes)
    {
        uint8_t* at = m_Cursor;
        m_Cursor += bytes;
        return at;
    }
    void Word(uint32_t word)
    {
        // Copied bytewise because the array may already hold any number of bytes, so the cursor
        // need not be aligned to 4.
        std::memcpy(m_Cursor, &word, 4);
        m_Cursor += 4;
    }
    // Counted from the start of the array, not of this packing, so bytes that were already in the
    // array are included.
    uint32_t Offset() const { return uint32_t(m_Cursor - m_Out.data()); }
    uint8_t* At(uint32_t offset) { return m_Out.data() + offset; }
    void Finish()
    {
        // Until this runs the written bytes lie beyond the array's size, and a packing that
        // returns without it leaves the array as long as it was.
        if (m_Cursor)
            m_Out.ResizeUninitialized(Offset());
    }

private:
    DynamicArray<uint8_t>& m_Out;
    uint8_t* m_Cursor;
};

// The value bytes of a sheet entry and the elements they hold; false when the
// descriptor points outside the sheet's values.
bool SheetValue(const ParameterSheet& sheet, int32_t position, uint32_t elementBytes, const uint8_t*& data,
                uint32_t& count)
{
    // A descriptor holds the byte offset of the value and its element count in one word. A stored
    // count of 0 stands for a single value and is turned into 1.
    const uint32_t descriptor = sheet.GetDescriptor(position);
    const uint32_t offset = descriptor & kDescriptorOffsetMask;
    count = (descriptor >> kDescriptorCountShift) & kDescriptorCountMask;
    if (count == 0)
        count = 1;
    // The 64-bit sum keeps a large count or offset from wrapping past the test. On failure data
    // stays as the caller set it, but count has already been overwritten.
    if (uint64_t(offset) + uint64_t(count) * elementBytes > sheet.GetValueByteCount())
        return false;
    data = sheet.GetValueBytes() + offset;
    return true;
}

// Words 0 to 4 of a sheet's texture entry: texture, dimension, declared
// dimension, extra, built-in fall-back id.
bool SheetTextureWords(const ParameterSheet& sheet, int32_t position, int32_t (&words)[5])
{
    const uint32_t offset = sheet.GetValueOffset(position);
    // All five words must lie inside the sheet's values, even when the caller uses only the first
    // two.
    if (uint64_t(offset) + sizeof(words) > sheet.GetValueByteCount())
        return false;
    std::memcpy(words, sheet.GetValueBytes() + offset, sizeof(words));
    return true;
}

// Texture 0 counts as no texture and never fits. Otherwise the dimensions must agree, except that
// a wanted dimension of 1 takes whatever is there.
bool TextureFits(int32_t texture, int32_t dimension, int32_t wanted)
{
    return texture != 0 && (dimension == wanted || wanted == 1);
}

// Writes only the values the sheet has. Since entries may be missing, each one carries its
// position in the sorted list, and a reader must use that same list to interpret it.
void PackSheetBlock(const ValueParameterArray& list, uint32_t floats, uint32_t vectors, const ParameterSheet& sheet,
                    StreamWriter& writer)
{
    for (uint32_t p = 0; p < list.size(); ++p)
    {
        const ValueParameter& value = list[p];
        const int32_t kind = KindAt(p, floats, vectors);
        const int32_t position = sheet.FindPosition(kind, value.nameId);
        const uint8_t* data = nullptr;
        uint32_t stored = 0;
        if (position < 0 || !SheetValue(sheet, position, kElementBytes[kind], data, stored))
            continue;
        // The sheet may hold more elements than the program declares. Finalize made room for the
        // declared count only, so the smaller of the two is written.
        const uint32_t count = std::min(stored, uint32_t(value.GetElementCount()));
        const uint32_t bytes = count * kElementBytes[kind];
        uint8_t* at = writer.Append(4 + bytes);
        // The element count goes in the upper half and the list position in the lower: 3 elements
        // at position 2 give 0x00030002. The end word 0x0000FFFF has a zero count, which a value
        // never has because both counts above are at least 1.
        const uint32_t header = (count << 16) | p;
        std::memcpy(at, &header, 4);
        std::memcpy(at + 4, data, bytes);
    }
    writer.Word(kValueBlockEnd);
}

// The packing with fall-backs.
struct BindingPacker
{
    // May be null, in which case every look-up goes straight to the global sheet.
    const ParameterSheet* local;
    const ParameterSheet& global;
    StreamWriter& writer;
    // Address that the first byte of the output array will have when the bindings are used. It is
    // kept as an integer because it is only added to and never read through here, so it may differ
    // from where the array lies now.
    uintptr_t base;
    ParameterBindings* bindings;
    const BuiltinShaderValues* builtins;
    const DefaultTextureTable& defaults;
    // Set once any texture ends up with a default and not reset, so it speaks for the whole
    // packing.
    bool fellBack = false;

    const uint8_t* BasePlus(uint32_t offset) const { return reinterpret_cast<const uint8_t*>(base + offset); }

    void Record(int32_t kind, const ParameterBinding& binding, uint32_t elements)
    {
        if (!bindings)
            return;
        // One entry is added per value, but the count grows by its elements: an array of 4 vectors
        // adds 1 entry and 4 to the vector count.
        bindings->lists[kind].PushBack(binding);
        bindings->counts[kind] += elements;
    }

    // The source data of a value and the elements it holds (0 for the zero default).
    const uint8_t* FindValue(int32_t kind, int32_t id, int32_t& source, int32_t& index, uint32_t& count) const
    {
        // Built-in values hold exactly one element. If a program declares an array under a
        // built-in name, PackBlock fills the first element and zeroes the rest.
        count = 1;
        if (id == ShaderPropertyName::kNone)
        {
            source = kSourceNoName;
            index = -1;
            count = 0;
            return nullptr;
        }
        // Built-in values come from the device alone; unlike built-in textures, they are not
        // looked up in the sheets first. The index is reported even when there is no data, so that
        // the binding still names the value.
        if (ShaderPropertyName::IsBuiltin(id))
        {
            source = kSourceBuiltin;
            index = int32_t(uint32_t(id) & ShaderPropertyName::kBuiltinIndexMask);
            if (!builtins)
                return count = 0, nullptr;
            if (kind == kPropertyMatrix)
                return index < kBuiltinMatrixCount ? reinterpret_cast<const uint8_t*>(&builtins->matrices[index])
                                                   : (count = 0, nullptr);
            // Floats take this path too. A built-in float reads the first 4 bytes of the vector at
            // its index, because PackBlock copies only as much as the kind needs.
            return index < kBuiltinVectorCount ? reinterpret_cast<const uint8_t*>(&builtins->vectors[index])
                                               : (count = 0, nullptr);
        }
        const uint8_t* data = nullptr;
        if (local)
        {
            const int32_t position = local->FindPosition(kind, id);
            // A local entry whose descriptor points outside the values is treated like a missing
            // one, so the search goes on in the global sheet.
            if (position >= 0 && SheetValue(*local, position, kElementBytes[kind], data, count))
            {
                source = kSourceLocal;
                // Made relative to the start of the kind's group, which is the form
                // ParameterBinding stores.
                index = position - local->GetBound(kind);
                return data;
            }
        }
        // The sheet keeps no id index; its kind group is searched like the
        // local one, which finds the same (first) entry an index would.
        const int32_t position = global.FindPosition(kind, id);
        if (position >= 0 && SheetValue(global, position, kElementBytes[kind], data, count))
        {
            source = kSourceGlobal;
            index = position - global.GetBound(kind);
            return data;
        }
        source = kSourceMissing;
        index = -1;
        count = 0;
        return nullptr;
    }

    // Unlike PackSheetBlock, gives every value its full declared room, so the block's layout
    // depends only on the parameter list. That lets a recorded address be refreshed later in
    // place, whatever the sheets held at packing time.
    void PackBlock(const ValueParameterArray& list, uint32_t floats, uint32_t vectors)
    {
        for (uint32_t p = 0; p < list.size(); ++p)
        {
            const ValueParameter& value = list[p];
            const int32_t kind = KindAt(p, floats, vectors);
            const uint32_t elementBytes = kElementBytes[kind];
            const uint32_t declared = uint32_t(value.GetElementCount());
            int32_t source = 0;
            int32_t index = 0;
            uint32_t found = 0;
            const uint8_t* data = FindValue(kind, value.nameId, source, index, found);
            uint8_t* at = writer.Append(4 + declared * elementBytes);
            const uint32_t header = (declared << 16) | p;
            std::memcpy(at, &header, 4);
            // A vector declared with 3 elements of which 2 were found takes 52 bytes: a 4-byte
            // header, 32 copied bytes and 16 zeroed ones. Surplus elements in the source are
            // ignored.
            const uint32_t copied = std::min(found, declared) * elementBytes;
            // Nothing found means data is null, which must not reach memcpy even with a size of 0.
            if (copied)
                std::memcpy(at + 4, data, copied);
            std::memset(at + 4 + copied, 0, declared * elementBytes - copied);
            // Missing values are recorded as well, with index -1, so that a refresh can fill them
            // once something provides them. Local values and values without a name are not
            // recorded.
            if (source == kSourceGlobal || source == kSourceBuiltin || source == kSourceMissing)
            {
                // The cursor already stands behind the value, so going back by the data size gives
                // the first byte after the header.
                const uint32_t dataOffset = writer.Offset() - declared * elementBytes;
                Record(kind, {index, value.nameId, BasePlus(dataOffset), 0, uint16_t(declared), 0}, declared);
            }
        }
        writer.Word(kValueBlockEnd);
    }

    // Writes its outputs only on success, so a caller keeps what it had when the device is absent,
    // the index is out of range or the texture does not fit.
    bool BuiltinTexture(uint32_t builtinIndex, int32_t wanted, int32_t (&chosen)[2], int32_t& index) const
    {
        if (!builtins || builtinIndex >= uint32_t(kBuiltinTextureCount))
            return false;
        const int32_t* words = builtins->textures[builtinIndex].words;
        if (!TextureFits(words[0], words[1], wanted))
            return false;
        chosen[0] = words[0];
        chosen[1] = words[1];
        index = int32_t(builtinIndex);
        return true;
    }

    // The sheet's entry when it fits, else its built-in fall-back when that fits.
    bool SheetTexture(const ParameterSheet& sheet, int32_t id, int32_t wanted, int32_t sheetSource,
                      int32_t (&chosen)[2], int32_t& source, int32_t& index) const
    {
        const int32_t position = sheet.FindPosition(kPropertyTexture, id);
        int32_t words[5];
        if (position < 0 || !SheetTextureWords(sheet, position, words))
            return false;
        if (TextureFits(words[0], words[1], wanted))
        {
            chosen[0] = words[0];
            chosen[1] = words[1];
            source = sheetSource;
            index = position - sheet.GetBound(kPropertyTexture);
            return true;
        }
        // Reached when the sheet names the property but its texture is 0 or of the wrong
        // dimension. The source then becomes the built-in one, and index is a built-in index
        // instead of a sheet position.
        if (ShaderPropertyName::IsBuiltin(words[4]) &&
            BuiltinTexture(uint32_t(words[4]) & ShaderPropertyName::kBuiltinIndexMask, wanted, chosen, index))
        {
            source = kSourceBuiltin;
            return true;
        }
        return false;
    }

    void PackTextures(const DeviceProgramParameters& parameters)
    {
        const auto& textures = parameters.GetTextureParameters();
        // Every texture is written here, with a default if need be, so the count is known in
        // advance. PrepareValues has to patch its count afterwards.
        writer.Word(uint32_t(textures.size()));
        for (const TextureParameter& texture : textures)
        {
            int32_t chosen[2] = {0, 0};
            int32_t source = kSourceMissing;
            int32_t index = -1;
            const int32_t id = texture.nameId;
            bool found = false;
            if (ShaderPropertyName::IsBuiltin(id))
            {
                // Passes hand built-in textures over through their sheets (the
                // shadow map, the probe volume, the reflection cubes do): what a
                // pass provides wins over the device slot, which holds the
                // start-up default of the name.
                found = (local && SheetTexture(*local, id, texture.dimension, kSourceLocal, chosen, source, index)) ||
                        SheetTexture(global, id, texture.dimension, kSourceGlobal, chosen, source, index);
                if (!found)
                {
                    found = BuiltinTexture(uint32_t(id) & ShaderPropertyName::kBuiltinIndexMask, texture.dimension,
                                           chosen, index);
                    // Set whether or not the look-up succeeded; after a failure the default branch
                    // below replaces it.
                    source = kSourceBuiltin;
                }
            }
            else if (id != ShaderPropertyName::kNone)
            {
                found = (local && SheetTexture(*local, id, texture.dimension, kSourceLocal, chosen, source, index)) ||
                        SheetTexture(global, id, texture.dimension, kSourceGlobal, chosen, source, index);
            }
            if (!found)
            {
                // A default is not recorded as a binding, so the caller learns of it only through
                // the fell-back flag.
                const TexturePropertySlot& fallBack = GetDefaultTextureEntry(texture.dimension);
                chosen[0] = fallBack.texture;
                chosen[1] = fallBack.dimension;
                source = kSourceMissing;
                index = -1;
                fellBack = true;
            }
            // A texture of 0 is replaced by the table's id for its dimension. If nothing provides
            // a texture of dimension 2 and slots[2] still holds texture 0, ids[2] is written. The
            // range test guards the index, since the dimension comes from a table set from
            // outside.
            if (chosen[0] == 0 && chosen[1] >= 0 && chosen[1] < kDimensionCount)
                chosen[0] = defaults.ids[chosen[1]];
            uint8_t* at = writer.Append(sizeof(DeviceTextureBinding));
            const DeviceTextureBinding binding{texture.textureUnit, texture.samplerUnit, chosen[0]};
            std::memcpy(at, &binding, sizeof(binding));
            if (source == kSourceGlobal || source == kSourceBuiltin)
            {
                // The name is rebuilt from the index because a built-in texture may have been
                // reached through the fall-back word of an ordinary property. The parameter's own
                // id would then point a later refresh at the wrong source.
                const int32_t nameId =
                    source == kSourceBuiltin ? int32_t(uint32_t(index) | ShaderPropertyName::kBuiltinTextureBits) : id;
                // The recorded address is the start of the whole texture binding, not of the
                // texture word inside it.
                Record(kBindingTexture,
                       {index, nameId, BasePlus(writer.Offset() - uint32_t(sizeof(binding))), texture.textureUnit, 1,
                        uint16_t(texture.samplerUnit)},
                       1);
            }
        }
    }

    // Writes 8 bytes for each buffer, its list position and then its handle. A buffer that nothing
    // provides is written with handle 0 and is not recorded.
    void PackBuffers(const DynamicArray<BufferParameter>& buffers)
    {
        for (uint32_t p = 0; p < buffers.size(); ++p)
        {
            const int32_t id = buffers[p].nameId;
            uint32_t handle = 0;
            int32_t source = kSourceMissing;
            int32_t index = -1;
            if (id == ShaderPropertyName::kNone)
                source = kSourceNoName;
            else
            {
                const uint8_t* data = nullptr;
                uint32_t count = 0;
                // The local sheet is asked first, and position is reused for the global search if
                // that fails. SheetValue sets data only on success, so a non-null data below means
                // that one of the two sheets had a usable handle.
                int32_t position = local ? local->FindPosition(kPropertyHandle, id) : -1;
                if (position >= 0 && SheetValue(*local, position, 4, data, count))
                    source = kSourceLocal;
                else if ((position = global.FindPosition(kPropertyHandle, id)) >= 0 &&
                         SheetValue(global, position, 4, data, count))
                {
                    source = kSourceGlobal;
                    index = position - global.GetBound(kPropertyHandle);
                }
                if (data)
                    std::memcpy(&handle, data, 4);
            }
            uint8_t* at = writer.Append(8);
            std::memcpy(at, &p, 4);
            std::memcpy(at + 4, &handle, 4);
            // The address points at the handle, 4 bytes behind the buffer's position word.
            if (source == kSourceGlobal)
                Record(kBindingBuffer, {index, id, BasePlus(writer.Offset() - 4), 0, 1, 0}, 1);
        }
        writer.Word(kBufferBlockEnd);
    }
};

// Orders by rows, then columns, then non-matrix before matrix. Vector parameters have 1 row, so a
// 1x1 float comes before a 1x4 vector and that before a 4x4 matrix. SortAndSplit finds its group
// borders by relying on this order.
bool ValueLess(const ValueParameter& a, const ValueParameter& b)
{
    if (a.rowCount != b.rowCount)
        return a.rowCount < b.rowCount;
    if (a.columnCount != b.columnCount)
        return a.columnCount < b.columnCount;
    return !a.IsMatrix() && b.IsMatrix();
}

// Sorts a list and splits it; answers the bytes of its block.
int64_t SortAndSplit(ValueParameterArray& list, uint32_t& floats, uint32_t& vectors, uint32_t& matrices)
{
    // The stable sort keeps equal shapes in the order they were added. Stream positions refer to
    // the sorted list, so sorting must come before any packing.
    if (list.size() > 1)
        std::stable_sort(list.begin(), list.end(), ValueLess);
    uint32_t p = 0;
    while (p < list.size() && list[p].columnCount == 1)
        ++p;
    floats = p;
    while (p < list.size() && !list[p].IsMatrix())
        ++p;
    vectors = p - floats;
    matrices = list.size() - p;
    // Starts with the block's end word, then adds a header and the declared data of each value.
    // One float, an array of 2 vectors and one matrix give 4 + 8 + 36 + 68 = 116 bytes. The 64-bit
    // sum leaves it to Finalize to judge whether the total is too large.
    int64_t bytes = 4;
    for (uint32_t i = 0; i < list.size(); ++i)
        bytes += int64_t(kElementBytes[KindAt(i, floats, vectors)]) * list[i].GetElementCount() + 4;
    return bytes;
}

} // namespace

// Replaces the whole table by copy. References given out by the getters below stay valid and show
// the new content.
void SetDefaultTextureTable(const DefaultTextureTable& table)
{
    s_DefaultTextures = table;
}

const DefaultTextureTable& GetDefaultTextureTable()
{
    return s_DefaultTextures;
}

const TexturePropertySlot& GetDefaultTextureEntry(int32_t dimension)
{
    return s_DefaultTextures.slots[dimension >= 0 && dimension < kDimensionCount ? dimension : 0];
}

// Packing adds to a record without emptying it, so one that is used again needs this first or it
// keeps the entries of the earlier packing.
void ParameterBindings::Clear()
{
    for (int32_t kind = 0; kind < kBindingKindCount; ++kind)
    {
        lists[kind].ResizeUninitialized(0);
        counts[kind] = 0;
    }
}

namespace
{
// Only a change in the number has meaning. It starts at 1, so a remembered 0 counts as stale until
// the counter wraps.
std::atomic<uint32_t> g_ParameterSetGeneration{1};
}

uint32_t GetProgramParameterGeneration()
{
    return g_ParameterSetGeneration.load(std::memory_order_acquire);
}

DeviceProgramParameters::DeviceProgramParameters() = default;

DeviceProgramParameters::~DeviceProgramParameters()
{
    // A set that goes may be followed by another at its address.
    g_ParameterSetGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// A negative index means the default buffer. The pointer leads into the constant-buffer vector and
// is good only until another buffer is added, since growth moves the elements.
ValueParameterArray* DeviceProgramParameters::ListFor(int32_t bufferIndex)
{
    if (bufferIndex < 0)
        return &m_Values;
    if (size_t(bufferIndex) < m_ConstantBuffers.size())
        return &m_ConstantBuffers[size_t(bufferIndex)].values;
    LogMessage("Program parameter names a constant buffer that does not exist", 0, __FILE__, __LINE__, 1);
    return nullptr;
}

void DeviceProgramParameters::AppendValue(const char*, const ValueParameter& value, int32_t bufferIndex,
                                          ShaderPropertyIdSet* used)
{
    ValueParameterArray* list = ListFor(bufferIndex);
    // With an unknown buffer the value is dropped: no list changes, the set stays finalized if it
    // was, and the id is not recorded as used.
    if (!list)
        return;
    list->PushBack(value);
    m_Finalized = false;
    RecordUsedId(used, value.nameId);
}

void DeviceProgramParameters::AddVectorParam(const char* name, int32_t index, int32_t arraySize, int32_t dataType,
                                             int32_t columnCount, int32_t bufferIndex, ShaderPropertyIdSet* used)
{
    // The row count of 1 and the cleared matrix flag are what make the sort place this among the
    // floats (1 column) or the vectors.
    const ValueParameter value{InternName(name), index, arraySize, dataType, 1, uint8_t(columnCount), 0};
    AppendValue(name, value, bufferIndex, used);
}

void DeviceProgramParameters::AddMatrixParam(const char* name, int32_t index, int32_t arraySize, int32_t dataType,
                                             int32_t rowCount, int32_t columnCount, int32_t bufferIndex,
                                             uint8_t flags, ShaderPropertyIdSet* used)
{
    const int32_t id = InternName(name);
    int32_t bufferDescription = 0;
    if (bufferIndex >= 0 && size_t(bufferIndex) < m_ConstantBuffers.size())
    {
        const ConstantBufferInfo& buffer = m_ConstantBuffers[size_t(bufferIndex)];
        // Buffer size in the upper 16 bits and name id in the lower: size 64 with id 5 gives
        // 0x00400005. The default buffer is described by 0.
        bufferDescription = int32_t((uint32_t(buffer.byteSize) << 16) | uint32_t(buffer.nameId));
    }
    const BuiltinProgramParameterDescription description{
        name, bufferDescription, uint16_t(rowCount), uint16_t(columnCount), index,
        uint8_t(flags & kValueParameterBuiltinFlag)};
    // A parameter accepted by the built-in table ends here. It enters no value list, takes no room
    // in the stream and is not recorded as used.
    if (name && SetBuiltinProgramParameter(m_BuiltinParameters, description))
        return;
    const ValueParameter value{id, index, arraySize, dataType, uint8_t(rowCount), uint8_t(columnCount), flags};
    AppendValue(name, value, bufferIndex, used);
}

void DeviceProgramParameters::AddMatrixParamWithFlag(const char* name, int32_t index, int32_t arraySize,
                                                     int32_t dataType, int32_t rowCount, int32_t columnCount,
                                                     int32_t bufferIndex, ShaderPropertyIdSet* used)
{
    AddMatrixParam(name, index, arraySize, dataType, rowCount, columnCount, bufferIndex, kValueParameterMatrix, used);
}

void DeviceProgramParameters::AddTextureParam(const char* name, int32_t textureUnit, int32_t samplerUnit,
                                              int32_t dimension, ShaderPropertyIdSet* used)
{
    const int32_t id = InternName(name);
    m_Textures.push_back({id, textureUnit, samplerUnit, dimension});
    // Textures have a share in the size bound, so a set that gains one must be finalized again
    // before it can be packed.
    m_Finalized = false;
    RecordUsedId(used, id);
}

void DeviceProgramParameters::AddBufferParam(const char* name, int32_t bindIndex, ShaderPropertyIdSet* used,
                                             int32_t extraA, int32_t extraB)
{
    const int32_t id = InternName(name);
    m_Buffers.PushBack({id, bindIndex, {extraA, extraB}});
    m_Finalized = false;
    RecordUsedId(used, id);
}

void DeviceProgramParameters::AddBoundResourceParam(const char* name, int32_t index, int32_t extra,
                                                    ShaderPropertyIdSet* used)
{
    const int32_t id = InternName(name);
    // Neither packing method writes bound resources and Finalize gives them no room, so the set
    // remains finalized.
    m_BoundResources.push_back({id, index, extra});
    RecordUsedId(used, id);
}

int32_t DeviceProgramParameters::AddConstantBuffer(const char* name, int32_t byteSize, int32_t bindPoint,
                                                   int32_t kind)
{
    ConstantBufferInfo& buffer = m_ConstantBuffers.emplace_back();
    buffer.nameId = InternName(name);
    // Negative sizes become 0, then the size is rounded up to a multiple of 16: 20 + 15 = 35, and
    // clearing the low four bits gives 32. A size of 64 stays 64.
    buffer.byteSize = int32_t((uint32_t(std::max(byteSize, 0)) + 15u) & ~15u);
    buffer.bindPoint = bindPoint;
    buffer.kind = kind;
    m_Finalized = false;
    // This is the bufferIndex that the value-adding methods expect, so a buffer has to be added
    // before its values.
    return int32_t(m_ConstantBuffers.size() - 1);
}

void DeviceProgramParameters::Clear()
{
    g_ParameterSetGeneration.fetch_add(1, std::memory_order_acq_rel);
    m_FloatCount = m_VectorCount = m_MatrixCount = 0;
    m_ValuesByteSize = 0;
    m_Finalized = false;
    m_Values.Free();
    // Swapping with an empty temporary releases the storage, whereas clear() would keep the
    // capacity.
    decltype(m_Textures)().swap(m_Textures);
    decltype(m_BoundResources)().swap(m_BoundResources);
    m_Buffers.Free();
    decltype(m_ConstantBuffers)().swap(m_ConstantBuffers);
    m_ShaderData.Free();
    // Only forgotten, not freed; what it points to is managed by the shader code.
    m_ShaderOwned = nullptr;
}

void DeviceProgramParameters::CopyFrom(const DeviceProgramParameters& source)
{
    // Going on with itself as source would free the set's own shader data and null the pointers of
    // its buffers.
    if (this == &source)
        return;
    g_ParameterSetGeneration.fetch_add(1, std::memory_order_acq_rel);
    m_FloatCount = source.m_FloatCount;
    m_VectorCount = source.m_VectorCount;
    m_MatrixCount = source.m_MatrixCount;
    m_ValuesByteSize = source.m_ValuesByteSize;
    // The lists are copied in their current order together with the counts and the bound, so a
    // copy of a finalized set can be packed at once.
    m_Finalized = source.m_Finalized;
    m_Values = source.m_Values;
    m_Textures = source.m_Textures;
    m_BoundResources = source.m_BoundResources;
    m_Buffers = source.m_Buffers;
    m_ConstantBuffers = source.m_ConstantBuffers;
    // Whatever the shader code keeps with a set belongs to the source.
    for (ConstantBufferInfo& buffer : m_ConstantBuffers)
        buffer.shaderData = nullptr;
    m_ShaderData.Free();
    m_ShaderOwned = nullptr;
    m_BuiltinParameters = source.m_BuiltinParameters;
}

void DeviceProgramParameters::Finalize()
{
    g_ParameterSetGeneration.fetch_add(1, std::memory_order_acq_rel);
    int64_t bytes = SortAndSplit(m_Values, m_FloatCount, m_VectorCount, m_MatrixCount);
    for (ConstantBufferInfo& buffer : m_ConstantBuffers)
        bytes += SortAndSplit(buffer.values, buffer.floatCount, buffer.vectorCount, buffer.matrixCount);
    // Adds the shares of buffers and textures, plus 8 for the texture count and the word that ends
    // the buffers. An empty set thus needs 12 bytes. Packing writes only 8 bytes per buffer, so
    // the result is an upper bound, and Finish trims the array to what was used.
    bytes += 20 * int64_t(m_Buffers.size()) + 12 * int64_t(m_Textures.size()) + 8;
    // Limited so that the cast cannot overflow. A limited value is never used for packing, because
    // the flag set next is then false.
    m_ValuesByteSize = int32_t(std::min<int64_t>(bytes, INT32_MAX));
    // A stream that large comes only from corrupt array sizes; packing it is refused.
    m_Finalized = bytes <= INT32_MAX;
    if (!m_Finalized)
        LogMessage("Program parameters need more room than a prepared stream can have", 0, __FILE__, __LINE__, 1);
}

bool DeviceProgramParameters::IsReadyToPack() const
{
    if (m_Finalized)
        return true;
    LogMessage("Program parameters are packed before they were finalized", 0, __FILE__, __LINE__, 1);
    return false;
}

// If the set is not finalized or the room cannot be had, returns with the array's contents
// unchanged.
void DeviceProgramParameters::PrepareValues(const ParameterSheet& sheet, DynamicArray<uint8_t>& out) const
{
    if (!IsReadyToPack())
        return;
    StreamWriter writer(out, uint32_t(m_ValuesByteSize), true);
    if (!writer.IsOpen())
        return;
    PackSheetBlock(m_Values, m_FloatCount, m_VectorCount, sheet, writer);
    for (const ConstantBufferInfo& buffer : m_ConstantBuffers)
    {
        // A skipped buffer still gets its end word, because blocks are matched to constant buffers
        // by order alone. Per-instance buffers are packed here, unlike in
        // PrepareValuesWithBindings.
        if (buffer.kind == kConstantBufferDeviceFilled)
            writer.Word(kValueBlockEnd);
        else
            PackSheetBlock(buffer.values, buffer.floatCount, buffer.vectorCount, sheet, writer);
    }

    // Holds the place of the texture count, which is known only after textures that are missing or
    // do not fit have been left out.
    const uint32_t countOffset = writer.Offset();
    writer.Word(0);
    uint32_t bound = 0;
    for (const TextureParameter& texture : m_Textures)
    {
        const int32_t position = sheet.FindPosition(kPropertyTexture, texture.nameId);
        int32_t words[5];
        if (position < 0 || !SheetTextureWords(sheet, position, words) ||
            !TextureFits(words[0], words[1], texture.dimension))
            continue;
        uint8_t* at = writer.Append(sizeof(DeviceTextureBinding));
        const DeviceTextureBinding binding{texture.textureUnit, texture.samplerUnit, words[0]};
        std::memcpy(at, &binding, sizeof(binding));
        ++bound;
    }
    // The offset still leads to the placeholder because the array does not grow while the writer
    // appends.
    std::memcpy(writer.At(countOffset), &bound, 4);

    for (uint32_t p = 0; p < m_Buffers.size(); ++p)
    {
        const int32_t position = sheet.FindPosition(kPropertyHandle, m_Buffers[p].nameId);
        const uint8_t* data = nullptr;
        uint32_t count = 0;
        // A gap is harmless to the reader's matching, since each entry written carries its
        // position in the buffer list.
        if (position < 0 || !SheetValue(sheet, position, 4, data, count))
            continue;
        uint8_t* at = writer.Append(8);
        std::memcpy(at, &p, 4);
        std::memcpy(at + 4, data, 4);
    }
    writer.Word(kBufferBlockEnd);
    writer.Finish();
}

void DeviceProgramParameters::PrepareValuesWithBindings(const ParameterSheet* local, const ParameterSheet& global,
                                                        DynamicArray<uint8_t>& out, const uint8_t* base,
                                                        ParameterBindings* bindings, int32_t* outFellBack) const
{
    if (!IsReadyToPack())
        return;
    StreamWriter writer(out, uint32_t(m_ValuesByteSize), false);
    if (!writer.IsOpen())
        return;
    const GraphicsDevice* device = GetGraphicsDeviceOrMain();
    // Without a device the built-in values are null: built-in floats, vectors and matrices become
    // zeros, and built-in textures can come only from the sheets or the defaults.
    BindingPacker packer{local,    global, writer, reinterpret_cast<uintptr_t>(base), bindings,
                         device ? &device->GetBuiltinValues() : nullptr, s_DefaultTextures};
    packer.PackBlock(m_Values, m_FloatCount, m_VectorCount);
    for (const ConstantBufferInfo& buffer : m_ConstantBuffers)
    {
        // Both the per-instance and the device-filled buffers are left empty here, each with an
        // end word to keep the blocks in step with the buffer list.
        if (buffer.kind != kConstantBufferOrdinary)
            writer.Word(kValueBlockEnd);
        else
            packer.PackBlock(buffer.values, buffer.floatCount, buffer.vectorCount);
    }
    packer.PackTextures(*this);
    packer.PackBuffers(m_Buffers);
    writer.Finish();
    // Written only after a complete packing. A refused one leaves the caller's value alone, so it
    // should be initialized beforehand.
    if (outFellBack)
        *outFellBack = packer.fellBack ? 1 : 0;
}

// Drops the pointers without freeing anything; Destroy is the method that releases the parameters
// and the output word.
void GpuProgramCreateArgs::Clear()
{
    parameters = nullptr;
    outputWord = nullptr;
    errors = nullptr;
}

// Allocates on the first call and returns the same word afterwards. If the allocation fails the
// result is null, and a later call tries again.
int32_t* GpuProgramCreateArgs::AllocateOutputWord()
{
    if (!outputWord)
    {
        outputWord = static_cast<int32_t*>(AllocateTagged(sizeof(int32_t), kGraphicsDeviceCategory, 4, __FILE__,
                                                          __LINE__));
        if (outputWord)
            *outputWord = 0;
    }
    return outputWord;
}

DeviceProgramParameters* GpuProgramCreateArgs::CreateParameters()
{
    if (!parameters)
        parameters = NewTagged<DeviceProgramParameters>(kProgramParameterCategory);
    return parameters;
}

void GpuProgramCreateArgs::Destroy()
{
    // Each category must be the one used when allocating, in CreateParameters and
    // AllocateOutputWord. The errors string and the caller data are not touched.
    DeleteTagged(parameters, kProgramParameterCategory);
    parameters = nullptr;
    if (outputWord)
        FreeTagged(outputWord, kGraphicsDeviceCategory);
    outputWord = nullptr;
}

// The first name must match in full, the other only as a prefix of 15 characters:
// "InstancedProps_A" matches, "BuiltinPerInstance2" does not. Lengths are compared before the
// bytes, so the name needs no terminator and is not read past the given length.
bool IsPerInstanceBufferName(const char* name, size_t length)
{
    if (!name)
        return false;
    const size_t prefix = sizeof(kInstancedBufferPrefix) - 1;
    const size_t whole = std::strlen(kPerInstanceBufferName);
    return (length == whole && std::memcmp(name, kPerInstanceBufferName, whole) == 0) ||
           (length >= prefix && std::memcmp(name, kInstancedBufferPrefix, prefix) == 0);
}
