/*
 * Replays a recorded command list in steps that share the stream: Prepare turns recorded ids and
 * names into live pointers, reserves draw nodes and acquires textures and material states; Execute
 * walks the same stream and issues the device calls; ReleaseResources gives the acquired things
 * back. Prepare writes its results into the payloads themselves, so Execute needs a Prepare before
 * it, the same queue, and must come before ReleaseResources. ApplyGlobalProperties is a lighter
 * walk that sets shader globals without drawing; it also reads prepared pointers and temporaries,
 * so it has the same place in the order. A draw whose object or material is gone is skipped and
 * the walk goes on.
 */
#include "gfx/camera/Blit.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/RenderCommandList.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshDrawCallbacks.h"
#include "gfx/mesh/MeshDrawData.h"
#include "gfx/mesh/MeshInstancedDraw.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/KeywordMaskScope.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RendererRegistry.h"
#include "gfx/renderers/base/Renderer.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace
{

// LogOnce reports this one line for each message, whichever command caused it, so the text itself
// has to say which command and list are meant.
constexpr int32_t kReplaySourceLine = __LINE__;
// The depth colour format, whose sampling mode a command may change.
constexpr int32_t kDepthColorFormat = 3;
// The stereo usage of temporaries made while the device renders single-pass stereo.
constexpr int32_t kSinglePassStereoUsage = 2;

// Every problem of a replay is logged once per distinct text: lists replay
// every frame, and one broken command must not flood the log.
void LogOnce(const std::string& text, uint32_t flag)
{
    // The set lives as long as the program and keeps one entry per distinct text. Texts should be
    // built from stable values such as codes, names and counts; a value that changes each frame
    // would get past the filter and make the set grow.
    static std::mutex lock;
    static std::set<std::string> logged;
    {
        // The inner scope ends the guard before LogMessage runs. The mutex is not recursive, so
        // logging under it would deadlock if a log handler came back to LogOnce.
        std::lock_guard<std::mutex> guard(lock);
        if (!logged.insert(text).second)
            return;
    }
    // Bit 1 is set on each message and the caller's flag is added: 256 gives 257, and a flag of 0
    // gives plain 1.
    LogMessage(text.c_str(), 0, __FILE__, kReplaySourceLine, 1 | flag);
}

// Views a payload in place rather than copying it, so writing through the pointer changes the
// stream. This is how Prepare passes its results to Execute. The pointer holds only while the
// stream's buffer stays where it is.
template <class T> T* Payload(unsigned char* data, uint32_t position)
{
    return reinterpret_cast<T*>(data + position);
}

// Looks the id up at replay time, because the object may have been destroyed since the command was
// recorded. Id 0, a dead object and an object of another class all give null; a class derived from
// T is accepted.
template <class T> T* LiveObject(InstanceId id)
{
    SceneObject* object = id ? FindLiveObject(id) : nullptr;
    return object && object->IsDerivedFrom(T::GetClassTypeInfo()) ? static_cast<T*>(object) : nullptr;
}

RenderTexture* LiveRenderTexture(InstanceId id)
{
    return LiveObject<RenderTexture>(id);
}

// Rounds up to a multiple of four: 5 becomes 8 and 8 stays 8. Payload positions and the start of
// the next command both go through it, so its rounding has to match the way the stream was
// written.
int32_t AlignUp4(uint32_t value)
{
    return int32_t((value + 3u) & ~3u);
}

// The size the command at position takes, array elements included.
uint32_t CommandSize(int32_t code, const unsigned char* payload)
{
    // For the array codes this is the fixed part alone; the elements are added below from the
    // count stored in the payload.
    uint32_t size = GetCommandPayloadSize(code);
    if (code >= kCommandSetGlobalFloatArray && code <= kCommandSetGlobalMatrixArray)
    {
        GlobalArrayPayload header;
        std::memcpy(&header, payload, sizeof(header));
        // Three vectors take 3 * 16 = 48 bytes on top of the header of two 32-bit words, 56 in
        // all. A zero or negative count adds nothing, so such a command is just its header.
        const uint32_t element = code == kCommandSetGlobalFloatArray ? 4u : code == kCommandSetGlobalVectorArray ? 16u : 64u;
        size += uint32_t(header.count > 0 ? header.count : 0) * element;
    }
    return size;
}

// Walks the stream: calls visit (code, payload position) for every command
// until the end or an unknown code, which is logged once and ends the walk.
template <class Visit> void WalkStream(const GrowableByteBuffer& stream, const String& name, Visit&& visit)
{
    // The buffer pointer and the size are read once, so a visitor may rewrite payload fields but
    // must not append to the stream or clear it during the walk.
    unsigned char* data = stream.GetData();
    const uint32_t end = stream.GetSize();
    uint32_t position = 0;
    // Kept for the log text alone; -1 there means that the very first command was already unknown.
    int32_t previous = -1;
    while (position + 4 <= end)
    {
        int32_t code;
        std::memcpy(&code, data + position, sizeof(code));
        // The size of a command follows from its code, so after an unknown code there is no way to
        // find where the next command starts and the walk has to stop.
        if (code < 0 || code > kLastCommandCode)
        {
            char text[256];
            std::snprintf(text, sizeof(text), "Unknown command %d (after command %d) in command list '%s'", code,
                          previous, name.c_str());
            LogOnce(text, kCommandListCodeLogFlag);
            return;
        }
        // A global float command at position 0 has its code in bytes 0 to 3, its 8-byte payload at
        // 4, and the next command at 12.
        const uint32_t payload = uint32_t(AlignUp4(position + 4));
        const uint32_t size = CommandSize(code, data + payload);
        // A command whose payload would run past the end is not visited, and the walk ends without
        // a message.
        if (payload + size > end)
            return;
        visit(code, payload);
        previous = code;
        position = uint32_t(AlignUp4(payload + size));
    }
}

// Gives null if the shader, its runtime shader or the active sub-shader is missing. PassRange
// counts that as zero passes and ApplyPass as nothing to apply.
SubShader* ActiveSubShader(Shader* shader)
{
    RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    return runtime ? runtime->GetActiveSubShader() : nullptr;
}

// The passes a command draws: every pass for the all-passes value, else the
// one; an index outside the sub-shader logs once and draws nothing.
bool PassRange(Shader* shader, int32_t pass, bool allPasses, const String& listName, int32_t& first, int32_t& last)
{
    // The count comes from the sub-shader that is active now, not from the time of recording, so a
    // recorded pass index can turn out valid in one replay and not in another.
    SubShader* sub = ActiveSubShader(shader);
    const int32_t count = sub ? int32_t(sub->passes.size()) : 0;
    // With three passes this gives 0 to 2. A shader without passes returns false with no message,
    // since no particular pass was asked for.
    if (allPasses)
    {
        first = 0;
        last = count - 1;
        return count > 0;
    }
    if (pass < 0 || pass >= count)
    {
        char text[256];
        std::snprintf(text, sizeof(text), "Shader pass %d does not exist (the shader has %d) in command list '%s'", pass,
                      count, listName.c_str());
        LogOnce(text, kCommandListCodeLogFlag);
        return false;
    }
    first = last = pass;
    return true;
}

// Applies one pass through the material state and returns its binding data, or null when the pass
// does not exist or could not be applied. drawPasses skips the draw on null, so nothing is drawn
// with the state of an earlier pass.
const uint32_t* ApplyPass(ShaderGlobalState& state, MaterialState& materialState, Shader* shader, int32_t pass)
{
    SubShader* sub = ActiveSubShader(shader);
    if (!sub || pass < 0 || pass >= int32_t(sub->passes.size()))
        return nullptr;
    return materialState.ApplyPassCached(state, shader, *sub->passes[uint32_t(pass)], pass, true, nullptr, nullptr);
}

void SetWorldMatrix(GraphicsDevice& device, const float* values, int32_t scaleClass)
{
    Matrix4x4 matrix;
    std::memcpy(&matrix, values, sizeof(matrix));
    device.SetWorldMatrixWithKind(matrix, scaleClass);
}

// Copies the sixteen floats out of the payload, because the stream promises just 4-byte alignment
// and the matrix type may need more.
Matrix4x4 MatrixOf(const float* values)
{
    Matrix4x4 matrix;
    std::memcpy(&matrix, values, sizeof(matrix));
    return matrix;
}

bool HasMainTexture(Material& material)
{
    // The name is looked up on the first call and kept, so later blits pay for the property test
    // alone.
    static const ShaderPropertyName name(kMainTextureName);
    return material.HasProperty(name.index);
}

// Clears what would make a reserved node draw.
void EmptyNode(DrawNode& node)
{
    // The node stays in the queue, because removing it would shift the indices of the nodes
    // reserved after it; without callbacks it is an inert slot.
    node.drawCallback = nullptr;
    node.customCallback = nullptr;
    node.batchCallback = nullptr;
}

} // namespace

