/*
 * Maps the names of built-in shader values to fixed indices and back. The constant arrays define
 * the indices by position, and building the tables copies them, together with alternative names,
 * into arrays of pairs sorted by name, which the Find functions search by bisection. Going from
 * index to name reads the constant arrays directly and works without the tables. Name searches and
 * array sizes depend on the shared s_Tables pointer, so they report nothing found, or size 0,
 * before BuildBuiltinValueNameTables and after DestroyBuiltinValueNameTables.
 */
#include "gfx/device/BuiltinValueNames.h"

#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "gfx/device/DeviceProgram.h"

#include <algorithm>
#include <cstring>
#include <new>

// What the index-to-name functions return for an index outside their array.
const char* const kBuiltinNameFallback = "";

namespace
{

constexpr MemoryCategory kNameTableCategory = MemoryCategory(68);

// A name's position is its index, and the alias tables below refer to these positions by number.
// Inserting or reordering names means renumbering the aliases too, here and in the three arrays
// that follow. A list shorter than its declared count would leave null pointers for the sort to
// compare.
const char* const kProgramParameterNames[kBuiltinProgramParameterCount] = {
    "_ProgramMVP",        "_ProgramMV",      "_ProgramMVInvTrans",
    "_ProgramProjection", "_ProgramTexture0", "_ProgramNormal",
};

// Stored as 22 rows of 5, in index order.
const char* const kVectorNames[kBuiltinVectorCount] = {
    "_CameraWorldPos", "_ProjectionInfo", "_ScreenInfo", "_DepthBufferInfo", "_OrthoInfo",
    "_CameraForward", "_CameraUp", "_CameraRight", "_LightAtten0", "_LightAtten1",
    "_LightAtten2", "_LightAtten3", "_LightAtten4", "_LightAtten5", "_LightAtten6",
    "_LightAtten7", "_LightPos0", "_LightPos1", "_LightPos2", "_LightPos3",
    "_LightPos4", "_LightPos5", "_LightPos6", "_LightPos7", "_LightTint0",
    "_LightTint1", "_LightTint2", "_LightTint3", "_LightTint4", "_LightTint5",
    "_LightTint6", "_LightTint7", "_SpotDirection", "_LightShadowInfo", "_SunDirection",
    "_SunExtra", "_AmbientSky", "_AmbientEquator", "_ProjectionSign", "_AmbientGround",
    "_FogTint", "_FogInfo", "_ShadowSplitSphere0", "_ShadowSplitSphere1", "_ShadowSplitSphere2",
    "_ShadowSplitSphere3", "_ShadowSplitRadii", "_ShadowFadeInfo", "_ShadowBias", "_LightmapInfo",
    "_MainLightPos", "_MainLightTint", "_MainLightAtten", "_ShadowOffset0", "_ShadowOffset1",
    "_ShadowOffset2", "_ShadowOffset3", "_ShadowMapTexelSize", "_ReflectionInfo", "_ProbeInfo",
    "_LodInfo", "_LightmapScaleOffset", "_DynamicLightmapScaleOffset", "_AmbientSH0", "_AmbientSH1",
    "_AmbientSH2", "_AmbientSH3", "_AmbientSH4", "_AmbientSH5", "_AmbientSH6",
    "_EngineTime", "_EngineSinTime", "_EngineCosTime", "_EngineWrappedTime", "_EngineDeltaTime",
    "_ClipPlane0", "_ClipPlane1", "_ClipPlane2", "_ClipPlane3", "_ClipPlane4",
    "_ClipPlane5", "_WorldLightDirection", "_ViewportInfo", "_BillboardNormal", "_BillboardTangent",
    "_BillboardCameraInfo", "_TreeWindInfo", "_WindDirection", "_WindStrength", "_TerrainInfo",
    "_DetailWaveInfo", "_DetailWaveTint", "_CameraVelocity", "_MotionInfo", "_StereoEyeOffset",
    "_ReflectionDecode", "_ReflectionBoxMax", "_ReflectionBoxMin", "_ReflectionProbePos", "_SecondReflectionDecode",
    "_SecondReflectionBoxMax", "_SecondReflectionBoxMin", "_SecondReflectionProbePos", "_ProbeVolumeInfo",
    "_ProbeVolumeSize",
    "_ProbeVolumeMin", "_ProbeVolumeScale", "_DitherInfo", "_InstanceInfo", "_ActiveEye",
};

// _WorldToShadow0 to _WorldToShadow3 have to stay adjacent at 13 to 16, because a sized alias
// presents them as one array of four.
const char* const kMatrixNames[kBuiltinMatrixCount] = {
    "_ProjectionMatrix", "_ViewMatrix", "_InverseViewMatrix", "_ViewProjectionMatrix",
    "_ObjectToWorld", "_WorldToObject", "_WorldViewProjection", "_WorldView",
    "_InverseWorldView", "_InverseProjection", "_InverseViewProjection", "_PreviousViewProjection",
    "_NonJitteredViewProjection", "_WorldToShadow0", "_WorldToShadow1", "_WorldToShadow2",
    "_WorldToShadow3", "_LightMatrix", "_TextureMatrix",
};

// The five lightmap textures sit at 10 to 14, where the node lightmap
// binding assigns them and start-up binds black; the reflection cubes at 19
// and 20 and the probe volume at 21, where the forward draws set them.
const char* const kTextureNames[kBuiltinTextureCount] = {
    "_ShadowMapTexture", "_LightTexture0", "_LightTextureB0", "_CookieTexture",
    "_ShadowmaskTexture", "_CameraDepthTex", "_CameraDepthNormalsTex", "_CameraMotionTex",
    "_GBuffer0Tex", "_GBuffer1Tex", "_LightmapTexture", "_LightmapDirTexture",
    "_DynamicLightmapTexture", "_DynamicDirTexture", "_DynamicThirdTexture", "_GBuffer2Tex",
    "_ScreenShadowTex", "_GrabTexture", "_ReflectionTexture", "_SpecCube0",
    "_SpecCube1", "_ProbeVolumeTexture", "_GBuffer3Tex",
};

// A second name for an existing index; it adds no value of its own and does not change the array
// size stored for that index.
struct NameAlias
{
    const char* name;
    int32_t index;
};

// A name for a run of consecutive values: index is the first of them and arraySize how many there
// are.
struct SizedAlias
{
    const char* name;
    int32_t index;
    int16_t arraySize;
};

const NameAlias kProgramParameterAliases[2] = {
    {"_ProgramModelViewProjection", 0},
    {"_ProgramModelView", 1},
};

// Both names lead to the same index: _FogColor and _FogTint give 40. A search by index returns the
// name in kVectorNames, not the alias.
const NameAlias kVectorAliases[16] = {
    {"_CameraPosition", 0}, {"_ScreenParams", 2},       {"_ZBufferInfo", 3},       {"_Time", 70},
    {"_SinTime", 71},       {"_CosTime", 72},           {"_DeltaTime", 74},        {"_MainLightDirection", 34},
    {"_MainLightColor", 51}, {"_FogColor", 40},         {"_FogParams", 41},        {"_LodFade", 60},
    {"_LightmapST", 61},    {"_DynamicLightmapST", 62}, {"_SpecCubeDecode", 95},   {"_EyeIndex", 109},
};

// The runs must match consecutive entries of kVectorNames: _LightPosArray starts at 16 and covers
// _LightPos0 to _LightPos7, which are 16 to 23.
const SizedAlias kVectorSizedAliases[7] = {
    {"_LightAttenArray", 8, 8},     {"_LightPosArray", 16, 8}, {"_LightTintArray", 24, 8},
    {"_ShadowSplitSpheres", 42, 4}, {"_ShadowOffsets", 53, 4}, {"_AmbientSHArray", 63, 7},
    {"_ClipPlanes", 75, 6},
};

// One index may have several aliases: _World and _ObjectMatrix both give 4, the index of
// _ObjectToWorld.
const NameAlias kMatrixAliases[17] = {
    {"_Projection", 0},         {"_View", 1},           {"_ViewInverse", 2},     {"_ViewProj", 3},
    {"_World", 4},              {"_WorldInverse", 5},   {"_MVP", 6},             {"_ModelView", 7},
    {"_ModelViewInverse", 8},   {"_ProjectionInverse", 9}, {"_ViewProjInverse", 10}, {"_PrevViewProj", 11},
    {"_ObjectMatrix", 4},       {"_ObjectInverseMatrix", 5}, {"_ShadowMatrix", 13}, {"_LightProjection", 17},
    {"_UVMatrix", 18},
};

const SizedAlias kMatrixSizedAliases[1] = {
    {"_WorldToShadowArray", 13, 4},
};

// The element of the sorted arrays. It borrows the name pointer; those stored in the tables point
// to string literals, so they stay valid for the whole run and need no freeing.
struct NamePair
{
    const char* name;
    int32_t index;
};

using PairArray = DynamicArray<NamePair>;
using SizeArray = DynamicArray<int16_t>;

// The arrays in their fixed order; the second and the last are never filled.
struct BuiltinValueNameTables
{
    PairArray programParameters{kNameTableCategory};
    PairArray unused{kNameTableCategory};
    PairArray vectors{kNameTableCategory};
    // Looked up by value index, not by position in the pair array, so sorting the pairs leaves the
    // sizes correct.
    SizeArray vectorArraySizes{kNameTableCategory};
    PairArray matrices{kNameTableCategory};
    SizeArray matrixArraySizes{kNameTableCategory};
    PairArray textures{kNameTableCategory};
    PairArray unusedLast{kNameTableCategory};
};

// Owned here. Null means that the tables do not exist, which the lookup functions treat as a
// normal state.
BuiltinValueNameTables* s_Tables = nullptr;

// Byte order by strcmp, so names are case-sensitive. Sorting and searching must use this same
// order, or the bisection would miss names that are present.
bool NameLess(const NamePair& a, const NamePair& b)
{
    return std::strcmp(a.name, b.name) < 0;
}

// Numbers the names from 0 whatever the array already holds, so an index is a position in names
// and not in pairs. The reservation covers these names; aliases added later may still make the
// array grow.
void AddNames(PairArray& pairs, const char* const* names, int32_t count)
{
    pairs.Reserve(pairs.size() + uint32_t(count));
    for (int32_t i = 0; i < count; ++i)
        pairs.PushBack({names[i], i});
}

void AddAliases(PairArray& pairs, const NameAlias* aliases, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        pairs.PushBack({aliases[i].name, aliases[i].index});
}

// Needs sizes to be filled already, since it writes by index into existing elements. The first
// element of a run gets the length and the others keep 1: _LightAttenArray sets entry 8 to 8,
// while entries 9 to 15 stay 1.
void AddSizedAliases(PairArray& pairs, SizeArray& sizes, const SizedAlias* aliases, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        pairs.PushBack({aliases[i].name, aliases[i].index});
        sizes[uint32_t(aliases[i].index)] = aliases[i].arraySize;
    }
}

