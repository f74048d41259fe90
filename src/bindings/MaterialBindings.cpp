/*
 * Connects managed material objects to native materials: making them, choosing shader and pass,
 * reading and writing properties, and handling keywords and tags. A call resolves its receiver
 * with MaterialOf and converts script strings, arrays and objects before handing them to the
 * material. Reads of whole arrays go through BuiltSheet, which makes sure the property sheet
 * exists first. MaterialSetPass also records what it selected in one file-wide record, which other
 * code reads through GetImmediatePassSelection. Names and functions are paired in the table at the
 * end.
 */
#include "bindings/MaterialBindings.h"

#include "core/log/LogMessage.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/materials/PassSelection.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ComputeBuffer.h"
#include "gfx/shaders/ParameterSheet.h"
#include "bindings/ScriptObjectQueries.h"
#include "bindings/ShaderBindings.h"
#include "object/managed/ScriptClasses.h"
#include "scene/script/ScriptWrappers.h"

#include <algorithm>
#include <string>

namespace
{

// Describes the last pass MaterialSetPass tried to apply. It is shared by all materials, so a
// later call for another material overwrites it.
ImmediatePassSelection s_Immediate;

// The result is used without a null test, so callers count on the lookup either to give a material
// or not to return.
Material* MaterialOf(ScriptObject* self)
{
    return GetNativeReceiver<Material>(self);
}

void LogWithMaterial(const Material& material, const std::string& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1, &material, material.GetInstanceId());
}

// The live sheet, built when the state is missing, unbuilt or has no shader.
const ParameterSheet& BuiltSheet(Material& material)
{
    MaterialState* state = material.GetState();
    if (!state || !state->IsBuilt() || !state->shader)
        material.BuildProperties();
    // Fetched again after the build, because the state pointer above may be null or no longer the
    // material's state. The returned reference belongs to that state, so use it at once and don't
    // keep it across changes to the material.
    return material.EnsurePrivateState().sheet;
}

// Shared last step of the three constructors. A material that could not be made raises before
// binding, so the managed object is never tied to null.
void BindNewMaterial(ScriptObject* self, Material* material)
{
    if (!material)
        RaiseInvalidOperation("The material could not be made.");
    BindScriptObject(self, material);
}

} // namespace

// Hands out the live record and not a copy: a reference kept by the caller shows the next
// selection as soon as MaterialSetPass makes it.
const ImmediatePassSelection& GetImmediatePassSelection()
{
    return s_Immediate;
}

// ---- construction ----

void MaterialCreateFromSourceText(ScriptObject* self, ScriptObject*)
{
    // Shader source is compiled ahead of time; a material asked for from text
    // draws with the fallback shader instead.
    LogMessage("Materials cannot be made from shader source text at run time; the fallback shader is used.", 0,
               __FILE__, kMaterialFromSourceTextLine, 1);
    // The source text parameter is unnamed because it is not read; whatever the text says, the
    // outcome is the same.
    BindNewMaterial(self, CreateMaterialForShader(GetDefaultShader(), 0));
}

// A missing shader raises before anything is made, so no material is left without a managed owner.
void MaterialCreateWithShader(ScriptObject* self, ScriptObject* shader)
{
    Shader* native = GetNativeArgument<Shader>(shader);
    if (!native)
        RaiseNullReference();
    BindNewMaterial(self, CreateMaterialForShader(native, 0));
}

void MaterialCreateAsCopy(ScriptObject* self, ScriptObject* source)
{
    Material* native = GetNativeArgument<Material>(source);
    if (!native)
        RaiseNullReference();
    // Cloned from the source material, which stays bound to its own managed object; self gets the
    // new one.
    BindNewMaterial(self, CloneMaterial(*native, 0));
}

// ---- shader, queue, flags and passes ----

ScriptObject* MaterialGetShader(ScriptObject* self)
{
    return ScriptObjectResult(MaterialOf(self)->GetShader());
}

// A missing shader isn't refused here, unlike in MaterialCreateWithShader: the null is passed on
// to the material.
void MaterialSetShader(ScriptObject* self, ScriptObject* shader)
{
    MaterialOf(self)->SetShaderReference(GetNativeArgument<Shader>(shader));
}

int32_t MaterialGetRenderQueue(ScriptObject* self)
{
    return MaterialOf(self)->GetRenderQueue();
}

