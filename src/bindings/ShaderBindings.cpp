/*
 * Lets scripts read and write shader state: global properties and keywords, limits of single
 * shaders, warm-up variant sets and the built-in shader settings. A global vector or matrix whose
 * id lies in a built-in range goes to the graphics device's own values, and other global
 * properties go to one shared ParameterSheet. Array and list arguments are reduced to a pointer
 * and a count before they reach the sheet, and stored arrays come back through SheetArray as a new
 * managed array or into the caller's list. A single macro table at the end produces both the name
 * array and the function array.
 */
#include "bindings/ShaderBindings.h"

#include "core/memory/DynamicArray.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderWarmupSet.h"
#include "gfx/shaders/ComputeBuffer.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderStateConstants.h"
#include "gfx/textures/Texture.h"
#include "object/ManagerTable.h"
#include "resources/BuiltinResources.h"
#include "scene/effects/ShaderSettings.h"
#include "bindings/ScriptObjectQueries.h"
#include "object/managed/ScriptClasses.h"
#include "script/manager/ScriptManager.h"

#include <cmath>

namespace
{

// Built-in ids lie in adjoining ranges: vectors start at the first base and end where matrices
// start, and matrices end where the texture bits start. The mask leaves the slot index within a
// range.
constexpr uint32_t kBuiltinVectorBase = ShaderPropertyName::kBuiltinVectorBits;
constexpr uint32_t kBuiltinMatrixBase = ShaderPropertyName::kBuiltinMatrixBits;
constexpr uint32_t kBuiltinIdEnd = ShaderPropertyName::kBuiltinTextureBits;
constexpr uint32_t kBuiltinIndexMask = ShaderPropertyName::kBuiltinIndexMask;
// Indexed by property kind, so the kinds used with it must stay 0 to 2 in this order: a float is 4
// bytes, a vector of four floats 16, a matrix of sixteen floats 64.
constexpr uint32_t kElementBytes[3] = {4, 16, 64};
constexpr MemoryCategory kScratchCategory = MemoryCategory::Temporary;
Matrix4x4 MissingMatrix()
{
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}
// Built once at static initialisation. The matrix getter copies it out for a global that was never
// set and for a built-in matrix when no device exists.
const Matrix4x4 kMissingMatrix = MissingMatrix();

// The one sheet shared by the global setters and getters. It is returned by reference, so a value
// set through one call is what the next getter reads.
ParameterSheet& GlobalSheet()
{
    return GetShaderGlobalState()->sheet;
}

// The device whose built-in values the global setters reach; none before a
// device exists, when built-in writes have nowhere to go.
BuiltinShaderValues* DeviceBuiltins()
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    return device ? &device->GetBuiltinValues() : nullptr;
}

// Turns a built-in id into the address of its slot. The index is checked before the device is
// asked for, and both an index past the end and a missing device give null, which callers must
// test. The address points into the device's own values, so a write through it changes them
// directly.
Vector4* BuiltinVector(int32_t id)
{
    const uint32_t index = uint32_t(id) & kBuiltinIndexMask;
    BuiltinShaderValues* values = index < uint32_t(kBuiltinVectorCount) ? DeviceBuiltins() : nullptr;
    return values ? &values->vectors[index] : nullptr;
}

Matrix4x4* BuiltinMatrix(int32_t id)
{
    // Same scheme as BuiltinVector, bounded by the number of matrices.
    const uint32_t index = uint32_t(id) & kBuiltinIndexMask;
    BuiltinShaderValues* values = index < uint32_t(kBuiltinMatrixCount) ? DeviceBuiltins() : nullptr;
    return values ? &values->matrices[index] : nullptr;
}

