// The output textures of a generated material and the operations scripts use
// on its inputs.
#include "core/log/LogMessage.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "gfx/textures/GeneratedTexture.h"
#include "object/ManagerTable.h"
#include "object/managed/ScriptExceptions.h"
#include "resources/procedural/GeneratedMaterialManager.h"
#include "resources/procedural/ProceduralPackage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace generated_inputs_detail
{

// The type check comes before the cast because an id can name an object of another class. Id 0, an
// id that resolves to nothing and an object of another class all give null, so callers test only
// the pointer.
GeneratedTexture* LookUpGeneratedTexture(InstanceId id)
{
    SceneObject* object = id != 0 ? ObjectRef::Get(id) : nullptr;
    return object && object->IsDerivedFrom(GeneratedTexture::GetClassTypeInfo()) ? static_cast<GeneratedTexture*>(object)
                                                                                 : nullptr;
}

// Both conditions must hold: a texture flagged as generated whose uploaded width is still 0 counts
// as having no image.
bool TextureHasImage(const GeneratedTexture& texture)
{
    return texture.HasGeneratedImage() && texture.GetUploadedInfo().width != 0;
}

// Returns a reference so that loops over a value's components can read and write by index. An
// index of 3 reaches w through the default case; callers keep the index below the input's
// component count.
float& Component(MaterialInputValue& value, int32_t index)
{
    switch (index)
    {
    case 0:
        return value.x;
    case 1:
        return value.y;
    case 2:
        return value.z;
    default:
        return value.w;
    }
}

bool IsIntegerValueType(int32_t valueType)
{
    return valueType == 4 || (valueType >= 8 && valueType <= 10);
}

// Integer conversion in floating point: NaN and values beyond the 32-bit
// range would make the conversion undefined. The value is rounded down after
// the rounding constant was added, so that negative values round to their
// nearest integer as positive ones do (truncation would store -2 for -3).
float RoundToInt32(double value, double nanValue)
{
    value = std::isnan(value) ? nanValue : std::floor(value);
    // A double holds both 32-bit limits exactly, so the clamp loses nothing before the conversion.
    // The float returned is coarser: above 2^24 it cannot hold every integer, so 16777217 comes
    // back as 16777216.
    constexpr double kLowest = double(std::numeric_limits<int32_t>::min());
    constexpr double kHighest = double(std::numeric_limits<int32_t>::max());
    value = value < kLowest ? kLowest : (value > kHighest ? kHighest : value);
    return float(int32_t(value));
}

// Compares bit patterns, not numbers: a NaN equals the same NaN, while 0.0 and -0.0 differ. A
// count of 0 answers true, which SetInputValue relies on to leave inputs without components
// unmarked.
bool SameComponentBytes(const MaterialInputValue& a, const MaterialInputValue& b, int32_t count)
{
    // Component needs a mutable value, so the const arguments are copied first.
    MaterialInputValue left = a, right = b;
    for (int32_t i = 0; i < count; ++i)
    {
        uint32_t l = 0, r = 0;
        std::memcpy(&l, &Component(left, i), 4);
        std::memcpy(&r, &Component(right, i), 4);
        if (l != r)
            return false;
    }
    return true;
}

// Sets the resend bit on each input and the changed bit on the record. Used wherever values the
// generator already received can no longer be relied on, such as after a reset or when the outputs
// are replaced.
void MarkEveryInputResend(GeneratedMaterialData& data)
{
    for (MaterialInput& input : data.inputs)
        input.inputFlags |= kInputResend;
    data.flags |= kGenerationInputsChanged;
}

} // namespace generated_inputs_detail

using namespace generated_inputs_detail;