void MaterialSetRenderQueue(ScriptObject* self, int32_t queue)
{
    Material* material = MaterialOf(self);
    // Compared with the custom queue, not with the queue that MaterialGetRenderQueue answers. If
    // the custom queue already holds 3000, setting 3000 does nothing. If the material merely
    // answers 3000 while its custom queue holds something else, the call still stores it.
    if (material->GetCustomRenderQueue() != queue)
        material->SetRenderQueue(queue);
}

int32_t MaterialGetFlags(ScriptObject* self)
{
    return MaterialOf(self)->GetStoredFlags();
}

void MaterialSetFlags(ScriptObject* self, int32_t flags)
{
    Material* material = MaterialOf(self);
    // Setting the flags already stored is skipped, so repeating the same value costs no change to
    // the material.
    if (material->GetStoredFlags() != flags)
        material->SetStoredFlags(flags);
}

int32_t MaterialGetPassCount(ScriptObject* self)
{
    return MaterialOf(self)->GetPassCount();
}

ScriptObject* MaterialGetPassName(ScriptObject* self, int32_t index)
{
    return ScriptStringResult(MaterialOf(self)->GetPassName(index));
}

int32_t MaterialFindPass(ScriptObject* self, ScriptObject* name)
{
    Material* material = MaterialOf(self);
    // The converted string is a temporary that lives until the end of this statement, long enough
    // for the call. Keeping the c_str pointer in a variable for a later line would leave it
    // dangling.
    return material->FindPass(ScriptStringArg(name).AsString().c_str());
}

// Tries to make one pass current for immediate drawing and answers whether the material gave back
// a channel mask. An index outside the passes is logged; a pass that the quality check rules out
// is refused silently. In both cases the recorded selection stays as it was.
uint8_t MaterialSetPass(ScriptObject* self, int32_t index)
{
    Material* material = MaterialOf(self);
    const int32_t count = material->GetPassCount();
    // Valid indices run from 0 to count - 1. With 2 passes, index 2 is refused, and with no passes
    // every index is.
    if (index < 0 || index >= count)
    {
        LogWithMaterial(*material,
                        "Pass " + std::to_string(index) + " of material '" + material->GetName() +
                            "' does not exist (" + std::to_string(count) + " passes).",
                        kMaterialBadPassLine);
        return ScriptBoolResult(false);
    }
    if (!IsPassAllowedByQuality(index, *material))
        return ScriptBoolResult(false);
    Shader* shader = material->GetShader();
    // Shader and material are recorded before the pass is applied, the pass and its mask after. A
    // pass that gives no mask is therefore still recorded, along with its shader and material,
    // although the answer is false.
    s_Immediate.shader = material->GetShaderReference();
    s_Immediate.material = material->GetInstanceId();
    // Without a shader there is no active sub-shader to ask for, so 0 is passed.
    const int32_t subShader = shader ? shader->GetActiveSubShaderIndex() : 0;
    const uint32_t* channels = material->ApplyPass(index, *GetShaderGlobalState(), subShader, true);
    s_Immediate.pass = index;
    // Kept apart from the mask because a mask of 0 is possible: the flag tells an empty mask from
    // no mask at all.
    s_Immediate.hasChannelMask = channels != nullptr;
    // The mask is copied out of the pointer, so the record doesn't depend on how long the pass
    // data lives.
    s_Immediate.channelMask = channels ? *channels : 0;
    return ScriptBoolResult(channels != nullptr);
}

// ---- properties ----

void MaterialSetFloat(ScriptObject* self, int32_t id, float value)
{
    MaterialOf(self)->SetFloat(id, value);
}

float MaterialGetFloat(ScriptObject* self, int32_t id)
{
    return MaterialOf(self)->GetFloat(id);
}

// The vector comes by address and is read at once, so the pointer must not be null. The matrix
// setter below has the same rule.
void MaterialSetVector(ScriptObject* self, int32_t id, const Vector4* value)
{
    MaterialOf(self)->SetVector(id, *value);
}

void MaterialGetVector(ScriptObject* self, int32_t id, Vector4* out)
{
    *out = MaterialOf(self)->GetVector(id);
}

void MaterialSetMatrix(ScriptObject* self, int32_t id, const Matrix4x4* value)
{
    MaterialOf(self)->SetMatrix(id, *value);
}