// Remembers each acquired state so that ReleaseResources can release it. There is no check for
// duplicates: a material used by two commands is acquired twice, listed twice and released twice,
// which keeps the calls balanced.
MaterialState* RenderCommandList::AcquireMaterialState(Material& material)
{
    MaterialState* state = material.AcquireProperties();
    if (state)
        m_AcquiredStates.PushBack(state);
    return state;
}

// A linear search in the order of acquisition. If a list acquires the same name twice, the first
// texture is the one found, while both stay listed for release.
RenderTexture* RenderCommandList::FindTemporary(int32_t nameId) const
{
    for (const CommandListTemporary& temporary : m_Temporaries)
        if (temporary.nameId == nameId)
            return temporary.texture;
    return nullptr;
}

// Ends a replay. The payloads still hold the pointers written by Prepare afterwards, so the list
// must be prepared again before it is executed again. A second call in a row finds both arrays
// empty and does nothing.
void RenderCommandList::ReleaseResources()
{
    if (RenderTexturePool* pool = GetRenderTexturePool())
        for (const CommandListTemporary& temporary : m_Temporaries)
            pool->Release(temporary.texture);
    m_Temporaries.ResizeUninitialized(0);
    for (MaterialState* state : m_AcquiredStates)
        state->Release();
    m_AcquiredStates.ResizeUninitialized(0);
}

// Takes a snapshot of the current camera's frame textures, indexed by target type, for
// ResolveTarget to read later. If there is no current camera, or it is not a Camera, each entry
// becomes null, which also wipes what an earlier replay left there.
void RenderCommandList::CaptureBuiltinTargets()
{
    Camera* camera = dynamic_cast<Camera*>(GetCameraManager().GetCurrentCamera());
    for (int32_t i = 0; i < kBuiltinTargetCount; ++i)
        m_BuiltinTargets[i] = camera ? camera->GetFrameTexture(i) : nullptr;
}

