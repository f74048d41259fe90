#pragma once

#include "core/containers/RefCounted.h"
#include "core/memory/DynamicArray.h"
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

class SceneObject;
struct RenderSurface;
struct SavedProperties;

// The kinds of sheet entries, in group order.
enum PropertyKind : int32_t
{
    kPropertyFloat = 0,
    kPropertyVector = 1,
    kPropertyMatrix = 2,
    kPropertyTexture = 3,
    kPropertyHandle = 4,
    kPropertyKindCount = 5,
};

// The descriptor word of an entry.
constexpr uint32_t kDescriptorOffsetMask = 0x000FFFFFu;
constexpr int kDescriptorCountShift = 20;
constexpr uint32_t kDescriptorCountMask = 0x3FFu;
constexpr uint32_t kDescriptorColorBit = 1u << 30;
constexpr uint32_t kDescriptorDerivedBit = 1u << 31;

// Setter flags: the value is colour-like; add a new entry without looking for one.
constexpr uint32_t kSheetColor = 1;
constexpr uint32_t kSheetAddNew = 2;

// Arrays hold at most this many elements.
constexpr uint32_t kMaxSheetArrayCount = 1023;

// Words 0 to 3 of a texture entry.
struct TexturePropertySlot
{
    int32_t texture;
    int32_t dimension;
    int32_t declaredDimension;
    int32_t extra;

    // Binds the values; a dimension other than the declared one (1 = any) is
    // logged as an error naming the property, and stays bound.
    void Assign(int32_t textureId, int32_t textureDimension, int32_t extraWord, int32_t propertyId);
};

// The 32 value bytes of a texture entry.
struct TextureEntry
{
    TexturePropertySlot slot;
    int32_t defaultTextureName;
    // Positions of the companions relative to the start of the vector group, -1 until made.
    int32_t scaleOffset;
    int32_t texelSize;
    int32_t decode;
};
static_assert(sizeof(TextureEntry) == 32, "a texture entry is eight words");

// A texture set in one step.
struct TextureBinding
{
    int32_t texture;
    int32_t dimension;
    int32_t extra;
    Vector4 texelSize;
    Vector4 decode;
};

// The shader's declaration of a texture property.
struct ShaderTextureDeclaration
{
    int32_t dimension;
    const char* defaultTextureName;
};

// The display names of the dimensions 0 to 6 (1 is any).
extern const char* const kTextureDimensionNames[7];
// The names of a texture property's three companion vectors are the
// property's name followed by these.
extern const char* const kScaleOffsetSuffix;
extern const char* const kTexelSizeSuffix;
extern const char* const kDecodeSuffix;

// Gamma to linear (and back) of x, y and z, only in the linear colour space.
Vector4 ColorToLinear(const Vector4& value);
Vector4 ColorToGamma(const Vector4& value);

// Shader property values by id, of five kinds, in three flat arrays: ids and
// descriptors grouped by kind (positions b[k] to b[k+1] - 1), and one block of
// value bytes that only grows at its end, so values never move. Setters do
// not hash: whoever changes a sheet calls UpdateHash before the hashes are
// read. Only the reference count is thread-safe.
class ParameterSheet : public RefCounted
{
public:
    struct InsertResult
    {
        int32_t position;
        int32_t valueOffset;
    };
    struct ArrayView
    {
        const void* data;
        uint32_t count;
    };

    explicit ParameterSheet(MemoryCategory category);
    // An exact-size copy in the given category.
    ParameterSheet(MemoryCategory category, const ParameterSheet& source);
    ~ParameterSheet() override = default;

    // Makes room for an entry at the end of its group. Refused with an error
    // (position -1) when the value offset would not fit the descriptor.
    // Kept out of line so the setters' found path stays small.
    [[gnu::noinline]] InsertResult InsertEntry(int32_t kind, int32_t id, uint32_t valueBytes, uint32_t arrayCount,
                                               uint32_t descriptorFlags);