void MaterialGetMatrix(ScriptObject* self, int32_t id, Matrix4x4* out)
{
    *out = MaterialOf(self)->GetMatrix(id);
}

void MaterialSetTexture(ScriptObject* self, int32_t id, ScriptObject* texture)
{
    // The texture is resolved as a general scene object, and a missing one is passed on as null.
    MaterialOf(self)->SetTexture(id, GetNativeArgument<SceneObject>(texture));
}

ScriptObject* MaterialGetTexture(ScriptObject* self, int32_t id)
{
    return ScriptObjectResult(MaterialOf(self)->GetTexture(id));
}

// The material receives the buffer's handle as a number and not the object. A missing buffer is
// passed as 0.
void MaterialSetBuffer(ScriptObject* self, int32_t id, ScriptObject* buffer)
{
    Material* material = MaterialOf(self);
    const ComputeBuffer* native = GetNativeArgument<ComputeBuffer>(buffer);
    material->SetBuffer(id, native ? uint32_t(native->GetHandle()) : 0u);
}

// Both halves come back in one vector: scale in x and y, offset in z and w. This and the two
// setters below take a property name and look up its id, where the other property calls are given
// the id.
void MaterialGetTextureScaleOffset(ScriptObject* self, ScriptObject* name, Vector4* out)
{
    Material* material = MaterialOf(self);
    *out = material->GetTextureScaleOffset(ShaderPropertyIdFromScriptString(name));
}

// The material stores scale and offset together, so the current scale is read and written back.
// With (2, 2, 0, 0) stored, an offset of (0.5, 0) gives (2, 2, 0.5, 0). Writing without the read
// would lose the scale.
void MaterialSetTextureOffset(ScriptObject* self, ScriptObject* name, const Vector2* offset)
{
    Material* material = MaterialOf(self);
    const int32_t id = ShaderPropertyIdFromScriptString(name);
    const Vector4 current = material->GetTextureScaleOffset(id);
    material->SetTextureScaleOffset(id, Vector2(current.x, current.y), *offset);
}

// The mirror of the offset setter: z and w are read and kept. With (2, 2, 0.5, 0) stored, a scale
// of (3, 1) gives (3, 1, 0.5, 0).
void MaterialSetTextureScale(ScriptObject* self, ScriptObject* name, const Vector2* scale)
{
    Material* material = MaterialOf(self);
    const int32_t id = ShaderPropertyIdFromScriptString(name);
    const Vector4 current = material->GetTextureScaleOffset(id);
    material->SetTextureScaleOffset(id, *scale, Vector2(current.z, current.w));
}

uint8_t MaterialHasProperty(ScriptObject* self, int32_t id)
{
    return ScriptBoolResult(MaterialOf(self)->HasProperty(id));
}

// The number given to ArrayArgument is the element size in bytes, and it has to match the type the
// data is cast to below: 4 for a float, 16 for a four-float vector, 64 for a matrix of sixteen
// floats. The count is in elements, not bytes.
void MaterialSetFloatArray(ScriptObject* self, int32_t id, ScriptObject* array)
{
    Material* material = MaterialOf(self);
    const ScriptArrayArgument values = ArrayArgument(array, 4);
    material->SetFloatArray(id, static_cast<const float*>(values.data), values.count);
}
void MaterialSetVectorArray(ScriptObject* self, int32_t id, ScriptObject* array)
{
    Material* material = MaterialOf(self);
    const ScriptArrayArgument values = ArrayArgument(array, 16);
    material->SetVectorArray(id, static_cast<const Vector4*>(values.data), values.count);
}
void MaterialSetMatrixArray(ScriptObject* self, int32_t id, ScriptObject* array)
{
    Material* material = MaterialOf(self);
    const ScriptArrayArgument values = ArrayArgument(array, 64);
    material->SetMatrixArray(id, static_cast<const Matrix4x4*>(values.data), values.count);
}
// The list forms differ from the array forms only in how the argument is unpacked. They end in the
// same material setters, so a property set from a list can't be told from one set from an array.
void MaterialSetFloatList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    Material* material = MaterialOf(self);
    const ScriptArrayArgument values = ListArgument(list, 4);
    material->SetFloatArray(id, static_cast<const float*>(values.data), values.count);
}
void MaterialSetVectorList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    Material* material = MaterialOf(self);
    const ScriptArrayArgument values = ListArgument(list, 16);
    material->SetVectorArray(id, static_cast<const Vector4*>(values.data), values.count);
}
void MaterialSetMatrixList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    Material* material = MaterialOf(self);
    const ScriptArrayArgument values = ListArgument(list, 64);
    material->SetMatrixArray(id, static_cast<const Matrix4x4*>(values.data), values.count);
}