// The resize leaves the elements without values, so the fill must follow; 1 marks a value that is
// not the start of an array.
void FillSizes(SizeArray& sizes, int32_t count)
{
    sizes.ResizeUninitialized(uint32_t(count));
    std::fill(sizes.begin(), sizes.end(), int16_t(1));
}

void SortPairs(PairArray& pairs)
{
    std::sort(pairs.begin(), pairs.end(), NameLess);
}

// Expects pairs to be sorted. A null name or missing table counts as not found, and index is
// written on success alone, so a caller's starting value survives a failed search.
bool FindIn(const PairArray* pairs, const char* name, int32_t& index)
{
    if (!pairs || !name)
        return false;
    const NamePair key{name, 0};
    const NamePair* found = std::lower_bound(pairs->begin(), pairs->end(), key, NameLess);
    // lower_bound gives the first name not less than the key, which may be a different one, so the
    // match has to be confirmed.
    if (found == pairs->end() || std::strcmp(found->name, name) != 0)
        return false;
    index = found->index;
    return true;
}

const char* NameAt(const char* const* names, int32_t count, int32_t index)
{
    return index >= 0 && index < count ? names[index] : kBuiltinNameFallback;
}

// Returns 0 for a missing table or an index out of range, which differs from the 1 of a single
// value.
int16_t SizeAt(const SizeArray* sizes, int32_t index)
{
    if (!sizes || index < 0 || uint32_t(index) >= sizes->size())
        return 0;
    return (*sizes)[uint32_t(index)];
}

} // namespace