    void SetFloat(const ShaderPropertyName& id, float value, uint32_t flags = 0)
    {
        // An existing plain float is written in place; colours, new entries
        // and flags take the full path.
        if (flags == 0)
        {
            if (uint8_t* bytes = FindPlainFloatBytes(id.index))
            {
                std::memcpy(bytes, &value, sizeof(value));
                return;
            }
        }
        SetFloatEntry(id, value, flags);
    }
    // Where the value of the id's float entry lies when it is a plain float
    // (not a colour component), which SetFloat writes in place; else null.
    uint8_t* FindPlainFloatBytes(int32_t id)
    {
        const int32_t position = FindPosition(kPropertyFloat, id);
        if (position < 0 || (GetDescriptor(position) & kDescriptorColorBit))
            return nullptr;
        return ValueAt(GetValueOffset(position));
    }
    // Where the value of the id's vector entry lies, and whether it is a
    // colour (stored linear in linear colour space); else null.
    uint8_t* FindVectorBytes(int32_t id, bool& color)
    {
        const int32_t position = FindPosition(kPropertyVector, id);
        if (position < 0)
            return nullptr;
        color = (GetDescriptor(position) & kDescriptorColorBit) != 0;
        return ValueAt(GetValueOffset(position));
    }
    void SetVector(const ShaderPropertyName& id, const Vector4& value, uint32_t flags = 0);
    void SetVectorComponent(const ShaderPropertyName& id, int32_t component, float value,
                            const Vector4& defaultValue, uint32_t flags = 0);
    // Both answer the value offset, -1 when the entry was refused.
    int32_t SetMatrix(const ShaderPropertyName& id, const Matrix4x4& value, uint32_t flags = 0);
    int32_t SetHandle(const ShaderPropertyName& id, uint32_t handle, uint32_t flags = 0);
    // Copies count elements (zeroes them when source is null) into an array
    // entry; answers its position, -1 for count 0.
    int32_t SetArray(const ShaderPropertyName& id, int32_t kind, const void* source, uint32_t elementBytes,
                     uint32_t count);
    void ReserveArray(const ShaderPropertyName& id, int32_t kind, uint32_t count);

    // Positions must be valid.
    float GetFloat(int32_t position) const
    {
        const uint32_t descriptor = GetDescriptor(position);
        float value;
        std::memcpy(&value, ValueAt(descriptor & kDescriptorOffsetMask), sizeof(value));
        return (descriptor & kDescriptorColorBit) ? ColorFloatToGamma(value) : value;
    }
    Vector4 GetVector(int32_t position) const;
    Matrix4x4 GetMatrix(int32_t position) const;
    uint32_t GetHandle(int32_t position) const;
    ArrayView GetArray(int32_t position) const;

