/*
 * Records rendering commands into one byte stream for later replay. Each Add method appends a
 * command code followed by a fixed-size payload, and array commands put their elements behind it.
 * Scene objects are recorded by instance id, and parameter sheets are copied into the list and
 * named by index, so the stream and the sheets must be copied and cleared together. If the stream
 * cannot grow, the command is dropped without an error.
 */
#include "gfx/camera/RenderCommandList.h"

#include "core/memory/NewTagged.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/InstancingLayout.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"

// Exactly 22 characters: the stored default name of a new list.
const char kDefaultCommandListName[] = "Unnamed command buffer";
// The size includes the terminating zero, 22 + 1.
static_assert(sizeof(kDefaultCommandListName) == 23);

namespace
{

// Recording the id rather than the pointer means the list does not keep the object alive. Null
// becomes id 0.
InstanceId IdOf(const SceneObject* object)
{
    return object ? object->GetInstanceId() : 0;
}

StreamTarget ToStream(const RenderTargetId& target)
{
    return {target.texture, target.type, target.nameId};
}

// Copies the 16 floats in the order they have in memory, with no transposing.
void CopyMatrix(float* destination, const Matrix4x4& matrix)
{
    std::memcpy(destination, &matrix, 16 * sizeof(float));
}


} // namespace

// Size of the payload without the code in front of it. For the three array commands it covers the
// header alone, so a reader must also step over count elements. An unknown code gives 0. Every new
// command needs a case here that names the same payload type its Add method appends.
uint32_t GetCommandPayloadSize(int32_t code)
{
    switch (code)
    {
    case kCommandDrawRenderer: return sizeof(DrawRendererPayload);
    case kCommandDrawMesh: return sizeof(DrawMeshPayload);
    case kCommandDrawProcedural: return sizeof(DrawProceduralPayload);
    case kCommandDrawProceduralIndirect: return sizeof(DrawProceduralIndirectPayload);
    case kCommandDrawMeshInstanced: return sizeof(DrawMeshInstancedPayload);
    case kCommandSetTarget: return sizeof(SetTargetPayload);
    case kCommandSetTargets: return sizeof(SetTargetsPayload);
    case kCommandBlit: return sizeof(BlitPayload);
    case kCommandClearTarget: return sizeof(ClearTargetPayload);
    case kCommandAcquireTemporary: return sizeof(AcquireTemporaryPayload);
    case kCommandReleaseTemporary: return sizeof(NameIdPayload);
    case kCommandSetGlobalFloat: return sizeof(GlobalFloatPayload);
    case kCommandSetGlobalVector: return sizeof(GlobalVectorPayload);
    case kCommandSetGlobalMatrix: return sizeof(GlobalMatrixPayload);
    case kCommandSetGlobalTexture: return sizeof(GlobalTexturePayload);
    case kCommandSetGlobalBuffer: return sizeof(GlobalBufferPayload);
    case kCommandSetGlobalFloatArray:
    case kCommandSetGlobalVectorArray:
    case kCommandSetGlobalMatrixArray: return sizeof(GlobalArrayPayload);
    case kCommandSetSamplingMode: return sizeof(SamplingModePayload);
    case kCommandDeviceEvent: return sizeof(DeviceEventPayload);
    default: return 0;
    }
}

RenderCommandList::RenderCommandList(MemoryCategory category)
    : m_Category(category), m_Stream(category, kCommandStreamInitialCapacity, kCommandStreamGrowth),
      m_Sheets(category), m_Temporaries(category), m_AcquiredStates(category), m_Name(kDefaultCommandListName)
{
}

// The stream is copied as it is, with its sheet indices, so the sheets are duplicated in the same
// order to keep those indices valid. Temporaries and acquired states start empty: they stay with
// the source, which gives them back itself.
RenderCommandList::RenderCommandList(const RenderCommandList& source)
    : m_Category(source.m_Category), m_Stream(source.m_Stream), m_DrawCount(source.m_DrawCount),
      m_GlobalsFlag(source.m_GlobalsFlag), m_Sheets(source.m_Category), m_Temporaries(source.m_Category),
      m_AcquiredStates(source.m_Category), m_Name(source.m_Name)
{
    m_Sheets.Reserve(source.m_Sheets.size());
    for (const ParameterSheet* sheet : source.m_Sheets)
        m_Sheets.PushBack(NewTagged<ParameterSheet>(kCommandListSheetCategory, m_Category, *sheet));
}