void BuildBuiltinValueNameTables()
{
    // A repeated call keeps the existing tables. After a destroy, the pointer is null again and
    // the tables can be rebuilt.
    if (s_Tables)
        return;
    void* block = AllocateTagged(sizeof(BuiltinValueNameTables), kNameTableCategory, 16, __FILE__, __LINE__);
    BuiltinValueNameTables* tables = new (block) BuiltinValueNameTables();

    AddNames(tables->programParameters, kProgramParameterNames, kBuiltinProgramParameterCount);
    // The alias counts here and below are written by hand and must match the array lengths; an
    // alias added without raising its count would not be found.
    AddAliases(tables->programParameters, kProgramParameterAliases, 2);
    SortPairs(tables->programParameters);

    AddNames(tables->vectors, kVectorNames, kBuiltinVectorCount);
    // Comes before AddSizedAliases, which would otherwise write into an empty array and have its
    // sizes overwritten by this fill.
    FillSizes(tables->vectorArraySizes, kBuiltinVectorCount);
    AddAliases(tables->vectors, kVectorAliases, 16);
    AddSizedAliases(tables->vectors, tables->vectorArraySizes, kVectorSizedAliases, 7);
    SortPairs(tables->vectors);

    AddNames(tables->matrices, kMatrixNames, kBuiltinMatrixCount);
    FillSizes(tables->matrixArraySizes, kBuiltinMatrixCount);
    AddAliases(tables->matrices, kMatrixAliases, 17);
    AddSizedAliases(tables->matrices, tables->matrixArraySizes, kMatrixSizedAliases, 1);
    SortPairs(tables->matrices);

    // Textures have no aliases and no array sizes, so the names alone are sorted.
    AddNames(tables->textures, kTextureNames, kBuiltinTextureCount);
    SortPairs(tables->textures);

    // Published last, once the arrays are filled and sorted, so that a search cannot find them
    // half built through this pointer.
    s_Tables = tables;
}

