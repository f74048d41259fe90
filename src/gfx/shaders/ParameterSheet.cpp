/*
 * Stores shader properties in three arrays and hands them to the device as one flat block. Ids and
 * descriptors run in parallel, grouped by kind, with m_Bounds marking where each group starts and
 * ends; a descriptor holds the byte offset into m_Values, an array count and a colour bit. Setters
 * find or insert an entry and then write its bytes, while the hashes are brought up to date
 * separately. Inserting an entry or setting a colour bit advances m_LayoutGeneration, which
 * outdates remembered positions. The process-wide ShaderGlobalState, with a sheet of its own, is
 * created and destroyed here too.
 */
#include "gfx/shaders/ParameterSheet.h"

#include "app/SharedOperations.h"
#include "app/ShellServices.h"
#include "app/settings/ApplicationSettings.h"
#include "core/hash/MurmurHash.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/InternedTextMap.h"
#include "math/Color.h"

#include <algorithm>
#include <emmintrin.h>
#include <cstring>
#include <new>

namespace
{

constexpr uint32_t kSheetHashSeed = 0x9747B28Cu;
// Six 32-bit bounds come first in the flat form.
constexpr uint32_t kFlatHeaderBytes = 24;

// Source lines of the sheet's messages, which tests find through the log hook.
constexpr int kValueOffsetOverflowLine = 101;
constexpr int kArrayClampedLine = 102;
constexpr int kArrayShorterLine = 103;
constexpr int kBadFlatFormLine = 104;

bool IsLinearColorSpace()
{
    return IsProjectColorSpaceLinear();
}

// Inserts value at position, growing a full array to the larger of twice its
// capacity and the new size.
template <class T, uint32_t A> void InsertAt(DynamicArray<T, A>& array, uint32_t position, T value)
{
    const uint32_t size = array.size();
    // A borrowed array goes through Reserve even when it has room, since its block must not be
    // written. A full array of 4 grows to 8, an empty one to 1.
    if (array.capacity() <= size || array.IsBorrowed())
        array.Reserve(std::max(array.capacity() * 2, size + 1));
    array.ResizeUninitialized(size + 1);
    T* data = array.data();
    std::memmove(data + position + 1, data + position, (size - position) * sizeof(T));
    data[position] = value;
}

// An owned exact-size copy in the array's own category.
template <class T, uint32_t A> void CopyExact(DynamicArray<T, A>& array, const DynamicArray<T, A>& source)
{
    array.Free();
    if (source.size() == 0)
        return;
    array.Reserve(source.size());
    array.ResizeUninitialized(source.size());
    std::memcpy(array.data(), source.data(), source.size() * sizeof(T));
}

// Values are packed without padding, so a vector after one float starts at byte 4; memcpy reads it
// whatever its alignment.
template <class T> T ReadValue(const uint8_t* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

template <class T> void WriteValue(uint8_t* bytes, const T& value)
{
    std::memcpy(bytes, &value, sizeof(T));
}

} // namespace

// Converts x, y and z and passes w through. Colours are stored converted and turned back on
// reading, so the project's colour space must be the same at both times.
Vector4 ColorToLinear(const Vector4& value)
{
    if (!IsLinearColorSpace())
        return value;
    return {SrgbToLinear(value.x), SrgbToLinear(value.y), SrgbToLinear(value.z), value.w};
}

Vector4 ColorToGamma(const Vector4& value)
{
    if (!IsLinearColorSpace())
        return value;
    return {LinearToSrgb(value.x), LinearToSrgb(value.y), LinearToSrgb(value.z), value.w};
}

ParameterSheet::ParameterSheet(MemoryCategory category)
    : m_Ids(category), m_Descriptors(category), m_Values(category), m_Category(category)
{
}

ParameterSheet::ParameterSheet(MemoryCategory category, const ParameterSheet& source)
    : m_Ids(category), m_Descriptors(category), m_Values(category), m_Hash(source.m_Hash),
      m_LayoutHash(source.m_LayoutHash), m_Category(category), m_FlagByte(source.m_FlagByte)
{
    std::memcpy(m_Bounds, source.m_Bounds, sizeof(m_Bounds));
    CopyExact(m_Ids, source.m_Ids);
    CopyExact(m_Descriptors, source.m_Descriptors);
    CopyExact(m_Values, source.m_Values);
}

// Adds an entry at the end of its kind's group and its bytes at the end of m_Values. Later entries
// shift by one position but no byte offset changes, so an offset stays good until the sheet is
// cleared, copied over or attached to a flat block. The new bytes are not initialised; the caller
// writes them. Answers -1 for both results when the value does not fit or m_Values cannot grow.
ParameterSheet::InsertResult ParameterSheet::InsertEntry(int32_t kind, int32_t id, uint32_t valueBytes,
                                                          uint32_t arrayCount, uint32_t descriptorFlags)
{
    // Only the start has to fit in the 20 bits: at 1,048,560 bytes a 64-byte matrix is still
    // taken, though it ends beyond 1,048,575.
    const uint32_t offset = m_Values.size();
    // Offsets live in 20 descriptor bits: a wrapped one would alias earlier values.
    if (offset > kDescriptorOffsetMask || uint64_t(offset) + valueBytes > UINT32_MAX)
    {
        LogMessage(FormatString("The shader property '%s' does not fit: the sheet already holds %u value bytes, "
                                "more than a sheet can address; the value is not set.",
                                ShaderPropertyName::GetName(id), offset)
                       .c_str(),
                   0, __FILE__, kValueOffsetOverflowLine, 1);
        return {-1, -1};
    }
    // Done before the bounds change, so a failure here leaves the entries as they were.
    if (!m_Values.Reserve(offset + valueBytes))
        return {-1, -1};
    // For kind 1, bounds 0 2 3 3 3 3 give position 3 and become 0 2 4 4 4 4.
    const int32_t position = m_Bounds[kind + 1];
    ++m_LayoutGeneration;
    for (int32_t k = kind + 1; k <= kPropertyKindCount; ++k)
        ++m_Bounds[k];
    InsertAt(m_Ids, uint32_t(position), id);
    InsertAt(m_Descriptors, uint32_t(position),
             offset | ((arrayCount & kDescriptorCountMask) << kDescriptorCountShift) | descriptorFlags);
    m_Values.ResizeUninitialized(offset + valueBytes);
    return {position, int32_t(offset)};
}

// Answers the entry's position, or -1. kSheetAddNew skips the search, so the caller must know that
// the id is absent, or a second entry appears. The colour bit is added here but not taken away:
// once it is set, later calls without kSheetColor convert too.
int32_t ParameterSheet::FindOrInsert(int32_t kind, const ShaderPropertyName& id, uint32_t valueBytes, uint32_t flags)
{
    int32_t position = (flags & kSheetAddNew) ? -1 : FindPosition(kind, id.index);
    if (position >= 0)
    {
        if ((flags & kSheetColor) && !(m_Descriptors[uint32_t(position)] & kDescriptorColorBit))
        {
            m_Descriptors[uint32_t(position)] |= kDescriptorColorBit;
            ++m_LayoutGeneration;
        }
        return position;
    }
    return InsertEntry(kind, id.index, valueBytes, 0, (flags & kSheetColor) ? kDescriptorColorBit : 0).position;
}

void ParameterSheet::SetFloatEntry(const ShaderPropertyName& id, float value, uint32_t flags)
{
    const int32_t position = FindOrInsert(kPropertyFloat, id, 4, flags);
    if (position < 0)
        return;
    // The descriptor decides, not the flags of this call, so an entry marked as colour earlier is
    // still converted.
    if ((GetDescriptor(position) & kDescriptorColorBit) && IsLinearColorSpace())
        value = SrgbToLinear(value);
    WriteValue(ValueAt(GetValueOffset(position)), value);
}

void ParameterSheet::SetVector(const ShaderPropertyName& id, const Vector4& value, uint32_t flags)
{
    const int32_t position = FindOrInsert(kPropertyVector, id, 16, flags);
    if (position < 0)
        return;
    WriteVector(position, (GetDescriptor(position) & kDescriptorColorBit) ? ColorToLinear(value) : value);
}

// Sets one of the four components, 0 to 3. A new entry first gets all of defaultValue, so the
// other three are defined; an existing one keeps them.
void ParameterSheet::SetVectorComponent(const ShaderPropertyName& id, int32_t component, float value,
                                        const Vector4& defaultValue, uint32_t flags)
{
    int32_t position = (flags & kSheetAddNew) ? -1 : FindPosition(kPropertyVector, id.index);
    if (position >= 0)
    {
        if ((flags & kSheetColor) && !(m_Descriptors[uint32_t(position)] & kDescriptorColorBit))
        {
            m_Descriptors[uint32_t(position)] |= kDescriptorColorBit;
            ++m_LayoutGeneration;
        }
    }
    else
    {
        // No entry is to be reused at this point, so kSheetAddNew saves a second search.
        position = FindOrInsert(kPropertyVector, id, 16, flags | kSheetAddNew);
        if (position < 0)
            return;
        WriteVector(position, (flags & kSheetColor) ? ColorToLinear(defaultValue) : defaultValue);
    }
    // Alpha is stored as given, as SetVector stores it; GetVector converts back only x, y and z.
    if (component < 3 && (GetDescriptor(position) & kDescriptorColorBit) && IsLinearColorSpace())
        value = SrgbToLinear(value);
    WriteValue(ValueAt(GetValueOffset(position) + uint32_t(component) * 4), value);
}

// Answers the byte offset of the matrix, not its position: the offset survives later inserts, a
// position may not. Masking the flags drops kSheetColor, so the colour bit is not set for a
// matrix.
int32_t ParameterSheet::SetMatrix(const ShaderPropertyName& id, const Matrix4x4& value, uint32_t flags)
{
    const int32_t position = FindOrInsert(kPropertyMatrix, id, 64, flags & kSheetAddNew);
    if (position < 0)
        return -1;
    const uint32_t offset = GetValueOffset(position);
    std::memcpy(ValueAt(offset), &value, 64);
    return int32_t(offset);
}

int32_t ParameterSheet::SetHandle(const ShaderPropertyName& id, uint32_t handle, uint32_t flags)
{
    const int32_t position = FindOrInsert(kPropertyHandle, id, 4, flags & kSheetAddNew);
    if (position < 0)
        return -1;
    const uint32_t offset = GetValueOffset(position);
    WriteValue(ValueAt(offset), handle);
    return int32_t(offset);
}

namespace
{

// InsertEntry masks the count into a descriptor field, where too large a count would lose its high
// bits.
uint32_t ClampNewArrayCount(int32_t id, uint32_t count)
{
    if (count <= kMaxSheetArrayCount)
        return count;
    LogMessage(FormatString("The shader property array '%s' asks for %u elements; it is limited to %u.",
                            ShaderPropertyName::GetName(id), count, kMaxSheetArrayCount)
                   .c_str(),
               0, __FILE__, kArrayClampedLine, 0x200);
    return kMaxSheetArrayCount;
}

} // namespace

// The first call fixes the stored count. With 4 stored, 6 elements are cut to 4, and 2 overwrite
// the first two while the others keep their values. An id of this kind stored as a single value
// has count 0, so nothing is written to it. Unlike SetMatrix, this answers the position. A null
// source writes zeros.
int32_t ParameterSheet::SetArray(const ShaderPropertyName& id, int32_t kind, const void* source,
                                 uint32_t elementBytes, uint32_t count)
{
    if (count == 0)
        return -1;
    int32_t position = FindPosition(kind, id.index);
    if (position < 0)
    {
        count = ClampNewArrayCount(id.index, count);
        position = InsertEntry(kind, id.index, elementBytes * count, count, 0).position;
        if (position < 0)
            return -1;
    }
    else
    {
        const uint32_t stored = (GetDescriptor(position) >> kDescriptorCountShift) & kDescriptorCountMask;
        if (stored < count)
        {
            LogMessage(FormatString("The shader property array '%s' is given %u elements but holds %u; only %u "
                                    "are set.",
                                    id.GetName(), count, stored, stored)
                           .c_str(),
                       0, __FILE__, kArrayShorterLine, 0x200);
            count = stored;
        }
    }
    uint8_t* destination = ValueAt(GetValueOffset(position));
    const size_t bytes = size_t(elementBytes) * count;
    if (source)
        std::memcpy(destination, source, bytes);
    else
        std::memset(destination, 0, bytes);
    return position;
}

// Fixes the array's size ahead of its values, so that a first SetArray with fewer elements does
// not leave it too small for later ones. It writes no values itself, and an array already present
// keeps its count.
void ParameterSheet::ReserveArray(const ShaderPropertyName& id, int32_t kind, uint32_t count)
{
    if (FindPosition(kind, id.index) >= 0)
        return;
    count = ClampNewArrayCount(id.index, count);
    const uint32_t elementBytes = kind == kPropertyFloat ? 4 : kind == kPropertyVector ? 16 : 64;
    InsertEntry(kind, id.index, elementBytes * count, count, 0);
}

float ParameterSheet::ColorFloatToGamma(float value)
{
    return IsLinearColorSpace() ? LinearToSrgb(value) : value;
}

Vector4 ParameterSheet::GetVector(int32_t position) const
{
    const Vector4 value = ReadVector(position);
    return (GetDescriptor(position) & kDescriptorColorBit) ? ColorToGamma(value) : value;
}

Matrix4x4 ParameterSheet::GetMatrix(int32_t position) const
{
    Matrix4x4 value;
    std::memcpy(&value, ValueAt(GetValueOffset(position)), 64);
    return value;
}

uint32_t ParameterSheet::GetHandle(int32_t position) const
{
    return ReadValue<uint32_t>(ValueAt(GetValueOffset(position)));
}

// A single value has count 0 and gives a null pointer. Otherwise the pointer leads into m_Values
// and may dangle after the next insert.
ParameterSheet::ArrayView ParameterSheet::GetArray(int32_t position) const
{
    const uint32_t count = (GetDescriptor(position) >> kDescriptorCountShift) & kDescriptorCountMask;
    return {count ? ValueAt(GetValueOffset(position)) : nullptr, count};
}

float ParameterSheet::ReadRawFloat(int32_t position) const
{
    return ReadValue<float>(ValueAt(GetValueOffset(position)));
}

Vector4 ParameterSheet::ReadVector(int32_t position) const
{
    return ReadValue<Vector4>(ValueAt(GetValueOffset(position)));
}

void ParameterSheet::WriteVector(int32_t position, const Vector4& value)
{
    WriteValue(ValueAt(GetValueOffset(position)), value);
}

// A forward scan of the group's contiguous ids. Blocks of up to 32 are
// compared whole, four at a time, into one match mask: the only branch that
// depends on where the id stands is taken once per block.
bool ParameterSheet::Contains(int32_t id) const
{
    return std::find(m_Ids.begin(), m_Ids.end(), id) != m_Ids.end();
}

int32_t ParameterSheet::FindHandleOffset(int32_t id) const
{
    const int32_t position = FindPosition(kPropertyHandle, id);
    return position < 0 ? -1 : int32_t(GetValueOffset(position));
}

void ParameterSheet::Reserve(uint32_t entries)
{
    m_Ids.Reserve(entries);
    m_Descriptors.Reserve(entries);
}

void ParameterSheet::ReserveValueBytes(uint32_t bytes)
{
    m_Values.Reserve(bytes);
}

// A flat block is never written: a sheet that attached one lets go of it
// before it would write into its storage again.
void ParameterSheet::ForgetBorrowedBlocks()
{
    if (m_Ids.IsBorrowed())
        m_Ids.Free();
    if (m_Descriptors.IsBorrowed())
        m_Descriptors.Free();
    if (m_Values.IsBorrowed())
        m_Values.Free();
}

// Borrowed blocks go in both cases, so keepBuffers keeps only storage the sheet owns. m_FlagByte
// is left as it is.
void ParameterSheet::Clear(bool keepBuffers)
{
    ++m_LayoutGeneration;
    std::memset(m_Bounds, 0, sizeof(m_Bounds));
    m_Hash = 0;
    m_LayoutHash = 0;
    ForgetBorrowedBlocks();
    if (keepBuffers)
    {
        m_Ids.ResizeUninitialized(0);
        m_Descriptors.ResizeUninitialized(0);
        m_Values.ResizeUninitialized(0);
    }
    else
    {
        m_Ids.Free();
        m_Descriptors.Free();
        m_Values.Free();
    }
}

void ParameterSheet::CopyFrom(const ParameterSheet& source)
{
    if (&source == this)
        return;
    // Advanced, not copied from the source: the remembered vector positions are checked against
    // this sheet's own count.
    ++m_LayoutGeneration;
    ForgetBorrowedBlocks();
    std::memcpy(m_Bounds, source.m_Bounds, sizeof(m_Bounds));
    m_Ids.Assign(source.m_Ids);
    m_Descriptors.Assign(source.m_Descriptors);
    m_Values.Assign(source.m_Values);
    m_Hash = source.m_Hash;
    m_LayoutHash = source.m_LayoutHash;
    m_FlagByte = source.m_FlagByte;
}

// Chains the three arrays: the hash of the ids seeds that of the descriptors, giving m_LayoutHash,
// which seeds that of the values. Sheets with equal ids and descriptors but different values thus
// share the layout hash. The setters touch neither hash, so both are out of date after a change
// until this runs.
uint32_t ParameterSheet::UpdateHash()
{
    if (GetEntryCount() == 0)
    {
        m_Hash = 0;
        m_LayoutHash = 0;
        return 0;
    }
    const uint32_t h1 = MurmurHash2(m_Ids.data(), m_Ids.size() * 4, kSheetHashSeed);
    m_LayoutHash = MurmurHash2(m_Descriptors.data(), m_Descriptors.size() * 4, h1);
    m_Hash = MurmurHash2(m_Values.data(), m_Values.size(), m_LayoutHash);
    return m_Hash;
}

// Hashes the values alone. layoutHash must be the one UpdateHash gives for the present ids and
// descriptors, or the result differs from a full update.
uint32_t ParameterSheet::UpdateValueHash(uint32_t layoutHash)
{
    if (GetEntryCount() == 0)
        return UpdateHash();
    m_LayoutHash = layoutHash;
    m_Hash = MurmurHash2(m_Values.data(), m_Values.size(), layoutHash);
    return m_Hash;
}

// Counts 24 bytes of bounds, 8 per entry, the values and 8 for the two hashes: a float and a
// vector take 24 + 16 + 20 + 8 = 68.
uint32_t ParameterSheet::GetFlatSize() const
{
    return m_Values.size() + 8 * uint32_t(GetEntryCount()) + 32;
}

// Writes bounds, ids, descriptors, values, m_Hash and m_LayoutHash in that order, the layout
// AttachFlat reads. The destination must hold GetFlatSize() bytes. The hashes go out as stored,
// without an update.
void ParameterSheet::WriteFlat(void* destination) const
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint32_t n = uint32_t(GetEntryCount());
    std::memcpy(out, m_Bounds, kFlatHeaderBytes);
    out += kFlatHeaderBytes;
    if (n)
    {
        std::memcpy(out, m_Ids.data(), 4 * n);
        std::memcpy(out + 4 * n, m_Descriptors.data(), 4 * n);
    }
    out += 8 * n;
    if (m_Values.size())
        std::memcpy(out, m_Values.data(), m_Values.size());
    out += m_Values.size();
    std::memcpy(out, &m_Hash, 4);
    std::memcpy(out + 4, &m_LayoutHash, 4);
}