// Clear does not touch the temporaries or the acquired states, so ReleaseResources has to be
// called as well.
RenderCommandList::~RenderCommandList()
{
    ReleaseResources();
    Clear();
}

// Because it is noexcept, a null result makes the new expression yield null without running the
// constructor, so creators must test the pointer. The object itself is counted under this fixed
// category, while its contents use the one given to the constructor.
void* RenderCommandList::operator new(size_t size) noexcept
{
    return AllocateTaggedWithFlags(uint32_t(size), 16, kScriptCommandListCategory, kAllocateNullOnFailure, __FILE__,
                                   __LINE__);
}

void RenderCommandList::operator delete(void* pointer)
{
    FreeTagged(pointer, kScriptCommandListCategory);
}

void RenderCommandList::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes writes by other threads that dropped theirs visible before
    // the delete.
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Empties the recording but keeps the name. The stream goes together with the sheets, because its
// payloads hold indices into them.
void RenderCommandList::Clear()
{
    m_Stream.Clear();
    m_DrawCount = 0;
    m_GlobalsFlag = 0;
    for (ParameterSheet* sheet : m_Sheets)
        DeleteTagged(sheet, kCommandListSheetCategory);
    m_Sheets.Free();
}

// The returned pointer holds until the next append, which may move the stream. Callers therefore
// fill one record completely before they append another.
void* RenderCommandList::AppendBytes(uint32_t size)
{
    // The first growth is the fixed step; past it the stream doubles, so that
    // recording a long list copies its bytes a bounded number of times rather
    // than once per step.
    const uint32_t capacity = m_Stream.GetCapacity();
    m_Stream.SetMinimumGrowth(capacity > kCommandStreamGrowth ? capacity : kCommandStreamGrowth);
    return m_Stream.AppendRecord(size, 4);
}

// An 8-byte payload makes a 12-byte record, with the code at byte 0 and the payload at byte 4.
// Null means nothing was appended and neither the draw count nor the globals flag has changed.
void* RenderCommandList::AppendCommand(int32_t code, uint32_t payloadSize)
{
    // Code and payload are 4-byte multiples at 4-byte alignment, so one record
    // lays them out exactly as two would, with a single capacity check.
    auto* record = static_cast<unsigned char*>(AppendBytes(uint32_t(sizeof(int32_t)) + payloadSize));
    if (!record)
        return nullptr;
    std::memcpy(record, &code, sizeof(code));
    void* payload = record + sizeof(int32_t);
    // Fields and padding that the caller leaves alone then have a defined value of zero.
    std::memset(payload, 0, payloadSize);
    // Procedural draws are not included in this count.
    if (code == kCommandDrawRenderer || code == kCommandDrawMesh || code == kCommandDrawMeshInstanced)
        ++m_DrawCount;
    // A range test, so the codes of all global-setting commands must stay contiguous between these
    // two. The flag is lowered again by Clear.
    if (code >= kCommandSetGlobalFloat && code <= kCommandSetGlobalMatrixArray)
        m_GlobalsFlag = 1;
    return payload;
}

// Returns the index of a private copy, so the caller may change its sheet after recording. The
// result is -1 both for no sheet and for a failed copy. The list owns the copy from here on, so it
// is freed by Clear even if the command that wanted it cannot be appended.
int32_t RenderCommandList::CopySheet(const ParameterSheet* sheet)
{
    if (!sheet)
        return -1;
    ParameterSheet* copy = NewTagged<ParameterSheet>(kCommandListSheetCategory, m_Category, *sheet);
    if (!copy)
        return -1;
    m_Sheets.PushBack(copy);
    return int32_t(m_Sheets.size()) - 1;
}

