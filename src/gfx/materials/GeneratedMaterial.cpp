/*
 * Implements a material whose output textures are generated from a procedural package and a list
 * of inputs. Waking and cloning link the stored ids to live objects and fill the generation record
 * m_Data; requests then go to the manager, and ApplyGenerationResult merges a record back into the
 * material. m_PendingGenerations counts a request before it is submitted. A failed link sets
 * kGenerationLinkFailed, which keeps the material from requesting generation when it wakes.
 * Register installs the hooks through which other code reaches the class, and the class cleanup
 * removes the reload hook and destroys the manager.
 */
#include "gfx/materials/GeneratedMaterial.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/threads/StartupCallbackTable.h"
#include "images/Image.h"
#include "object/managed/ScriptExceptions.h"
#include "gfx/textures/GeneratedTexture.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "resources/procedural/GeneratedMaterialManager.h"
#include "resources/procedural/ProceduralPackage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

void GeneratedMaterial::TransferReferences(ReferenceRemapper& pass)
{
    TransferReferencesEntry(*this, pass);
}
void GeneratedMaterial::TransferReadSwapped(SwappedBinaryReader& pass)
{
    Transfer(pass);
}
void GeneratedMaterial::TransferRead(BinaryReader& pass)
{
    Transfer(pass);
}
void GeneratedMaterial::TransferWrite(BinaryWriter& pass)
{
    Transfer(pass);
}
void GeneratedMaterial::TransferLayout(TypeLayoutBuilder& pass)
{
    TransferLayoutEntry(*this, pass);
}

// A root stored under another type with a converter from it is read by the
// converter alone; any other root, whatever its type, field by field.
void GeneratedMaterial::TransferLayoutTreeRead(LayoutTreeReader& pass)
{
    const char* typeName = GetClassTypeInfo()->name;
    if (pass.BeginField(kTransferRootFieldName, typeName, nullptr, true) == kFieldMissing)
        return;
    const OpenFieldRecord* root = pass.GetCurrentRecord();
    const char* storedTypeName = root ? root->node.TypeName() : nullptr;
    // A converter is looked up only when the stored type name is known and differs from this
    // class's name; otherwise the pointer stays null and the fields are read directly.
    FieldConverter converter = storedTypeName && !LayoutTreeNameEquals(storedTypeName, typeName)
                                   ? FindFieldConverter(storedTypeName, typeName)
                                   : nullptr;
    if (converter)
        converter(this, pass);
    else
        Transfer(pass);
    pass.EndField();
}

// Types 0 to 3 give 1 to 4 components, type 4 gives 1, and types 8 to 10 give 2 to 4 (9 - 6 = 3).
// Any other type gives -1, which must be ruled out before the result is used as a size.
int32_t InputComponentCount(int32_t valueType)
{
    if (valueType >= 0 && valueType <= 3)
        return valueType + 1;
    if (valueType == 4)
        return 1;
    if (valueType >= 8 && valueType <= 10)
        return valueType - 6;
    return -1;
}

// ---- image input bindings -------------------------------------------------------------------------

ImageInputBinding::~ImageInputBinding()
{
    ReleaseWide();
    ReleaseDecoded();
}

void ImageInputBinding::ReleaseDecoded()
{
    DeleteTagged(decoded, kProceduralRecordCategory);
    // Cleared so that a later release, such as the destructor's, does not delete the same image
    // again.
    decoded = nullptr;
}

void ImageInputBinding::ReleaseWide()
{
    if (wide)
        FreeTagged(wide, kProceduralRecordCategory);
    wide = nullptr;
}

// Takes over which image is wanted and in what form, but not the decoded or wide data. A binding
// frees both itself, so sharing the pointers would free them twice.
void ImageInputBinding::CopyFrom(const ImageInputBinding& other)
{
    ReleaseDecoded();
    ReleaseWide();
    textureId = other.textureId;
    std::memcpy(generatorImage, other.generatorImage, sizeof(generatorImage));
    requestWidth = other.requestWidth;
    requestHeight = other.requestHeight;
    requestCode = other.requestCode;
}

void ReleaseImageBindingImages(GeneratedMaterialData& record)
{
    // Only the decoded images go; the wide data stays with its binding.
    for (ImageInputBinding& binding : record.imageBindings)
        binding.ReleaseDecoded();
}