// Uses the block's arrays in place of the sheet's own storage, so the block must live until the
// sheet has let go of it, as Clear and CopyFrom do. When the block is refused, only the generation
// has changed.
bool ParameterSheet::AttachFlat(const void* buffer, uint32_t size)
{
    ++m_LayoutGeneration;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    int32_t bounds[6];
    bool valid = buffer && size >= 32;
    if (valid)
    {
        std::memcpy(bounds, bytes, sizeof(bounds));
        valid = bounds[0] == 0;
        for (int k = 0; valid && k < kPropertyKindCount; ++k)
            valid = bounds[k] <= bounds[k + 1];
        // Multiplied in 64 bits: 536,870,912 entries times 8 would wrap to 0 in 32 bits and pass.
        valid = valid && uint64_t(bounds[5]) * 8 + 32 <= size;
    }
    if (!valid)
    {
        LogMessage("A parameter sheet was given a block that is not a flattened sheet; the sheet is unchanged.", 0,
                   __FILE__, kBadFlatFormLine, 1);
        return false;
    }
    const uint32_t n = uint32_t(bounds[5]);
    // What lies between the descriptors and the hashes: for 68 bytes and 2 entries, 68 - 8 - 40 =
    // 20.
    const uint32_t valueBytes = size - 8 - (kFlatHeaderBytes + 8 * n);
    std::memcpy(m_Bounds, bounds, sizeof(bounds));
    // The block stays the caller's: marked borrowed, never freed or grown in place.
    auto* ids = reinterpret_cast<int32_t*>(const_cast<uint8_t*>(bytes + kFlatHeaderBytes));
    auto* descriptors = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(bytes + kFlatHeaderBytes + 4 * n));
    auto* values = const_cast<uint8_t*>(bytes + kFlatHeaderBytes + 8 * n);
    m_Ids.AssignExternal(ids, n);
    m_Ids.ResizeUninitialized(n);
    m_Descriptors.AssignExternal(descriptors, n);
    m_Descriptors.ResizeUninitialized(n);
    m_Values.AssignExternal(values, valueBytes);
    m_Values.ResizeUninitialized(valueBytes);
    std::memcpy(&m_Hash, bytes + size - 8, 4);
    std::memcpy(&m_LayoutHash, bytes + size - 4, 4);
    return true;
}

