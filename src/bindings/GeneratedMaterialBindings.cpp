/*
 * Turns script calls on generated materials and their textures into calls on the native objects. A
 * call unwraps its receiver, converts names and values, runs the native method and wraps the
 * answer as a byte, number, string, object or array for the script. Material setters fetch the
 * receiver through ChangeableMaterialOf, which stops a frozen material before the arguments are
 * converted, while readers and the freeze call use MaterialOf. No state is kept here besides the
 * constant tables. The macro list near the end ties script names to functions, and
 * RegisterGeneratedMaterialBindings hands the resulting table to the script runtime.
 */
#include "bindings/GeneratedMaterialBindings.h"

#include "gfx/materials/GeneratedMaterial.h"
#include "gfx/textures/GeneratedTexture.h"
#include "images/Image.h"
#include "math/Color.h"
#include "object/managed/ScriptClasses.h"
#include "procedural/GenerationManager.h"
#include "procedural/OutputCache.h"
#include "resources/procedural/GeneratedMaterialManager.h"

#include <algorithm>
#include <cstring>

namespace generatedbindings_detail
{

// Callers use the result at once without a null test, so they depend on GetNativeReceiver to deal
// with a self that has no native material.
GeneratedMaterial* MaterialOf(ScriptObject* self)
{
    return GetNativeReceiver<GeneratedMaterial>(self);
}

GeneratedTexture* TextureOf(ScriptObject* self)
{
    return GetNativeReceiver<GeneratedTexture>(self);
}

// The receiver of a change: raises for a frozen material before anything changes.
GeneratedMaterial* ChangeableMaterialOf(ScriptObject* self, const char* operation)
{
    GeneratedMaterial* material = MaterialOf(self);
    // The operation text is the script's name for the call, not the C++ one:
    // GeneratedMaterialSetInputCached passes "CacheInput". Keep it in step with the binding list,
    // since it ends up in the exception a script author reads.
    material->CheckNotFrozen(operation);
    return material;
}

// Writes x, y, z, w to out[0] to out[3], so out needs room for four floats. Vector and colour
// getters share it; a null out drops the answer after the input has already been looked up.
void WriteComponents(const MaterialInputValue& value, float* out)
{
    if (!out)
        return;
    out[0] = value.x, out[1] = value.y, out[2] = value.z, out[3] = value.w;
}

// Serves both SetVector and SetColor, which differ only in the operation named to a frozen
// material. A colour is therefore stored by the same SetInputVector call as a vector, its four
// components in order.
void SetComponents(ScriptObject* self, ScriptObject* name, const float* value, const char* operation)
{
    GeneratedMaterial* material = ChangeableMaterialOf(self, operation);
    // Kept in a named local because c_str() points into it and is used some statements later.
    const String text = ScriptStringArg(name).AsString();
    // A null value is not ignored: the components stay at zero and (0, 0, 0, 0) is written to the
    // input.
    float components[4] = {};
    if (value)
        std::memcpy(components, value, sizeof components);
    material->SetInputVector(text.c_str(), components[0], components[1], components[2], components[3]);
}

void StoreWord(char* element, uint32_t offset, const void* value)
{
    // Copies exactly four bytes whatever the type behind value, so it suits 32-bit integers and
    // floats only. The caller must pass an offset counted from the element's start, without the
    // boxed header.
    std::memcpy(element + offset, value, 4);
}

} // namespace generatedbindings_detail

using namespace generatedbindings_detail;

// ---- the manager ----

void GeneratedMaterialStopAll()
{
    // Like the processing mode below, this concerns the generator as a whole. There is no
    // receiver, so no frozen test is made.
    CancelAllGenerations(false);
}

int32_t GeneratedMaterialGetProcessingMode()
{
    return GetGeneratorThreadMode();
}

void GeneratedMaterialSetProcessingMode(int32_t mode)
{
    SetGeneratorThreadMode(mode);
}

// ---- inputs ----

uint8_t GeneratedMaterialHasInput(ScriptObject* self, ScriptObject* name)
{
    GeneratedMaterial* material = MaterialOf(self);
    // The converted string is a temporary that lives until the end of this full expression, which
    // is long enough for the call. Storing its c_str() in a variable first would leave a dangling
    // pointer; the other accessors by name use the same pattern.
    return ScriptBoolResult(material->HasInput(ScriptStringArg(name).AsString().c_str()));
}