// Picks the managed element type for a result. Colours and vectors share one property kind and the
// 16-byte size, so the flag is what separates them. The class has to agree in size with
// kElementBytes for the kind, because the elements are copied as raw memory.
ScriptClass* ArrayElementClass(int32_t kind, bool colors)
{
    const CoreScriptClassTable& core = CoreScriptClasses();
    if (kind == kPropertyFloat)
        return FindCoreLibraryClass("Single");
    if (kind == kPropertyVector)
        return colors ? core.ColorClass : core.Vector4Class;
    return core.Matrix4x4Class;
}

// The array's elements, colour elements back in gamma space as scripts see them.
ParameterSheet::ArrayView SheetArray(const ParameterSheet& sheet, int32_t id, int32_t kind, bool colors,
                                     DynamicArray<Vector4>& converted)
{
    const int32_t position = sheet.FindPosition(kind, id);
    // A property that was never set gives an empty view. NewSheetArray turns that into null and
    // CopySheetArrayToList into an empty list.
    if (position < 0)
        return {nullptr, 0};
    ParameterSheet::ArrayView view = sheet.GetArray(position);
    // The view points at the sheet's own storage, so colours are converted into the caller's
    // buffer; converting in place would alter the stored values. The returned view then points
    // into that buffer, which must outlive it.
    if (colors && kind == kPropertyVector && view.count)
    {
        converted.ResizeUninitialized(view.count);
        const Vector4* values = static_cast<const Vector4*>(view.data);
        for (uint32_t i = 0; i < view.count; ++i)
            converted[i] = ColorToGamma(values[i]);
        view.data = converted.data();
    }
    return view;
}

void SetGlobalArray(int32_t id, int32_t kind, const ScriptArrayArgument& values)
{
    // An empty, null or unusable argument leaves an array set earlier as it was; it does not clear
    // it.
    if (values.count == 0)
        return;
    GlobalSheet().SetArray(ShaderPropertyName(id), kind, values.data, kElementBytes[kind], values.count);
}

Shader* ShaderOf(ScriptObject* self)
{
    return GetNativeReceiver<Shader>(self);
}

ShaderWarmupSet* VariantSetOf(ScriptObject* self)
{
    return GetNativeReceiver<ShaderWarmupSet>(self);
}

} // namespace

// Finds a core library class by name, first among the classes the script manager already holds,
// then by asking the runtime. The second route also serves when there is no manager or when the
// manager's entry is null.
ScriptClass* FindCoreLibraryClass(const char* name)
{
    if (ScriptManager* manager = GetScriptManagerObject())
    {
        const CommonClassBlock& common = manager->GetCommonClasses();
        // The manager's classes and kCommonCoreClasses run in parallel: the name at index i
        // describes the class at index i. An empty entry is skipped before its name is compared.
        for (int i = 0; i < CommonClassBlock::kCoreClassCount; ++i)
            if (common.coreClasses[i] && std::strcmp(kCommonCoreClasses[i].name, name) == 0)
                return common.coreClasses[i];
    }
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return api.FindClass(api.GetCoreLibraryImage(), kCoreScriptNamespace, name);
}

bool IsBuiltinVectorId(int32_t id)
{
    // The comparison is unsigned, so a negative id cannot pass: -1 becomes 4294967295, which is
    // never below the upper bound. The upper bound itself is the first matrix id and is excluded.
    return uint32_t(id) >= kBuiltinVectorBase && uint32_t(id) < kBuiltinMatrixBase;
}

bool IsBuiltinMatrixId(int32_t id)
{
    return uint32_t(id) >= kBuiltinMatrixBase && uint32_t(id) < kBuiltinIdEnd;
}

// Replaces the list's contents with the property's stored array and returns the element count. For
// a property that was never set the count is 0, so the list ends up empty instead of keeping old
// elements.
int32_t CopySheetArrayToList(const ParameterSheet& sheet, int32_t id, int32_t kind, bool colors, ScriptObject* list)
{
    // Holds the gamma-space copies when colours are asked for. It has to be declared outside
    // SheetArray because the view may point into it until the store below is done.
    DynamicArray<Vector4> converted(kScratchCategory);
    const ParameterSheet::ArrayView view = SheetArray(sheet, id, kind, colors, converted);
    return StoreIntoScriptList(list, ArrayElementClass(kind, colors), int32_t(kElementBytes[kind]), view.data,
                               view.count);
}