namespace
{
ShaderGlobalState* s_GlobalState = nullptr;

// Only the hooks are installed through this callback; the state itself is built when
// createShaderGlobalState is called.
StartupCallbackRegistrar s_GlobalStateHooks([](void*) { InstallShaderGlobalStateHooks(); }, nullptr, 0, nullptr);
} // namespace

void InstallShaderGlobalStateHooks()
{
    StartupHooks& hooks = GetStartupHooks();
    hooks.createShaderGlobalState = &ShaderGlobalState::Create;
    hooks.destroyShaderGlobalState = &ShaderGlobalState::Destroy;
}

void ShaderGlobalState::Create()
{
    if (s_GlobalState)
        return;
    void* block = AllocateTagged(sizeof(ShaderGlobalState), kShaderDataCategory, 16, __FILE__, __LINE__);
    s_GlobalState = new (block) ShaderGlobalState();
    if (const ApplicationSettings* settings = GetApplicationSettings())
        s_GlobalState->jobs = settings->renderJobsEnabled ? 1 : 0;
}

void ShaderGlobalState::Destroy()
{
    if (!s_GlobalState)
        return;
    s_GlobalState->~ShaderGlobalState();
    FreeTagged(s_GlobalState, kShaderDataCategory);
    s_GlobalState = nullptr;
}

