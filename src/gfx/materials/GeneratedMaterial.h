#pragma once

#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialInput.h"
#include "gfx/textures/MaterialOutput.h"
#include "math/Hash128.h"
#include "resources/procedural/GeneratorInstance.h"
#include "resources/procedural/PackageData.h"

#include <cstdint>
#include <string>

// Run-time copies of generated materials.
constexpr MemoryCategory kGeneratedMaterialCopyCategory = MemoryCategory(50);
// The time-driven regeneration interval counts in thousandths of the time unit.
constexpr double kAnimationIntervalDivisor = 1000.0;
// Stored fields at version 2 and lower kept one size for width and height.
constexpr int32_t kGeneratedMaterialSingleSizeVersion = 2;

// When a material's outputs are generated.
enum LoadBehaviour : int32_t
{
    kLoadOnRequest = 0,
    kLoadAtLoad = 1,
    kLoadBakedKeepData = 2,
    kLoadBakedOnly = 3,
    kLoadAtLoadCached = 4,
    kLoadOnRequestCached = 5,
};

// Generation flags, stored with the material.
constexpr uint32_t kGenerationLegacyAtLoad = 0x1;
constexpr uint32_t kGenerationAnimated = 0x4;
constexpr uint32_t kGenerationSharedOutputs = 0x8;
constexpr uint32_t kGenerationReservedInputsUnchanged = 0x20;
constexpr uint32_t kGenerationWaitModeRequested = 0x40;
constexpr uint32_t kGenerationSharedGeneratorData = 0x80;
constexpr uint32_t kGenerationTextureSettingsChanged = 0x200;
constexpr uint32_t kGenerationLinkFailed = 0x800;
constexpr uint32_t kGenerationReadable = 0x1000;
constexpr uint32_t kGenerationHandleBusy = 0x8000;
constexpr uint32_t kGenerationCacheConsulted = 0x10000;
constexpr uint32_t kGenerationValuesModified = 0x20000;
constexpr uint32_t kGenerationFrozen = 0x40000;
constexpr uint32_t kGenerationInputsChanged = 0x80000;

// The input operations' constants: a boolean input is true above the
// threshold; true is stored (and read by the visibility expressions) as the
// true value; integer inputs round by adding the rounding constant.
constexpr float kInputBoolThreshold = 0.5f;
constexpr float kInputTrueValue = 1.0f;
constexpr double kInputRoundingConstant = 0.5;
// Presentations the input operations tell apart.
constexpr int32_t kInputPresentationBool = 0;
constexpr int32_t kInputPresentationEnum = 7;
constexpr int32_t kInputPresentationTexture = 8;
// What a run-time copy's own output textures add to the source's names (8 characters).
inline constexpr const char* kOwnOutputNameSuffix = "_runtime";

// Stored type and field names.
inline constexpr const char* kGeneratedTextureReferenceType = "PPtr<GeneratedTexture>";
inline constexpr const char* kProceduralPackageReferenceType = "PPtr<ProceduralPackage>";
inline constexpr const char* kGeneratedMaterialSizeFieldName = "m_Size";

class GeneratedMaterial;
class GeneratedTexture;
class Image;
class Texture;

// The generator's image request and the record written back into it.
constexpr uint32_t kGeneratorImageRequestBytes = 24;

// The texture an image input is bound to, the generator's image record and
// the pixels decoded for it. A copy takes the texture and the record, never
// the pixels: its first request decodes again.
struct ImageInputBinding
{
    InstanceId textureId = 0;
    // The request as the generator made it; its first 12 bytes are the image
    // record the generator reads.
    uint8_t generatorImage[kGeneratorImageRequestBytes] = {};
    // Record in kProceduralRecordCategory.
    Image* decoded = nullptr;
    // 16-bit channels, kProceduralRecordCategory.
    uint8_t* wide = nullptr;
    // The size and code of the request the decoded image was made for.
    int32_t requestWidth = 0;
    int32_t requestHeight = 0;
    uint8_t requestCode = 0;