void RenderCommandList::AddDrawRenderer(const SceneObject* renderer, const Material* material, int32_t submesh,
                                        int32_t pass)
{
    auto* payload = Append<DrawRendererPayload>(kCommandDrawRenderer);
    if (!payload)
        return;
    payload->renderer = IdOf(renderer);
    payload->material = IdOf(material);
    // Submesh and pass keep their low 16 bits: -1 is stored as 65535, and replay has to read it
    // that way.
    payload->submesh = uint16_t(submesh);
    payload->pass = uint16_t(pass);
}

void RenderCommandList::AddDrawMesh(const Matrix4x4& matrix, const SceneObject* mesh, const Material* material,
                                    int32_t submesh, int32_t pass, const ParameterSheet* sheet)
{
    // Copying the sheet does not touch the stream, so the index can be settled before the record
    // exists.
    const int32_t sheetIndex = sheet ? CopySheet(sheet) : -1;
    auto* payload = Append<DrawMeshPayload>(kCommandDrawMesh);
    if (!payload)
        return;
    CopyMatrix(payload->matrix, matrix);
    payload->mesh = IdOf(mesh);
    payload->material = IdOf(material);
    payload->submesh = uint16_t(submesh);
    payload->pass = uint16_t(pass);
    payload->sheetIndex = sheetIndex;
}

// Writes the part that both procedural draws share and returns the payload, so that the caller
// adds its own fields. Payload must have these field names. The pass is kept at full width here,
// so -1 stays -1, unlike in the mesh draws.
template <class Payload>
Payload* RenderCommandList::AppendProceduralDraw(int32_t code, const Matrix4x4& matrix, const Material* material,
                                                 int32_t pass, int32_t topology, const ParameterSheet* sheet)
{
    const int32_t sheetIndex = CopySheet(sheet);
    auto* payload = Append<Payload>(code);
    if (!payload)
        return nullptr;
    CopyMatrix(payload->matrix, matrix);
    payload->material = IdOf(material);
    payload->pass = pass;
    payload->topology = topology;
    payload->sheetIndex = sheetIndex;
    return payload;
}

void RenderCommandList::AddDrawProcedural(const Matrix4x4& matrix, const Material* material, int32_t pass,
                                          int32_t topology, int32_t vertexCount, int32_t instanceCount,
                                          const ParameterSheet* sheet)
{
    if (auto* payload = AppendProceduralDraw<DrawProceduralPayload>(kCommandDrawProcedural, matrix, material, pass,
                                                                     topology, sheet))
    {
        payload->vertexCount = vertexCount;
        payload->instanceCount = instanceCount;
    }
}

void RenderCommandList::AddDrawProceduralIndirect(const Matrix4x4& matrix, const Material* material, int32_t pass,
                                                  int32_t topology, uint32_t bufferHandle, int32_t argumentOffset,
                                                  const ParameterSheet* sheet)
{
    if (auto* payload = AppendProceduralDraw<DrawProceduralIndirectPayload>(kCommandDrawProceduralIndirect, matrix,
                                                                             material, pass, topology, sheet))
    {
        // The handle is stored as a plain number; recording takes no reference to the buffer.
        payload->bufferHandle = bufferHandle;
        payload->argumentOffset = argumentOffset;
    }
}

void RenderCommandList::AddDrawMeshInstanced(const SceneObject* mesh, int32_t submesh, const Material* material,
                                             int32_t pass, const Matrix4x4* matrices, int32_t count,
                                             const ParameterSheet* sheet)
{
    // Instanced draws always carry a sheet: the given values plus the matrices.
    ParameterSheet* instanced = sheet ? NewTagged<ParameterSheet>(kCommandListSheetCategory, m_Category, *sheet)
                                      : NewTagged<ParameterSheet>(kCommandListSheetCategory, m_Category);
    int32_t sheetIndex = -1;
    if (instanced)
    {
        // With no matrices or a count of 0 or less, the sheet goes in without the array and the
        // command is still recorded. The instance count is not written to the payload: it enters
        // the recording as the length of this array.
        if (matrices && count > 0)
            instanced->SetArray(ShaderPropertyName(GetInstancingPropertyIds().objectToWorld), kPropertyMatrix,
                                matrices, sizeof(Matrix4x4), uint32_t(count));
        // Replays hand the sheet to the device as it stands.
        instanced->UpdateHash();
        // Pushed after the array and the hash are complete. If the sheet could not be created, the
        // index stays -1.
        m_Sheets.PushBack(instanced);
        sheetIndex = int32_t(m_Sheets.size()) - 1;
    }
    auto* payload = Append<DrawMeshInstancedPayload>(kCommandDrawMeshInstanced);
    if (!payload)
        return;
    payload->mesh = IdOf(mesh);
    payload->material = IdOf(material);
    payload->submesh = uint16_t(submesh);
    payload->pass = uint16_t(pass);
    payload->sheetIndex = sheetIndex;
}