void NormalizeInputValue(const MaterialInput& input, MaterialInputValue& value)
{
    // An enumeration without items falls through to the component handling below.
    if (input.presentation == kInputPresentationEnum && !input.enumItems.empty())
    {
        // Items are matched on the whole part, and a match leaves the value as it is: with an item
        // of value 2, an x of 2.7 is accepted and stays 2.7. Without a match, x takes the first
        // item's value.
        const double truncated = std::trunc(double(value.x));
        for (const MaterialInputEnumItem& item : input.enumItems)
            if (truncated == double(item.value))
                return;
        value.x = float(input.enumItems.front().value);
        return;
    }
    const int32_t count = InputComponentCount(input.valueType);
    if (count <= 0)
        return;
    const bool integer = IsIntegerValueType(input.valueType);
    for (int32_t i = 0; i < count; ++i)
    {
        float& component = Component(value, i);
        if (input.inputFlags & kInputClamp)
        {
            if (integer)
            {
                // The limits are cut to whole numbers first, then the value is held between them
                // after the rounding constant was added. With a range of 0 to 4, 2.6 becomes 3.1
                // and is stored as 3, while 7.2 becomes 7.7 and is held at 4. NaN takes the lower
                // limit.
                const double low = std::trunc(double(input.minimum));
                const double high = std::trunc(double(input.maximum));
                double rounded = double(component) + kInputRoundingConstant;
                if (std::isnan(rounded) || rounded < low)
                    rounded = low;
                else if (rounded > high)
                    rounded = high;
                component = RoundToInt32(rounded, low);
            }
            else if (double(component) < double(input.minimum))
                component = input.minimum;
            else if (double(component) > double(input.maximum))
                component = input.maximum;
        }
        else if (integer)
            component = RoundToInt32(double(component) + kInputRoundingConstant, 0.0);
    }
}

// ---- output textures --------------------------------------------------------------------------------

void GeneratedMaterialData::RefreshOutputTextures(GeneratedMaterial&)
{
    for (MaterialOutput& entry : outputs)
    {
        if (entry.textureId == 0)
            continue;
        GeneratedTexture* texture = LookUpGeneratedTexture(entry.textureId);
        if (!texture)
            continue;
        // The entry is handed over before its alive byte is taken, so that byte describes the
        // texture as it stands after the hand-over. Entries whose texture does not resolve are
        // skipped and keep their old byte.
        texture->SetMaterialOutput(entry);
        entry.alive = TextureHasImage(*texture);
    }
}

void GeneratedMaterial::MakeOwnOutputs(bool rename)
{
    // Cleared before the early return, so a baked-only material in a running world also stops
    // counting as shared, although it keeps the textures it has.
    m_Data.flags &= ~kGenerationSharedOutputs;
    if (IsWorldRunning() && m_Data.loadBehaviour == kLoadBakedOnly)
        return;
    for (InstanceId& id : m_OutputTextures)
    {
        GeneratedTexture* source = LookUpGeneratedTexture(id);
        GeneratedTexture* clone = source ? GeneratedTexture::CloneForMaterial(source, this) : nullptr;
        // The id is replaced in place. A source that does not resolve, or a clone that fails,
        // leaves 0 in its slot, so the other outputs keep their positions.
        id = clone ? clone->GetInstanceId() : 0;
        // With rename, a copy named "Bark" becomes "Bark_runtime".
        if (clone && rename)
            clone->SetName((std::string(clone->GetName()) + kOwnOutputNameSuffix).c_str());
    }
    // Linking has to follow the loop above, because it binds the record to the objects the stored
    // ids name, and those ids now name the copies.
    MarkEveryInputResend(m_Data);
    LinkReferences();
    if (m_Data.loadBehaviour == kLoadOnRequest || m_Data.loadBehaviour == kLoadOnRequestCached)
        m_Data.flags |= kGenerationWaitModeRequested;
    // The pending count rises only when QueueForLink answers false. Without a manager nothing is
    // queued and the count stays as it was.
    if (GeneratedMaterialManager* manager = GetGeneratedMaterialManager())
        if (!manager->QueueForLink(*this))
            m_PendingGenerations += 1;
}