void ShaderGlobalState::CopyFrom(const ShaderGlobalState& source)
{
    value = source.value;
    keywords = source.keywords;
    sheet.CopyFrom(source.sheet);
    fullStencil = source.fullStencil;
    jobs = source.jobs;
}

ShaderGlobalState* GetShaderGlobalState()
{
    return s_GlobalState;
}

// Needs the state to exist, so it may be called only between Create and Destroy.
void SetGlobalVectorFast(int32_t id, const Vector4& value)
{
    s_GlobalState->sheet.SetVectorFast(id, value, 0);
}

namespace
{

// The sheet flattened into the device's form; small sheets stay on the stack.
template <class Send> void SendFlatSheet(const ParameterSheet& sheet, Send send)
{
    // The bytes live in this stack frame or in the temporary array, so the pointer given to send
    // is good only during that call. When the temporary array cannot be had, nothing is sent.
    const uint32_t size = sheet.GetFlatSize();
    const uint32_t total = uint32_t(sizeof(DeviceParameterSheet)) + size;
    alignas(16) uint8_t local[1024];
    DynamicArray<uint8_t> heap(MemoryCategory::Temporary);
    uint8_t* bytes = local;
    if (total > sizeof(local))
    {
        if (!heap.ResizeUninitialized(total))
            return;
        bytes = heap.data();
    }
    const DeviceParameterSheet header = {size, 0};
    std::memcpy(bytes, &header, sizeof(header));
    sheet.WriteFlat(bytes + sizeof(DeviceParameterSheet));
    send(reinterpret_cast<const DeviceParameterSheet*>(bytes));
}

} // namespace