// Fills a list the script already has, where MaterialGetFloatArray makes a new array. Both read
// through BuiltSheet, so a material whose properties were not built yet is built by the read.
void MaterialGetFloatList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    CopySheetArrayToList(BuiltSheet(*MaterialOf(self)), id, kPropertyFloat, false, list);
}
void MaterialGetVectorList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    CopySheetArrayToList(BuiltSheet(*MaterialOf(self)), id, kPropertyVector, false, list);
}
// Colours have no property type of their own: they are looked up as vectors, and the true passed
// here is the one difference from MaterialGetVectorList.
void MaterialGetColorList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    CopySheetArrayToList(BuiltSheet(*MaterialOf(self)), id, kPropertyVector, true, list);
}
void MaterialGetMatrixList(ScriptObject* self, int32_t id, ScriptObject* list)
{
    CopySheetArrayToList(BuiltSheet(*MaterialOf(self)), id, kPropertyMatrix, false, list);
}
// The result is a new managed array, so a script that changes its elements must set the array
// again to change the material.
ScriptObject* MaterialGetFloatArray(ScriptObject* self, int32_t id)
{
    return NewSheetArray(BuiltSheet(*MaterialOf(self)), id, kPropertyFloat, false);
}
ScriptObject* MaterialGetVectorArray(ScriptObject* self, int32_t id)
{
    return NewSheetArray(BuiltSheet(*MaterialOf(self)), id, kPropertyVector, false);
}
ScriptObject* MaterialGetColorArray(ScriptObject* self, int32_t id)
{
    return NewSheetArray(BuiltSheet(*MaterialOf(self)), id, kPropertyVector, true);
}
ScriptObject* MaterialGetMatrixArray(ScriptObject* self, int32_t id)
{
    return NewSheetArray(BuiltSheet(*MaterialOf(self)), id, kPropertyMatrix, false);
}

// Blends the properties of two materials into the receiver. A missing start or end raises before
// any state is acquired, so there is nothing to release on that path. If either state can't be
// had, the receiver is left unchanged.
void MaterialBlend(ScriptObject* self, ScriptObject* start, ScriptObject* end, float t)
{
    Material* destination = MaterialOf(self);
    Material* from = GetNativeArgument<Material>(start);
    Material* to = GetNativeArgument<Material>(end);
    if (!from || !to)
        RaiseNullReference();
    // Each acquired state is held by a reference until the releases at the end. That keeps both
    // sheets alive while the receiver is unshared below, even when the receiver is also the start
    // or the end.
    MaterialState* a = from->AcquireProperties();
    MaterialState* b = to->AcquireProperties();
    if (a && b)
    {
        // The weight is held within 0 and 1, so 1.5 gives the end values and -1 the start values;
        // the blend never runs past either material.
        const float weight = std::clamp(t, 0.0f, 1.0f);
        // Called for its effect, the returned sheet being ignored: the receiver's properties must
        // be built before they are unshared and written.
        BuiltSheet(*destination);
        destination->UnshareProperties();
        MaterialState& state = destination->EnsurePrivateState();
        // The cached passes and the hashes belong to the old values. The cache is dropped before
        // the blend and the hashes are marked stale after it, so neither is taken for current once
        // the sheet has changed.
        state.ClearPassCache();
        state.sheet.Lerp(a->sheet, b->sheet, weight);
        state.flags |= kMaterialStateHashesStale;
    }
    // Released one by one because one state may have been acquired while the other was not.
    if (a)
        a->Release();
    if (b)
        b->Release();
}

void MaterialCopyPropertiesFrom(ScriptObject* self, ScriptObject* source)
{
    // The source is looked at first: a missing one is the script's mistake
    // to hear about even when the receiver is gone too.
    Material* from = GetNativeArgument<Material>(source);
    if (!from)
    {
        // A missing source is logged and the call returns, where MaterialBlend raises for the same
        // mistake.
        LogMessage("Cannot copy material properties from a null material.", 0, __FILE__, kMaterialCopyFromNullLine, 1);
        return;
    }
    MaterialOf(self)->CopyPropertiesFrom(*from);
}

