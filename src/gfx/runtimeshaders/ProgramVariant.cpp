/*
 * Turns stored program records into variants that fit the current device, and compiles them on
 * demand. CreateProgramVariant follows a blob reference at most once, checks tier and program
 * type, then fills in channels, constant buffers, textures and other parameters, giving up when a
 * device limit is exceeded. The device program comes later: EnsureCompiled leads to Compile, which
 * copies the code under the lock, calls the device unlocked and publishes the result under the
 * exclusive lock. Channel targets and parameters are filled in without the lock, so that has to
 * finish before other threads see the variant.
 */
#include "gfx/runtimeshaders/ProgramVariant.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ProgramBlob.h"
#include "gfx/shaders/ShaderPropertyIdSet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/StoredProgramVariant.h"

#include <cstring>

namespace
{

// Device types without a back end here that still shape what a variant gets:
// 13 shares the built-in buffers like Direct3D 11; 15 keeps no parameters.
constexpr int kDeviceTypeSharedBuffers = 13;
constexpr int kDeviceTypeWithoutParameters = 15;

// Sharing classes of constant buffers, as the device layer names them.
constexpr int32_t kSharingOrdinary = kConstantBufferOrdinary;
constexpr int32_t kSharingPerInstance = kConstantBufferPerInstance;
constexpr int32_t kSharingDeviceFilled = kConstantBufferDeviceFilled;

// Marks a record that carries its own code instead of pointing to a blob entry.
constexpr uint32_t kNoBlobEntry = 0xFFFFFFFFu;

GraphicsDevice* CurrentDevice()
{
    return GetGraphicsDeviceOrMain();
}

int CurrentDeviceTypeOrNull()
{
    GraphicsDevice* device = CurrentDevice();
    return device ? device->GetDeviceType() : kDeviceTypeNull;
}

const char* ShaderName(const Shader* shader)
{
    return shader ? shader->GetName() : "";
}

void LogShaderError(const String& message, const Shader* shader)
{
    LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1, shader);
}

} // namespace

// The id set is only borrowed: Release does not free it and Compile may still add to it, so it has
// to outlive the variant's compiles.
ProgramVariant::ProgramVariant(const char* name, int32_t programType, const DynamicArray<uint8_t>& code,
                               ShaderPropertyIdSet* propertyIds, const KeywordSet& keywords)
    : m_Parameters(NewTagged<DeviceProgramParameters>(kProgramParameterCategory)), m_Keywords(keywords),
      m_ProgramType(programType), m_Code(code), m_Name(name ? name : ""), m_PropertyIds(propertyIds)
{
    // A variant can only be freed through the device once one exists.
    SetProgramVariantDeleter(&DeleteProgramVariant);
}

ProgramVariant::~ProgramVariant()
{
    Release();
}

// Pointers are cleared once freed, so the destructor can run this again after an explicit call. It
// takes no lock: no other thread may be using the variant.
void ProgramVariant::Release()
{
    if (m_DeviceProgram)
    {
        if (GraphicsDevice* device = CurrentDevice())
            device->DestroyProgram(m_DeviceProgram);
        m_DeviceProgram = nullptr;
    }
    if (m_Parameters)
    {
        m_Parameters->Clear();
        DeleteTagged(m_Parameters, kProgramParameterCategory);
        m_Parameters = nullptr;
    }
    m_Name = String();
    m_Code.Free();
}

void DeleteProgramVariant(ProgramVariant* variant)
{
    DeleteTagged(variant, kProgramParameterCategory);
}

// The lock covers reading the pointer, not using the program afterwards.
DeviceProgram* ProgramVariant::GetDeviceProgram() const
{
    m_Lock.LockShared();
    DeviceProgram* program = m_DeviceProgram;
    m_Lock.UnlockShared();
    return program;
}

bool ProgramVariant::HasUsableProgram() const
{
    // Reading the pointer once makes the null test and the call see the same program, even if a
    // compile finishes in between.
    const DeviceProgram* program = GetDeviceProgram();
    return program && program->IsSupported();
}

uint32_t ProgramVariant::GetChannelMask() const
{
    m_Lock.LockShared();
    const uint32_t mask = m_ChannelMask;
    m_Lock.UnlockShared();
    return mask;
}

uint32_t ProgramVariant::GetCodeSize() const
{
    m_Lock.LockShared();
    const uint32_t size = m_Code.size();
    m_Lock.UnlockShared();
    return size;
}

String ProgramVariant::GetName() const
{
    m_Lock.LockShared();
    String name = m_Name;
    m_Lock.UnlockShared();
    return name;
}