uint8_t GeneratedMaterialGetBoolean(ScriptObject* self, ScriptObject* name)
{
    GeneratedMaterial* material = MaterialOf(self);
    return ScriptBoolResult(material->GetInputBool(ScriptStringArg(name).AsString().c_str()));
}

uint8_t GeneratedMaterialIsInputVisible(ScriptObject* self, ScriptObject* name)
{
    GeneratedMaterial* material = MaterialOf(self);
    return ScriptBoolResult(material->IsInputVisible(ScriptStringArg(name).AsString().c_str()));
}

void GeneratedMaterialSetBoolean(ScriptObject* self, ScriptObject* name, uint8_t value)
{
    GeneratedMaterial* material = ChangeableMaterialOf(self, "SetBoolean");
    material->SetInputBool(ScriptStringArg(name).AsString().c_str(), ScriptBoolArgument(value));
}

float GeneratedMaterialGetFloat(ScriptObject* self, ScriptObject* name)
{
    GeneratedMaterial* material = MaterialOf(self);
    return material->GetInputFloat(ScriptStringArg(name).AsString().c_str());
}

void GeneratedMaterialSetFloat(ScriptObject* self, ScriptObject* name, float value)
{
    GeneratedMaterial* material = ChangeableMaterialOf(self, "SetFloat");
    material->SetInputFloat(ScriptStringArg(name).AsString().c_str(), value);
}

void GeneratedMaterialGetVector(ScriptObject* self, ScriptObject* name, float* out)
{
    GeneratedMaterial* material = MaterialOf(self);
    WriteComponents(material->GetInputVector(ScriptStringArg(name).AsString().c_str()), out);
}

void GeneratedMaterialGetColor(ScriptObject* self, ScriptObject* name, float* out)
{
    GeneratedMaterial* material = MaterialOf(self);
    // Differs from the vector getter only in asking GetInputColor; the components leave in the
    // same order.
    WriteComponents(material->GetInputColor(ScriptStringArg(name).AsString().c_str()), out);
}

void GeneratedMaterialSetVector(ScriptObject* self, ScriptObject* name, const float* value)
{
    SetComponents(self, name, value, "SetVector");
}

void GeneratedMaterialSetColor(ScriptObject* self, ScriptObject* name, const float* value)
{
    SetComponents(self, name, value, "SetColor");
}

int32_t GeneratedMaterialGetEnum(ScriptObject* self, ScriptObject* name)
{
    GeneratedMaterial* material = MaterialOf(self);
    return material->GetInputEnumIndex(ScriptStringArg(name).AsString().c_str());
}

void GeneratedMaterialSetEnum(ScriptObject* self, ScriptObject* name, int32_t index)
{
    GeneratedMaterial* material = ChangeableMaterialOf(self, "SetEnum");
    material->SetInputEnumIndex(ScriptStringArg(name).AsString().c_str(), index);
}

ScriptObject* GeneratedMaterialGetTexture(ScriptObject* self, ScriptObject* name)
{
    GeneratedMaterial* material = MaterialOf(self);
    return ScriptObjectResult(material->GetInputTexture(ScriptStringArg(name).AsString().c_str()));
}

void GeneratedMaterialSetTexture(ScriptObject* self, ScriptObject* name, ScriptObject* texture)
{
    GeneratedMaterial* material = ChangeableMaterialOf(self, "SetTexture");
    // Both conversions happen after the frozen test above, so a frozen material raises before the
    // name or the texture is looked at.
    material->SetInputTexture(ScriptStringArg(name).AsString().c_str(), GetNativeArgument<SceneObject>(texture));
}

uint8_t GeneratedMaterialIsInputCached(ScriptObject* self, ScriptObject* name)
{
    GeneratedMaterial* material = MaterialOf(self);
    return ScriptBoolResult(material->GetInputCacheHint(ScriptStringArg(name).AsString().c_str()));
}

