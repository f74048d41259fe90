#pragma once

#include "core/containers/GrowableByteBuffer.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "object/types/SceneObject.h"

#include <atomic>
#include <cstdint>
#include <cstring>

class Material;
class MaterialState;
class ParameterSheet;
class RenderTexture;
class Shader;
struct DrawNodeQueue;
struct RenderSurface;
class GraphicsDevice;
struct ShaderGlobalState;

// Memory category of the lists scripts make, and of the sheets copied into a list.
constexpr MemoryCategory kScriptCommandListCategory = MemoryCategory(52);
constexpr MemoryCategory kCommandListSheetCategory = MemoryCategory(20);
constexpr uint32_t kCommandStreamInitialCapacity = 256;
constexpr uint32_t kCommandStreamGrowth = 8192;
// Log flags of replay problems: an unknown code or pass, and a target that cannot be found.
constexpr int32_t kCommandListCodeLogFlag = 256;
constexpr int32_t kCommandListTargetLogFlag = 512;
// Passes "all passes" in the 16-bit pass fields.
constexpr uint16_t kAllPasses16 = 0xFFFF;
// Property ids of the device's built-in tables.
constexpr uint32_t kBuiltinVectorIdBase = 0x40000000u;
constexpr uint32_t kBuiltinMatrixIdBase = 0x80000000u;
constexpr uint32_t kBuiltinIdEnd = 0xC0000000u;
constexpr uint32_t kBuiltinIdIndexMask = 0x3FFFFFFFu;

enum RenderCommandCode : int32_t
{
    kCommandDrawRenderer = 0,
    kCommandDrawMesh = 1,
    kCommandDrawProcedural = 2,
    kCommandDrawProceduralIndirect = 3,
    kCommandDrawMeshInstanced = 4,
    kCommandSetTarget = 5,
    kCommandSetTargets = 6,
    kCommandBlit = 7,
    kCommandClearTarget = 8,
    kCommandAcquireTemporary = 9,
    kCommandReleaseTemporary = 10,
    kCommandSetGlobalFloat = 11,
    kCommandSetGlobalVector = 12,
    kCommandSetGlobalMatrix = 13,
    kCommandSetGlobalTexture = 14,
    kCommandSetGlobalBuffer = 15,
    kCommandSetGlobalFloatArray = 16,
    kCommandSetGlobalVectorArray = 17,
    kCommandSetGlobalMatrixArray = 18,
    kCommandSetSamplingMode = 19,
    kCommandDeviceEvent = 20,
    kLastCommandCode = 20,
};

// Kinds of RenderTargetId.
constexpr int32_t kTargetTypeTexture = -1;
constexpr int32_t kTargetTypeNamed = 0;
constexpr int32_t kTargetTypeCurrent = 1;
constexpr int32_t kTargetTypeCamera = 2;
constexpr int32_t kTargetTypeLastBuiltin = 15;
constexpr int32_t kBuiltinTargetCount = 16;

// How scripts name a target: a texture object, a temporary or texture by
// property name, the current target, or one of the camera's textures.
struct RenderTargetId
{
    int32_t type = kTargetTypeTexture;
    int32_t nameId = -1;
    InstanceId texture = 0;
};

// A pointer filled by preparation. The stream only promises 4-byte alignment,
// so the pointer is kept as two words and copied in and out.
struct PreparedPointer
{
    uint32_t words[sizeof(void*) / 4] = {};

    template <class T> T* Get() const
    {
        T* pointer;
        std::memcpy(&pointer, words, sizeof(pointer));
        return pointer;
    }
    void Set(const void* pointer) { std::memcpy(words, &pointer, sizeof(pointer)); }
};

// The stream form of a target: texture id first.
struct StreamTarget
{
    InstanceId texture;
    int32_t type;
    int32_t nameId;
};