void ProgramVariant::EnsureCompiled()
{
    // A cheap first look: two threads may both get past it, and Compile settles whose result
    // stays.
    if (!GetDeviceProgram())
        Compile();
}

void ProgramVariant::Compile()
{
    GraphicsDevice* device = CurrentDevice();
    if (!device)
        return;
    m_Lock.LockShared();
    if (m_DeviceProgram)
    {
        m_Lock.UnlockShared();
        return;
    }
    const int32_t programType = m_ProgramType;
    String name = m_Name;
    // A private copy is needed because the thread that finishes first frees m_Code while others
    // may still be inside the device call.
    DynamicArray<uint8_t> code(m_Code);
    m_Lock.UnlockShared();

    // The device call runs unlocked: it may take long, and other threads keep
    // reading the variant meanwhile.
    ProgramCreateOutput output;
    DeviceProgram* program = device->CreateProgram(programType, code.data(), int32_t(code.size()), output);
    if (program)
    {
        if (program->IsSupported())
            device->SetProgramName(program, output.hasName ? output.name.c_str() : name.c_str());
        // Filled in before the program is published, so no thread finds it with unset slots. The
        // slots array must hold at least the eight targets.
        std::memcpy(program->slots, m_ChannelTargets, sizeof(m_ChannelTargets));
    }

    DeviceProgram* late = nullptr;
    m_Lock.LockExclusive();
    // Checked again because another thread may have published while this one was unlocked. The
    // loser's output is then dropped whole: name, ids, parameters and channel mask.
    if (!m_DeviceProgram)
    {
        m_DeviceProgram = program;
        if (output.hasName)
            m_Name = output.name;
        if (m_PropertyIds && !output.usedIds.empty())
            m_PropertyIds->InsertSorted(output.usedIds.data(), output.usedIds.size());
        if (output.parameters)
            m_Parameters->CopyFrom(*output.parameters);
        if (output.hasChannelMask)
            m_ChannelMask = output.channelMask;
        // After a failed compile the code stays, because the next attempt needs it.
        if (m_DeviceProgram)
        {
            // One copy of the code is enough: the device has its own now.
            m_Code.Free();
            m_Name = String();
        }
    }
    else
    {
        late = program;
    }
    m_Lock.UnlockExclusive();

    // Destroyed only after unlocking, so the device call does not hold up threads waiting on the
    // spin lock.
    if (late)
        device->DestroyProgram(late);
    // The variant took a copy, so the output's own set is freed whether or not it was used.
    if (output.parameters)
        DeleteTagged(output.parameters, kGraphicsDeviceCategory);
}

bool IsProgramTypeSupported(int32_t programType, const Shader* shader)
{
    GraphicsDevice* device = CurrentDevice();
    if (!device)
        return false;
    const int32_t answer = device->CheckProgramType(programType);
    if (answer == 0)
        return true;
    if (answer == 2)
        LogShaderError(FormatString("Shader '%s': program type %d is not supported on this device", ShaderName(shader),
                                    programType),
                       shader);
    return false;
}

namespace
{

struct BuiltinBuffer
{
    const char* name;
    int32_t size;
};
constexpr BuiltinBuffer kBuiltinBuffers[] = {
    {kPerDrawBufferName, kPerDrawBufferSize},
    {kStereoEyeBufferName, kStereoEyeBufferSize},
    {kFrameTimeBufferName, kFrameTimeBufferSize},
};

} // namespace

bool IsBuiltinConstantBufferSize(int32_t bufferId, const Shader* shader, int32_t size)
{
    if (bufferId == ShaderPropertyName::kNone)
        return false;
    for (const BuiltinBuffer& builtin : kBuiltinBuffers)
    {
        // Buffers are matched by property id, and the first match settles the answer, whatever the
        // size.
        if (GetShaderPropertyId(builtin.name) != bufferId)
            continue;
        if (size == builtin.size)
            return true;
        LogShaderError(FormatString("Shader '%s': constant buffer '%s' must have %d bytes but has %d",
                                    ShaderName(shader), builtin.name, builtin.size, size),
                       shader);
        return false;
    }
    return false;
}