ScriptObject* NewSheetArray(const ParameterSheet& sheet, int32_t id, int32_t kind, bool colors)
{
    DynamicArray<Vector4> converted(kScratchCategory);
    const ParameterSheet::ArrayView view = SheetArray(sheet, id, kind, colors, converted);
    // Scripts get null, not an array of length zero, when nothing is stored under the id.
    if (!view.count)
        return nullptr;
    return NewScriptValueArray(ArrayElementClass(kind, colors), int32_t(kElementBytes[kind]), view.data, view.count);
}

// Describes a managed array as a pointer and a count without copying. The pointer leads into the
// array itself, so it is meant for use within the same call. The length is tested first because an
// empty array has no element 0 to take the address of.
ScriptArrayArgument ArrayArgument(ScriptObject* array, int32_t elementSize)
{
    const uint32_t count = GetScriptArrayLength(array);
    if (!count)
        return {};
    return {ScriptArrayElementAddress(array, 0, elementSize), count};
}

ScriptArrayArgument ListArgument(ScriptObject* list, int32_t elementSize)
{
    ScriptListLayout layout;
    // Null, or an object that is not a list, is treated as an empty list and does not raise.
    if (!list || !GetScriptListLayout(list, layout))
        return {};
    ScriptObject* items = GetScriptListItems(list, layout);
    // The items array usually has spare room, so the list's own count decides: 3 elements in an
    // array of 8 give 3, a count of 5 over an array of 4 gives 4, and a negative count gives 0.
    const int32_t count = GetScriptListCount(list, layout);
    // A count beyond the items array would read past it.
    const uint32_t usable = count > 0 ? std::min(uint32_t(count), GetScriptArrayLength(items)) : 0;
    if (!usable)
        return {};
    return {ScriptArrayElementAddress(items, 0, elementSize), usable};
}

// ---- global state ----

void ShaderSetGlobalFloat(int32_t id, float value)
{
    GlobalSheet().SetFloat(ShaderPropertyName(id), value);
}

void ShaderSetGlobalVector(int32_t id, const Vector4* value)
{
    // A built-in id never reaches the sheet: the function returns even when there is no slot to
    // write, so without a device the value is simply dropped.
    if (IsBuiltinVectorId(id))
    {
        if (Vector4* slot = BuiltinVector(id))
            *slot = *value;
        return;
    }
    // Scripts set the same few globals every frame: the sheet's remembered
    // places make the repeat a plain store, reached in one call.
    SetGlobalVectorFast(id, *value);
}

void ShaderSetGlobalMatrix(int32_t id, const Matrix4x4* value)
{
    // The same split as for vectors, and ShaderGetGlobalMatrix repeats it; setter and getter must
    // agree on it, or a script would not read back what it set.
    if (IsBuiltinMatrixId(id))
    {
        if (Matrix4x4* slot = BuiltinMatrix(id))
            *slot = *value;
        return;
    }
    GlobalSheet().SetMatrix(ShaderPropertyName(id), *value);
}

void ShaderSetGlobalTexture(int32_t id, ScriptObject* texture)
{
    // A null or unbound wrapper is handed to the sheet as a null object, so a script can pass null
    // without an exception.
    GlobalSheet().SetTextureFromObject(ShaderPropertyName(id), GetNativeArgument<SceneObject>(texture));
}

void ShaderSetGlobalBuffer(int32_t id, ScriptObject* buffer)
{
    const ComputeBuffer* native = GetNativeArgument<ComputeBuffer>(buffer);
    // Only the handle number goes into the sheet, with 0 for no buffer. The sheet receives nothing
    // here that would keep the buffer alive.
    GlobalSheet().SetHandle(ShaderPropertyName(id), native ? uint32_t(native->GetHandle()) : 0u);
}