    ImageInputBinding() = default;
    // Braced lists name the texture: {id}.
    ImageInputBinding(InstanceId texture) : textureId(texture) {}
    ImageInputBinding(const ImageInputBinding& other) { CopyFrom(other); }
    ImageInputBinding& operator=(const ImageInputBinding& other)
    {
        if (this != &other)
            CopyFrom(other);
        return *this;
    }
    ~ImageInputBinding();

    void ReleaseDecoded();
    void ReleaseWide();

private:
    void CopyFrom(const ImageInputBinding& other);
};
// Frees the decoded image of every binding (the wide buffers stay).
void ReleaseImageBindingImages(struct GeneratedMaterialData& record);

// The generation record: the material holds one, the manager works on copies
// that share the generator instance and the package bytes by count.
struct GeneratedMaterialData
{
    InstanceId ownerId = 0;
    CountedPointer<GeneratorInstance> generatorHandle;
    CountedPointer<PackageData> packageData;
    String generatorName;
    uint32_t flags = 0;
    ProceduralVector<MaterialInput> inputs;
    ProceduralVector<ImageInputBinding> imageBindings;
    ProceduralVector<MaterialOutput> outputs;
    Hash128 contentHash{};
    int32_t loadBehaviour = kLoadAtLoad;

    GeneratedMaterialData() = default;
    GeneratedMaterialData(const GeneratedMaterialData& other) { Assign(other); }
    GeneratedMaterialData& operator=(const GeneratedMaterialData& other)
    {
        Assign(other);
        return *this;
    }
    ~GeneratedMaterialData() { ReleaseShared(); }

    void Assign(const GeneratedMaterialData& other);
    // The material's record, with each output's alive byte taken from whether
    // its texture resolves.
    void CopyFromMaterial(const GeneratedMaterial& material);
    void ReleaseShared();
    // Hands the entries to their textures after a generation.
    void RefreshOutputTextures(GeneratedMaterial& material);
};

// A material whose textures a generator makes from a procedural package.
class GeneratedMaterial : public Material
{
    GANNET_CLASS(GeneratedMaterial, Material)
    GANNET_TRANSFER_ENTRIES()
public:
    GeneratedMaterial(MemoryCategory category, int32_t creationMode);

    static void Register();

    void WakeAfterLoad(int32_t mode) override;
    // Binds the record to the objects the stored ids name; stops at the first
    // failure with LinkFailed set, and never clears that bit. With report, a
    // failure logs an error that names the material and what did not link.
    void LinkReferences(bool report = true);
    void RequestRebuild();
    // RequestRebuild, then waits until nothing is pending.
    void RequestRebuildImmediately();
    void UpdateAnimation(float time);
    // A registered run-time copy for an instance: the caller copies the
    // material part and names it.
    GeneratedMaterial* CloneForInstance();
    void ApplyGenerationResult(const GeneratedMaterialData& record);
    // Stops sharing the source material's output textures: copies of them,
    // renamed on request, owned by this material, linked and queued.
    void MakeOwnOutputs(bool rename);
    // The texture code's hook after a change of the global texture settings.
    static void OnTextureSettingsChanged(bool reload, bool reapply);
    // The output texture whose name is exactly the given one, else null.
    GeneratedTexture* FindOutputTexture(const char* name);
    // By identifier, then by label; null when neither matches.
    MaterialInput* FindInput(const char* name);