// Payloads, in stream order. Every field is a 32-bit word (or two 16-bit
// halves, or a widened prepared pointer), so each payload is 4-byte aligned.
struct DrawRendererPayload
{
    InstanceId renderer;
    InstanceId material;
    uint16_t submesh;
    uint16_t pass;
    PreparedPointer shader;
    PreparedPointer materialState;
    int32_t nodeIndex;
};
struct DrawMeshPayload
{
    float matrix[16];
    InstanceId mesh;
    InstanceId material;
    uint16_t submesh;
    uint16_t pass;
    int32_t sheetIndex;
    PreparedPointer shader;
    PreparedPointer materialState;
    int32_t nodeIndex;
};
struct DrawProceduralPayload
{
    float matrix[16];
    InstanceId material;
    int32_t pass;
    int32_t topology;
    int32_t vertexCount;
    int32_t instanceCount;
    int32_t sheetIndex;
    PreparedPointer shader;
    PreparedPointer materialState;
};
struct DrawProceduralIndirectPayload
{
    float matrix[16];
    InstanceId material;
    int32_t pass;
    int32_t topology;
    uint32_t bufferHandle;
    int32_t argumentOffset;
    int32_t sheetIndex;
    PreparedPointer shader;
    PreparedPointer materialState;
};
struct DrawMeshInstancedPayload
{
    InstanceId mesh;
    InstanceId material;
    uint16_t submesh;
    uint16_t pass;
    int32_t sheetIndex;
    PreparedPointer shader;
    PreparedPointer materialState;
    int32_t nodeIndex;
};
struct SetTargetPayload
{
    StreamTarget target;
    int32_t mipLevel;
    int32_t cubeFace;
    int32_t depthSlice;
    PreparedPointer texture;
};
constexpr int32_t kMaxCommandColorTargets = 8;
struct SetTargetsPayload
{
    int32_t count;
    InstanceId colorTextures[kMaxCommandColorTargets];
    int32_t colorTypes[kMaxCommandColorTargets];
    int32_t colorNameIds[kMaxCommandColorTargets];
    StreamTarget depth;
    int32_t mipLevel;
    int32_t cubeFace;
    int32_t depthSlice;
    PreparedPointer preparedColors[kMaxCommandColorTargets];
    PreparedPointer preparedDepth;
    PreparedPointer colorSurfaces[kMaxCommandColorTargets];
    PreparedPointer depthSurface;
};
struct BlitPayload
{
    StreamTarget source;
    StreamTarget destination;
    InstanceId material;
    int32_t pass;
    PreparedPointer sourceTexture;
    PreparedPointer destinationTexture;
    PreparedPointer shader;
    PreparedPointer materialState;
    int32_t blitFlags;
};
struct ClearTargetPayload
{
    float color[4];
    int32_t flags;
    float depth;
    int32_t stencil;
};
struct AcquireTemporaryPayload
{
    int32_t nameId;
    int32_t width;
    int32_t height;
    int32_t colorFormat;
    int32_t depthBits;
    int32_t filterMode;
    int32_t colorSpace;
    int32_t antiAliasing;
    int32_t reserved;
};
struct NameIdPayload
{
    int32_t nameId;
};
struct GlobalFloatPayload
{
    int32_t nameId;
    float value;
};
struct GlobalVectorPayload
{
    int32_t nameId;
    float value[4];
};
struct GlobalMatrixPayload
{
    int32_t nameId;
    float value[16];
};
struct GlobalTexturePayload
{
    int32_t nameId;
    StreamTarget target;
    PreparedPointer texture;
};
struct GlobalBufferPayload
{
    int32_t nameId;
    uint32_t handle;
};
// Followed by count elements of 4, 16 or 64 bytes.
struct GlobalArrayPayload
{
    int32_t nameId;
    int32_t count;
};
struct SamplingModePayload
{
    StreamTarget target;
    int32_t mode;
    PreparedPointer texture;
};
struct DeviceEventPayload
{
    int32_t first;
    int32_t second;
};

// Payload sizes by code, in bytes (the array codes: their fixed part).
uint32_t GetCommandPayloadSize(int32_t code);

// One temporary render texture of a replay, under its property name id.
struct CommandListTemporary
{
    int32_t nameId;
    RenderTexture* texture;
};

// A script-built, replayable list of rendering commands: a packed stream of
// codes and payloads that preparation resolves and execution replays every
// frame without allocating per command. Shared by reference between the
// script object and the events it is attached to.
class RenderCommandList
{
public:
    explicit RenderCommandList(MemoryCategory category = kScriptCommandListCategory);
    // A deep copy of the commands, sheets and name; no temporaries or material states.
    RenderCommandList(const RenderCommandList& source);
    RenderCommandList& operator=(const RenderCommandList&) = delete;
    virtual ~RenderCommandList();
    // Lists live in the scripts' list category, whoever makes them; a failed
    // allocation gives a null list rather than an exception.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer);