void GeneratedMaterialSetInputCached(ScriptObject* self, ScriptObject* name, uint8_t value)
{
    GeneratedMaterial* material = ChangeableMaterialOf(self, "CacheInput");
    material->SetInputCacheHint(ScriptStringArg(name).AsString().c_str(), ScriptBoolArgument(value));
}

void GeneratedMaterialClearCache(ScriptObject* self)
{
    // Dropping the cache hints counts as a change, so a frozen material raises here as well.
    ChangeableMaterialOf(self, "ClearCache")->ClearInputCacheHints();
}

// Builds a script array of description records straight from the material's input list. Field
// offsets are looked up once for the class and then reused for each element. Text and arrays are
// stored as references, while numbers and the range flag are written into the element's memory.
ScriptObject* GeneratedMaterialGetInputDescriptions(ScriptObject* self)
{
    GeneratedMaterial* material = MaterialOf(self);
    // Without the record class there is no element type to build an array from, so the script gets
    // null instead of an empty array.
    ScriptClass* klass = CoreScriptClasses().GeneratedInputDescriptionStruct;
    if (!klass)
        return nullptr;
    const ProceduralVector<MaterialInput>& inputs = material->GetData().inputs;
    // The record's size and field offsets come from the script class; the
    // offsets count a boxed header that an array element does not have.
    const int32_t elementSize = GetScriptClassElementSize(klass);
    // Index i belongs to kInputDescriptionFields[i], so 0 to 2 are texts, 3 is the type, 4 the
    // range flag, 5 to 7 the limits and step, 8 and 9 the string arrays. Reordering that list
    // means changing the writes below. With a 16-byte header, for example, a field found at 24
    // lies at 8 in the array element.
    uint32_t offsets[10] = {};
    // One flag is shared by all ten lookups and read only after the loop, so a single field that
    // is not found stops the filling.
    bool found = true;
    for (int i = 0; i < 10; ++i)
        offsets[i] = FindScriptFieldOffset(klass, kInputDescriptionFields[i], found) - kScriptObjectHeaderSize;
    ScriptObject* array = NewScriptArray(klass, elementSize, uint32_t(inputs.size()));
    // When a field is missing its offset means nothing, and writing there could damage
    // neighbouring data. The array is then returned at full length with its records not filled in.
    if (!array || !found)
        return array;
    for (uint32_t i = 0; i < inputs.size(); ++i)
    {
        const MaterialInput& input = inputs[i];
        SetScriptArrayElementFieldRef(array, i, elementSize, offsets[0], ScriptStringResult(input.identifier));
        SetScriptArrayElementFieldRef(array, i, elementSize, offsets[1], ScriptStringResult(input.label));
        SetScriptArrayElementFieldRef(array, i, elementSize, offsets[2], ScriptStringResult(input.extraText));
        // Start of record i, at i times elementSize from the first element; the plain fields below
        // are written relative to it.
        char* element = static_cast<char*>(ScriptArrayElementAddress(array, i, elementSize));
        StoreWord(element, offsets[3], &input.valueType);
        // This field is a single byte, so it is not stored with StoreWord, which would overwrite
        // the three bytes after it. Minimum, maximum and step are written even when the clamp bit
        // is clear, so a script has to look at hasRange before relying on them.
        element[offsets[4]] = char(ScriptBoolResult((input.inputFlags & kInputClamp) != 0));
        StoreWord(element, offsets[5], &input.minimum);
        StoreWord(element, offsets[6], &input.maximum);
        StoreWord(element, offsets[7], &input.step);
        // Only the labels are passed on, in the order of the enum items. An input without enum
        // items passes an empty list.
        std::vector<String> options;
        for (const MaterialInputEnumItem& item : input.enumItems)
            options.push_back(item.label);
        SetScriptArrayElementFieldRef(array, i, elementSize, offsets[8], NewScriptStringArray(options));
        SetScriptArrayElementFieldRef(array, i, elementSize, offsets[9], NewScriptStringArray(input.textList));
    }
    return array;
}

// ---- settings and generation ----

int32_t GeneratedMaterialGetProcessingSettings(ScriptObject* self)
{
    // The handle gives null while no generator is linked, hence the fixed answer below.
    const GeneratorInstance* instance = MaterialOf(self)->GetData().generatorHandle.Get();
    return instance ? instance->baseLevel : 4;
}