// ---- the generation record ------------------------------------------------------------------------

void GeneratedMaterialData::Assign(const GeneratedMaterialData& other)
{
    if (this == &other)
        return;
    generatorHandle = other.generatorHandle;
    ownerId = other.ownerId;
    flags = other.flags;
    inputs = other.inputs;
    imageBindings = other.imageBindings;
    outputs = other.outputs;
    generatorName = other.generatorName;
    loadBehaviour = other.loadBehaviour;
    contentHash = other.contentHash;
    packageData = other.packageData;
}

// Copies the material's record, then looks up afresh whether its output textures still exist. An
// output whose id is not in the material's texture list keeps the copied flag; one with a listed
// id of 0 counts as not alive.
void GeneratedMaterialData::CopyFromMaterial(const GeneratedMaterial& material)
{
    Assign(material.GetData());
    const ProceduralVector<InstanceId>& textures = material.GetOutputTextures();
    for (MaterialOutput& entry : outputs)
        for (InstanceId id : textures)
            if (id == entry.textureId)
                entry.alive = id != 0 && ObjectRef::Get(id) != nullptr;
}

void GeneratedMaterialData::ReleaseShared()
{
    generatorHandle.Reset(nullptr);
    packageData.Reset(nullptr);
}

// ---- the material -----------------------------------------------------------------------------------