void DestroyBuiltinValueNameTables()
{
    if (!s_Tables)
        return;
    BuiltinValueNameTables* tables = s_Tables;
    // Cleared before the teardown, so the pointer does not refer to tables that are being
    // destroyed.
    s_Tables = nullptr;
    // The object was built by placement new in tagged memory, so its destructor is called by hand
    // to release the arrays before the block goes back under the same category.
    tables->~BuiltinValueNameTables();
    FreeTagged(tables, kNameTableCategory);
}

bool BuiltinValueNameTablesExist()
{
    return s_Tables != nullptr;
}

bool FindBuiltinProgramParameter(const char* name, int32_t& index)
{
    return FindIn(s_Tables ? &s_Tables->programParameters : nullptr, name, index);
}

bool FindBuiltinVector(const char* name, int32_t& index)
{
    return FindIn(s_Tables ? &s_Tables->vectors : nullptr, name, index);
}

bool FindBuiltinMatrix(const char* name, int32_t& index)
{
    return FindIn(s_Tables ? &s_Tables->matrices : nullptr, name, index);
}

bool FindBuiltinTexture(const char* name, int32_t& index)
{
    return FindIn(s_Tables ? &s_Tables->textures : nullptr, name, index);
}

const char* GetBuiltinProgramParameterName(int32_t index)
{
    return NameAt(kProgramParameterNames, kBuiltinProgramParameterCount, index);
}

const char* GetBuiltinVectorName(int32_t index)
{
    return NameAt(kVectorNames, kBuiltinVectorCount, index);
}

const char* GetBuiltinMatrixName(int32_t index)
{
    return NameAt(kMatrixNames, kBuiltinMatrixCount, index);
}

const char* GetBuiltinTextureName(int32_t index)
{
    return NameAt(kTextureNames, kBuiltinTextureCount, index);
}

// The size belongs to the index, not to the name used to find it: _LightAtten0 and
// _LightAttenArray both lead to index 8 and so to size 8.
int16_t GetBuiltinVectorArraySize(int32_t index)
{
    return SizeAt(s_Tables ? &s_Tables->vectorArraySizes : nullptr, index);
}

int16_t GetBuiltinMatrixArraySize(int32_t index)
{
    return SizeAt(s_Tables ? &s_Tables->matrixArraySizes : nullptr, index);
}

// Fills the slot that the name selects and leaves the block unchanged when the name is unknown or
// the tables do not exist. Aliases reach the same slot, so a later description for
// _ProgramModelView overwrites one stored for _ProgramMV in entry 1.
bool SetBuiltinProgramParameter(BuiltinProgramParameterBlock& block, const BuiltinProgramParameterDescription& description)
{
    int32_t index = -1;
    if (!FindBuiltinProgramParameter(description.name, index))
        return false;
    BuiltinProgramParameter& entry = block.entries[index];
    entry.bufferDescription = description.bufferDescription;
    entry.rowCount = description.rowCount;
    entry.columnCount = description.columnCount;
    // This is the description's own index, which may differ from the local index that chose the
    // slot.
    entry.index = description.index;
    entry.flags = description.flags;
    return true;
}