// Turns a target type and name into a texture. True means the command may go on, even with a null
// texture; false means it was asked for something that does not exist, which has been logged. The
// texture argument is both input and output: callers put the prepared pointer in it first, and it
// is left alone when the target was given as a direct object.
bool RenderCommandList::ResolveTarget(int32_t type, int32_t nameId, const char* context, RenderTexture*& texture)
{
    if (type == kTargetTypeCurrent)
    {
        texture = GetBoundRenderTexture(0);
        return true;
    }
    if (type >= kTargetTypeCamera && type <= kTargetTypeLastBuiltin)
    {
        texture = m_BuiltinTargets[type];
        // A null texture is a valid answer for the camera's own target, and the set-targets
        // command then falls back to the window's surfaces. For types 3 to 15 null means that the
        // camera does not have that texture, which is an error.
        if (texture || type == kTargetTypeCamera)
            return true;
        char text[256];
        std::snprintf(text, sizeof(text), "The camera has no built-in target %d for command list '%s' (%s)", type,
                      m_Name.c_str(), context);
        LogOnce(text, kCommandListTargetLogFlag);
        return false;
    }
    // No name was recorded, so the texture passed in by the caller stands as it is, null included.
    if (nameId == -1)
        return true;
    texture = FindTemporary(nameId);
    if (texture)
        return true;
    char text[256];
    std::snprintf(text, sizeof(text), "No temporary texture named '%s' in command list '%s' (%s)",
                  ShaderPropertyName::GetName(nameId), m_Name.c_str(), context);
    LogOnce(text, kCommandListTargetLogFlag);
    return false;
}