void GeneratedMaterialSetProcessingSettings(ScriptObject* self, int32_t value)
{
    GeneratedMaterial* material = ChangeableMaterialOf(self, "SetProcessingSettings");
    // Without a generator the value is dropped and not remembered: setting 2 and reading back
    // still gives 4. This comes before the wait, so such a call does not stall on other materials'
    // work.
    GeneratorInstance* instance = material->GetData().generatorHandle.Get();
    if (!instance)
        return;
    // The generator thread reads and raises the instance's levels while it
    // runs: nothing of it may be in flight when they change.
    if (GeneratedMaterialManager* manager = GetGeneratedMaterialManager())
        manager->WaitForAll();
    instance->SetBaseLevel(value);
}

int32_t GeneratedMaterialGetAnimationInterval(ScriptObject* self)
{
    return MaterialOf(self)->GetAnimationInterval();
}

void GeneratedMaterialSetAnimationInterval(ScriptObject* self, int32_t interval)
{
    // The exception names SetAnimationUpdateRate because scripts know the interval as
    // animationUpdateRate.
    ChangeableMaterialOf(self, "SetAnimationUpdateRate")->SetAnimationInterval(interval);
}

void GeneratedMaterialRegenerate(ScriptObject* self)
{
    ChangeableMaterialOf(self, "RebuildTextures")->RequestRebuild();
}

void GeneratedMaterialRegenerateAndWait(ScriptObject* self)
{
    ChangeableMaterialOf(self, "RebuildTexturesImmediately")->RequestRebuildImmediately();
}

uint8_t GeneratedMaterialIsGenerating(ScriptObject* self)
{
    return ScriptBoolResult(MaterialOf(self)->IsGenerating());
}

uint8_t GeneratedMaterialHasGeneratedData(ScriptObject* self)
{
    // Looks at whether the cached outputs are complete, a separate question from IsGenerating,
    // which asks about work under way.
    return ScriptBoolResult(IsOutputCacheComplete(MaterialOf(self)->GetData()));
}

void GeneratedMaterialSetGenerateAtLoad(ScriptObject* self, uint8_t atLoad)
{
    // Scripts give a yes or no, but the material keeps a load behaviour with more than two values.
    // Reading generateAtLoad back goes through GeneratedMaterialIsSettled, which folds those
    // values into a bool again.
    ChangeableMaterialOf(self, "SetGenerateAtLoad")->SetLoadBehaviour(ScriptBoolArgument(atLoad));
}

int32_t GeneratedMaterialGetLoadBehaviour(ScriptObject* self)
{
    return MaterialOf(self)->GetLoadBehaviour();
}

// Bound to scripts as get_generateAtLoad. An animated material answers 1 whatever its load
// behaviour; otherwise only the two on-request behaviours answer 0. A still material with
// kLoadBakedOnly gives 1 and one with kLoadOnRequest gives 0, but the latter gives 1 once the
// animated flag is set. Setting generateAtLoad to false on an animated material therefore still
// reads back as true.
uint8_t GeneratedMaterialIsSettled(ScriptObject* self)
{
    const GeneratedMaterial* material = MaterialOf(self);
    if (material->GetData().flags & kGenerationAnimated)
        return 1;
    const int32_t behaviour = material->GetLoadBehaviour();
    return ScriptBoolResult(behaviour != kLoadOnRequest && behaviour != kLoadOnRequestCached);
}

ScriptObject* GeneratedMaterialGetPreset(ScriptObject* self)
{
    return ScriptStringResult(MaterialOf(self)->GetPresetText());
}

void GeneratedMaterialSetPreset(ScriptObject* self, ScriptObject* text)
{
    GeneratedMaterial* material = ChangeableMaterialOf(self, "SetPreset");
    // The frozen test comes first, so the preset text is not even converted for a frozen material.
    material->ApplyPresetText(ScriptStringArg(text).AsString());
}