void RenderCommandList::AddSetTarget(const RenderTargetId& target, int32_t mipLevel, int32_t cubeFace,
                                     int32_t depthSlice)
{
    auto* payload = Append<SetTargetPayload>(kCommandSetTarget);
    if (!payload)
        return;
    payload->target = ToStream(target);
    payload->mipLevel = mipLevel;
    payload->cubeFace = cubeFace;
    payload->depthSlice = depthSlice;
}

void RenderCommandList::AddSetTargets(int32_t count, const RenderTargetId* colors, const RenderTargetId& depth,
                                      int32_t mipLevel, int32_t cubeFace, int32_t depthSlice)
{
    // Clamped so that the count fits the fixed slots of the payload; targets past the limit are
    // dropped.
    if (count < 0)
        count = 0;
    if (count > kMaxCommandColorTargets)
        count = kMaxCommandColorTargets;
    auto* payload = Append<SetTargetsPayload>(kCommandSetTargets);
    if (!payload)
        return;
    payload->count = count;
    // Fills every slot, used or not. With a count of 1, slot 0 takes the given target and the
    // others get 0, 0 and name id -1, which the zero fill of the record would not supply. A null
    // array leaves all slots in that unused form.
    for (int32_t i = 0; i < kMaxCommandColorTargets; ++i)
    {
        const bool used = i < count && colors;
        payload->colorTextures[i] = used ? colors[i].texture : 0;
        payload->colorTypes[i] = used ? colors[i].type : 0;
        payload->colorNameIds[i] = used ? colors[i].nameId : -1;
    }
    payload->depth = ToStream(depth);
    payload->mipLevel = mipLevel;
    payload->cubeFace = cubeFace;
    payload->depthSlice = depthSlice;
}

void RenderCommandList::AddBlit(const RenderTargetId& source, const RenderTargetId& destination,
                                const Material* material, int32_t pass)
{
    auto* payload = Append<BlitPayload>(kCommandBlit);
    if (!payload)
        return;
    payload->source = ToStream(source);
    payload->destination = ToStream(destination);
    payload->material = IdOf(material);
    // Narrowed to 16 bits with its sign and widened again: -1 stays -1, and 65535 becomes -1 too.
    // The draw commands store 65535 for both.
    payload->pass = int32_t(int16_t(pass));
}

void RenderCommandList::AddClearTarget(int32_t flags, const Vector4& color, float depth, int32_t stencil)
{
    auto* payload = Append<ClearTargetPayload>(kCommandClearTarget);
    if (!payload)
        return;
    payload->color[0] = color.x;
    payload->color[1] = color.y;
    payload->color[2] = color.z;
    payload->color[3] = color.w;
    payload->flags = flags;
    payload->depth = depth;
    payload->stencil = stencil;
}

// Records the request; no texture is taken while recording. The payload is filled by position, so
// the order of the values must follow the order of its fields.
void RenderCommandList::AddAcquireTemporary(int32_t nameId, int32_t width, int32_t height, int32_t colorFormat,
                                            int32_t depthBits, int32_t filterMode, int32_t colorSpace,
                                            int32_t antiAliasing)
{
    auto* payload = Append<AcquireTemporaryPayload>(kCommandAcquireTemporary);
    if (!payload)
        return;
    *payload = {nameId, width, height, colorFormat, depthBits, filterMode, colorSpace, antiAliasing, 0};
}

// Nothing here checks that the name was acquired earlier in the list.
void RenderCommandList::AddReleaseTemporary(int32_t nameId)
{
    if (auto* payload = Append<NameIdPayload>(kCommandReleaseTemporary))
        payload->nameId = nameId;
}