// Works through every collected material in two stages: reload uploads its finished textures
// again, then reapply regenerates it or, for baked-only materials, applies the settings to its
// textures. With both arguments false, the materials are only flagged.
void GeneratedMaterial::OnTextureSettingsChanged(bool reload, bool reapply)
{
    DynamicArray<SceneObject*> materials(MemoryCategory::Temporary);
    CollectObjectsOfClass(GeneratedMaterial::GetClassTypeInfo(), materials, true);
    if (materials.empty())
        return;
    // Running generations are finished first, since the loop below changes the textures and
    // records of these materials.
    GeneratedMaterialManager* manager = GetGeneratedMaterialManager();
    if (manager)
        manager->WaitForAll();
    for (SceneObject* object : materials)
    {
        GeneratedMaterial& material = *static_cast<GeneratedMaterial*>(object);
        GeneratedMaterialData& data = material.m_Data;
        // Starts as reapply and drops to false at the first output that could not be reloaded.
        // Without reload no texture is examined, so reapply alone decides.
        bool allReloaded = reapply;
        if (reload)
            for (InstanceId id : material.m_OutputTextures)
            {
                GeneratedTexture* texture = LookUpGeneratedTexture(id);
                // A missing texture is given the state kUploadNone and so takes the skip below,
                // which keeps the pointer from being used when null. The remaining outputs are
                // still reloaded.
                const int32_t state = texture ? texture->GetOutput().uploadState : kUploadNone;
                if (state != kUploadGenerated && state != kUploadStored)
                {
                    allReloaded = false;
                    continue;
                }
                texture->ClearGenerated();
                texture->UnloadFromDevice(false);
                texture->UploadToDevice();
            }
        data.flags |= kGenerationTextureSettingsChanged;
        if (!(reapply && allReloaded))
            continue;
        if (data.loadBehaviour != kLoadBakedOnly)
        {
            // A regeneration under new settings needs each value sent again. Materials that still
            // share outputs get their own copies first, so the source material's textures are not
            // the ones regenerated.
            MarkEveryInputResend(data);
            if (data.flags & kGenerationSharedOutputs)
                material.MakeOwnOutputs(true);
            else if (!IsWorldRunning() || data.loadBehaviour != kLoadBakedOnly)
            {
                // The count is raised before the request is handed on, because SubmitRequest
                // lowers it again when there is no manager to take the request.
                material.m_PendingGenerations += 1;
                material.SubmitRequest(false);
            }
        }
        else
            for (InstanceId id : material.m_OutputTextures)
                if (GeneratedTexture* texture = LookUpGeneratedTexture(id))
                    texture->ApplySettings();
    }
    // The requests made in the loop are waited for here, so the caller does not return into
    // half-finished generations.
    if (manager)
        manager->WaitForAll();
}

GeneratedTexture* GeneratedMaterial::FindOutputTexture(const char* name)
{
    if (!name)
        return nullptr;
    const size_t length = std::strlen(name);
    for (InstanceId id : m_OutputTextures)
    {
        if (id == 0)
            continue;
        SceneObject* texture = ObjectRef::Get(id);
        if (!texture)
            continue;
        const char* own = texture->GetName();
        // Equal length and equal bytes make the match exact and case-sensitive. The first object
        // with this name settles the search: if it turns out not to be a generated texture, the
        // answer is null and later outputs are not tried.
        if (own && std::strlen(own) == length && std::memcmp(own, name, length) == 0)
        {
            SceneObject* resolved = ResolveObjectId(id);
            return resolved && resolved->IsDerivedFrom(GeneratedTexture::GetClassTypeInfo())
                       ? static_cast<GeneratedTexture*>(resolved)
                       : nullptr;
        }
    }
    return nullptr;
}

// ---- input operations ---------------------------------------------------------------------------------

MaterialInput* GeneratedMaterial::FindInput(const char* name)
{
    if (!name)
        return nullptr;
    // Identifiers are tried over the whole list before any label. If the first input has the label
    // "size" and the second the identifier "size", the second is found. The pointer returned
    // points into m_Data.inputs and must not be kept across a change of that list.
    for (MaterialInput& input : m_Data.inputs)
        if (input.identifier == name)
            return &input;
    for (MaterialInput& input : m_Data.inputs)
        if (input.label == name)
            return &input;
    return nullptr;
}

bool GeneratedMaterial::CheckInputsEditable()
{
    if (!IsWorldRunning() || m_Data.loadBehaviour != kLoadBakedOnly)
        return true;
    const std::string text = "The generated material '" + std::string(GetName()) +
                             "' is baked only: its inputs cannot be changed while the world runs";
    LogMessage(text.c_str(), 0, __FILE__, __LINE__, 0x200, this, GetInstanceId());
    return false;
}

void GeneratedMaterial::SetInputComponents(const char* name, float x, float y, float z, float w)
{
    // Checked before the lookup, so a refused edit logs its warning even when the name is unknown.
    if (!CheckInputsEditable())
        return;
    MaterialInput* input = FindInput(name);
    if (!input)
        return;
    MaterialInputValue value;
    value.x = x, value.y = y, value.z = z, value.w = w;
    // A material that failed its link takes no values.
    if (m_Data.flags & kGenerationLinkFailed)
        return;
    SetInputValue(input, value);
}