// ---- keywords and tags ----

void MaterialEnableKeyword(ScriptObject* self, ScriptObject* name)
{
    Material* material = MaterialOf(self);
    material->EnableKeyword(ScriptStringArg(name).AsString().c_str());
}

void MaterialDisableKeyword(ScriptObject* self, ScriptObject* name)
{
    Material* material = MaterialOf(self);
    material->DisableKeyword(ScriptStringArg(name).AsString().c_str());
}

uint8_t MaterialIsKeywordEnabled(ScriptObject* self, ScriptObject* name)
{
    Material* material = MaterialOf(self);
    return ScriptBoolResult(material->IsKeywordEnabled(ScriptStringArg(name).AsString().c_str()));
}

// The names are gathered natively first, since the managed array needs its length when it is made.
// A material without keywords gives an array of length 0, and null is returned if the array can't
// be made.
ScriptObject* MaterialGetKeywords(ScriptObject* self)
{
    Material* material = MaterialOf(self);
    StringArray names;
    material->GetKeywordNames(names);
    ScriptObject* array = NewScriptArray(FindCoreLibraryClass("String"), int32_t(sizeof(void*)), uint32_t(names.size()));
    for (uint32_t i = 0; array && i < names.size(); ++i)
        SetScriptArrayElementRef(array, i, NewScriptStringWithLength(names[i]));
    return array;
}

// The strings are all copied out of the managed array before the material is touched, and then
// handed over in a single call, so it never sees a half-read list.
void MaterialSetKeywords(ScriptObject* self, ScriptObject* names)
{
    Material* material = MaterialOf(self);
    StringArray texts;
    const uint32_t count = GetScriptArrayLength(names);
    texts.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        texts.push_back(ScriptStringArg(GetScriptArrayElementRef(names, i)).AsString());
    material->SetKeywords(texts);
}

ScriptObject* MaterialGetTag(ScriptObject* self, ScriptObject* tag, uint8_t searchFallbacks, ScriptObject* defaultValue)
{
    Material* material = MaterialOf(self);
    const String name = ScriptStringArg(tag).AsString();
    const String fallback = ScriptStringArg(defaultValue).AsString();
    // The script's flag is turned round, because the material's parameter has the opposite sense:
    // a script asking to search fallbacks passes true, and the material gets false. Both strings
    // are held in locals so that their text outlives the call.
    return ScriptStringResult(material->GetTag(name.c_str(), !ScriptBoolArgument(searchFallbacks), fallback.c_str()));
}

void MaterialSetOverrideTag(ScriptObject* self, ScriptObject* tag, ScriptObject* value)
{
    Material* material = MaterialOf(self);
    const String name = ScriptStringArg(tag).AsString();
    const String text = ScriptStringArg(value).AsString();
    // An empty value is passed as null and not as an empty text. Any other value is passed as its
    // own text.
    material->SetTagOverrideByName(name.c_str(), text.empty() ? nullptr : text.c_str());
}