void ShaderSetGlobalFloatArray(int32_t id, ScriptObject* array)
{
    // The size given here must match kElementBytes for the kind, as SetGlobalArray passes that one
    // on with the same data.
    SetGlobalArray(id, kPropertyFloat, ArrayArgument(array, 4));
}
void ShaderSetGlobalVectorArray(int32_t id, ScriptObject* array)
{
    SetGlobalArray(id, kPropertyVector, ArrayArgument(array, 16));
}
void ShaderSetGlobalMatrixArray(int32_t id, ScriptObject* array)
{
    SetGlobalArray(id, kPropertyMatrix, ArrayArgument(array, 64));
}
void ShaderSetGlobalFloatList(int32_t id, ScriptObject* list)
{
    // As with the array form, but the list's count, not the capacity of its items array, sets how
    // many elements are stored.
    SetGlobalArray(id, kPropertyFloat, ListArgument(list, 4));
}
void ShaderSetGlobalVectorList(int32_t id, ScriptObject* list)
{
    SetGlobalArray(id, kPropertyVector, ListArgument(list, 16));
}
void ShaderSetGlobalMatrixList(int32_t id, ScriptObject* list)
{
    SetGlobalArray(id, kPropertyMatrix, ListArgument(list, 64));
}

// A global that was never set reads as 0, so a script cannot tell it from one set to 0.
float ShaderGetGlobalFloat(int32_t id)
{
    const ParameterSheet& sheet = GlobalSheet();
    const int32_t position = sheet.FindPosition(kPropertyFloat, id);
    return position >= 0 ? sheet.GetFloat(position) : 0.0f;
}

int32_t ShaderGetGlobalInt(int32_t id)
{
    const float value = ShaderGetGlobalFloat(id);
    // Converting a float outside the int range is undefined in C++, so such values, infinities and
    // NaN give 0. The fraction is cut off: 3.7 gives 3 and -3.7 gives -3. The limit is strict, so
    // -2147483648 also gives 0.
    return std::isfinite(value) && std::fabs(value) < 2147483648.0f ? int32_t(value) : 0;
}

// Bound to both the colour and the vector getter, so the value goes out as stored, with no gamma
// conversion. An unset property, or a built-in one without a device, gives kDefaultPropertyVector.
void ShaderGetGlobalVector(int32_t id, Vector4* out)
{
    if (IsBuiltinVectorId(id))
    {
        const Vector4* slot = BuiltinVector(id);
        *out = slot ? *slot : kDefaultPropertyVector;
        return;
    }
    const ParameterSheet& sheet = GlobalSheet();
    const int32_t position = sheet.FindPosition(kPropertyVector, id);
    *out = position >= 0 ? sheet.GetVector(position) : kDefaultPropertyVector;
}

void ShaderGetGlobalMatrix(int32_t id, Matrix4x4* out)
{
    if (IsBuiltinMatrixId(id))
    {
        // Null for an index out of range or when there is no device; the script then gets the
        // identity matrix.
        const Matrix4x4* slot = BuiltinMatrix(id);
        *out = slot ? *slot : kMissingMatrix;
        return;
    }
    const ParameterSheet& sheet = GlobalSheet();
    const int32_t position = sheet.FindPosition(kPropertyMatrix, id);
    *out = position >= 0 ? sheet.GetMatrix(position) : kMissingMatrix;
}

ScriptObject* ShaderGetGlobalTexture(int32_t id)
{
    const ParameterSheet& sheet = GlobalSheet();
    const int32_t position = sheet.FindPosition(kPropertyTexture, id);
    if (position < 0)
        return nullptr;
    // The sheet holds the texture as an id. An id of 0 means none, and an id that no longer finds
    // a texture gives null as well.
    const int32_t textureId = sheet.GetTextureEntry(position).slot.texture;
    return textureId ? ScriptObjectResult(FindTextureById(textureId)) : nullptr;
}