// Only stores and marks: no generation is requested here, so a new value shows in the textures
// after a later request. The value is a copy, which normalising may change freely.
void GeneratedMaterial::SetInputValue(MaterialInput* input, MaterialInputValue value)
{
    if (!input)
        return;
    // Normalising first means the comparison below sees the form that would be stored. An integer
    // input holding 3 that is set to 3.2 normalises to 3 and is not marked as changed.
    NormalizeInputValue(*input, value);
    bool marked = true;
    // Texture inputs are marked even when the id is the same; only component values are compared
    // to avoid a needless mark.
    if (input->presentation == kInputPresentationTexture)
    {
        if (value.texture != input->value.texture)
            input->value.texture = value.texture;
    }
    else
    {
        // Types without components keep their value untouched.
        const int32_t count = std::max(InputComponentCount(input->valueType), 0);
        if (SameComponentBytes(value, input->value, count))
            marked = false;
        else
            for (int32_t i = 0; i < count; ++i)
                Component(input->value, i) = Component(value, i);
    }
    if (marked)
    {
        input->inputFlags |= kInputChangedByOperation;
        // In the cached modes one changed value makes all inputs be sent again, and the record
        // remembers that its values were modified. That bit is dropped on transfer.
        if (m_Data.loadBehaviour == kLoadAtLoadCached || m_Data.loadBehaviour == kLoadOnRequestCached)
        {
            m_Data.flags |= kGenerationValuesModified;
            MarkEveryInputResend(m_Data);
        }
    }
    // Runs even when the value was equal and nothing was marked. The bit is cleared, so the reset
    // happens once until something sets the bit again.
    if ((m_Data.flags & kGenerationReservedInputsUnchanged) &&
        (input->identifier == kReservedOutputSizeInput || input->identifier == kReservedRandomSeedInput))
    {
        m_Data.flags &= ~kGenerationReservedInputsUnchanged;
        // The reset comes before the package bytes are fetched, because it releases the record's
        // shared data and would drop bytes attached earlier. If the package id does not resolve to
        // a package, the record is left without bytes.
        ResetGenerator();
        SceneObject* package = ObjectRef::Get(m_Package);
        PackageData* fresh = package && package->IsDerivedFrom(ProceduralPackage::GetClassTypeInfo())
                                 ? static_cast<ProceduralPackage*>(package)->GetPackageData()
                                 : nullptr;
        m_Data.packageData.Reset(fresh);
    }
}

void GeneratedMaterial::ResetGenerator()
{
    // The manager needs the instance's handle, so the unregistering must come before ReleaseShared
    // gives up the instance.
    if (GeneratorInstance* instance = m_Data.generatorHandle.Get())
        if (GeneratedMaterialManager* manager = GetGeneratedMaterialManager())
            manager->UnregisterImageUser(instance->handle, GetInstanceId());
    m_Data.ReleaseShared();
    // A generator instance made later has received none of the values, so all of them are marked
    // for sending.
    MarkEveryInputResend(m_Data);
}

void GeneratedMaterial::ReleaseProperties()
{
    Material::ReleaseProperties();
    ResetGenerator();
    if (GeneratedMaterialManager* manager = GetGeneratedMaterialManager())
        if (m_Data.flags & kGenerationAnimated)
            manager->UnregisterAnimated(GetInstanceId());
}

bool GeneratedMaterial::GetInputBool(const char* name)
{
    const MaterialInput* input = FindInput(name);
    // The comparison is strict: exactly 0.5 reads as false, and so does an unknown name.
    return input && input->value.x > kInputBoolThreshold;
}

void GeneratedMaterial::SetInputBool(const char* name, bool value)
{
    SetInputComponents(name, value ? kInputTrueValue : 0.0f, 0, 0, 0);
}

float GeneratedMaterial::GetInputFloat(const char* name)
{
    const MaterialInput* input = FindInput(name);
    return input ? input->value.x : 0.0f;
}

void GeneratedMaterial::SetInputFloat(const char* name, float value)
{
    SetInputComponents(name, value, 0, 0, 0);
}

MaterialInputValue GeneratedMaterial::GetInputVector(const char* name)
{
    MaterialInputValue value;
    if (const MaterialInput* input = FindInput(name))
    {
        value = input->value;
        // The value is a copy, so clearing its texture id keeps the id from the caller without
        // touching the input.
        value.texture = 0;
    }
    return value;
}

void GeneratedMaterial::SetInputVector(const char* name, float x, float y, float z, float w)
{
    SetInputComponents(name, x, y, z, w);
}