    // -1 when the id is not in the kind's group; the first equal id wins.
    int32_t FindPosition(int32_t kind, int32_t id) const
    {
        const int32_t* ids = m_Ids.data();
        int32_t p = m_Bounds[kind];
        const int32_t end = m_Bounds[kind + 1];
        const __m128i key = _mm_set1_epi32(id);
        // Four ids per compare, stopping at the first block that holds the id.
        for (; p + 4 <= end; p += 4)
        {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + p));
            const uint32_t mask = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, key))));
            if (mask)
                return p + __builtin_ctz(mask);
        }
        for (; p < end; ++p)
            if (ids[p] == id)
                return p;
        return -1;
    }
    bool Contains(int32_t id) const;
    int32_t FindHandleOffset(int32_t id) const;

    void Reserve(uint32_t entries);
    void ReserveValueBytes(uint32_t bytes);
    void Clear(bool keepBuffers);
    void CopyFrom(const ParameterSheet& source);

    // Recomputes the layout hash (ids, descriptors) and the full hash (also
    // the values) and answers the full hash.
    uint32_t UpdateHash();
    // Rehashes only the values, over the layout hash that UpdateHash gave the
    // same ids and descriptors: for writers that refill a sheet of a fixed
    // layout whose ids and descriptors they have compared.
    uint32_t UpdateValueHash(uint32_t layoutHash);
    // Makes the sheet ready to be handed to the device: its hashes match its
    // contents. Answers the full hash.
    uint32_t Prepare() { return UpdateHash(); }

    // The flat form: bounds, ids, descriptors, value bytes, full hash, layout hash.
    uint32_t GetFlatSize() const;
    void WriteFlat(void* destination) const;
    // Makes the sheet a view of a flat form without copying; a later growth
    // copies into owned memory. False (logged, sheet unchanged) for a block
    // that is not a flat form.
    bool AttachFlat(const void* buffer, uint32_t size);

    // Texture entries and their companions.
    void SetTexture(const ShaderPropertyName& id, int32_t texture, int32_t dimension, int32_t extra);
    int32_t SetTextureDefault(const ShaderPropertyName& id, const ShaderTextureDeclaration* declaration);
    int32_t FindOrAddTexture(const ShaderPropertyName& id);
    void SetTextureFromObject(const ShaderPropertyName& id, const SceneObject* texture);
    void SetTextureFromObjectNoScaleOffset(const ShaderPropertyName& id, const SceneObject* texture);
    void SetTextureWithScaleOffset(const ShaderPropertyName& id, const SceneObject* texture, float scaleX,
                                   float scaleY, float offsetX, float offsetY);
    void SetAuxTextureWithScaleOffset(const ShaderPropertyName& id, const SceneObject* texture, float scaleX,
                                      float scaleY, float offsetX, float offsetY);
    void SetTextureScaleOffset(const ShaderPropertyName& id, float scaleX, float scaleY, float offsetX,
                               float offsetY);
    void SetTextureScaleOffsetComponent(const ShaderPropertyName& id, int32_t component, float value);
    void SetTextureIdWithSize(const ShaderPropertyName& id, int32_t texture, int32_t width, int32_t height,
                              float texelWidth, float texelHeight);
    void SetTextureFromBinding(const ShaderPropertyName& id, const TextureBinding* binding);
    // Binds the texture a render surface draws into, with the given pixel size
    // and texel size (a negative texel height samples a flipped target); a
    // null surface, or one without a texture, binds none.
    void SetTextureFromSurface(const ShaderPropertyName& id, const RenderSurface* surface, int32_t width,
                               int32_t height, float texelWidth, float texelHeight);
    // Replaces words 0 to 4; this sheet's companion positions stay.
    void SetTextureEntryRaw(const ShaderPropertyName& id, const void* bytes);
    // Nothing happens when the source has no texture entry for the id.
    void CopyTextureFrom(const ShaderPropertyName& id, const ParameterSheet& source);
    int32_t CopyVectorFrom(const ParameterSheet& source, int32_t sourcePosition);
    int32_t AddCompanionVector(int32_t textureId, const char* suffix);
    // Binds a texture object (null for none) to the entry at a value offset;
    // with device set the device texture and sizes, else the auxiliary texture
    // and the data sizes.
    void AssignTextureObject(int32_t valueOffset, int32_t id, const SceneObject* texture, bool device);
    // Blends the floats and vectors of a and b into this sheet.
    void Lerp(const ParameterSheet& a, const ParameterSheet& b, float t);

    TextureEntry GetTextureEntry(int32_t position) const;
    // The companion vector at a position relative to the vector group.
    Vector4 GetCompanion(int32_t relativePosition) const { return ReadVector(m_Bounds[kPropertyVector] + relativePosition); }

    int32_t GetBound(int32_t index) const { return m_Bounds[index]; }
    int32_t GetEntryCount() const { return m_Bounds[kPropertyKindCount]; }
    int32_t GetId(int32_t position) const { return m_Ids[uint32_t(position)]; }
    uint32_t GetDescriptor(int32_t position) const { return m_Descriptors[uint32_t(position)]; }
    uint32_t GetValueOffset(int32_t position) const { return GetDescriptor(position) & kDescriptorOffsetMask; }
    uint32_t GetValueByteCount() const { return m_Values.size(); }
    const uint8_t* GetValueBytes() const { return m_Values.data(); }
    // For writers that fill a sheet of a known layout in place and then rehash.
    uint8_t* GetMutableValueBytes() { return m_Values.data(); }
    const int32_t* GetIds() const { return m_Ids.data(); }
    const uint32_t* GetDescriptors() const { return m_Descriptors.data(); }
    uint32_t GetHash() const { return m_Hash; }
    uint32_t GetLayoutHash() const { return m_LayoutHash; }
    MemoryCategory GetMemoryCategory() const { return m_Category; }
    uint8_t GetFlagByte() const { return m_FlagByte; }
    bool IsAttachedToFlatForm() const { return m_Ids.IsBorrowed() || m_Values.IsBorrowed(); }

private:
    // Position of the id in the kind's group, inserted when missing (or when
    // flags ask for a new entry); -1 when the insertion was refused.
    int32_t FindOrInsert(int32_t kind, const ShaderPropertyName& id, uint32_t valueBytes, uint32_t flags);
    void SetFloatEntry(const ShaderPropertyName& id, float value, uint32_t flags);
    void ForgetBorrowedBlocks();
    uint8_t* ValueAt(uint32_t offset) { return m_Values.data() + offset; }
    const uint8_t* ValueAt(uint32_t offset) const { return m_Values.data() + offset; }
    // The stored values, without the colour conversion of the getters.
    float ReadRawFloat(int32_t position) const;
    Vector4 ReadVector(int32_t position) const;
    void WriteVector(int32_t position, const Vector4& value);
    void WriteTextureEntry(uint32_t valueOffset, const TextureEntry& entry);
    TextureEntry ReadTextureEntryAt(uint32_t valueOffset) const;
    // Makes the companion of one word of a texture entry when it is -1 and writes its value.
    void WriteCompanion(uint32_t valueOffset, int32_t id, int32_t word, const char* suffix, const Vector4& value);
    void WriteSnappedScaleOffset(uint32_t valueOffset, int32_t id, Vector4 value);
    void BindWithScaleOffset(const ShaderPropertyName& id, const SceneObject* texture, bool device,
                             const Vector4& scaleOffset);
    // Binds a texture with its texel-size and decode companions; null binds none.
    void WriteBinding(uint32_t valueOffset, int32_t id, const TextureBinding* bound);

    int32_t m_Bounds[6] = {};
    // A colour component read back: to gamma space when colours are linear.
    static float ColorFloatToGamma(float value);
    DynamicArray<int32_t> m_Ids;
    DynamicArray<uint32_t> m_Descriptors;
    DynamicArray<uint8_t, 16> m_Values;
    uint32_t m_Hash = 0;
    uint32_t m_LayoutHash = 0;
    MemoryCategory m_Category;
    uint8_t m_FlagByte = 1;