void ShaderGetGlobalFloatList(int32_t id, ScriptObject* list)
{
    CopySheetArrayToList(GlobalSheet(), id, kPropertyFloat, false, list);
}
void ShaderGetGlobalVectorList(int32_t id, ScriptObject* list)
{
    // The colour flag is false, so the elements are Vector4 values exactly as stored.
    CopySheetArrayToList(GlobalSheet(), id, kPropertyVector, false, list);
}
void ShaderGetGlobalMatrixList(int32_t id, ScriptObject* list)
{
    CopySheetArrayToList(GlobalSheet(), id, kPropertyMatrix, false, list);
}
ScriptObject* ShaderGetGlobalFloatArray(int32_t id)
{
    // Unlike the list form, which empties the caller's list, this gives null when nothing is
    // stored.
    return NewSheetArray(GlobalSheet(), id, kPropertyFloat, false);
}
ScriptObject* ShaderGetGlobalVectorArray(int32_t id)
{
    return NewSheetArray(GlobalSheet(), id, kPropertyVector, false);
}
ScriptObject* ShaderGetGlobalMatrixArray(int32_t id)
{
    return NewSheetArray(GlobalSheet(), id, kPropertyMatrix, false);
}

int32_t ShaderPropertyToId(ScriptObject* name)
{
    return ShaderPropertyIdFromScriptString(name);
}

void ShaderEnableKeyword(ScriptObject* name)
{
    const String text = ScriptStringArg(name).AsString();
    // Keywords are switched by index. Enable, disable and the query go through the same
    // GetKeywordIndex lookup, which is what makes them act on the same keyword for the same text.
    GetShaderGlobalState()->keywords.Enable(GetKeywordIndex(text.c_str()));
}

void ShaderDisableKeyword(ScriptObject* name)
{
    const String text = ScriptStringArg(name).AsString();
    GetShaderGlobalState()->keywords.Disable(GetKeywordIndex(text.c_str()));
}

uint8_t ShaderIsKeywordEnabled(ScriptObject* name)
{
    const String text = ScriptStringArg(name).AsString();
    return ScriptBoolResult(GetShaderGlobalState()->keywords.IsEnabled(GetKeywordIndex(text.c_str())));
}

int32_t ShaderGetGlobalMaximumLOD()
{
    return GetGlobalMaximumShaderLOD();
}

void ShaderSetGlobalMaximumLOD(int32_t lod)
{
    // Setting the value it already has is skipped, so whatever work the engine's setter does runs
    // only on a real change.
    if (lod != GetGlobalMaximumShaderLOD())
        SetGlobalMaximumShaderLOD(lod);
}

void ShaderWarmupAllShaders()
{
    WarmUpAllShaders();
}

ScriptObject* ShaderFind(ScriptObject* name)
{
    const String text = ScriptStringArg(name).AsString();
    GraphicsOptions* options = GetGraphicsOptions();
    // Null both when the graphics options do not exist and when they find no shader by that name.
    return options ? ScriptObjectResult(options->FindShader(text.c_str())) : nullptr;
}

ScriptObject* ShaderFindBuiltin(ScriptObject* name)
{
    const String text = ScriptStringArg(name).AsString();
    BuiltinResourceTable* table = GetBuiltinResourceTable();
    // Looks in the built-in resource table instead of the graphics options that ShaderFind uses,
    // and asks by type as well as name so that the result is a shader.
    return table ? ScriptObjectResult(table->GetResource(Shader::GetClassTypeInfo(), text.c_str())) : nullptr;
}

// Stand-ins for managed entry points with nothing to do here: they take the
// text and leave everything as it is.
void ShaderIgnoreText(ScriptObject*)
{
}