    // ---- input operations (getters answer empty for unknown names) ----
    bool HasInput(const char* name) { return FindInput(name) != nullptr; }
    bool IsInputVisible(const char* name);
    bool GetInputBool(const char* name);
    void SetInputBool(const char* name, bool value);
    float GetInputFloat(const char* name);
    void SetInputFloat(const char* name, float value);
    MaterialInputValue GetInputVector(const char* name);
    void SetInputVector(const char* name, float x, float y, float z, float w);
    MaterialInputValue GetInputColor(const char* name) { return GetInputVector(name); }
    void SetInputColor(const char* name, float r, float g, float b, float a) { SetInputVector(name, r, g, b, a); }
    int32_t GetInputEnumIndex(const char* name);
    void SetInputEnumIndex(const char* name, int32_t index);
    SceneObject* GetInputTexture(const char* name);
    void SetInputTexture(const char* name, SceneObject* texture);
    bool GetInputCacheHint(const char* name);
    void SetInputCacheHint(const char* name, bool value);
    // Raises for a frozen material; otherwise clears every hint and forces a regeneration.
    void ClearInputCacheHints();
    // Waits for the material, frees its decoded images and shared data,
    // drops its package and image references, clears its pending count and
    // freezes it; a frozen material is left as it is.
    void FreeGenerationData();
    // A BakedOnly material refuses edits while the world runs (with a warning).
    bool CheckInputsEditable();
    // The one path of every value change: normalised, stored, marked.
    void SetInputValue(MaterialInput* input, MaterialInputValue value);
    // Drops the generator instance and the package bytes; every input is sent again.
    void ResetGenerator();
    // The base release, then the generator reset and the animated list.
    void ReleaseProperties();

    // ---- presets ----
    String GetPresetText();
    // False when the text lacks the header line; otherwise applies its
    // entries and requests a rebuild.
    bool ApplyPresetText(const String& text);

    // ---- accessors ----
    bool IsGenerating() const { return m_PendingGenerations != 0; }
    int32_t GetPendingGenerations() const { return m_PendingGenerations; }
    int32_t GetAnimationInterval() const { return m_AnimationInterval; }
    void SetAnimationInterval(int32_t interval) { m_AnimationInterval = interval; }
    int32_t GetLoadBehaviour() const { return m_Data.loadBehaviour; }
    void SetLoadBehaviour(bool atLoad) { m_Data.loadBehaviour = atLoad ? kLoadAtLoad : kLoadOnRequest; }
    bool IsReadable() const { return (m_Data.flags & kGenerationReadable) != 0; }
    void SetReadable(bool readable)
    {
        m_Data.flags = readable ? (m_Data.flags | kGenerationReadable) : (m_Data.flags & ~kGenerationReadable);
    }
    bool IsFrozen() const { return (m_Data.flags & kGenerationFrozen) != 0; }
    // From a script binding: a frozen material raises the script's
    // invalid-operation exception naming itself and the operation; never
    // returns then.
    void CheckNotFrozen(const char* operation) const;

    GeneratedMaterialData& GetData() { return m_Data; }
    const GeneratedMaterialData& GetData() const { return m_Data; }
    ProceduralVector<InstanceId>& GetOutputTextures() { return m_OutputTextures; }
    const ProceduralVector<InstanceId>& GetOutputTextures() const { return m_OutputTextures; }
    InstanceId GetPackage() const { return m_Package; }
    void SetPackage(InstanceId package) { m_Package = package; }
    int32_t GetWidthSetting() const { return m_WidthSetting; }
    int32_t GetHeightSetting() const { return m_HeightSetting; }
    void SetSizeSettings(int32_t width, int32_t height)
    {
        m_WidthSetting = width;
        m_HeightSetting = height;
    }
    uint8_t GetFlagSetting() const { return m_FlagSetting; }
    void SetFlagSetting(uint8_t value) { m_FlagSetting = value; }
    float GetLastAnimationTime() const { return m_LastAnimationTime; }
    // The manager's side of a request: the count it raises and lowers.
    int32_t AdjustPendingGenerations(int32_t delta) { return m_PendingGenerations += delta; }

    template <class Pass> void Transfer(Pass& pass);

private:
    // Hands a request whose count was raised to the manager; without one
    // the request is dropped and the count lowered again.
    void SubmitRequest(bool force);
    // What the rebuild requests share: shared outputs made own, else the count raised and the request handed on.
    void RequestRebuildSteps();
    // An empty generator name stands for the object's name.
    void NameGeneratorAfterObject();
    // False at the first link failure, with what did not link in why.
    bool LinkEachReference(std::string& why);
    // A setter's steps after the editing check: found, built, handed on.
    void SetInputComponents(const char* name, float x, float y, float z, float w);