void SendSheetForDraw(GraphicsDevice& device, ParameterSheet& sheet)
{
    sheet.UpdateHash();
    SendFlatSheet(sheet, [&](const DeviceParameterSheet* flat) { device.SetDrawParameterSheet(flat); });
}

void SendSheetAsGlobal(GraphicsDevice& device, ParameterSheet& sheet)
{
    sheet.UpdateHash();
    SendFlatSheet(sheet, [&](const DeviceParameterSheet* flat) { device.SetGlobalParameterSheet(flat); });
}

// The block is const, so its hashes are not refreshed here; UpdateHash has to run after the last
// change to it.
void SendBlockForDraw(GraphicsDevice& device, const ParameterSheet& block)
{
    SendFlatSheet(block, [&](const DeviceParameterSheet* flat) { device.SetDrawParameterSheet(flat); });
}

// Searches all kinds from m_StartIndex on; entries before it are ignored, and a negative start
// means 0.
int32_t ParameterSheet::FindProperty(int32_t id) const
{
    const int32_t count = GetEntryCount();
    for (int32_t p = std::max(m_StartIndex, 0); p < count; ++p)
        if (m_Ids[uint32_t(p)] == id)
            return p;
    return -1;
}

void ParameterSheet::SetVectorFastSlow(int32_t id, float x, float y, float z, float w, uint32_t flags)
{
    const Vector4 value(x, y, z, w);
    if (!(flags & kSheetAddNew))
    {
        const int32_t position = FindVectorFromStart(id);
        if (position >= 0)
        {
            uint32_t& descriptor = m_Descriptors[uint32_t(position)];
            if ((flags & kSheetColor) && !(descriptor & kDescriptorColorBit))
            {
                descriptor |= kDescriptorColorBit;
                ++m_LayoutGeneration;
            }
            // Converted by the descriptor's bit, which may stem from an earlier call; a new entry
            // below has just its flags to go by.
            Vector4 stored = (descriptor & kDescriptorColorBit) ? ColorToLinear(value) : value;
            std::memcpy(m_Values.data() + (descriptor & kDescriptorOffsetMask), &stored, sizeof(stored));
            return;
        }
    }
    const InsertResult added =
        InsertEntry(kPropertyVector, id, 16, 0, (flags & kSheetColor) ? kDescriptorColorBit : 0);
    if (added.position < 0)
        return;
    WriteVector(added.position, (flags & kSheetColor) ? ColorToLinear(value) : value);
}