// ---- shader instances ----

uint8_t ShaderIsSupported(ScriptObject* self)
{
    return ScriptBoolResult(ShaderOf(self)->IsSupported());
}

void ShaderSetMaximumLOD(ScriptObject* self, int32_t lod)
{
    Shader* shader = ShaderOf(self);
    // As with the global limit, an unchanged value does not reach the setter.
    if (shader->GetMaximumLOD() != lod)
        shader->SetMaximumLOD(lod);
}

int32_t ShaderGetMaximumLOD(ScriptObject* self)
{
    return ShaderOf(self)->GetMaximumLOD();
}

int32_t ShaderGetRenderModeTag(ScriptObject* self)
{
    const RuntimeShader* runtime = ShaderOf(self)->GetRuntimeShader();
    // A shader can be without a runtime shader; the tag then reads as 0.
    return runtime ? runtime->GetTagMode() : 0;
}

int32_t ShaderGetRenderQueue(ScriptObject* self)
{
    const RuntimeShader* runtime = ShaderOf(self)->GetRuntimeShader();
    // Without a runtime shader the queue reads as 2000 instead of raising.
    return runtime ? runtime->GetRenderQueue() : 2000;
}

// ---- variant sets ----

void VariantSetCreate(ScriptObject* self)
{
    // The native set is bound to the managed object during construction, so the result needs no
    // handling here. The other variant set functions resolve that binding and raise if this has
    // not run.
    ConstructNativeForScript(self, ShaderWarmupSet::GetClassTypeInfo());
}

int32_t VariantSetGetVariantCount(ScriptObject* self)
{
    return VariantSetOf(self)->GetVariantCount();
}

uint8_t VariantSetAdd(ScriptObject* self, ScriptObject* shader, int32_t passType, ScriptObject* keywords)
{
    // Resolved in a statement of its own so that a dead receiver raises before the keyword strings
    // are converted. A null shader does not raise here; it is passed on to the set.
    ShaderWarmupSet* set = VariantSetOf(self);
    return ScriptBoolResult(set->Add(GetNativeArgument<Shader>(shader), passType, KeywordSetFromScriptStrings(keywords)));
}

uint8_t VariantSetRemove(ScriptObject* self, ScriptObject* shader, int32_t passType, ScriptObject* keywords)
{
    // Names the variant by the same three parts as VariantSetAdd: shader, pass type and the
    // keyword set built from the strings.
    ShaderWarmupSet* set = VariantSetOf(self);
    return ScriptBoolResult(
        set->Remove(GetNativeArgument<Shader>(shader), passType, KeywordSetFromScriptStrings(keywords)));
}

uint8_t VariantSetContains(ScriptObject* self, ScriptObject* shader, int32_t passType, ScriptObject* keywords)
{
    ShaderWarmupSet* set = VariantSetOf(self);
    return ScriptBoolResult(
        set->Contains(GetNativeArgument<Shader>(shader), passType, KeywordSetFromScriptStrings(keywords)));
}

void VariantSetClear(ScriptObject* self)
{
    VariantSetOf(self)->Clear();
}

uint8_t VariantSetIsWarmedUp(ScriptObject* self)
{
    return ScriptBoolResult(VariantSetOf(self)->IsWarmedUp());
}

void VariantSetWarmUp(ScriptObject* self)
{
    VariantSetOf(self)->WarmUp();
}

// ---- built-in shader settings ----

ScriptObject* ShaderSettingsGetObject()
{
    return ScriptObjectResult(GetShaderSettings());
}

int32_t ShaderSettingsGetBuiltinMode(int32_t kind)
{
    return GetShaderSettings()->GetBuiltinShader(kind).mode;
}

void ShaderSettingsSetBuiltinMode(int32_t kind, int32_t mode)
{
    // Changes the stored entry in place, so ShaderSettingsGetBuiltinMode sees it at once. The
    // entry's custom shader is left alone, whatever the new mode.
    GetShaderSettings()->GetBuiltinShader(kind).mode = mode;
}