    void AddReference() { m_ReferenceCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; deletes the list at zero.
    void Release();
    int32_t GetReferenceCount() const { return m_ReferenceCount.load(std::memory_order_acquire); }

    // Empties the stream and frees the recorded sheets.
    void Clear();

    // ---- recording ----
    void AddDrawRenderer(const SceneObject* renderer, const Material* material, int32_t submesh, int32_t pass);
    void AddDrawMesh(const Matrix4x4& matrix, const SceneObject* mesh, const Material* material, int32_t submesh,
                     int32_t pass, const ParameterSheet* sheet);
    void AddDrawProcedural(const Matrix4x4& matrix, const Material* material, int32_t pass, int32_t topology,
                           int32_t vertexCount, int32_t instanceCount, const ParameterSheet* sheet);
    void AddDrawProceduralIndirect(const Matrix4x4& matrix, const Material* material, int32_t pass,
                                   int32_t topology, uint32_t bufferHandle, int32_t argumentOffset,
                                   const ParameterSheet* sheet);
    void AddDrawMeshInstanced(const SceneObject* mesh, int32_t submesh, const Material* material, int32_t pass,
                              const Matrix4x4* matrices, int32_t count, const ParameterSheet* sheet);
    void AddSetTarget(const RenderTargetId& target, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice);
    void AddSetTargets(int32_t count, const RenderTargetId* colors, const RenderTargetId& depth, int32_t mipLevel,
                       int32_t cubeFace, int32_t depthSlice);
    void AddBlit(const RenderTargetId& source, const RenderTargetId& destination, const Material* material,
                 int32_t pass);
    void AddClearTarget(int32_t flags, const Vector4& color, float depth, int32_t stencil);
    void AddAcquireTemporary(int32_t nameId, int32_t width, int32_t height, int32_t colorFormat, int32_t depthBits,
                             int32_t filterMode, int32_t colorSpace, int32_t antiAliasing);
    void AddReleaseTemporary(int32_t nameId);
    void AddSetGlobalFloat(int32_t nameId, float value);
    void AddSetGlobalVector(int32_t nameId, const Vector4& value);
    void AddSetGlobalMatrix(int32_t nameId, const Matrix4x4& value);
    void AddSetGlobalTexture(int32_t nameId, const RenderTargetId& target);
    void AddSetGlobalBuffer(int32_t nameId, uint32_t handle);
    void AddSetGlobalFloatArray(int32_t nameId, const float* values, int32_t count);
    void AddSetGlobalVectorArray(int32_t nameId, const Vector4* values, int32_t count);
    void AddSetGlobalMatrixArray(int32_t nameId, const Matrix4x4* values, int32_t count);
    void AddSetSamplingMode(const RenderTargetId& target, int32_t mode);
    void AddDeviceEvent(int32_t first, int32_t second);

    // ---- replay (preparation, execution, release) ----
    void Prepare(ShaderGlobalState& state, DrawNodeQueue& queue);
    void Execute(ShaderGlobalState& state, DrawNodeQueue& queue);
    // Only the global-property commands, into the state's sheet.
    void ApplyGlobalProperties(ShaderGlobalState& state);
    // Gives back every temporary and every acquired material state.
    void ReleaseResources();
    bool ResolveTarget(int32_t type, int32_t nameId, const char* context, RenderTexture*& texture);
    void ApplyGlobalCommand(int32_t code, unsigned char* data, uint32_t position, GraphicsDevice& device,
                            ShaderGlobalState& state, bool executing);
    RenderTexture* FindTemporary(int32_t nameId) const;
    MaterialState* AcquireMaterialState(Material& material);

    // ---- inspection ----
    const GrowableByteBuffer& GetStream() const { return m_Stream; }
    uint32_t GetDrawCount() const { return m_DrawCount; }
    bool UsesGlobals() const { return m_GlobalsFlag != 0; }
    const String& GetName() const { return m_Name; }
    void SetName(const char* name) { m_Name = name; }
    MemoryCategory GetCategory() const { return m_Category; }
    const DynamicArray<ParameterSheet*>& GetSheets() const { return m_Sheets; }
    const DynamicArray<CommandListTemporary>& GetTemporaries() const { return m_Temporaries; }
    const DynamicArray<MaterialState*>& GetAcquiredStates() const { return m_AcquiredStates; }
    RenderTexture* GetBuiltinTarget(int32_t index) const { return m_BuiltinTargets[index]; }

private:
    // Appends the code and then a zeroed payload of its size; the payload, or
    // null (nothing appended) when the stream could not grow.
    void* AppendCommand(int32_t code, uint32_t payloadSize);
    template <class Payload> Payload* Append(int32_t code)
    {
        return static_cast<Payload*>(AppendCommand(code, sizeof(Payload)));
    }
    // A direct or indirect procedural draw with the fields they share filled in.
    template <class Payload>
    Payload* AppendProceduralDraw(int32_t code, const Matrix4x4& matrix, const Material* material, int32_t pass,
                                  int32_t topology, const ParameterSheet* sheet);
    void* AppendBytes(uint32_t size);
    int32_t CopySheet(const ParameterSheet* sheet);
    void AppendArray(int32_t code, int32_t nameId, const void* values, int32_t count, uint32_t elementBytes);
    void CaptureBuiltinTargets();

    std::atomic<int32_t> m_ReferenceCount{1};
    MemoryCategory m_Category;
    GrowableByteBuffer m_Stream;
    uint32_t m_DrawCount = 0;
    int32_t m_GlobalsFlag = 0;
    DynamicArray<ParameterSheet*> m_Sheets;
    DynamicArray<CommandListTemporary> m_Temporaries;
    DynamicArray<MaterialState*> m_AcquiredStates;
    RenderTexture* m_BuiltinTargets[kBuiltinTargetCount] = {};
    String m_Name;
};

// The name a new list carries until a script names it.
extern const char kDefaultCommandListName[];