void RenderCommandList::AddSetGlobalFloat(int32_t nameId, float value)
{
    if (auto* payload = Append<GlobalFloatPayload>(kCommandSetGlobalFloat))
        *payload = {nameId, value};
}

// The value is copied into the stream, so later changes to the caller's vector do not reach the
// recording.
void RenderCommandList::AddSetGlobalVector(int32_t nameId, const Vector4& value)
{
    if (auto* payload = Append<GlobalVectorPayload>(kCommandSetGlobalVector))
        *payload = {nameId, {value.x, value.y, value.z, value.w}};
}

void RenderCommandList::AddSetGlobalMatrix(int32_t nameId, const Matrix4x4& value)
{
    auto* payload = Append<GlobalMatrixPayload>(kCommandSetGlobalMatrix);
    if (!payload)
        return;
    payload->nameId = nameId;
    CopyMatrix(payload->value, value);
}

// Stores how to find the target, not the texture itself.
void RenderCommandList::AddSetGlobalTexture(int32_t nameId, const RenderTargetId& target)
{
    auto* payload = Append<GlobalTexturePayload>(kCommandSetGlobalTexture);
    if (!payload)
        return;
    payload->nameId = nameId;
    payload->target = ToStream(target);
}

void RenderCommandList::AddSetGlobalBuffer(int32_t nameId, uint32_t handle)
{
    if (auto* payload = Append<GlobalBufferPayload>(kCommandSetGlobalBuffer))
        *payload = {nameId, handle};
}

// Appends a header with name and count, then the elements as a second record. Three vectors give
// the header followed by 48 bytes. A negative count, or a positive one without values, is recorded
// as an empty array rather than skipped.
void RenderCommandList::AppendArray(int32_t code, int32_t nameId, const void* values, int32_t count,
                                    uint32_t elementBytes)
{
    if (count < 0 || (count > 0 && !values))
        count = 0;
    // Remembered so that the header can be taken back if the elements do not fit.
    const uint32_t before = m_Stream.GetSize();
    auto* header = Append<GlobalArrayPayload>(code);
    if (!header)
        return;
    *header = {nameId, count};
    // Computed in 64 bits: 100,000,000 matrices of 64 bytes are 6,400,000,000 bytes, which 32 bits
    // would wrap to 2,105,032,704. The limit test below then rejects the size instead of copying
    // past a short record.
    const uint64_t bytes = uint64_t(count) * elementBytes;
    if (bytes == 0)
        return;
    // This append may move the stream, which is why the header was filled in first and is not used
    // afterwards.
    void* elements = bytes <= UINT32_MAX ? AppendBytes(uint32_t(bytes)) : nullptr;
    if (!elements)
    {
        // The header may not promise elements the stream does not hold.
        m_Stream.Truncate(before);
        return;
    }
    std::memcpy(elements, values, size_t(bytes));
}

// The element size is not stored in the stream. Code that reads it must derive 4, 16 or 64 bytes
// from the command code to step over the elements.
void RenderCommandList::AddSetGlobalFloatArray(int32_t nameId, const float* values, int32_t count)
{
    AppendArray(kCommandSetGlobalFloatArray, nameId, values, count, 4);
}

void RenderCommandList::AddSetGlobalVectorArray(int32_t nameId, const Vector4* values, int32_t count)
{
    AppendArray(kCommandSetGlobalVectorArray, nameId, values, count, 16);
}

void RenderCommandList::AddSetGlobalMatrixArray(int32_t nameId, const Matrix4x4* values, int32_t count)
{
    AppendArray(kCommandSetGlobalMatrixArray, nameId, values, count, 64);
}

// The mode is recorded unchecked.
void RenderCommandList::AddSetSamplingMode(const RenderTargetId& target, int32_t mode)
{
    auto* payload = Append<SamplingModePayload>(kCommandSetSamplingMode);
    if (!payload)
        return;
    payload->target = ToStream(target);
    payload->mode = mode;
}

// Both numbers are recorded as given, with no check of their range.
void RenderCommandList::AddDeviceEvent(int32_t first, int32_t second)
{
    if (auto* payload = Append<DeviceEventPayload>(kCommandDeviceEvent))
        *payload = {first, second};
}