// Translates the stored item value into its position in the list. With item values 10, 20 and 40,
// a stored 20 gives 1. When two items share a value the first position is returned; -1 stands for
// an unknown name or a value that is no item.
int32_t GeneratedMaterial::GetInputEnumIndex(const char* name)
{
    const MaterialInput* input = FindInput(name);
    if (!input)
        return -1;
    const double truncated = std::trunc(double(input->value.x));
    for (size_t i = 0; i < input->enumItems.size(); ++i)
        if (double(input->enumItems[i].value) == truncated)
            return int32_t(i);
    return -1;
}

// The reverse of GetInputEnumIndex: with item values 10, 20 and 40, index 2 stores 40. An index
// out of range is ignored before the editing check, so it logs no warning.
void GeneratedMaterial::SetInputEnumIndex(const char* name, int32_t index)
{
    const MaterialInput* input = FindInput(name);
    if (!input || index < 0 || size_t(index) >= input->enumItems.size())
        return;
    SetInputComponents(name, float(input->enumItems[size_t(index)].value), 0, 0, 0);
}

SceneObject* GeneratedMaterial::GetInputTexture(const char* name)
{
    const MaterialInput* input = FindInput(name);
    // This tests the value type, whereas SetInputTexture goes by the presentation.
    if (!input || input->valueType != kInputValueImage || input->value.texture == 0)
        return nullptr;
    return ObjectRef::Get(input->value.texture);
}

// Walks the inputs itself instead of calling FindInput because it also needs the input's position
// among the texture inputs. Only identifiers match here, not labels. A null texture stores id 0
// and so unbinds the input.
void GeneratedMaterial::SetInputTexture(const char* name, SceneObject* texture)
{
    if (!CheckInputsEditable() || !name)
        return;
    // Image bindings run parallel to the texture inputs alone. For inputs float, texture, bool,
    // texture, the last one has position 1 and uses imageBindings[1].
    size_t position = 0;
    for (MaterialInput& input : m_Data.inputs)
    {
        const bool textureInput = input.presentation == kInputPresentationTexture;
        if (input.identifier == name)
        {
            if (!textureInput || position >= m_Data.imageBindings.size())
                return;
            const InstanceId id = texture ? texture->GetInstanceId() : 0;
            // The binding is updated before the link check, so a material that failed its link
            // still records the texture here while its input value stays unchanged.
            m_Data.imageBindings[position].textureId = id;
            if (m_Data.flags & kGenerationLinkFailed)
                return;
            MaterialInputValue value;
            value.texture = id;
            SetInputValue(&input, value);
            return;
        }
        if (textureInput)
            ++position;
    }
}

bool GeneratedMaterial::GetInputCacheHint(const char* name)
{
    const MaterialInput* input = FindInput(name);
    return input && (input->inputFlags & kInputCacheHint) != 0;
}

void GeneratedMaterial::SetInputCacheHint(const char* name, bool value)
{
    if (MaterialInput* input = FindInput(name))
        input->inputFlags = value ? (input->inputFlags | kInputCacheHint) : (input->inputFlags & ~kInputCacheHint);
}

void GeneratedMaterial::ClearInputCacheHints()
{
    // Raises for a frozen material and does not return, so the hints stay untouched in that case.
    CheckNotFrozen("ClearInputCacheHints");
    for (MaterialInput& input : m_Data.inputs)
        input.inputFlags &= ~kInputCacheHint;
    if (GeneratedMaterialManager* manager = GetGeneratedMaterialManager())
        manager->ForceRegeneration(*this);
}

void GeneratedMaterial::FreeGenerationData()
{
    if (IsFrozen())
        return;
    // The manager works on copies that share the generator instance and package bytes, so its work
    // on this material must end before they are released.
    if (GeneratedMaterialManager* manager = GetGeneratedMaterialManager())
        manager->WaitForMaterial(*this);
    // Nothing lowers the count of a frozen material again: without a manager a
    // request it raised would leave it generating for good.
    m_PendingGenerations = 0;
    ReleaseImageBindingImages(m_Data);
    m_Data.ReleaseShared();
    // With the id gone, a later change of a reserved input finds no package and cannot attach the
    // bytes again.
    m_Package = 0;
    for (MaterialInput& input : m_Data.inputs)
        if (input.valueType == kInputValueImage)
            input.value.texture = 0;
    // Set last, once everything is released; the check at the top then turns a second call into a
    // no-op.
    m_Data.flags |= kGenerationFrozen;
}