ScriptObject* GeneratedMaterialFindGeneratedTexture(ScriptObject* self, ScriptObject* name)
{
    GeneratedMaterial* material = MaterialOf(self);
    return ScriptObjectResult(material->FindOutputTexture(ScriptStringArg(name).AsString().c_str()));
}

uint8_t GeneratedMaterialIsReadable(ScriptObject* self)
{
    return ScriptBoolResult(MaterialOf(self)->IsReadable());
}

void GeneratedMaterialSetReadable(ScriptObject* self, uint8_t readable)
{
    ChangeableMaterialOf(self, "SetReadable")->SetReadable(ScriptBoolArgument(readable));
}

void GeneratedMaterialFreeze(ScriptObject* self)
{
    // Uses MaterialOf, so freezing a frozen material does not raise at this level. The binding
    // list has no call to undo it; afterwards the setters that go through ChangeableMaterialOf
    // raise.
    MaterialOf(self)->FreeGenerationData();
}

uint8_t GeneratedMaterialIsFrozen(ScriptObject* self)
{
    return ScriptBoolResult(MaterialOf(self)->IsFrozen());
}

ScriptObject* GeneratedMaterialGetGeneratedTextures(ScriptObject* self)
{
    // Outputs are kept as instance ids, not pointers, and are turned into script objects only when
    // the array is filled. The array has one reference slot for each id, so no ids give an array
    // of length 0.
    const ProceduralVector<InstanceId>& ids = MaterialOf(self)->GetOutputTextures();
    ScriptObject* array = NewScriptArray(CoreScriptClasses().TextureClass, kScriptReferenceSize, uint32_t(ids.size()));
    if (array)
        FillScriptArrayFromIds(array, ids.data(), uint32_t(ids.size()));
    return array;
}

// ---- generated textures ----

int32_t GeneratedTextureGetOutputKind(ScriptObject* self)
{
    return TextureOf(self)->GetUsageMode();
}

ScriptObject* GeneratedTextureGetMaterial(ScriptObject* self)
{
    GeneratedTexture* texture = TextureOf(self);
    // The direct owner pointer is preferred. When it is not set, the stored reference is resolved
    // by id, so a texture can still name its material before the two are linked.
    SceneObject* owner = texture->GetOwner();
    return owner ? ScriptObjectResult(owner) : ScriptObjectResultById(texture->GetOwnerReference());
}

uint8_t GeneratedTextureHasAlpha(ScriptObject* self)
{
    const int32_t setting = TextureOf(self)->GetOutput().formatSetting;
    // Decided by the output's format setting alone: 0 and 1 answer true, any other value, such as
    // 2, false. The texture's actual format is not consulted, unlike in the raw-format test below.
    return ScriptBoolResult(setting == 0 || setting == 1);
}

uint8_t GeneratedTextureIsRawFormat(ScriptObject* self)
{
    return ScriptBoolResult(TextureOf(self)->GetTextureFormat() == kTexFormatR8G8B8A8);
}

// Picks between two recorded formats by the owning material's load behaviour. The two baked
// behaviours report the format of the stored data; all others report the effective format of the
// output.
int32_t GeneratedTextureGetEffectiveFormat(ScriptObject* self)
{
    GeneratedTexture* texture = TextureOf(self);
    SceneObject* owner = texture->GetOwner();
    // Same fallback as in GeneratedTextureGetMaterial, but here the native object is needed and
    // not its script wrapper.
    if (!owner)
        owner = ObjectRef::Get(texture->GetOwnerReference());
    // The type is checked before the static_cast, because the owner is held as a plain
    // SceneObject. A missing owner or one of another type counts as kLoadAtLoad, which leads to
    // the output's format.
    const int32_t behaviour = owner && owner->IsDerivedFrom(GeneratedMaterial::GetClassTypeInfo())
                                  ? static_cast<GeneratedMaterial*>(owner)->GetLoadBehaviour()
                                  : kLoadAtLoad;
    return behaviour == kLoadBakedKeepData || behaviour == kLoadBakedOnly ? texture->GetStoredInfo().format
                                                                          : texture->GetOutput().effectiveFormat;
}