int32_t ParameterSheet::FindVectorFromStart(int32_t id)
{
    // Per-draw code sets the same few vectors again and again: a small table
    // remembers where each id was found while the layout stays as it was.
    IndexSlot* slot = nullptr;
    {
        if (m_VectorIndex.empty())
        {
            m_VectorIndex.ResizeUninitialized(kVectorIndexSlots);
            // An unused slot carries position -1, which reads as not found even if its id and
            // generation matched.
            for (IndexSlot& empty : m_VectorIndex)
                empty = {-1, -1, 0, 0};
        }
        // The mask needs a power of two of slots. Two ids with equal low bits push each other out,
        // which costs a new scan but does not mix them up, as the id is compared.
        slot = &m_VectorIndex[uint32_t(id) & (kVectorIndexSlots - 1)];
        // The generation test rejects positions from before an insert, a colour change, a clear, a
        // copy or an attach.
        if (slot->id == id && slot->generation == m_LayoutGeneration)
            return slot->position;
    }
    int32_t found = -1;
    const int32_t end = m_Bounds[kPropertyVector + 1];
    for (int32_t p = std::max(m_StartIndex, m_Bounds[kPropertyVector]); p < end; ++p)
        if (m_Ids[uint32_t(p)] == id)
        {
            found = p;
            break;
        }
    // Colour vectors and misses are not remembered, so a slot stands for a vector stored
    // unconverted. Setting the colour bit later advances the generation and so outdates the slot.
    if (slot && found >= 0 && !(m_Descriptors[uint32_t(found)] & kDescriptorColorBit))
        *slot = {id, found, m_LayoutGeneration, m_Descriptors[uint32_t(found)] & kDescriptorOffsetMask};
    return found;
}