public:
    // The draw-code part of the sheet: entries from the start index on are the
    // ones per-draw code appends to and looks up; those before it are the fixed part.
    void SetStartIndex(int32_t index)
    {
        m_StartIndex = index;
        ++m_LayoutGeneration;
    }
    int32_t GetStartIndex() const { return m_StartIndex; }
    // Moves whenever entries move, appear or go, or a kind mark changes:
    // a value's place remembered at one generation holds while it stays.
    uint32_t GetLayoutGeneration() const { return m_LayoutGeneration; }
    // The position of id among the entries from the start index to the end; -1 when absent.
    int32_t FindProperty(int32_t id) const;
    // Stores a four-float vector: flag kSheetAddNew appends without searching,
    // kSheetColor marks the value as a colour (kept in the active colour space).
    void SetVectorFast(int32_t id, const Vector4& value, uint32_t flags)
    {
        const float x = value.x, y = value.y, z = value.z, w = value.w;
        // A plain vector whose place is remembered is written at once.
        if (flags == 0 && !m_VectorIndex.empty())
        {
            const IndexSlot& slot = m_VectorIndex[uint32_t(id) & (kVectorIndexSlots - 1)];
            if (slot.id == id && slot.generation == m_LayoutGeneration)
            {
                // Read first, then four scalar stores: callers build the vector
                // piecewise (a 16-byte copy would wait for their stores), and
                // the stores could otherwise alias the value still to be read.
                float* out = reinterpret_cast<float*>(m_Values.data() + slot.valueOffset);
                out[0] = x;
                out[1] = y;
                out[2] = z;
                out[3] = w;
                return;
            }
        }
        // By value: the fast path then never needs the caller's vector in memory.
        SetVectorFastSlow(id, x, y, z, w, flags);
    }

private:
    struct IndexSlot
    {
        int32_t id;
        int32_t position;
        uint32_t generation;
        // Where the value lies; only plain (not colour) vectors are remembered,
        // and a colour mark moves the generation.
        uint32_t valueOffset;
    };
    static constexpr uint32_t kVectorIndexSlots = 128;
    void SetVectorFastSlow(int32_t id, float x, float y, float z, float w, uint32_t flags);
    // The first vector entry of the id from the start index on; -1.
    int32_t FindVectorFromStart(int32_t id);

    int32_t m_StartIndex = 0;
    // Changes whenever entries move, appear or go; positions remembered under
    // an older generation are not trusted.
    uint32_t m_LayoutGeneration = 1;
    // Made on the first fast set: the sheets that draw code writes pay for it.
    DynamicArray<IndexSlot> m_VectorIndex{MemoryCategory(20)};
};

// The one global keyword set and global sheet that every draw sees.
struct ShaderGlobalState
{
    int32_t value = 0;
    KeywordSet keywords;
    ParameterSheet sheet{MemoryCategory(20)};
    // While set, passes apply their full stencil state.
    uint8_t fullStencil = 1;
    // Copied from the application settings: work may go to the job workers.
    uint8_t jobs = 0;

    // Made during graphics start-up, destroyed at shutdown.
    static void Create();
    static void Destroy();
    void CopyFrom(const ShaderGlobalState& source);
};
ShaderGlobalState* GetShaderGlobalState();
// The global sheet's plain-vector fast set (SetVectorFast with no flags), for
// the setters scripts call every frame: one call reaches the store, with no
// separate fetch of the state first. The state must exist.
void SetGlobalVectorFast(int32_t id, const Vector4& value);
// Hands Create and Destroy to the shell's start-up and shutdown.
void InstallShaderGlobalStateHooks();

class GraphicsDevice;

// Hand the sheet to the device in its flat form behind the device's sheet
// header (refreshing its hash first): as the next draw's per-draw sheet, or
// as the global sheet.
void SendSheetForDraw(GraphicsDevice& device, ParameterSheet& sheet);
void SendSheetAsGlobal(GraphicsDevice& device, ParameterSheet& sheet);
// A renderer's property block as the next draw's sheet, as it stands: its
// owner rehashes it when it changes it, and draws on several job threads may
// read one block at once.
void SendBlockForDraw(GraphicsDevice& device, const ParameterSheet& block);