// Resolves what the stream refers to and stores the results in the payloads. Acquired states and
// temporaries are added to the list's arrays without emptying them first, so each Prepare should
// be matched by a ReleaseResources before the next one.
void RenderCommandList::Prepare(ShaderGlobalState& state, DrawNodeQueue& queue)
{
    (void)state;
    if (m_Stream.GetSize() == 0)
        return;
    CaptureBuiltinTargets();
    // Nodes are reserved in one block before the walk and handed out in stream order. With 10
    // nodes already queued and 3 draws, the draws get nodes 10, 11 and 12. The draw count must
    // match the renderer, mesh and instanced mesh commands in the stream, as each of these takes
    // one node; procedural draws take none.
    uint32_t nextNode = queue.GetNodeCount();
    for (uint32_t i = 0; i < m_DrawCount; ++i)
        queue.AppendNode();
    GraphicsDevice* device = GetGraphicsDevice();
    const bool stereo = device && device->GetStereoMode() != 0;
    unsigned char* data = m_Stream.GetData();

    // Succeeds when the material is alive, has a shader and yields a state. Otherwise both
    // pointers are set to null, which overwrites the values of an earlier replay and makes
    // drawPasses skip the command.
    const auto prepareMaterial = [&](InstanceId id, PreparedPointer& shader, PreparedPointer& materialState) {
        Material* material = LiveObject<Material>(id);
        Shader* materialShader = material ? material->GetShader() : nullptr;
        MaterialState* acquired = material && materialShader ? AcquireMaterialState(*material) : nullptr;
        shader.Set(acquired ? materialShader : nullptr);
        materialState.Set(acquired);
        return acquired != nullptr;
    };
    // Stores null for id 0, a dead object or one that is no texture, so that a pointer from an
    // earlier replay cannot survive in the payload.
    const auto prepareTexture = [&](InstanceId id, PreparedPointer& texture) {
        SceneObject* object = id ? FindLiveObject(id) : nullptr;
        texture.Set(object && object->IsDerivedFrom(Texture::GetClassTypeInfo()) ? object : nullptr);
    };
    // The payloads that name their material, or their texture by target, alike.
    const auto prepareProcedural = [&](auto* command) {
        prepareMaterial(command->material, command->shader, command->materialState);
    };
    const auto prepareTargetTexture = [&](auto* command) { prepareTexture(command->target.texture, command->texture); };

    WalkStream(m_Stream, m_Name, [&](int32_t code, uint32_t position) {
        switch (code)
        {
        case kCommandDrawRenderer:
        {
            auto* command = Payload<DrawRendererPayload>(data, position);
            // The node is taken before anything can fail, so a dead renderer still uses up its
            // slot and the later draws keep theirs.
            const uint32_t reserved = nextNode++;
            // The payload still holds the index of the previous replay. Setting -1 first means
            // that each failure below leaves a command that Execute skips.
            command->nodeIndex = -1;
            Renderer* renderer = LiveObject<Renderer>(command->renderer);
            if (renderer && prepareMaterial(command->material, command->shader, command->materialState))
            {
                RenderableBase& renderable = *renderer;
                // Runs before the node is filled, so that the node is built from up-to-date
                // transform data.
                renderable.UpdateTransformData();
                DrawNodeFillRequest request;
                request.renderable = &renderable;
                request.value = 0.0f;
                request.nodeIndex = reserved;
                const uint32_t filled = RenderableBase::FillDrawNode(queue, request);
                // The fill reports failure as 0xFFFFFFFF, which becomes the -1 that Execute tests
                // for. The material state acquired just before is still listed and is released
                // with the others.
                command->nodeIndex = filled == 0xFFFFFFFFu ? -1 : int32_t(filled);
            }
            if (command->nodeIndex == -1)
                EmptyNode(queue.GetNode(reserved));
            break;
        }
        case kCommandDrawMesh:
        case kCommandDrawMeshInstanced:
        {
            // The two payloads hold their shared fields at different offsets, because the plain
            // one starts with a matrix. Exactly one of the two pointers is set, and each access
            // below picks by the same flag.
            const bool instanced = code == kCommandDrawMeshInstanced;
            auto* plain = instanced ? nullptr : Payload<DrawMeshPayload>(data, position);
            auto* many = instanced ? Payload<DrawMeshInstancedPayload>(data, position) : nullptr;
            const uint32_t reserved = nextNode++;
            int32_t& nodeIndex = instanced ? many->nodeIndex : plain->nodeIndex;
            Mesh* mesh = LiveObject<Mesh>(instanced ? many->mesh : plain->mesh);
            nodeIndex = -1;
            DrawNode& node = queue.GetNode(reserved);
            if (mesh && prepareMaterial(instanced ? many->material : plain->material,
                                        instanced ? many->shader : plain->shader,
                                        instanced ? many->materialState : plain->materialState))
            {
                // The check for lost buffers and the upload come before the draw record is set up,
                // so that the record is made from a mesh whose buffers are ready. Execute draws
                // from the record and does not look at the mesh again.
                mesh->CheckGpuBuffersLost();
                if (MeshNeedsUpload(*mesh))
                    mesh->UploadToGpu();
                // The record's memory comes from the queue rather than the list, so the list does
                // not free it and it must not be used once the queue has given that memory up.
                auto* record = static_cast<MeshDrawData*>(queue.AllocateChunkMemory(uint32_t(sizeof(MeshDrawData))));
                MeshDrawData::Init(*record, *mesh, nullptr, 0, nullptr, nullptr);
                node.customData = record;
                node.drawCallback = &MeshDrawCallback;
                node.cleanupCallback = &MeshDrawCleanupCallback;
                node.customCallback = nullptr;
                node.batchCallback = nullptr;
                nodeIndex = int32_t(reserved);
            }
            else
                EmptyNode(node);
            break;
        }
        case kCommandDrawProcedural:
            prepareProcedural(Payload<DrawProceduralPayload>(data, position));
            break;
        case kCommandDrawProceduralIndirect:
            prepareProcedural(Payload<DrawProceduralIndirectPayload>(data, position));
            break;
        case kCommandSetTarget:
            prepareTargetTexture(Payload<SetTargetPayload>(data, position));
            break;
        case kCommandSetTargets:
        {
            auto* command = Payload<SetTargetsPayload>(data, position);
            // The count is recorded data, so the loop is also bounded by the eight slots of the
            // payload arrays.
            for (int32_t i = 0; i < command->count && i < kMaxCommandColorTargets; ++i)
                prepareTexture(command->colorTextures[i], command->preparedColors[i]);
            prepareTexture(command->depth.texture, command->preparedDepth);
            break;
        }
        case kCommandBlit:
        {
            auto* command = Payload<BlitPayload>(data, position);
            SceneObject* sourceObject = command->source.texture ? FindLiveObject(command->source.texture) : nullptr;
            Texture* source = sourceObject && sourceObject->IsDerivedFrom(Texture::GetClassTypeInfo())
                                  ? static_cast<Texture*>(sourceObject)
                                  : nullptr;
            // The currently bound target is left for Execute, since earlier commands may still
            // change what is bound. Other sources are resolved here. A temporary is found by name
            // only if the command that acquires it comes earlier in the stream, because the walk
            // is acquiring them as it goes.
            if (!source && command->source.type != kTargetTypeCurrent)
            {
                RenderTexture* resolved = nullptr;
                if (ResolveTarget(command->source.type, command->source.nameId, "blit source", resolved))
                    source = resolved;
            }
            Material* material = LiveObject<Material>(command->material);
            const bool hasMaterial = prepareMaterial(command->material, command->shader, command->materialState);
            command->destinationTexture.Set(LiveRenderTexture(command->destination.texture));
            command->sourceTexture.Set(source);
            int32_t flags = int32_t(kBlitBindDestination);
            // The source is bound as the main texture only if there is a source, a usable
            // material, and a main texture property on that material to receive it.
            if (source && hasMaterial && material && HasMainTexture(*material))
                flags |= int32_t(kBlitBindSourceAsMainTexture);
            command->blitFlags = flags;
            break;
        }
        case kCommandAcquireTemporary:
        {
            auto* command = Payload<AcquireTemporaryPayload>(data, position);
            RenderTexturePool* pool = GetRenderTexturePool();
            // Real textures are taken from the pool here, before execution, so by the time Execute
            // runs each temporary that could be made already exists, whatever the order of the
            // commands.
            RenderTexture* texture =
                pool ? pool->Acquire(command->width, command->height, command->depthBits, command->colorFormat, 0,
                                     command->colorSpace, stereo ? kSinglePassStereoUsage : 0, command->antiAliasing)
                     : nullptr;
            // A failed acquisition is not listed. Later commands that use the name then fail in
            // ResolveTarget, which logs the missing name.
            if (texture)
            {
                texture->SetFilterMode(command->filterMode);
                m_Temporaries.PushBack({command->nameId, texture});
            }
            break;
        }
        case kCommandSetGlobalTexture:
            prepareTargetTexture(Payload<GlobalTexturePayload>(data, position));
            break;
        case kCommandSetSamplingMode:
            prepareTargetTexture(Payload<SamplingModePayload>(data, position));
            break;
        default:
            break;
        }
    });
}