ScriptObject* ShaderSettingsGetCustomShader(int32_t kind)
{
    // The settings hold the shader as an id, so asking for one that is not in memory loads it.
    return ScriptObjectResultById(GetShaderSettings()->GetBuiltinShader(kind).shader);
}

void ShaderSettingsSetCustomShader(int32_t kind, ScriptObject* shader)
{
    // Stored as an id, not a pointer. A null or unbound wrapper stores 0, which the getter above
    // turns back into null.
    GetShaderSettings()->GetBuiltinShader(kind).shader = GetArgumentInstanceId(shader);
}

namespace
{

// One row for each binding: the managed name, then the native function. Both arrays are expanded
// from these rows, so a name cannot drift from its function when rows are added, moved or removed.
// A function may serve several names, as ShaderGetGlobalVector and ShaderIgnoreText do. Each row
// but the last needs its trailing backslash, or the macro ends early.
#define SHADER(X)                                                                                                \
    X("GannetCore.Rendering.GraphicsSettings::GetGraphicsSettings", ShaderSettingsGetObject)                    \
    X("GannetCore.Rendering.GraphicsSettings::GetShaderMode", ShaderSettingsGetBuiltinMode)                     \
    X("GannetCore.Rendering.GraphicsSettings::SetShaderMode", ShaderSettingsSetBuiltinMode)                     \
    X("GannetCore.Rendering.GraphicsSettings::GetCustomShader", ShaderSettingsGetCustomShader)                  \
    X("GannetCore.Rendering.GraphicsSettings::SetCustomShader", ShaderSettingsSetCustomShader)                  \
    X("GannetCore.Shader::SetGlobalFloatImpl", ShaderSetGlobalFloat)                                            \
    X("GannetCore.Shader::SetGlobalVectorImpl_ByRef", ShaderSetGlobalVector)                                 \
    X("GannetCore.Shader::SetGlobalMatrixImpl_ByRef", ShaderSetGlobalMatrix)                                 \
    X("GannetCore.Shader::SetGlobalTextureImpl", ShaderSetGlobalTexture)                                        \
    X("GannetCore.Shader::SetGlobalBufferImpl", ShaderSetGlobalBuffer)                                          \
    X("GannetCore.Shader::SetGlobalFloatArrayImpl", ShaderSetGlobalFloatArray)                                  \
    X("GannetCore.Shader::SetGlobalVectorArrayImpl", ShaderSetGlobalVectorArray)                                \
    X("GannetCore.Shader::SetGlobalMatrixArrayImpl", ShaderSetGlobalMatrixArray)                                \
    X("GannetCore.Shader::SetGlobalFloatListImpl", ShaderSetGlobalFloatList)                                    \
    X("GannetCore.Shader::SetGlobalVectorListImpl", ShaderSetGlobalVectorList)                                  \
    X("GannetCore.Shader::SetGlobalMatrixListImpl", ShaderSetGlobalMatrixList)                                  \
    X("GannetCore.Shader::GetGlobalFloatImpl", ShaderGetGlobalFloat)                                            \
    X("GannetCore.Shader::GetGlobalIntImpl", ShaderGetGlobalInt)                                                \
    X("GannetCore.Shader::GetGlobalColorImpl_ByRef", ShaderGetGlobalVector)                                  \
    X("GannetCore.Shader::GetGlobalVectorImpl_ByRef", ShaderGetGlobalVector)                                 \
    X("GannetCore.Shader::GetGlobalMatrixImpl_ByRef", ShaderGetGlobalMatrix)                                 \
    X("GannetCore.Shader::GetGlobalTextureImpl", ShaderGetGlobalTexture)                                        \
    X("GannetCore.Shader::ExtractGlobalFloatArrayImpl", ShaderGetGlobalFloatList)                               \
    X("GannetCore.Shader::ExtractGlobalVectorArrayImpl", ShaderGetGlobalVectorList)                             \
    X("GannetCore.Shader::ExtractGlobalMatrixArrayImpl", ShaderGetGlobalMatrixList)                             \
    X("GannetCore.Shader::GetGlobalFloatArrayImpl", ShaderGetGlobalFloatArray)                                  \
    X("GannetCore.Shader::GetGlobalVectorArrayImpl", ShaderGetGlobalVectorArray)                                \
    X("GannetCore.Shader::GetGlobalMatrixArrayImpl", ShaderGetGlobalMatrixArray)                                \
    X("GannetCore.Shader::PropertyToID", ShaderPropertyToId)                                                    \
    X("GannetCore.Shader::EnableKeyword", ShaderEnableKeyword)                                                  \
    X("GannetCore.Shader::DisableKeyword", ShaderDisableKeyword)                                                \
    X("GannetCore.Shader::IsKeywordEnabled", ShaderIsKeywordEnabled)                                            \
    X("GannetCore.Shader::get_globalMaximumLOD", ShaderGetGlobalMaximumLOD)                                     \
    X("GannetCore.Shader::set_globalMaximumLOD", ShaderSetGlobalMaximumLOD)                                     \
    X("GannetCore.Shader::WarmupAllShaders", ShaderWarmupAllShaders)                                            \
    X("GannetCore.Shader::Find", ShaderFind)                                                                    \
    X("GannetCore.Shader::FindBuiltin", ShaderFindBuiltin)                                                      \
    X("GannetCore.Shader::SetGlobalShaderPath", ShaderIgnoreText)                                               \
    X("GannetCore.Shader::SetGlobalRenderPipeline", ShaderIgnoreText)                                           \
    X("GannetCore.Shader::get_isSupported", ShaderIsSupported)                                                  \
    X("GannetCore.Shader::get_maximumLOD", ShaderGetMaximumLOD)                                                 \
    X("GannetCore.Shader::set_maximumLOD", ShaderSetMaximumLOD)                                                 \
    X("GannetCore.Shader::get_renderQueue", ShaderGetRenderQueue)                                               \
    X("GannetCore.Shader::get_renderModeTag", ShaderGetRenderModeTag)                                           \
    X("GannetCore.ShaderVariantSet::Internal_Create", VariantSetCreate)                                         \
    X("GannetCore.ShaderVariantSet::get_variantCount", VariantSetGetVariantCount)                               \
    X("GannetCore.ShaderVariantSet::AddVariant", VariantSetAdd)                                                 \
    X("GannetCore.ShaderVariantSet::RemoveVariant", VariantSetRemove)                                           \
    X("GannetCore.ShaderVariantSet::ContainsVariant", VariantSetContains)                                       \
    X("GannetCore.ShaderVariantSet::Clear", VariantSetClear)                                                    \
    X("GannetCore.ShaderVariantSet::get_isWarmedUp", VariantSetIsWarmedUp)                                      \
    X("GannetCore.ShaderVariantSet::WarmUp", VariantSetWarmUp)

#define BINDING_NAME(name, function) name,
// Each expansion ends with a comma, which lets the closing null follow the last row directly.
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The first row puts the GetGraphicsSettings name at index 0 here and ShaderSettingsGetObject at
// index 0 below. The null after the rows is what stops registration.
const char* const kShaderNames[] = {SHADER(BINDING_NAME) nullptr};
const void* const kShaderFunctions[] = {SHADER(BINDING_FUNCTION) nullptr};

} // namespace

// No leaf array is given, so none of these is registered as a leaf method.
const ScriptBindingTable kShaderBindings = {kShaderNames, kShaderFunctions};

void RegisterShaderBindings()
{
    RegisterScriptBindingTable(kShaderBindings);
}