namespace
{

// One row per script name, expanded once for names and once for functions, so that both arrays
// keep the same order. Names ending in _ByRef go with functions that take or fill a struct through
// a pointer.
#define MATERIAL(X)                                                                                              \
    X("GannetCore.Material::CreateWithString", MaterialCreateFromSourceText)                                    \
    X("GannetCore.Material::CreateWithShader", MaterialCreateWithShader)                                        \
    X("GannetCore.Material::CreateWithMaterial", MaterialCreateAsCopy)                                          \
    X("GannetCore.Material::get_shader", MaterialGetShader)                                                     \
    X("GannetCore.Material::set_shader", MaterialSetShader)                                                     \
    X("GannetCore.Material::get_renderQueue", MaterialGetRenderQueue)                                           \
    X("GannetCore.Material::set_renderQueue", MaterialSetRenderQueue)                                           \
    X("GannetCore.Material::get_flags", MaterialGetFlags)                                                       \
    X("GannetCore.Material::set_flags", MaterialSetFlags)                                                       \
    X("GannetCore.Material::get_passCount", MaterialGetPassCount)                                               \
    X("GannetCore.Material::GetPassName", MaterialGetPassName)                                                  \
    X("GannetCore.Material::FindPass", MaterialFindPass)                                                        \
    X("GannetCore.Material::SetPass", MaterialSetPass)                                                          \
    X("GannetCore.Material::SetFloatImpl", MaterialSetFloat)                                                    \
    X("GannetCore.Material::GetFloatImpl", MaterialGetFloat)                                                    \
    X("GannetCore.Material::SetVectorImpl_ByRef", MaterialSetVector)                                         \
    X("GannetCore.Material::GetVectorImpl_ByRef", MaterialGetVector)                                         \
    X("GannetCore.Material::SetMatrixImpl_ByRef", MaterialSetMatrix)                                         \
    X("GannetCore.Material::GetMatrixImpl_ByRef", MaterialGetMatrix)                                         \
    X("GannetCore.Material::SetTextureImpl", MaterialSetTexture)                                                \
    X("GannetCore.Material::GetTextureImpl", MaterialGetTexture)                                                \
    X("GannetCore.Material::SetBufferImpl", MaterialSetBuffer)                                                  \
    X("GannetCore.Material::GetTextureScaleAndOffsetImpl_ByRef", MaterialGetTextureScaleOffset)              \
    X("GannetCore.Material::SetTextureOffsetImpl_ByRef", MaterialSetTextureOffset)                           \
    X("GannetCore.Material::SetTextureScaleImpl_ByRef", MaterialSetTextureScale)                             \
    X("GannetCore.Material::HasProperty", MaterialHasProperty)                                                  \
    X("GannetCore.Material::SetFloatArrayImpl", MaterialSetFloatArray)                                          \
    X("GannetCore.Material::SetVectorArrayImpl", MaterialSetVectorArray)                                        \
    X("GannetCore.Material::SetMatrixArrayImpl", MaterialSetMatrixArray)                                        \
    X("GannetCore.Material::SetFloatListImpl", MaterialSetFloatList)                                            \
    X("GannetCore.Material::SetVectorListImpl", MaterialSetVectorList)                                          \
    X("GannetCore.Material::SetMatrixListImpl", MaterialSetMatrixList)                                          \
    X("GannetCore.Material::ExtractFloatArrayImpl", MaterialGetFloatList)                                       \
    X("GannetCore.Material::ExtractVectorArrayImpl", MaterialGetVectorList)                                     \
    X("GannetCore.Material::ExtractColorArrayImpl", MaterialGetColorList)                                       \
    X("GannetCore.Material::ExtractMatrixArrayImpl", MaterialGetMatrixList)                                     \
    X("GannetCore.Material::GetFloatArrayImpl", MaterialGetFloatArray)                                          \
    X("GannetCore.Material::GetVectorArrayImpl", MaterialGetVectorArray)                                        \
    X("GannetCore.Material::GetColorArrayImpl", MaterialGetColorArray)                                          \
    X("GannetCore.Material::GetMatrixArrayImpl", MaterialGetMatrixArray)                                        \
    X("GannetCore.Material::Lerp", MaterialBlend)                                                               \
    X("GannetCore.Material::CopyPropertiesFromMaterial", MaterialCopyPropertiesFrom)                            \
    X("GannetCore.Material::EnableKeyword", MaterialEnableKeyword)                                              \
    X("GannetCore.Material::DisableKeyword", MaterialDisableKeyword)                                            \
    X("GannetCore.Material::IsKeywordEnabled", MaterialIsKeywordEnabled)                                        \
    X("GannetCore.Material::get_shaderKeywords", MaterialGetKeywords)                                           \
    X("GannetCore.Material::set_shaderKeywords", MaterialSetKeywords)                                           \
    X("GannetCore.Material::GetTagImpl", MaterialGetTag)                                                        \
    X("GannetCore.Material::SetOverrideTag", MaterialSetOverrideTag)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Each row brings its own trailing comma, and the nullptr after the last one ends both arrays at
// the same position.
const char* const kMaterialNames[] = {MATERIAL(BINDING_NAME) nullptr};
const void* const kMaterialFunctions[] = {MATERIAL(BINDING_FUNCTION) nullptr};

} // namespace

// Visible to other source files through the extern declaration in the header; a const object would
// otherwise stay local to this one.
const ScriptBindingTable kMaterialBindings = {kMaterialNames, kMaterialFunctions};

void RegisterMaterialBindings()
{
    RegisterScriptBindingTable(kMaterialBindings);
}