    int32_t m_PendingGenerations = 0;
    InstanceId m_Package = 0;
    int32_t m_WidthSetting = 9;
    int32_t m_HeightSetting = 9;
    uint8_t m_FlagSetting = 1;
    ProceduralVector<InstanceId> m_OutputTextures;
    GeneratedMaterialData m_Data;
    int32_t m_AnimationInterval = 42;
    float m_LastAnimationTime = 0.0f;
};

// An enumeration value that is no item becomes the first item's; integer
// components are rounded, and with the clamp bit every component is held in
// the input's range.
void NormalizeInputValue(const MaterialInput& input, MaterialInputValue& value);

// Hands the material layer the routine that copies generated materials (the
// player's service list and a start-up record of this library do it).
void InstallGeneratedMaterialCopyHook();

template <class Pass> void GeneratedMaterial::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        for (InstanceId& id : m_OutputTextures)
            TransferObjectRef(pass, id, kArrayElementFieldName, kGeneratedTextureReferenceType);
        TransferObjectRef(pass, m_Package, "m_Package", kProceduralPackageReferenceType);
        for (MaterialInput& input : m_Data.inputs)
            TransferObjectRef(pass, input.value.texture, "m_Texture", kInputTextureReferenceType);
        NameGeneratorAfterObject();
        return;
    }
    else
    {
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            if (pass.IsVersionAtMost(kGeneratedMaterialSingleSizeVersion))
            {
                int32_t size = 0;
                pass.ReadNamedInt32(size, kGeneratedMaterialSizeFieldName);
                if (pass.DidReadField())
                    m_WidthSetting = m_HeightSetting = size;
            }
            else
            {
                TransferField(pass, m_WidthSetting, "m_Width");
                TransferField(pass, m_HeightSetting, "m_Height");
            }
        }
        else
        {
            TransferField(pass, m_WidthSetting, "m_Width");
            TransferField(pass, m_HeightSetting, "m_Height");
        }
        pass.TransferScalar(m_FlagSetting, "m_FlagSetting", kBoolTypeName, 0);
        if constexpr (PassTraits<Pass>::kReadsByName)
            if (!pass.DidReadField())
                m_FlagSetting = 1;
        pass.Align();
        if (!ConvertStoredField(pass, &m_OutputTextures, "m_OutputTextures", kVectorTypeName))
            TransferObjectRefArray(pass, m_OutputTextures, "m_OutputTextures", kGeneratedTextureReferenceType);
        TransferField(pass, m_Data.flags, "m_Flags");
        m_Data.flags &= ~kGenerationValuesModified;
        if constexpr (PassTraits<Pass>::kReads)
        {
            m_Data.loadBehaviour = int32_t(m_Data.flags & kGenerationLegacyAtLoad);
            m_Data.flags &= ~kGenerationLegacyAtLoad;
        }
        TransferField(pass, m_Data.loadBehaviour, "m_LoadBehaviour");
        if (!ConvertStoredField(pass, &m_Package, "m_Package", kProceduralPackageReferenceType))
            TransferObjectRef(pass, m_Package, "m_Package", kProceduralPackageReferenceType);
        if (!ConvertStoredField(pass, &m_Data.inputs, "m_Inputs", kVectorTypeName))
            TransferArray(pass, m_Data.inputs, "m_Inputs", kStoredInputMinBytes, 0,
                          [](Pass& p, MaterialInput& input) { input.Transfer(p, kArrayElementFieldName); });
        TransferString(pass, m_Data.generatorName, "m_GeneratorName");
        NameGeneratorAfterObject();
        TransferField(pass, m_AnimationInterval, "m_AnimationInterval");
        if (!ConvertStoredField(pass, &m_Data.contentHash, "m_ContentHash", "Hash128"))
            TransferHash128(pass, m_Data.contentHash, "m_ContentHash");
    }
}