namespace
{

// False, with the reason logged, when the variant uses more of a resource
// than the device has.
bool FitsDeviceLimit(const Shader* shader, const char* what, uint32_t count, int32_t limit)
{
    // Widening avoids a signed/unsigned comparison, where a negative limit would become a huge
    // one. Reaching the limit is allowed: 16 of 16 fits, 17 does not.
    if (int64_t(count) <= limit)
        return true;
    const String message = FormatString("Shader '%s' uses %u %s; this device has %d", ShaderName(shader), count,
                                        what, limit);
    LogMessage(message.c_str(), 0, __FILE__, __LINE__, 0x200, nullptr, shader ? shader->GetInstanceId() : 0);
    return false;
}

// Gives -1 for a buffer without a binding; with duplicate names the first entry wins.
int32_t FindBufferBinding(const StoredProgramVariant& record, const String& name)
{
    for (const StoredIndexedParam& binding : record.constantBufferBindings)
        if (binding.name.size() == name.size() && std::memcmp(binding.name.data(), name.data(), name.size()) == 0)
            return binding.index;
    return -1;
}

int32_t SharingClassOf(int32_t bufferId, const String& name, const Shader* shader, int32_t size)
{
    // A built-in buffer of the wrong size is logged by this call and then classed by name like any
    // other buffer.
    if (IsBuiltinConstantBufferSize(bufferId, shader, size))
    {
        const int type = CurrentDeviceTypeOrNull();
        return type == kDeviceTypeDirect3D11 || type == kDeviceTypeSharedBuffers ? kSharingDeviceFilled
                                                                                 : kSharingOrdinary;
    }
    if (IsPerInstanceBufferName(name.data(), name.size()))
        return kSharingPerInstance;
    return kSharingOrdinary;
}

// A bufferIndex of -1 is what the caller passes for values that belong to no constant buffer.
template <class Vectors, class Matrices>
void AddValueParameters(DeviceProgramParameters& parameters, const Vectors& vectors, const Matrices& matrices,
                        int32_t bufferIndex, ShaderPropertyIdSet* propertyIds)
{
    for (const StoredVectorParam& vector : vectors)
        parameters.AddVectorParam(vector.name.c_str(), vector.index, vector.arraySize, vector.type, vector.dimension,
                                  bufferIndex, propertyIds);
    for (const StoredMatrixParam& matrix : matrices)
        parameters.AddMatrixParamWithFlag(matrix.name.c_str(), matrix.index, matrix.arraySize, matrix.type, 4,
                                          matrix.rowCount, bufferIndex, propertyIds);
}

// The record a blob entry holds in place of the outer one, or null with the
// reason logged; rejected sets when the entry's type is not supported.
StoredProgramVariant* ReadNestedRecord(const StoredProgramVariant& record, const Shader* shader, bool& rejected)
{
    rejected = false;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // A null shader counts as a missing entry. rejected stays false, so the caller goes on with
    // the outer record; on the null device this happens without a message.
    if (!shader || !shader->GetProgramBlobEntry(record.blobIndex, &data, &size))
    {
        if (CurrentDeviceTypeOrNull() != kDeviceTypeNull)
            LogShaderError(FormatString("Shader '%s': program blob entry %u is missing", ShaderName(shader),
                                        record.blobIndex),
                           shader);
        return nullptr;
    }
    // The type is read ahead of the full record, so an unsupported entry costs no decoding. Type 0
    // passes here; the decoded record's own type is checked when CreateProgramVariant runs on it.
    const uint32_t nestedType = ReadProgramBlobType(data, data + size);
    if (nestedType != 0 && !IsProgramTypeSupported(int32_t(nestedType), shader))
    {
        rejected = true;
        return nullptr;
    }
    StoredProgramVariant* nested = ReadProgramBlobVariant(data, data + size);
    if (!nested)
    {
        LogShaderError(FormatString("Shader '%s': program blob entry %u cannot be read", ShaderName(shader),
                                    record.blobIndex),
                       shader);
        return nullptr;
    }
    // A nested record carries its own code: it is never resolved through the
    // blob again, which also ends the recursion.
    nested->blobIndex = kNoBlobEntry;
    // The caller owns the record and has to hand it to DestroyStoredProgramVariant.
    return nested;
}

} // namespace