namespace
{

// What one execution walk keeps: the targets to put back and the last
// texture whose sampling mode a command changed.
struct ExecutionState
{
    // Set after a command has really bound something. A list that binds no target leaves it false,
    // and Execute then does not touch the targets at its end.
    bool targetsChanged = false;
    RenderTexture* sampledTexture = nullptr;
    int32_t sampledFilterMode = 1;
};

// The device table entry a built-in id names while builtinsToDevice, for ids
// in [firstId, endId) of a table of count entries; -1 for an ordinary property.
int32_t BuiltinEntry(int32_t id, uint32_t firstId, uint32_t endId, int32_t count, const char* kind,
                     bool builtinsToDevice, const String& listName)
{
    // The comparison is unsigned because ids from 0x80000000 up are negative as int32_t and would
    // fall outside their range in a signed test.
    const uint32_t bits = uint32_t(id);
    if (!builtinsToDevice || bits < firstId || bits >= endId)
        return -1;
    // Removes the two top bits that tell the tables apart: 0x40000005 is vector 5 and 0x80000002
    // is matrix 2.
    const uint32_t entry = bits & kBuiltinIdIndexMask;
    if (entry < uint32_t(count))
        return int32_t(entry);
    // A script can record any id; one past the device's table is an ordinary
    // property rather than a write past the table.
    char text[256];
    std::snprintf(text, sizeof(text), "Built-in %s %u does not exist; command list '%s' sets it as a property", kind,
                  entry, listName.c_str());
    LogOnce(text, kCommandListCodeLogFlag);
    return -1;
}

// Writes to the device's built-in table when the id names an entry in it, and otherwise to the
// global sheet. Outside execution even a built-in id goes to the sheet, so the globals-only walk
// leaves the device's table unchanged.
void SetGlobalVector(GraphicsDevice& device, ShaderGlobalState& state, int32_t id, const Vector4& value,
                     bool builtinsToDevice, const String& listName)
{
    const int32_t entry = BuiltinEntry(id, kBuiltinVectorIdBase, kBuiltinMatrixIdBase, kBuiltinVectorCount, "vector",
                                       builtinsToDevice, listName);
    if (entry >= 0)
        device.GetBuiltinValues().vectors[entry] = value;
    else
        state.sheet.SetVector(ShaderPropertyName(id), value);
}

void SetGlobalMatrix(GraphicsDevice& device, ShaderGlobalState& state, int32_t id, const Matrix4x4& value,
                     bool builtinsToDevice, const String& listName)
{
    const int32_t entry = BuiltinEntry(id, kBuiltinMatrixIdBase, kBuiltinIdEnd, kBuiltinMatrixCount, "matrix",
                                       builtinsToDevice, listName);
    if (entry >= 0)
        device.GetBuiltinValues().matrices[entry] = value;
    else
        state.sheet.SetMatrix(ShaderPropertyName(id), value);
}

void SetGlobalArray(ShaderGlobalState& state, int32_t code, const unsigned char* payload)
{
    GlobalArrayPayload header;
    std::memcpy(&header, payload, sizeof(header));
    if (header.count <= 0)
        return;
    // The array codes are consecutive, so the difference gives 0 for floats, 1 for vectors and 2
    // for matrices. The element sizes here must agree with those in CommandSize, or the sheet
    // would read a different number of bytes than the walk steps over.
    const int32_t kind = code - kCommandSetGlobalFloatArray;
    const uint32_t element = kind == 0 ? 4u : kind == 1 ? 16u : 64u;
    state.sheet.SetArray(ShaderPropertyName(header.nameId), kind, payload + sizeof(header), element,
                         uint32_t(header.count));
}

} // namespace

// The commands that set global shader state, shared by the globals-only walk
// and execution; vectors and matrices with built-in ids reach the device only
// while executing. Any other code is left alone.
void RenderCommandList::ApplyGlobalCommand(int32_t code, unsigned char* data, uint32_t position,
                                           GraphicsDevice& device, ShaderGlobalState& state, bool executing)
{
    switch (code)
    {
    // The texture itself was acquired by Prepare; this step publishes it as a global under its own
    // name id, so shaders can read it without a separate set-texture command. If the acquisition
    // failed, ResolveTarget logs it and nothing is set.
    case kCommandAcquireTemporary:
    {
        auto* command = Payload<AcquireTemporaryPayload>(data, position);
        RenderTexture* texture = nullptr;
        if (ResolveTarget(kTargetTypeNamed, command->nameId, "temporary texture", texture) && texture)
            texture->SetAsGlobalTexture(ShaderPropertyName(command->nameId), state);
        break;
    }
    case kCommandSetGlobalFloat:
    {
        auto* command = Payload<GlobalFloatPayload>(data, position);
        state.sheet.SetFloat(ShaderPropertyName(command->nameId), command->value);
        break;
    }
    case kCommandSetGlobalVector:
    {
        auto* command = Payload<GlobalVectorPayload>(data, position);
        const float* v = command->value;
        SetGlobalVector(device, state, command->nameId, Vector4(v[0], v[1], v[2], v[3]), executing, m_Name);
        break;
    }
    case kCommandSetGlobalMatrix:
    {
        auto* command = Payload<GlobalMatrixPayload>(data, position);
        SetGlobalMatrix(device, state, command->nameId, MatrixOf(command->value), executing, m_Name);
        break;
    }
    case kCommandSetGlobalTexture:
    {
        auto* command = Payload<GlobalTexturePayload>(data, position);
        SceneObject* texture = command->texture.Get<SceneObject>();
        // A directly named texture uses the pointer stored by Prepare, which may be null if the
        // object is gone. Other target types are looked up now, and if that fails the global keeps
        // its previous value.
        if (command->target.type != kTargetTypeTexture)
        {
            RenderTexture* resolved = nullptr;
            if (!ResolveTarget(command->target.type, command->target.nameId, "global texture", resolved))
                break;
            texture = resolved;
        }
        state.sheet.SetTextureFromObject(ShaderPropertyName(command->nameId), texture);
        break;
    }
    case kCommandSetGlobalBuffer:
    {
        auto* command = Payload<GlobalBufferPayload>(data, position);
        state.sheet.SetHandle(ShaderPropertyName(command->nameId), command->handle);
        break;
    }
    case kCommandSetGlobalFloatArray:
    case kCommandSetGlobalVectorArray:
    case kCommandSetGlobalMatrixArray: SetGlobalArray(state, code, data + position); break;
    default: break;
    }
}