namespace
{

int32_t AdjustPendingOfMaterial(GeneratedMaterial& material, int32_t delta)
{
    return material.AdjustPendingGenerations(delta);
}

bool IsMaterialAnimated(const GeneratedMaterial& material)
{
    return (material.GetData().flags & kGenerationAnimated) != 0;
}

InstanceId IdOfGeneratedMaterial(const GeneratedMaterial& material)
{
    return material.GetInstanceId();
}

bool GeneratedMaterialWantsReadableOutputs(const SceneObject& owner)
{
    // The owner can be any scene object, so the type test has to come before the cast.
    return owner.IsDerivedFrom(GeneratedMaterial::GetClassTypeInfo()) &&
           static_cast<const GeneratedMaterial&>(owner).IsReadable();
}

// Replaces the source texture with the given one in the material's texture properties. Property
// ids are collected from the built sheet and from the saved properties, and only then are the
// textures set.
void RebindGeneratedMaterialTextures(SceneObject& owner, int32_t sourceTextureId, Texture& texture)
{
    if (!owner.IsDerivedFrom(Material::GetClassTypeInfo()))
        return;
    Material& material = static_cast<Material&>(owner);
    // The sheet can be searched only once the state is built and has a shader.
    if (!material.GetState() || !material.GetState()->IsBuilt() || !material.GetState()->shader)
        material.BuildProperties();
    // Properties may be shared with other materials, so they are made private before the change.
    // The state is fetched afterwards because unsharing can replace it.
    material.UnshareProperties();
    MaterialState* state = material.GetState();
    if (!state)
        return;
    state->ClearPassCache();
    // The ids first: setting a texture changes the sheet.
    std::vector<int32_t> ids;
    const ParameterSheet& sheet = state->sheet;
    // Id 0 names no texture: empty slots are not the source's.
    for (int32_t position = sheet.GetBound(kPropertyTexture); position < sheet.GetBound(kPropertyTexture + 1); ++position)
        if (sourceTextureId != 0 && sheet.GetTextureEntry(position).slot.texture == sourceTextureId)
            ids.push_back(sheet.GetId(position));
    // The stored properties name the textures too (a sheet may hold no
    // device ids yet); theirs are compared the same way.
    for (const auto& [id, entry] : material.GetSavedProperties().textures)
    {
        // Saved entries hold an object id while the sheet holds a texture id, so the object is
        // resolved first and asked for its texture id. Ids already found in the sheet are not
        // added again.
        SceneObject* bound = entry.texture ? ObjectRef::Get(entry.texture) : nullptr;
        if (bound && bound->IsDerivedFrom(Texture::GetClassTypeInfo()) &&
            static_cast<Texture*>(bound)->GetTextureId() == sourceTextureId &&
            std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    for (int32_t id : ids)
        material.SetTexture(id, &texture);
}

// The class has nothing to prepare before the others register.
void InitGeneratedMaterialClass()
{
}

// The texture code stops reaching the class once it is gone.
void CleanupGeneratedMaterialClass()
{
    // The whole table is read, changed and written back, so the other hooks in it survive. The
    // entry is cleared only while it still points to this class.
    TextureReloadHooks reloadHooks = GetTextureReloadHooks();
    if (reloadHooks.refreshGeneratedMaterials == &GeneratedMaterial::OnTextureSettingsChanged)
        reloadHooks.refreshGeneratedMaterials = nullptr;
    SetTextureReloadHooks(reloadHooks);
    DestroyGeneratedMaterialManager();
}

// The cast is not checked, so the source must be a GeneratedMaterial.
Material* CloneGeneratedMaterialForInstance(Material& source)
{
    return static_cast<GeneratedMaterial&>(source).CloneForInstance();
}

} // namespace

GeneratedMaterial::GeneratedMaterial(MemoryCategory category, int32_t creationMode) : Material(category, creationMode)
{
}

void GeneratedMaterial::Register()
{
    SetGeneratedMaterialHooks({&AdjustPendingOfMaterial, &IsMaterialAnimated, &IdOfGeneratedMaterial});
    // The textures reach their owner through hooks: they sit below the materials.
    GeneratedTextureOwnerHooks ownerHooks;
    ownerHooks.wantsReadableOutputs = &GeneratedMaterialWantsReadableOutputs;
    ownerHooks.rebindTextures = &RebindGeneratedMaterialTextures;
    SetGeneratedTextureOwnerHooks(ownerHooks);
    // The texture code tells of global setting changes through its reload hooks.
    TextureReloadHooks reloadHooks = GetTextureReloadHooks();
    // Only this entry changes; the rest of the table goes back as it was read.
    reloadHooks.refreshGeneratedMaterials = &GeneratedMaterial::OnTextureSettingsChanged;
    SetTextureReloadHooks(reloadHooks);
    ClassRegistrationInfo info{kGeneratedMaterialClassId, "GeneratedMaterial"};
    info.initHook = &InitGeneratedMaterialClass;
    // The manager is created here, after class initialisation, and destroyed by the cleanup hook
    // below.
    info.postInitHook = &CreateGeneratedMaterialManager;
    info.cleanupHook = &CleanupGeneratedMaterialClass;
    RegisterClass<GeneratedMaterial>(info);
}

void GeneratedMaterial::NameGeneratorAfterObject()
{
    if (m_Data.generatorName.empty())
        m_Data.generatorName = GetName();
}

// The caller has already counted the request. Without a manager nobody would finish it, so the
// count is taken back here and the material does not look busy for good.
void GeneratedMaterial::SubmitRequest(bool force)
{
    if (GeneratedMaterialManager* manager = GetGeneratedMaterialManager())
        manager->RequestGeneration(*this, force);
    else
        m_PendingGenerations -= 1;
}

void GeneratedMaterial::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    m_Data.ownerId = GetInstanceId();
    // A copy made in code wakes empty before its caller fills it.
    LinkReferences(mode != kMaterialCodeCreationMode);
    // Marks the inputs as changed, since nothing has been generated from them since loading.
    m_Data.flags |= kGenerationInputsChanged;
    GeneratedTexture::ResolveAlphaSourceIds(m_Data.outputs.data(), uint32_t(m_Data.outputs.size()));
    const int32_t behaviour = m_Data.loadBehaviour;
    // The four behaviours named here do not start a generation at wake; any other value does,
    // unless linking failed.
    const bool generatesAtWake = behaviour != kLoadOnRequest && behaviour != kLoadBakedKeepData &&
                                 behaviour != kLoadBakedOnly && behaviour != kLoadOnRequestCached;
    if (generatesAtWake && !(m_Data.flags & kGenerationLinkFailed))
    {
        // Set and not raised: whatever the count held before, waking leaves just this one request.
        m_PendingGenerations = 1;
        SubmitRequest(false);
    }
    if (GeneratedMaterialManager* manager = GetGeneratedMaterialManager())
        manager->RegisterAnimated(*this);
}

void GeneratedMaterial::LinkReferences(bool report)
{
    std::string why;
    // The order matters: linking runs even when report is false, and only the message is left out.
    if (LinkEachReference(why) || !report)
        return;
    const std::string text = "The generated material '" + std::string(GetName()) + "' cannot be generated: " + why;
    LogMessage(text.c_str(), 0, __FILE__, __LINE__, 1, this, GetInstanceId());
}

// Resolves the package, then the image inputs, then the output textures, and stops at the first
// failure with the flag set and the reason in why. Links made before that point stay in place.
// Success does not clear a flag that was set earlier.
bool GeneratedMaterial::LinkEachReference(std::string& why)
{
    if (m_OutputTextures.empty())
    {
        m_Data.flags |= kGenerationLinkFailed;
        why = "it has no output textures";
        return false;
    }

    PackageData* keep = nullptr;
    // Kept for the message, because m_Package is cleared before the text is built.
    const InstanceId packageId = m_Package;
    SceneObject* package = ObjectRef::Get(m_Package);
    // An object of another type is treated like a missing package.
    if (package && !package->IsDerivedFrom(ProceduralPackage::GetClassTypeInfo()))
        package = nullptr;
    if (!package)
    {
        m_Package = 0;
        // A baked-only material may go on without its package; keep then stays null and the record
        // holds no package data.
        if (m_Data.loadBehaviour != kLoadBakedOnly)
        {
            m_Data.flags |= kGenerationLinkFailed;
            why = packageId == 0 ? "it names no procedural package"
                                 : "its procedural package (id " + std::to_string(packageId) + ") does not resolve";
            return false;
        }
    }
    else
    {
        keep = static_cast<ProceduralPackage*>(package)->GetPackageData();
        // A package whose bytes could not be allocated has nothing to link from.
        if (!keep)
        {
            m_Data.flags |= kGenerationLinkFailed;
            why = "its procedural package '" + std::string(package->GetName()) + "' holds no data";
            return false;
        }
    }
    m_Data.packageData.Reset(keep);

    // Counts image inputs only: with inputs float, image, float, image, the images use bindings 0
    // and 1. An image that does not resolve still takes its place with id 0, so later images do
    // not move to a wrong binding.
    uint32_t imageIndex = 0;
    for (MaterialInput& input : m_Data.inputs)
    {
        if (input.valueType != kInputValueImage)
            continue;
        SceneObject* texture = ObjectRef::Get(input.value.texture);
        if (!texture)
            input.value.texture = 0;
        const InstanceId id = texture ? texture->GetInstanceId() : 0;
        if (imageIndex < m_Data.imageBindings.size())
            m_Data.imageBindings[imageIndex].textureId = id;
        else
        {
            m_Data.imageBindings.emplace_back();
            m_Data.imageBindings.back().textureId = id;
        }
        ++imageIndex;
    }

    // Outputs pair with textures by position, so both lists need the same length before the loop.
    m_Data.outputs.resize(m_OutputTextures.size());
    for (size_t i = 0; i < m_OutputTextures.size(); ++i)
    {
        SceneObject* texture = m_OutputTextures[i] != 0 ? ObjectRef::Get(m_OutputTextures[i]) : nullptr;
        if (!texture)
            m_OutputTextures[i] = 0;
        // Called for a missing texture too, before the failure is reported, so the record's entry
        // is not left with what it held earlier.
        MaterialOutput::TakeFromTexture(m_Data.outputs[i], texture);
        if (!texture)
        {
            m_Data.flags |= kGenerationLinkFailed;
            why = "its output texture " + std::to_string(i) + " does not resolve";
            return false;
        }
        GeneratedTexture::AttachOwner(*texture, GetInstanceId());
    }
    return true;
}

void GeneratedMaterial::RequestRebuildSteps()
{
    // While the outputs are shared with the material this one was cloned from, generating into
    // them would change that material's look as well, so the request goes through MakeOwnOutputs.
    if (m_Data.flags & kGenerationSharedOutputs)
    {
        MakeOwnOutputs(true);
        return;
    }
    // Baked-only textures stay as they are while the world runs; outside of that a rebuild is
    // still accepted.
    if (IsWorldRunning() && m_Data.loadBehaviour == kLoadBakedOnly)
        return;
    m_PendingGenerations += 1;
    SubmitRequest(false);
}

void GeneratedMaterial::RequestRebuild()
{
    RequestRebuildSteps();
}

void GeneratedMaterial::RequestRebuildImmediately()
{
    RequestRebuildSteps();
    // Without a manager there is nothing to wait for, as SubmitRequest has already withdrawn the
    // request.
    if (GeneratedMaterialManager* manager = GetGeneratedMaterialManager())
        manager->WaitForMaterial(*this);
}

void GeneratedMaterial::UpdateAnimation(float time)
{
    // An interval of 0 or less turns animation off.
    if (m_AnimationInterval <= 0)
        return;
    const double now = time;
    const double last = m_LastAnimationTime;
    // A rebuild is due once more than the interval has passed, or when time has gone backwards.
    // Without the first test a restarted clock would have to catch up with the old time stamp
    // before the material moved again.
    if (last > now || now > last + double(m_AnimationInterval) / kAnimationIntervalDivisor)
    {
        m_LastAnimationTime = time;
        SetInputFloat(kReservedTimeInput, time);
        RequestRebuild();
    }
}

GeneratedMaterial* GeneratedMaterial::CloneForInstance()
{
    SceneObject* object = CreateObjectOfType(GeneratedMaterial::GetClassTypeInfo(), 0, kGeneratedMaterialCopyCategory,
                                             kCreateRegisteredLocked);
    if (!object)
        return nullptr;
    GeneratedMaterial* copy = static_cast<GeneratedMaterial*>(object);
    copy->Reset();
    // Wakes before any value is copied. With no output textures yet, linking fails quietly in this
    // mode, and the flag it sets keeps the empty copy from requesting a generation.
    copy->WakeAfterLoad(kMaterialCodeCreationMode);

    copy->m_Package = m_Package;
    copy->m_Data.generatorName = m_Data.generatorName;
    copy->m_WidthSetting = m_WidthSetting;
    copy->m_HeightSetting = m_HeightSetting;
    copy->m_FlagSetting = m_FlagSetting;
    copy->m_OutputTextures = m_OutputTextures;
    copy->m_AnimationInterval = m_AnimationInterval;
    copy->m_Data.inputs = m_Data.inputs;
    // Replaces the flags left by that wake, including its link failure. The copy starts with its
    // outputs and generator data marked as shared, so its first rebuild goes through
    // MakeOwnOutputs.
    copy->m_Data.flags =
        (m_Data.flags & ~kGenerationReservedInputsUnchanged) | kGenerationSharedOutputs | kGenerationSharedGeneratorData;
    copy->m_Data.packageData = m_Data.packageData;
    copy->m_Data.loadBehaviour = m_Data.loadBehaviour;
    copy->m_Data.contentHash = m_Data.contentHash;

    // The image bindings and outputs were not copied above; linking builds them from the copied
    // inputs and texture ids. The copy of a frozen material is not linked.
    if (!(m_Data.flags & kGenerationFrozen))
        copy->LinkReferences();
    return copy;
}

// Takes over the record but keeps the material's own input values, which may have changed since
// the record was made. Values are matched by position: with 3 inputs before and 5 in the record,
// the first 3 keep their values and the last 2 use the record's.
void GeneratedMaterial::ApplyGenerationResult(const GeneratedMaterialData& record)
{
    // A real copy, since Assign overwrites the inputs on the next line.
    const ProceduralVector<MaterialInput> kept = m_Data.inputs;
    m_Data.Assign(record);
    for (size_t i = 0; i < m_Data.inputs.size() && i < kept.size(); ++i)
        m_Data.inputs[i].value = kept[i].value;
    m_Data.RefreshOutputTextures(*this);
}

void GeneratedMaterial::CheckNotFrozen(const char* operation) const
{
    if (IsFrozen())
        RaiseInvalidOperation("The generated material '%s' is frozen: %s is not allowed on it", GetName(),
                              operation ? operation : "");
}

void InstallGeneratedMaterialCopyHook()
{
    SetGeneratedMaterialCopyHook(&CloneGeneratedMaterialForInstance);
}

namespace
{

void BindAtStartup(void*)
{
    InstallGeneratedMaterialCopyHook();
}

// Constructed during static initialisation, so the copy hook is set by the startup callbacks and
// needs no explicit call.
const StartupCallbackRegistrar s_CopyHook(BindAtStartup, nullptr, 0, nullptr);

} // namespace