ProgramVariant* CreateProgramVariant(const StoredProgramVariant& record, ShaderPropertyIdSet* propertyIds,
                                     const Shader* shader)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Kinds below 3 must equal the device's tier: kind 1 on tier 2 gives null. Kinds from 3 up
    // skip this test.
    if (record.apiKind < 3 && record.apiKind != caps.graphicsTier)
        return nullptr;

    if (record.blobIndex != kNoBlobEntry)
    {
        // Type 0 in the outer record leaves the decision to the blob entry.
        if (record.programType != 0 && !IsProgramTypeSupported(record.programType, shader))
            return nullptr;
        bool rejected = false;
        if (StoredProgramVariant* nested = ReadNestedRecord(record, shader, rejected))
        {
            // This result is final, null included: once the entry has been read, the outer record
            // is not tried.
            ProgramVariant* variant = CreateProgramVariant(*nested, propertyIds, shader);
            DestroyStoredProgramVariant(nested);
            return variant;
        }
        // An unsupported entry ends the attempt, while a missing or unreadable one falls through
        // to the outer record's own code.
        if (rejected)
            return nullptr;
    }

    if (!IsProgramTypeSupported(record.programType, shader))
        return nullptr;

    ProgramVariant* variant = NewTagged<ProgramVariant>(kProgramParameterCategory, ShaderName(shader),
                                                        record.programType, record.code, propertyIds,
                                                        record.keywords);
    if (!variant)
        return nullptr;
    // Such a variant keeps its initial channel mask of 1, its targets of -1 and an unfilled
    // parameter set.
    if (CurrentDeviceTypeOrNull() == kDeviceTypeWithoutParameters)
        return variant;

    // Records come from files: a source outside the eight vertex channels names
    // no table entry and is left out.
    bool badSource = false;
    for (const StoredChannelBinding& binding : record.channelBindings.bindings)
    {
        if (binding.source < 0 || binding.source >= 8)
        {
            badSource = true;
            continue;
        }
        // Targets 12 to 27 become 0 to 15: source 3 with target 14 stores 2 at index 3. Other
        // targets are skipped silently and leave -1.
        if (binding.target >= 12 && binding.target <= 27)
            variant->SetChannelTarget(binding.source, binding.target - 12);
    }
    if (badSource)
        LogShaderError(FormatString("Shader '%s': a vertex channel binding names a channel outside 0 to 7; it is "
                                    "ignored",
                                    ShaderName(shader)),
                       shader);
    const uint32_t flags = record.channelBindings.channelFlags;
    variant->SetChannelMask(flags != 0 ? flags : 1u);

    DeviceProgramParameters& parameters = variant->GetParameters();
    AddValueParameters(parameters, record.vectorParams, record.matrixParams, -1, propertyIds);

    GraphicsDevice* device = CurrentDevice();
    for (const StoredConstantBuffer& buffer : record.constantBuffers)
    {
        const ShaderPropertyName id(GetShaderPropertyId(buffer.name.c_str()));
        // Rounds up to a multiple of 16: 20 gives 32, 32 stays 32, and a negative size counts as
        // 0.
        const int32_t rounded = int32_t((uint32_t(buffer.size < 0 ? 0 : buffer.size) + 15u) & ~15u);
        const int32_t bindIndex = FindBufferBinding(record, buffer.name);
        // Takes the size before rounding, because the built-in check is exact: a buffer of 1080
        // bytes would round to 1088 and pass for the per-draw buffer.
        const int32_t sharing = SharingClassOf(id.index, buffer.name, shader, buffer.size);
        if (device)
            device->RegisterConstantBuffer(id.index, rounded, 0);
        const int32_t index = parameters.AddConstantBuffer(buffer.name.c_str(), rounded, bindIndex, sharing);
        // The index ties these values to their buffer, so the buffer has to be added first.
        AddValueParameters(parameters, buffer.vectorParams, buffer.matrixParams, index, propertyIds);
    }

    for (const StoredTextureParam& texture : record.textureParams)
        parameters.AddTextureParam(texture.name.c_str(), texture.index, texture.samplerIndex, texture.dimension,
                                   propertyIds);
    // Counts what the parameter set holds after the additions, not the length of the record's
    // list, so the check has to follow the loop.
    if (!FitsDeviceLimit(shader, "textures", uint32_t(parameters.GetTextureParameters().size()),
                         caps.maxTextureUnits))
    {
        // The variant passes to the caller only on return, so a rejected one has to be deleted
        // here.
        DeleteProgramVariant(variant);
        return nullptr;
    }

    for (const StoredBufferParam& target : record.bufferParams)
        parameters.AddBoundResourceParam(target.name.c_str(), target.index, target.bufferValue, propertyIds);
    if (!FitsDeviceLimit(shader, "random-write targets", uint32_t(parameters.GetBoundResourceParameters().size()),
                         caps.maxRandomWriteTargets))
    {
        DeleteProgramVariant(variant);
        return nullptr;
    }

    for (const StoredIndexedParam& indexed : record.indexedParams)
        parameters.AddBufferParam(indexed.name.c_str(), indexed.index, propertyIds, -1, -1);
    // Comes after the last parameter has been added; a variant rejected by a limit never gets this
    // far.
    parameters.Finalize();
    return variant;
}