// Applies just the global-property commands, and returns at once for a list whose globals flag is
// zero. Temporaries and texture pointers come from the list, so Prepare must have run and
// ReleaseResources must not have.
void RenderCommandList::ApplyGlobalProperties(ShaderGlobalState& state)
{
    if (m_Stream.GetSize() == 0 || !m_GlobalsFlag)
        return;
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    unsigned char* data = m_Stream.GetData();
    WalkStream(m_Stream, m_Name, [&](int32_t code, uint32_t position) {
        switch (code)
        {
        case kCommandSetTarget:
        {
            auto* command = Payload<SetTargetPayload>(data, position);
            RenderTexture* texture = command->texture.Get<RenderTexture>();
            // Nothing is bound in this walk. The resolved texture is dropped, and the lasting
            // effect of the call is the message it logs when the target is missing.
            ResolveTarget(command->target.type, command->target.nameId, "set target", texture);
            break;
        }
        case kCommandSetTargets:
        {
            auto* command = Payload<SetTargetsPayload>(data, position);
            for (int32_t i = 0; i < command->count && i < kMaxCommandColorTargets; ++i)
            {
                RenderTexture* texture = command->preparedColors[i].Get<RenderTexture>();
                ResolveTarget(command->colorTypes[i], command->colorNameIds[i], "set targets", texture);
            }
            RenderTexture* depth = command->preparedDepth.Get<RenderTexture>();
            ResolveTarget(command->depth.type, command->depth.nameId, "set targets", depth);
            break;
        }
        default:
            // Passing false keeps built-in vectors and matrices away from the device's table.
            // Draws, blits and clears also arrive here and are ignored.
            ApplyGlobalCommand(code, data, position, *device, state, false);
            break;
        }
    });
}