ScriptObject* GeneratedTextureGetPixels32(ScriptObject* self)
{
    GeneratedTexture* texture = TextureOf(self);
    // Raising each side to at least 1 avoids an empty array: a texture with no data yet, 0 by 0,
    // gives one element.
    const int32_t width = std::max(texture->GetDataWidth(), 1);
    const int32_t height = std::max(texture->GetDataHeight(), 1);
    ScriptObject* array = NewScriptArray(CoreScriptClasses().Color32Class, int32_t(sizeof(PackedColor)),
                                         uint32_t(width) * uint32_t(height));
    if (!array)
        return nullptr;
    // Wraps the array's own memory as an image, so ReadPixels writes into it with no copy in
    // between. The row stride and the R8G8B8A8 format hold only while PackedColor is four bytes:
    // 64 by 32 pixels make 2048 elements in rows of 256 bytes. The image does not own the memory,
    // so array must stay in use until the read is done.
    const ImageRef destination(width, height, width * int32_t(sizeof(PackedColor)), kTexFormatR8G8B8A8,
                               ScriptArrayElementAddress(array, 0, sizeof(PackedColor)));
    texture->ReadPixels(destination);
    return array;
}

namespace generatedbindings_detail
{

// Each row pairs the name scripts call with the function that serves it. The list is expanded
// twice, once for names and once for functions, so index n means the same call in both arrays.
// Names need not match the C++ ones: get_generateAtLoad leads to GeneratedMaterialIsSettled. The
// _ByRef rows are those that pass four floats through a pointer.
#define GENERATED_BINDINGS(X)                                                                                       \
    X("GannetCore.GeneratedMaterial::StopAllProcessing", GeneratedMaterialStopAll)                                  \
    X("GannetCore.GeneratedMaterial::get_processingMode", GeneratedMaterialGetProcessingMode)                      \
    X("GannetCore.GeneratedMaterial::set_processingMode", GeneratedMaterialSetProcessingMode)                      \
    X("GannetCore.GeneratedMaterial::HasInput", GeneratedMaterialHasInput)                                          \
    X("GannetCore.GeneratedMaterial::GetBoolean", GeneratedMaterialGetBoolean)                                      \
    X("GannetCore.GeneratedMaterial::IsInputVisible", GeneratedMaterialIsInputVisible)                              \
    X("GannetCore.GeneratedMaterial::SetBoolean", GeneratedMaterialSetBoolean)                                      \
    X("GannetCore.GeneratedMaterial::GetFloat", GeneratedMaterialGetFloat)                                          \
    X("GannetCore.GeneratedMaterial::SetFloat", GeneratedMaterialSetFloat)                                          \
    X("GannetCore.GeneratedMaterial::GetVector_ByRef", GeneratedMaterialGetVector)                               \
    X("GannetCore.GeneratedMaterial::GetColor_ByRef", GeneratedMaterialGetColor)                                 \
    X("GannetCore.GeneratedMaterial::SetVector_ByRef", GeneratedMaterialSetVector)                               \
    X("GannetCore.GeneratedMaterial::SetColor_ByRef", GeneratedMaterialSetColor)                                 \
    X("GannetCore.GeneratedMaterial::GetEnum", GeneratedMaterialGetEnum)                                            \
    X("GannetCore.GeneratedMaterial::SetEnum", GeneratedMaterialSetEnum)                                            \
    X("GannetCore.GeneratedMaterial::GetTexture", GeneratedMaterialGetTexture)                                      \
    X("GannetCore.GeneratedMaterial::SetTexture", GeneratedMaterialSetTexture)                                      \
    X("GannetCore.GeneratedMaterial::IsInputCached", GeneratedMaterialIsInputCached)                                \
    X("GannetCore.GeneratedMaterial::CacheInput", GeneratedMaterialSetInputCached)                                  \
    X("GannetCore.GeneratedMaterial::ClearCache", GeneratedMaterialClearCache)                                      \
    X("GannetCore.GeneratedMaterial::GetInputDescriptions", GeneratedMaterialGetInputDescriptions)                  \
    X("GannetCore.GeneratedMaterial::get_processingSettings", GeneratedMaterialGetProcessingSettings)              \
    X("GannetCore.GeneratedMaterial::set_processingSettings", GeneratedMaterialSetProcessingSettings)              \
    X("GannetCore.GeneratedMaterial::get_animationUpdateRate", GeneratedMaterialGetAnimationInterval)              \
    X("GannetCore.GeneratedMaterial::set_animationUpdateRate", GeneratedMaterialSetAnimationInterval)              \
    X("GannetCore.GeneratedMaterial::RebuildTextures", GeneratedMaterialRegenerate)                                 \
    X("GannetCore.GeneratedMaterial::RebuildTexturesImmediately", GeneratedMaterialRegenerateAndWait)               \
    X("GannetCore.GeneratedMaterial::get_isProcessing", GeneratedMaterialIsGenerating)                              \
    X("GannetCore.GeneratedMaterial::HasGeneratedData", GeneratedMaterialHasGeneratedData)                          \
    X("GannetCore.GeneratedMaterial::set_generateAtLoad", GeneratedMaterialSetGenerateAtLoad)                       \
    X("GannetCore.GeneratedMaterial::get_loadingBehavior", GeneratedMaterialGetLoadBehaviour)                       \
    X("GannetCore.GeneratedMaterial::get_generateAtLoad", GeneratedMaterialIsSettled)                               \
    X("GannetCore.GeneratedMaterial::get_preset", GeneratedMaterialGetPreset)                                       \
    X("GannetCore.GeneratedMaterial::set_preset", GeneratedMaterialSetPreset)                                       \
    X("GannetCore.GeneratedMaterial::GetGeneratedTexture", GeneratedMaterialFindGeneratedTexture)                   \
    X("GannetCore.GeneratedMaterial::get_isReadable", GeneratedMaterialIsReadable)                                  \
    X("GannetCore.GeneratedMaterial::set_isReadable", GeneratedMaterialSetReadable)                                 \
    X("GannetCore.GeneratedMaterial::FreezeAndReleaseSourceData", GeneratedMaterialFreeze)                          \
    X("GannetCore.GeneratedMaterial::get_isFrozen", GeneratedMaterialIsFrozen)                                      \
    X("GannetCore.GeneratedMaterial::GetGeneratedTextures", GeneratedMaterialGetGeneratedTextures)                  \
    X("GannetCore.GeneratedTexture::GetOutputKind", GeneratedTextureGetOutputKind)                                  \
    X("GannetCore.GeneratedTexture::get_material", GeneratedTextureGetMaterial)                                     \
    X("GannetCore.GeneratedTexture::get_hasAlpha", GeneratedTextureHasAlpha)                                        \
    X("GannetCore.GeneratedTexture::get_isRawFormat", GeneratedTextureIsRawFormat)                                  \
    X("GannetCore.GeneratedTexture::get_effectiveFormat", GeneratedTextureGetEffectiveFormat)                       \
    X("GannetCore.GeneratedTexture::GetPixels32", GeneratedTextureGetPixels32)

#define GENERATED_NAME(name, function) name,
// Takes the function's address as a template argument, so each row must name a function declared
// above with its exact signature.
#define GENERATED_FUNCTION(name, function) ScriptNativeMethod<&function>(),

// Each row ends in a comma, so the nullptr fits in as the last entry and marks the end of the
// table.
const char* const kGeneratedNames[] = {GENERATED_BINDINGS(GENERATED_NAME) nullptr};
const void* const kGeneratedFunctions[] = {GENERATED_BINDINGS(GENERATED_FUNCTION) nullptr};
// Compares sizes in bytes, which equals comparing lengths because both arrays hold plain data
// pointers.
static_assert(sizeof kGeneratedNames == sizeof kGeneratedFunctions, "parallel tables");

} // namespace generatedbindings_detail

// A const at namespace scope is private to its source file unless already declared extern, so the
// header's declaration is what makes this table visible elsewhere. It holds only pointers to the
// two arrays, which last as long as the program.
const ScriptBindingTable kGeneratedMaterialBindings = {generatedbindings_detail::kGeneratedNames,
                                                       generatedbindings_detail::kGeneratedFunctions};

void RegisterGeneratedMaterialBindings()
{
    // Until this has run, the table exists but has not been handed over by this code.
    RegisterScriptBindingTable(kGeneratedMaterialBindings);
}