// Issues the prepared commands in stream order. Prepared node indices refer to one particular
// queue, so it must be the queue that was given to Prepare. Targets and the stencil state are
// saved before the walk and put back after it, so later rendering does not inherit them from the
// list.
void RenderCommandList::Execute(ShaderGlobalState& state, DrawNodeQueue& queue)
{
    if (m_Stream.GetSize() == 0)
        return;
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    // Declared ahead of the walk so that it spans each world matrix the draws set and ends when
    // the function returns.
    MatrixStateScope matrices(*device);
    RenderSurface* savedColors[kMaxRenderTargets] = {};
    RenderTexture* savedTextures[kMaxRenderTargets] = {};
    // The count is held between 1 and the size of the saved arrays, so slot 0 is always saved. The
    // restore at the end relies on that slot for its texture.
    int32_t savedCount = device->GetActiveColorSurfaceCount();
    if (savedCount < 1)
        savedCount = 1;
    if (savedCount > kMaxRenderTargets)
        savedCount = kMaxRenderTargets;
    for (int32_t i = 0; i < savedCount; ++i)
    {
        device->GetActiveColorSurface(savedColors[i], i);
        savedTextures[i] = GetBoundRenderTexture(i);
    }
    RenderSurface* savedDepth = nullptr;
    device->GetActiveDepthSurface(savedDepth);
    const int32_t savedFace = device->GetActiveCubeFace();
    const uint8_t savedFullStencil = state.fullStencil;
    state.fullStencil = 1;

    ExecutionState walk;
    unsigned char* data = m_Stream.GetData();
    // A raw pointer into the queue's storage, so no node may be added to the queue while the walk
    // runs.
    const DrawNode* nodes = queue.nodes.data();

    // Draws recorded without a sheet carry an index that is out of range here, such as -1, and get
    // null, which the callers check.
    const auto sheetAt = [&](int32_t index) -> ParameterSheet* {
        return index >= 0 && uint32_t(index) < m_Sheets.size() ? m_Sheets[uint32_t(index)] : nullptr;
    };

    // The loop shared by the draw commands: finds the passes, applies each one and calls draw with
    // its binding. The all-passes case is a separate flag because its marker differs by payload:
    // 0xFFFF in the 16-bit fields and -1 in the 32-bit ones.
    const auto drawPasses = [&](Shader* shader, MaterialState* materialState, int32_t pass, bool allPasses,
                                auto&& draw) {
        int32_t first = 0;
        int32_t last = -1;
        // A null state means Prepare could not use the material. It is tested before PassRange, so
        // a missing material does not also log a missing pass.
        if (!materialState || !PassRange(shader, pass, allPasses, m_Name, first, last))
            return;
        // Lives through the whole loop of passes, so each pass is applied with this material
        // state's keywords in force.
        KeywordMaskScope keywords(state, materialState->keywords);
        for (int32_t p = first; p <= last; ++p)
            if (const uint32_t* binding = ApplyPass(state, *materialState, shader, p))
                draw(binding);
    };

    // Both procedural draws: every pass the command names at its matrix, its
    // sheet sent before each draw.
    const auto drawProcedural = [&](auto& command, auto&& draw) {
        MaterialState* materialState = command.materialState.template Get<MaterialState>();
        if (!materialState)
            return;
        SetWorldMatrix(*device, command.matrix, 1);
        ParameterSheet* sheet = sheetAt(command.sheetIndex);
        drawPasses(command.shader.template Get<Shader>(), materialState, command.pass, command.pass == -1,
                   [&](const uint32_t*) {
                       if (sheet)
                           SendSheetForDraw(*device, *sheet);
                       draw();
                   });
    };

    WalkStream(m_Stream, m_Name, [&](int32_t code, uint32_t position) {
        switch (code)
        {
        case kCommandDrawRenderer:
        {
            auto* command = Payload<DrawRendererPayload>(data, position);
            // Prepare left -1 because the renderer, its material or the node was not available.
            // The prepared pointers are not refreshed in each of those cases, so they must not be
            // read before this test.
            if (command->nodeIndex < 0)
                break;
            const DrawNode& node = nodes[command->nodeIndex];
            SetDeviceWorldMatrix(*device, node);
            uint32_t submesh = command->submesh;
            // A submesh past the end is clamped to the last one, then moved to the node's own
            // range. With 3 submeshes starting at 4, a request for 7 becomes 2 and then 6. A node
            // with a count of zero is not clamped.
            if (node.submeshCount != 0 && submesh >= node.submeshCount)
                submesh = node.submeshCount - 1u;
            submesh += node.firstSubmesh;
            drawPasses(command->shader.Get<Shader>(), command->materialState.Get<MaterialState>(), command->pass,
                       command->pass == kAllPasses16, [&](const uint32_t* binding) {
                           if (node.drawCallback)
                               node.drawCallback(nodes, uint32_t(command->nodeIndex), binding, submesh);
                       });
            break;
        }
        case kCommandDrawMesh:
        {
            auto* command = Payload<DrawMeshPayload>(data, position);
            if (command->nodeIndex < 0)
                break;
            const Matrix4x4 world = MatrixOf(command->matrix);
            // The matrix was supplied with the command, so its scale is classified here, where the
            // procedural draws pass a fixed kind instead.
            device->SetWorldMatrixWithKind(world, ClassifyMatrixScale(world, 0.00001f));
            ParameterSheet* sheet = sheetAt(command->sheetIndex);
            const DrawNode& node = nodes[command->nodeIndex];
            drawPasses(command->shader.Get<Shader>(), command->materialState.Get<MaterialState>(), command->pass,
                       command->pass == kAllPasses16, [&](const uint32_t* binding) {
                           // The sheet is sent inside the loop, after the pass has been applied
                           // and before its draw, so each pass gets the command's values again.
                           if (sheet)
                               SendSheetForDraw(*device, *sheet);
                           if (node.drawCallback)
                               node.drawCallback(nodes, uint32_t(command->nodeIndex), binding, command->submesh);
                       });
            break;
        }
        case kCommandDrawProcedural:
        {
            auto* command = Payload<DrawProceduralPayload>(data, position);
            drawProcedural(*command, [&] {
                // A draw of one instance works on any device; from two up the device must support
                // instancing, or the draw is dropped with a message. The test runs for each pass,
                // but LogOnce keeps the message to one.
                if (command->instanceCount >= 2 && !GetGraphicsCaps().supportsInstancing)
                {
                    LogOnce("Procedural draws of several instances need instancing, which this device does not "
                            "support",
                            0);
                    return;
                }
                device->DrawProcedural(command->topology, command->vertexCount, command->instanceCount);
            });
            break;
        }
        case kCommandDrawProceduralIndirect:
        {
            auto* command = Payload<DrawProceduralIndirectPayload>(data, position);
            drawProcedural(*command, [&] {
                const GraphicsCaps& caps = GetGraphicsCaps();
                // Handle 0 means no argument buffer. The draw's arguments are read from that
                // buffer, so there is nothing to draw without it.
                if (!caps.supportsInstancing || !caps.supportsIndirectDraws || command->bufferHandle == 0)
                {
                    LogOnce("Indirect procedural draws need instancing, indirect drawing and an argument buffer", 0);
                    return;
                }
                device->DrawProceduralIndirect(command->topology, int32_t(command->bufferHandle),
                                               command->argumentOffset);
            });
            break;
        }
        case kCommandDrawMeshInstanced:
        {
            auto* command = Payload<DrawMeshInstancedPayload>(data, position);
            if (command->nodeIndex < 0)
                break;
            // The keyword bit has to be on before the passes are applied, because ApplyPass reads
            // the same state. The earlier value is put back afterwards instead of simply clearing
            // the bit, so instancing that was already on stays on.
            const bool wasInstancing = (state.keywords.words[0] & kInstancingKeywordBit) != 0;
            SetFirstKeywordBit(state, kInstancingKeywordBit, true);
            const ParameterSheet* sheet = sheetAt(command->sheetIndex);
            const auto* record = static_cast<const MeshDrawData*>(nodes[command->nodeIndex].customData);
            // The payload holds neither matrices nor an instance count. The sheet is the one
            // source of data for this draw besides the mesh and the pass, so without it nothing is
            // drawn.
            if (sheet && record)
                drawPasses(command->shader.Get<Shader>(), command->materialState.Get<MaterialState>(),
                           command->pass, command->pass == kAllPasses16, [&](const uint32_t* binding) {
                               DrawMeshSectionInstanced(*device, *record, command->submesh, binding ? *binding : 0u,
                                                        *sheet);
                           });
            SetFirstKeywordBit(state, kInstancingKeywordBit, wasInstancing);
            break;
        }
        case kCommandSetTarget:
        {
            auto* command = Payload<SetTargetPayload>(data, position);
            RenderTexture* texture = command->texture.Get<RenderTexture>();
            // An unresolved target leaves the previous one bound, and the following commands draw
            // there.
            if (!ResolveTarget(command->target.type, command->target.nameId, "set target", texture))
                break;
            RenderTexture::BindAsTarget(texture, command->mipLevel, command->cubeFace, command->depthSlice, 0);
            walk.targetsChanged = true;
            break;
        }
        case kCommandSetTargets:
        {
            auto* command = Payload<SetTargetsPayload>(data, position);
            const int32_t count = command->count < kMaxCommandColorTargets ? command->count : kMaxCommandColorTargets;
            RenderTexture* colors[kMaxCommandColorTargets] = {};
            RenderSurface* surfaces[kMaxCommandColorTargets] = {};
            bool resolved = true;
            // All the targets are resolved before the first one is created or bound. One missing
            // colour or depth texture therefore skips the whole command, and the bound set is
            // never half changed.
            for (int32_t i = 0; i < count && resolved; ++i)
            {
                colors[i] = command->preparedColors[i].Get<RenderTexture>();
                resolved = ResolveTarget(command->colorTypes[i], command->colorNameIds[i], "set targets", colors[i]);
            }
            RenderTexture* depth = command->preparedDepth.Get<RenderTexture>();
            if (!resolved || !ResolveTarget(command->depth.type, command->depth.nameId, "set targets", depth))
                break;
            RenderSurface* windowColor = nullptr;
            RenderSurface* windowDepth = nullptr;
            device->GetBackBufferColorSurface(windowColor);
            device->GetBackBufferDepthSurface(windowDepth);
            for (int32_t i = 0; i < count; ++i)
            {
                // A render texture may not have its surfaces yet; creating it first lets the next
                // step pick them up.
                if (colors[i] && !colors[i]->IsCreated())
                    colors[i]->Create();
                // A target without a surface, such as the camera's target when it is null, falls
                // back to the window's colour surface. Depth follows the same rule with the
                // window's depth surface.
                surfaces[i] = colors[i] && colors[i]->GetColorSurface() ? colors[i]->GetColorSurface() : windowColor;
                command->colorSurfaces[i].Set(surfaces[i]);
            }
            if (depth && !depth->IsCreated())
                depth->Create();
            RenderSurface* depthSurface = depth && depth->GetDepthSurface() ? depth->GetDepthSurface() : windowDepth;
            command->depthSurface.Set(depthSurface);
            SetRenderTargets(count, surfaces, depthSurface, colors[0], command->mipLevel, command->cubeFace,
                             command->depthSlice, 0);
            walk.targetsChanged = true;
            break;
        }
        case kCommandBlit:
        {
            auto* command = Payload<BlitPayload>(data, position);
            Texture* source = command->sourceTexture.Get<Texture>();
            // The source left open by Prepare is read now, so the blit copies from whatever the
            // commands before it have bound.
            if (!source && command->source.type == kTargetTypeCurrent)
                source = GetBoundRenderTexture(0);
            RenderTexture* destination = command->destinationTexture.Get<RenderTexture>();
            if (!ResolveTarget(command->destination.type, command->destination.nameId, "blit destination", destination))
                break;
            MaterialState* materialState = command->materialState.Get<MaterialState>();
            // Without a usable material the blit still happens, as a plain copy from source to
            // destination.
            if (materialState)
                BlitWithMaterialState(state, source, destination, materialState, m_Name.c_str(),
                                      command->shader.Get<Shader>(), command->pass, uint32_t(command->blitFlags), -1,
                                      Vector2(1, 1), Vector2(0, 0));
            else
                BlitDefault(state, source, destination);
            walk.targetsChanged = true;
            break;
        }
        case kCommandClearTarget:
        {
            auto* command = Payload<ClearTargetPayload>(data, position);
            device->Clear(uint32_t(command->flags),
                          Color(command->color[0], command->color[1], command->color[2], command->color[3]),
                          command->depth, command->stencil);
            break;
        }
        case kCommandReleaseTemporary:
            // Temporaries live until the list's resources are released.
            break;
        case kCommandSetSamplingMode:
        {
            auto* command = Payload<SamplingModePayload>(data, position);
            RenderTexture* texture = command->texture.Get<RenderTexture>();
            if (!ResolveTarget(command->target.type, command->target.nameId, "sampling mode", texture) || !texture)
                break;
            // A texture of any other colour format is left untouched, and it is not remembered for
            // the reset after the walk.
            if (texture->GetColorFormat() != kDepthColorFormat)
                break;
            texture->SetDepthSamplingMode(command->mode);
            walk.sampledTexture = texture;
            walk.sampledFilterMode = texture->GetSamplerSettings().filterMode;
            if (command->mode == 1)
                texture->SetFilterMode(0);
            break;
        }
        case kCommandDeviceEvent:
        {
            auto* command = Payload<DeviceEventPayload>(data, position);
            device->IssueDeviceEvent(command->first, command->second);
            break;
        }
        default:
            // Passing true lets built-in vectors and matrices reach the device's table. The
            // command that acquires a temporary also comes through here, which publishes the
            // texture as a global at its place in the stream.
            ApplyGlobalCommand(code, data, position, *device, state, true);
            break;
        }
    });

    if (walk.sampledTexture)
    {
        walk.sampledTexture->SetDepthSamplingMode(0);
        walk.sampledTexture->SetFilterMode(walk.sampledFilterMode);
    }
    // Puts back the surfaces, depth and cube face that were active on entry. This is skipped if
    // nothing was bound, which avoids a needless target switch.
    if (walk.targetsChanged)
        SetRenderTargets(savedCount, savedColors, savedDepth, savedTextures[0], 0, savedFace, 0, 0);
    state.fullStencil = savedFullStencil;
}
