/*
 * Gives scripts access to meshes: vertex channels, triangles, sub-meshes, bounds, skinning data,
 * blend shapes, device buffers and mesh combining. An entry point turns the script wrapper into
 * its Mesh, then works directly or through a shared converter that moves elements between script
 * arrays or lists and the mesh. Bad arguments mostly raise a script exception, while an unreadable
 * mesh or a wrong sub-mesh is logged and the call goes on with an empty result or no change. The
 * checks run before the mesh is touched, and that order has to stay. At the end one macro list
 * pairs script method names with these functions, and RegisterMeshBindings hands the resulting
 * table to the script runtime.
 */
#include "bindings/MeshBindings.h"

#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/mesh/BlendShapeData.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshCombining.h"
#include "gfx/mesh/MeshGpuBuffers.h"
#include "gfx/mesh/MeshSharedData.h"
#include "gfx/vertex/VertexData.h"
#include "math/Matrix4x4.h"
#include "math/Vector3.h"
#include "bindings/MeshRendererBindings.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptManagerImages.h"
#include "script/manager/ScriptManager.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr MemoryCategory kScratchCategory = MemoryCategory::Temporary;
// Also the stride of delta arrays, whose elements are then read as Vector3, so it has to equal
// sizeof(Vector3): three floats of 4 bytes.
constexpr int32_t kVector3Size = 12;
constexpr int32_t kInt32Size = 4;
inline constexpr const char* kBoneWeightClassName = "BoneWeight";

Mesh* MeshOf(ScriptObject* self)
{
    return GetNativeReceiver<Mesh>(self);
}

// Takes the class cached by the script manager when there is one, and otherwise looks it up by
// name in the core library, so index arrays can be built even while no manager or no cached class
// exists.
ScriptClass* Int32Class()
{
    ScriptManager* manager = GetScriptManagerObject();
    if (ScriptClass* common = manager ? manager->GetCommonClasses().Int32() : nullptr)
        return common;
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return api.FindClass(api.GetCoreLibraryImage(), kCoreScriptNamespace, "Int32");
}

// The record class lives in the engine assembly beside the mesh class.
ScriptClass* BoneWeightClass(ScriptObject* self)
{
    if (ScriptClass* found = FindScriptClassByPath(kEngineAssemblyFileName, kEngineScriptNamespace, kBoneWeightClassName))
        return found;
    // When the lookup by assembly file name finds nothing, the image that holds self's own class
    // is searched instead. This is why the function needs a live script object and not just the
    // mesh.
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return api.FindClass(api.GetClassImage(api.GetObjectClass(self)), kEngineScriptNamespace, kBoneWeightClassName);
}

// __FILE__ expands here, so each message names this source file whoever calls. The line is a
// constant picked by the caller, not __LINE__, so it stays the same when code moves. The mesh and
// its instance id go along to tie the message to the object.
void LogWithMesh(const Mesh& mesh, const std::string& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1, &mesh, mesh.GetInstanceId());
}

void LogBadSubMesh(const Mesh& mesh, int32_t submesh)
{
    // A mesh without shared data is reported as having 0 sub-meshes, because the section count is
    // only asked for once that data is known to exist.
    const uint32_t sections = mesh.GetSharedData() ? mesh.GetSectionCount() : 0;
    LogWithMesh(mesh,
                "Sub-mesh " + std::to_string(submesh) + " of mesh '" + mesh.GetName() + "' does not exist (" +
                    std::to_string(sections) + " sub-meshes).",
                kMeshBadSubMeshLine);
}

// Logs and returns false instead of raising, so callers carry on: setters return without a change
// and getters deliver an empty array or list.
bool CheckReadable(const Mesh& mesh)
{
    if (mesh.IsReadable())
        return true;
    LogMeshNotReadable(mesh);
    return false;
}

// What one vertex of a channel is on the managed side: its size and class;
// the size is 0 for a channel or dimension scripts cannot name.
struct ChannelElement
{
    int32_t size = 0;
    // Null whenever size is 0, so it must not be used to create an array before the size has been
    // tested.
    ScriptClass* klass = nullptr;
};

// packed matters only for colours and dimension only for texture coordinates; for the other
// channels both are ignored. Position with dimension 2 still yields 12 bytes and Vector3.
ChannelElement ChannelElementOf(int32_t channel, bool packed, int32_t dimension)
{
    const CoreScriptClassTable& core = CoreScriptClasses();
    switch (channel)
    {
    case kVertexChannelPosition:
    case kVertexChannelNormal:
        return {kVector3Size, core.Vector3Class};
    case kVertexChannelColor:
        // Packed colours take one 32-bit word per vertex, 4 bytes; unpacked ones take four floats,
        // 16 bytes. The same flag later picks the matching mesh getter or setter, so size and data
        // form stay in step.
        return packed ? ChannelElement{4, core.Color32Class} : ChannelElement{16, core.ColorClass};
    case kVertexChannelTangent:
        return {16, core.Vector4Class};
    case kVertexChannelTexCoord0:
    case kVertexChannelTexCoord1:
    case kVertexChannelTexCoord2:
    case kVertexChannelTexCoord3:
        // The size is dimension times 4 bytes: 2 gives 8, 3 gives 12, 4 gives 16. Any other
        // dimension, 1 included, falls through to the empty element that CheckedChannelElement
        // turns into an exception.
        if (dimension == 2)
            return {8, core.Vector2Class};
        if (dimension == 3)
            return {12, core.Vector3Class};
        if (dimension == 4)
            return {16, core.Vector4Class};
        return {};
    default:
        return {};
    }
}

// Turns the size of 0 into a script exception, so code after this call can rely on a nonzero size
// and a channel that is position, normal, colour, tangent or one of the four texture coordinate
// sets.
ChannelElement CheckedChannelElement(int32_t channel, bool packed, int32_t dimension)
{
    const ChannelElement element = ChannelElementOf(channel, packed, dimension);
    if (!element.size)
        RaiseArgumentException("Vertex channel %d with dimension %d does not exist.", int(channel), int(dimension));
    return element;
}

// The channel's vertices in the managed element form, into out.
void ReadChannel(const Mesh& mesh, int32_t channel, bool packed, int32_t elementSize, void* out)
{
    // out must have room for the vertex count times elementSize bytes; nothing here checks it.
    // Both callers size their buffer from the same vertex count and skip the call when that count
    // is 0.
    const uint32_t count = mesh.GetVertexCount();
    if (channel == kVertexChannelColor)
    {
        if (packed)
            mesh.GetColors32(static_cast<uint32_t*>(out));
        else
            mesh.GetColorsFloat(static_cast<float*>(out));
        return;
    }
    // The view lays a one-channel float layout over out, so the copy writes straight into the
    // caller's memory. The component count comes from the element size: 12 bytes give 3 floats, 8
    // bytes give 2. The mask 1u << channel limits the copy to this one channel.
    VertexData view;
    view.InitSingleChannel(out, count, channel,
                           MakeChannelFormat(kVertexFormatFloat32, uint8_t(elementSize / 4)));
    VertexData::CopyChannelsFrom(count, 1u << channel, mesh.GetVertexData(), view);
}

// The range test comes first so that an arbitrary number from a script never reaches the vertex
// data, and the shared data is tested before the vertex data is asked for. A mesh with no shared
// data has no channels.
bool HasChannel(const Mesh& mesh, int32_t channel)
{
    return channel >= 0 && channel < kVertexChannelCount && mesh.GetSharedData() &&
           mesh.GetVertexData().HasChannel(channel);
}

// The elements a script passed with a count of its own: a count beyond the
// array's length would read past its end.
const void* CountedElements(ScriptObject* array, int32_t count, int32_t elementSize)
{
    const uint32_t length = GetScriptArrayLength(array);
    // The sign is tested before the cast, since -1 would become 4294967295 as unsigned. A count
    // below the length is fine: 60 of an array's 100 elements may be used, while 101 raises.
    if (count < 0 || uint32_t(count) > length)
        RaiseArgumentException("The count %d is outside the array's %u elements.", int(count), length);
    // A count of 0 gives a null pointer, because an empty array has no element 0 to take the
    // address of. Users of the result must pair it with the count.
    return count ? ScriptArrayElementAddress(array, 0, elementSize) : nullptr;
}

// Null and empty arrays both give a null pointer. T must have the same layout as the script's
// element type, since the elements are read in place and not converted.
template <class T> const T* ArrayElements(ScriptObject* array)
{
    return array && GetScriptArrayLength(array) ? static_cast<const T*>(ScriptArrayElementAddress(array, 0, sizeof(T)))
                                                : nullptr;
}

// Raises on a bad index, so the returned reference is to an existing shape. It points into the
// mesh's own blend shape data and should not be kept across an edit of that data.
const BlendShapeChannel& CheckedShape(Mesh& mesh, int32_t shape)
{
    const BlendShapeData& shapes = mesh.GetBlendShapeData();
    if (shape < 0 || uint32_t(shape) >= shapes.GetChannelCount())
        RaiseArgumentException("Blend shape index %d is out of range (%u blend shapes).", int(shape),
                               shapes.GetChannelCount());
    return shapes.channels[size_t(shape)];
}

int32_t CheckedFrame(Mesh& mesh, int32_t shape, int32_t frame)
{
    const BlendShapeChannel& channel = CheckedShape(mesh, shape);
    if (frame < 0 || frame >= channel.frameCount)
        RaiseArgumentException("Blend shape frame %d is out of range (%d frames).", int(frame),
                               int(channel.frameCount));
    // Frames of all shapes share one run of indices, and the result is a position in that run, not
    // within the shape. For a shape with firstFrame 4 and frameCount 3, frame 2 gives 6 and frame
    // 3 raises.
    return channel.firstFrame + frame;
}

// A delta array must match the vertex count; a missing optional one does.
const Vector3* CheckedDeltas(ScriptObject* array, uint32_t vertexCount, bool required, const char* what)
{
    if (!array && !required)
        return nullptr;
    const uint32_t length = GetScriptArrayLength(array);
    // The length must be exactly the vertex count, neither shorter nor longer, because the delta
    // code is given only the vertex count and walks the arrays by it. For 100 vertices both 99 and
    // 101 elements raise.
    if (!array || length != vertexCount)
        RaiseArgumentException("The %s delta array has %u elements; the mesh has %u vertices.", what, length,
                               vertexCount);
    return vertexCount ? static_cast<const Vector3*>(ScriptArrayElementAddress(array, 0, kVector3Size)) : nullptr;
}

// Id 0, an id with no object behind it and an object that is not a mesh all give null. The type
// test has to come before the static_cast, which checks nothing itself.
Mesh* ResolveMesh(InstanceId id)
{
    SceneObject* object = id ? ObjectRef::Get(id) : nullptr;
    return object && object->IsDerivedFrom(Mesh::GetClassTypeInfo()) ? static_cast<Mesh*>(object) : nullptr;
}

// Copies 16 floats, 64 bytes, in the order they stand, so the script's matrix and Matrix4x4 must
// agree on element order; nothing is transposed.
Matrix4x4 MatrixOf(const float (&values)[16])
{
    Matrix4x4 m;
    std::memcpy(&m, values, sizeof values);
    return m;
}

// The native records of a managed combine array; the vector frees itself.
template <class Record, class Fill> std::vector<MeshCombineEntry> BuildCombineRecords(ScriptObject* array, Fill fill)
{
    // Record i comes from array element i, so the script's order is kept. The array is stepped by
    // sizeof(Record), which therefore has to equal the size of the managed element. The records
    // start value-initialised, and a fill function may leave fields as they are.
    const uint32_t length = GetScriptArrayLength(array);
    std::vector<MeshCombineEntry> records(length);
    for (uint32_t i = 0; i < length; ++i)
        fill(*static_cast<const Record*>(ScriptArrayElementAddress(array, i, sizeof(Record))), records[i]);
    return records;
}

void FillInstance(const ScriptMeshCombineInstance& in, MeshCombineEntry& out)
{
    out.mesh = ResolveMesh(in.mesh);
    out.submesh = in.submesh;
    out.transform = MatrixOf(in.transform);
}

// Fills the same three fields as FillInstance but reads a different managed record. The two cannot
// be merged on the native side alone, since the record type also sets the stride through the
// array.
void FillRenderer(const ScriptMeshCombineRenderer& in, MeshCombineEntry& out)
{
    out.mesh = ResolveMesh(in.mesh);
    out.submesh = in.submesh;
    out.transform = MatrixOf(in.transform);
}

void FillBatch(const ScriptMeshBatchEntry& in, MeshCombineEntry& out)
{
    // The submesh field is not set here and keeps the value a new MeshCombineEntry has. Unlike the
    // other two fill functions, this one also sets a second mesh for additional streams and the
    // two scale and offset vectors.
    out.mesh = ResolveMesh(in.mesh);
    out.additionalStreams = ResolveMesh(in.second);
    out.transform = MatrixOf(in.transform);
    out.lightmapScaleOffset = Vector4(in.firstScaleOffset[0], in.firstScaleOffset[1], in.firstScaleOffset[2],
                                      in.firstScaleOffset[3]);
    out.secondScaleOffset = Vector4(in.secondScaleOffset[0], in.secondScaleOffset[1], in.secondScaleOffset[2],
                                    in.secondScaleOffset[3]);
}

// The buffers after an upload: the vertex streams that exist and the index buffer.
uint32_t DeviceVertexBuffers(Mesh& mesh, DeviceBuffer* out[MeshGpuBuffers::kStreamCount])
{
    // With no vertices, no shared data or no indices there is nothing to upload, and 0 is returned
    // before any device work. The shared data must be tested before its index data is read.
    if (mesh.GetVertexCount() == 0 || !mesh.GetSharedData() || mesh.GetSharedData()->indexData.empty())
        return 0;
    mesh.UploadToGpu();
    const MeshGpuBuffers* buffers = mesh.GetGpuBuffers();
    uint32_t count = 0;
    // Existing streams are packed together, so an index into out is not a stream number: with
    // buffers only in streams 0 and 2, out[0] and out[1] are set and the result is 2. Entries from
    // the returned count on stay uninitialised and must not be read.
    for (int i = 0; buffers && i < MeshGpuBuffers::kStreamCount; ++i)
        if (buffers->GetStream(i).buffer)
            out[count++] = buffers->GetStream(i).buffer;
    return count;
}

} // namespace

void LogMeshNotReadable(const Mesh& mesh)
{
    LogWithMesh(mesh,
                std::string("Not allowed to access the data of mesh '") + mesh.GetName() +
                    "': it is not readable.",
                kMeshNotReadableLine);
}

// ---- converters ----

void SetMeshChannelFromScript(Mesh& mesh, int32_t channel, bool packed, int32_t dimension, ScriptObject* array,
                              int32_t count)
{
    // The channel and the count are checked before readability, so a wrong argument raises even on
    // an unreadable mesh. The element size from the first check is what the second uses to address
    // the array.
    const ChannelElement element = CheckedChannelElement(channel, packed, dimension);
    const void* data = CountedElements(array, count, element.size);
    if (!CheckReadable(mesh))
        return;
    const uint32_t n = uint32_t(count);
    switch (channel)
    {
    case kVertexChannelPosition:
        mesh.SetVertices(static_cast<const Vector3*>(data), n);
        break;
    case kVertexChannelNormal:
        mesh.SetNormals(static_cast<const Vector3*>(data), n);
        break;
    case kVertexChannelColor:
        if (packed)
            mesh.SetColors32(static_cast<const uint32_t*>(data), n);
        else
            mesh.SetColorsFloat(static_cast<const float*>(data), n);
        break;
    case kVertexChannelTangent:
        mesh.SetTangents(static_cast<const float*>(data), n);
        break;
    default:
        // Only the texture coordinate channels get here, as CheckedChannelElement has refused all
        // other values. Subtracting the first channel gives the set number, 0 to 3, which relies
        // on the four constants being consecutive.
        mesh.SetTexCoords(channel - kVertexChannelTexCoord0, static_cast<const float*>(data), dimension, n);
        break;
    }
}

ScriptObject* GetMeshChannelForScript(Mesh& mesh, int32_t channel, bool packed, int32_t dimension)
{
    const ChannelElement element = CheckedChannelElement(channel, packed, dimension);
    const bool readable = CheckReadable(mesh);
    // An unreadable mesh and a missing channel both lead to a count of 0. The script then gets an
    // array of the right element class with no elements; only the unreadable case is logged.
    const uint32_t count = readable && HasChannel(mesh, channel) ? mesh.GetVertexCount() : 0;
    ScriptObject* array = NewScriptArray(element.klass, element.size, count);
    // The array can be null if its creation failed, and an empty one has no first element, so both
    // are tested before its address is taken. The channel is then read directly into the new array
    // without a scratch buffer.
    if (count && array)
        ReadChannel(mesh, channel, packed, element.size, ScriptArrayElementAddress(array, 0, element.size));
    return array;
}

int32_t GetMeshChannelIntoList(Mesh& mesh, int32_t channel, bool packed, int32_t dimension, ScriptObject* list)
{
    const ChannelElement element = CheckedChannelElement(channel, packed, dimension);
    const bool readable = CheckReadable(mesh);
    const uint32_t count = readable && HasChannel(mesh, channel) ? mesh.GetVertexCount() : 0;
    // The values are gathered in a scratch buffer first and StoreIntoScriptList moves them into
    // the list. For 100 positions the buffer is 100 * 12 = 1200 bytes. The store is also called
    // with a count of 0, so the list is handled in that case too.
    DynamicArray<uint8_t> values(kScratchCategory);
    values.ResizeUninitialized(count * uint32_t(element.size));
    if (count)
        ReadChannel(mesh, channel, packed, element.size, values.data());
    return StoreIntoScriptList(list, element.klass, element.size, values.data(), count);
}

void SetMeshTrianglesFromScript(Mesh& mesh, int32_t submesh, int32_t baseVertex, ScriptObject* array,
                                int32_t count, bool calculateBounds)
{
    const int32_t* indices = static_cast<const int32_t*>(CountedElements(array, count, kInt32Size));
    // This has to come before the sub-mesh count is changed, or a refused call on an unreadable
    // mesh would still collapse it to one sub-mesh.
    if (!CheckReadable(mesh))
        return;
    // -1 stands for the whole mesh: its triangles become the one sub-mesh.
    if (submesh == -1)
    {
        mesh.SetSectionCount(1, false);
        submesh = 0;
    }
    // Read after the -1 case, so it sees the single section just set. Only -1 has the special
    // meaning: -2, or 3 on a mesh with three sub-meshes, is logged and the mesh keeps its
    // triangles.
    const uint32_t sections = mesh.GetSharedData() ? mesh.GetSectionCount() : 0;
    if (submesh < 0 || uint32_t(submesh) >= sections)
    {
        LogBadSubMesh(mesh, submesh);
        return;
    }
    // Without a base the script's own array is handed to the mesh, saving a copy. Otherwise a
    // shifted copy is made, so the caller's array is never written: base 100 turns 0, 1, 2 into
    // 100, 101, 102.
    if (baseVertex == 0)
    {
        mesh.SetSectionIndicesFromInt32(indices, uint32_t(count), uint32_t(submesh), kTopologyTriangles,
                                        calculateBounds);
        return;
    }
    // The stored indices are absolute: the base is added to each.
    DynamicArray<int32_t> shifted(kScratchCategory);
    shifted.ResizeUninitialized(uint32_t(count));
    for (int32_t i = 0; i < count; ++i)
        shifted[uint32_t(i)] = indices[i] + baseVertex;
    mesh.SetSectionIndicesFromInt32(shifted.data(), uint32_t(count), uint32_t(submesh), kTopologyTriangles,
                                    calculateBounds);
}

ScriptObject* GetMeshTrianglesForScript(Mesh& mesh, int32_t submesh)
{
    DynamicArray<uint32_t> triangles(kScratchCategory);
    if (CheckReadable(mesh))
    {
        // Any negative number asks for the triangles of the whole mesh, unlike in the setter,
        // where only -1 does. A number past the last sub-mesh is logged and leaves the list empty.
        if (submesh < 0)
            mesh.GetTriangleIndices(triangles);
        else if (uint32_t(submesh) >= mesh.GetSectionCount())
            LogBadSubMesh(mesh, submesh);
        else
            mesh.GetSectionTriangles(triangles, uint32_t(submesh));
    }
    // The unsigned indices go out as Int32 with their bits unchanged, which works because both are
    // 4 bytes wide. Every path ends here, so the script gets an empty array after a logged error.
    return NewScriptValueArray(Int32Class(), kInt32Size, triangles.data(), triangles.size());
}

ScriptObject* GetMeshIndicesForScript(Mesh& mesh, int32_t submesh)
{
    DynamicArray<uint32_t> indices(kScratchCategory);
    if (CheckReadable(mesh))
        mesh.GetSectionIndices(uint32_t(submesh), indices);
    return NewScriptValueArray(Int32Class(), kInt32Size, indices.data(), indices.size());
}

// ---- creation and buffers ----

void MeshCreate(ScriptObject* self)
{
    ConstructNativeForScript(self, Mesh::GetClassTypeInfo());
}

// Asking for the count is not a plain read: the helper uploads the mesh to the device first. The
// buffers it collects are not used here.
int32_t MeshGetVertexBufferCount(ScriptObject* self)
{
    DeviceBuffer* buffers[MeshGpuBuffers::kStreamCount];
    return int32_t(DeviceVertexBuffers(*MeshOf(self), buffers));
}

// The index counts only the streams that exist, in the packed order of DeviceVertexBuffers, and
// must be below the number MeshGetVertexBufferCount returns. The handle is delivered both as the
// result and, when out is given, through out.
intptr_t MeshGetNativeVertexBuffer(ScriptObject* self, int32_t index, intptr_t* out)
{
    Mesh* mesh = GetNativeArgument<Mesh>(self);
    RaiseIfNullArgument(mesh);
    DeviceBuffer* buffers[MeshGpuBuffers::kStreamCount];
    const uint32_t count = DeviceVertexBuffers(*mesh, buffers);
    if (index < 0 || uint32_t(index) >= count)
        RaiseEngineException("Vertex buffer index %d is out of range: the mesh has %u vertex buffers.", int(index),
                             count);
    // A native plug-in gets the back end's buffer object, not the engine's record of it.
    const intptr_t handle = reinterpret_cast<intptr_t>(buffers[index]->GetNativeBuffer());
    if (out)
        *out = handle;
    return handle;
}

intptr_t MeshGetNativeIndexBuffer(ScriptObject* self, intptr_t* out)
{
    Mesh* mesh = GetNativeArgument<Mesh>(self);
    RaiseIfNullArgument(mesh);
    DeviceBuffer* buffers[MeshGpuBuffers::kStreamCount];
    // Called for its upload as much as for its count: the index buffer is looked up only
    // afterwards. A mesh with no vertex buffers yields a handle of 0 here, where the vertex buffer
    // call raises for every index.
    const bool any = DeviceVertexBuffers(*mesh, buffers) != 0;
    const DeviceBuffer* indices = any && mesh->GetGpuBuffers() ? mesh->GetGpuBuffers()->GetIndexBuffer() : nullptr;
    const intptr_t handle = indices ? reinterpret_cast<intptr_t>(indices->GetNativeBuffer()) : 0;
    if (out)
        *out = handle;
    return handle;
}

intptr_t MeshGetNativeObjectAddress(ScriptObject* wrapper)
{
    return reinterpret_cast<intptr_t>(GetNativeArgument<Mesh>(wrapper));
}

// ---- vertex data ----

void MeshSetChannel(ScriptObject* self, int32_t channel, uint8_t packed, int32_t dimension, ScriptObject* array,
                    int32_t count)
{
    SetMeshChannelFromScript(*MeshOf(self), channel, ScriptBoolArgument(packed), dimension, array, count);
}

ScriptObject* MeshGetChannel(ScriptObject* self, int32_t channel, uint8_t packed, int32_t dimension)
{
    return GetMeshChannelForScript(*MeshOf(self), channel, ScriptBoolArgument(packed), dimension);
}

int32_t MeshGetChannelIntoList(ScriptObject* self, int32_t channel, uint8_t packed, int32_t dimension,
                               ScriptObject* list)
{
    return GetMeshChannelIntoList(*MeshOf(self), channel, ScriptBoolArgument(packed), dimension, list);
}

uint8_t MeshHasChannel(ScriptObject* self, int32_t channel)
{
    const Mesh* mesh = MeshOf(self);
    return ScriptBoolResult(channel != -1 && HasChannel(*mesh, channel));
}

int32_t MeshGetVertexCount(ScriptObject* self)
{
    return int32_t(MeshOf(self)->GetVertexCount());
}

void MeshClear(ScriptObject* self, uint8_t keepVertexLayout)
{
    MeshOf(self)->Clear(ScriptBoolArgument(keepVertexLayout));
}

uint8_t MeshIsReadable(ScriptObject* self)
{
    return ScriptBoolResult(MeshOf(self)->IsReadable());
}

void MeshUpload(ScriptObject* self, uint8_t markNoLongerReadable)
{
    Mesh* mesh = MeshOf(self);
    // On a mesh that is already unreadable the call does nothing and, unlike most calls here, logs
    // nothing.
    if (mesh->IsReadable())
        mesh->UploadAndReleaseData(ScriptBoolArgument(markNoLongerReadable));
}

// Logs without any test of its own: neither the channel's range nor the mesh's readability is
// looked at, and the number appears in the text as given.
void MeshLogChannelNotReadable(ScriptObject* self, int32_t channel)
{
    const Mesh* mesh = MeshOf(self);
    LogWithMesh(*mesh,
                "Not allowed to access vertex channel " + std::to_string(channel) + " of mesh '" + mesh->GetName() +
                    "': it is not readable.",
                kMeshChannelNotReadableLine);
}

void MeshLogNotReadable(ScriptObject* self)
{
    LogMeshNotReadable(*MeshOf(self));
}

// Shares its line constant with MeshLogErrorB, so the two messages can be told apart only by their
// text.
void MeshLogErrorA(ScriptObject* self)
{
    LogWithMesh(*MeshOf(self), "The mesh's arrays must all have the vertex count.", kMeshFixedErrorLine);
}

void MeshLogErrorB(ScriptObject* self)
{
    LogWithMesh(*MeshOf(self), "The mesh's triangle indices must be a multiple of three.", kMeshFixedErrorLine);
}

// ---- triangles and sub-meshes ----

ScriptObject* MeshGetTriangles(ScriptObject* self, int32_t submesh)
{
    return GetMeshTrianglesForScript(*MeshOf(self), submesh);
}

ScriptObject* MeshGetIndices(ScriptObject* self, int32_t submesh)
{
    return GetMeshIndicesForScript(*MeshOf(self), submesh);
}

int32_t MeshGetTrianglesIntoList(ScriptObject* self, ScriptObject* list, int32_t submesh)
{
    Mesh* mesh = MeshOf(self);
    DynamicArray<uint32_t> triangles(kScratchCategory);
    if (CheckReadable(*mesh))
    {
        // Same choice as in GetMeshTrianglesForScript: negative means the whole mesh and a number
        // too high is logged. The two should change together, or the array and list forms would
        // answer differently.
        if (submesh < 0)
            mesh->GetTriangleIndices(triangles);
        else if (uint32_t(submesh) >= mesh->GetSectionCount())
            LogBadSubMesh(*mesh, submesh);
        else
            mesh->GetSectionTriangles(triangles, uint32_t(submesh));
    }
    return StoreIntoScriptList(list, Int32Class(), kInt32Size, triangles.data(), triangles.size());
}

int32_t MeshGetIndicesIntoList(ScriptObject* self, ScriptObject* list, int32_t submesh)
{
    Mesh* mesh = MeshOf(self);
    DynamicArray<uint32_t> indices(kScratchCategory);
    if (CheckReadable(*mesh))
        mesh->GetSectionIndices(uint32_t(submesh), indices);
    return StoreIntoScriptList(list, Int32Class(), kInt32Size, indices.data(), indices.size());
}

void MeshSetTriangles(ScriptObject* self, int32_t submesh, ScriptObject* array, int32_t count,
                      uint8_t calculateBounds)
{
    SetMeshTrianglesFromScript(*MeshOf(self), submesh, 0, array, count, ScriptBoolArgument(calculateBounds));
}

void MeshSetTrianglesWithBaseVertex(ScriptObject* self, int32_t submesh, int32_t baseVertex, ScriptObject* array,
                                    int32_t count, uint8_t calculateBounds)
{
    SetMeshTrianglesFromScript(*MeshOf(self), submesh, baseVertex, array, count,
                               ScriptBoolArgument(calculateBounds));
}

int32_t MeshGetSubMeshCount(ScriptObject* self)
{
    // A mesh without shared data has 0 sub-meshes; the section count must not be asked for before
    // that test.
    const Mesh* mesh = MeshOf(self);
    return mesh->GetSharedData() ? int32_t(mesh->GetSectionCount()) : 0;
}

void MeshSetSubMeshCount(ScriptObject* self, int32_t count)
{
    Mesh* mesh = MeshOf(self);
    // Tested before the cast below, which would turn -1 into a request for 4294967295 sub-meshes.
    // The mistake is logged rather than raised and the mesh keeps its sub-meshes.
    if (count < 0)
    {
        LogWithMesh(*mesh, "The sub-mesh count of mesh '" + std::string(mesh->GetName()) + "' cannot be negative (" +
                               std::to_string(count) + ").",
                    kMeshNegativeSubMeshCountLine);
        return;
    }
    mesh->SetSectionCount(uint32_t(count), true);
}

int32_t MeshGetBaseVertex(ScriptObject* self, int32_t submesh)
{
    Mesh* mesh = MeshOf(self);
    const uint32_t sections = mesh->GetSharedData() ? mesh->GetSectionCount() : 0;
    if (submesh < 0 || uint32_t(submesh) >= sections)
    {
        // A wrong sub-mesh is logged and answered with 0, which a script cannot tell from a real
        // first vertex of 0 by the result alone.
        LogBadSubMesh(*mesh, submesh);
        return 0;
    }
    // Stored indices are absolute: the section's base is its first vertex.
    return int32_t(mesh->GetSection(uint32_t(submesh)).firstVertex);
}

void MeshGetBounds(ScriptObject* self, AABB* out)
{
    *out = MeshOf(self)->GetBounds();
}

void MeshSetBounds(ScriptObject* self, const AABB* bounds)
{
    MeshOf(self)->SetBounds(*bounds);
}

// The rebuild is refused with a log message on an unreadable mesh, while MeshSetBounds, which only
// stores the given box, has no such condition.
void MeshRecalculateBounds(ScriptObject* self)
{
    Mesh* mesh = MeshOf(self);
    if (CheckReadable(*mesh))
        mesh->RebuildBounds();
}

// The second argument is accepted and ignored, so the normals are rebuilt the same way whatever
// the script passes.
void MeshRecalculateNormals(ScriptObject* self, int32_t)
{
    Mesh* mesh = MeshOf(self);
    if (CheckReadable(*mesh))
        mesh->RebuildNormals();
}

// ---- skinning data ----

ScriptObject* MeshGetBoneWeights(ScriptObject* self)
{
    const Mesh* mesh = MeshOf(self);
    const MeshSharedData* data = mesh->GetSharedData();
    // No readability test is made here or in the other skinning calls. A mesh without shared data
    // simply gives a count of 0, and the data pointer is null then. The records go out as they
    // stand, so the managed class must match BoneWeights4 in size and layout.
    const uint32_t count = data ? data->skin.size() : 0;
    return NewScriptValueArray(BoneWeightClass(self), sizeof(BoneWeights4), count ? data->skin.data() : nullptr, count);
}

void MeshSetBoneWeights(ScriptObject* self, ScriptObject* array)
{
    Mesh* mesh = MeshOf(self);
    mesh->SetBoneWeights(ArrayElements<BoneWeights4>(array), GetScriptArrayLength(array));
}

int32_t MeshGetBoneWeightsIntoList(ScriptObject* self, ScriptObject* list)
{
    const MeshSharedData* data = MeshOf(self)->GetSharedData();
    const uint32_t count = data ? data->skin.size() : 0;
    return StoreIntoScriptList(list, BoneWeightClass(self), sizeof(BoneWeights4), count ? data->skin.data() : nullptr,
                               count);
}

ScriptObject* MeshGetBindPoses(ScriptObject* self)
{
    const MeshSharedData* data = MeshOf(self)->GetSharedData();
    // The element size is sizeof(Matrix4x4) and the matrices are passed on unconverted, so the
    // managed matrix must have the same layout. MeshGetBindPosesIntoList relies on the same thing.
    const uint32_t count = data ? data->bindPoses.size() : 0;
    return NewScriptValueArray(CoreScriptClasses().Matrix4x4Class, sizeof(Matrix4x4),
                               count ? data->bindPoses.data() : nullptr, count);
}

void MeshSetBindPoses(ScriptObject* self, ScriptObject* array)
{
    MeshOf(self)->SetBindPoses(ArrayElements<Matrix4x4>(array), GetScriptArrayLength(array));
}

int32_t MeshGetBindPoseCount(ScriptObject* self)
{
    const MeshSharedData* data = MeshOf(self)->GetSharedData();
    return data ? int32_t(data->bindPoses.size()) : 0;
}

int32_t MeshGetBindPosesIntoList(ScriptObject* self, ScriptObject* list)
{
    const MeshSharedData* data = MeshOf(self)->GetSharedData();
    const uint32_t count = data ? data->bindPoses.size() : 0;
    return StoreIntoScriptList(list, CoreScriptClasses().Matrix4x4Class, sizeof(Matrix4x4),
                               count ? data->bindPoses.data() : nullptr, count);
}

// ---- blend shapes ----

int32_t MeshGetBlendShapeCount(ScriptObject* self)
{
    return int32_t(MeshOf(self)->GetBlendShapeData().GetChannelCount());
}

void MeshClearBlendShapes(ScriptObject* self)
{
    Mesh* mesh = MeshOf(self);
    mesh->EditBlendShapeData().Clear();
    // Sent after the shapes are cleared, so that the mesh's users, when told, find the new state
    // and not the old one.
    mesh->NotifyUsers(kMeshChangedMessage);
}

ScriptObject* MeshGetBlendShapeName(ScriptObject* self, int32_t shape)
{
    Mesh* mesh = MeshOf(self);
    // Called only for its range check, which raises on a bad index; the shape it returns is not
    // needed, as the name is looked up by index.
    CheckedShape(*mesh, shape);
    return NewScriptString(mesh->GetBlendShapeData().GetChannelName(shape));
}

int32_t MeshGetBlendShapeIndex(ScriptObject* self, ScriptObject* name)
{
    // The string is held in a local so that the characters c_str points to live through the
    // search.
    const String text = ScriptStringArg(name).AsString();
    return MeshOf(self)->GetBlendShapeData().FindChannelByName(text.c_str());
}

int32_t MeshGetBlendShapeFrameCount(ScriptObject* self, int32_t shape)
{
    return CheckedShape(*MeshOf(self), shape).frameCount;
}

float MeshGetBlendShapeFrameWeight(ScriptObject* self, int32_t shape, int32_t frame)
{
    Mesh* mesh = MeshOf(self);
    const int32_t index = CheckedFrame(*mesh, shape, frame);
    const BlendShapeData& shapes = mesh->GetBlendShapeData();
    // The index is the one counted over all shapes, as CheckedFrame returns it. Should the weight
    // list be shorter than the frames claim, the answer is 0 instead of a read past its end.
    return uint32_t(index) < shapes.frameWeights.size() ? shapes.frameWeights[uint32_t(index)] : 0.0f;
}

void MeshGetBlendShapeFrameDeltas(ScriptObject* self, int32_t shape, int32_t frame, ScriptObject* vertices,
                                  ScriptObject* normals, ScriptObject* tangents)
{
    Mesh* mesh = MeshOf(self);
    const int32_t index = CheckedFrame(*mesh, shape, frame);
    const uint32_t count = mesh->GetVertexCount();
    // The check returns const pointers because it also serves the reading side in
    // MeshAddBlendShapeFrame. Here the script's arrays are the destination, so const is cast away
    // and the deltas are written straight into them. The normal and tangent arrays may be null.
    Vector3* positions = const_cast<Vector3*>(CheckedDeltas(vertices, count, true, "vertex"));
    Vector3* normalDeltas = const_cast<Vector3*>(CheckedDeltas(normals, count, false, "normal"));
    Vector3* tangentDeltas = const_cast<Vector3*>(CheckedDeltas(tangents, count, false, "tangent"));
    const BlendShapeData& shapes = mesh->GetBlendShapeData();
    // The frame list is guarded separately from the shape's own frame count. If the frame has no
    // entry there, the script's arrays keep what they held.
    if (uint32_t(index) >= shapes.frames.size())
        return;
    shapes.GetFrameDeltas(positions, normalDeltas, tangentDeltas, shapes.frames[uint32_t(index)], count);
}

void MeshAddBlendShapeFrame(ScriptObject* self, ScriptObject* name, float weight, ScriptObject* vertices,
                            ScriptObject* normals, ScriptObject* tangents)
{
    Mesh* mesh = MeshOf(self);
    const uint32_t count = mesh->GetVertexCount();
    const Vector3* positions = CheckedDeltas(vertices, count, true, "vertex");
    const Vector3* normalDeltas = CheckedDeltas(normals, count, false, "normal");
    const Vector3* tangentDeltas = CheckedDeltas(tangents, count, false, "tangent");
    const String text = ScriptStringArg(name).AsString();
    const BlendShapeData& shapes = mesh->GetBlendShapeData();
    const int32_t existing = shapes.FindChannelByName(text.c_str());
    // A new frame has to go to the last shape, where it can simply follow the existing ones; in
    // the middle it would break the run of frames that firstFrame and frameCount describe. With 3
    // shapes, a name found at 1 raises (2 is not 3), one found at 2 passes, and an unknown name,
    // which gives a negative index, skips the test.
    if (existing >= 0 && uint32_t(existing) + 1 != shapes.GetChannelCount())
        RaiseArgumentException("Frames can only be added to the last blend shape; '%s' is not.", text.c_str());
    if (existing >= 0)
    {
        const BlendShapeChannel& last = shapes.channels.back();
        // The last frame's place among all frames: firstFrame 4 with frameCount 2 gives 5. It
        // means something only when the shape has a frame, so the condition below tests frameCount
        // before using it.
        const uint32_t lastFrame = uint32_t(last.firstFrame + last.frameCount - 1);
        if (last.frameCount >= 1 && lastFrame < shapes.frameWeights.size() &&
            !(weight > shapes.frameWeights[lastFrame]))
            RaiseArgumentException("The frame weight %g of blend shape '%s' must be above its last frame's %g.",
                                   double(weight), text.c_str(), double(shapes.frameWeights[lastFrame]));
    }
    // All checks on the arrays, the name and the weight come before this first change, so a call
    // they refuse leaves the shapes as they were. Users are notified only after the frame was
    // added.
    if (!mesh->EditBlendShapeData().AddFrame(text.c_str(), weight, positions, normalDeltas, tangentDeltas, count))
        RaiseArgumentException("The frame could not be added to blend shape '%s'.", text.c_str());
    mesh->NotifyUsers(kMeshChangedMessage);
}

// ---- combining ----

void MeshCombineMeshes(ScriptObject* self, ScriptObject* entries, uint8_t mergeSubMeshes, uint8_t useMatrices)
{
    Mesh* mesh = MeshOf(self);
    const std::vector<MeshCombineEntry> records =
        BuildCombineRecords<ScriptMeshCombineInstance>(entries, &FillInstance);
    MergeMeshes(records, *mesh, ScriptBoolArgument(mergeSubMeshes), ScriptBoolArgument(useMatrices));
}

void MeshCombineForObject(ScriptObject* entries, ScriptObject* target)
{
    Mesh* mesh = GetNativeArgument<Mesh>(target);
    RaiseIfNullArgument(mesh);
    const std::vector<MeshCombineEntry> records =
        BuildCombineRecords<ScriptMeshCombineRenderer>(entries, &FillRenderer);
    // Sub-meshes are kept apart and the matrices applied, the fixed choice for this call and for
    // MeshBuildBatch; MeshCombineMeshes leaves both to the script.
    MergeMeshes(records, *mesh, false, true);
    // The result is closed to scripts once it has been merged: later channel and triangle calls on
    // this mesh log and return nothing. The indices are marked to be kept, and users are told
    // last, when all of this is in place.
    mesh->SetReadable(false);
    mesh->SetKeepIndices(true);
    mesh->NotifyUsers(kMeshChangedMessage);
}

ScriptObject* MeshBuildBatch(ScriptObject* entries, ScriptObject* name)
{
    const std::vector<MeshCombineEntry> records = BuildCombineRecords<ScriptMeshBatchEntry>(entries, &FillBatch);
    Mesh* mesh = CreateMeshInCode(0, kScriptObjectCategory);
    MergeMeshes(records, *mesh, false, true);
    // The temporary string lives until the end of this statement, so the pointer is valid for the
    // whole SetName call. It must not be stored in a variable and used later.
    mesh->SetName(ScriptStringArg(name).AsString().c_str());
    return ScriptObjectResult(mesh);
}

namespace
{

// The one list of script methods and their functions. It is expanded twice below, once for names
// and once for functions, so a new binding is one new row here and the two arrays cannot get out
// of step.
#define MESH(X)                                                                                                  \
    X("GannetCore.Mesh::Internal_Create", MeshCreate)                                                           \
    X("GannetCore.Mesh::get_vertexBufferCount", MeshGetVertexBufferCount)                                      \
    X("GannetCore.Mesh::GetNativeVertexBufferPtr", MeshGetNativeVertexBuffer)                                  \
    X("GannetCore.Mesh::GetNativeIndexBufferPtr", MeshGetNativeIndexBuffer)                                    \
    X("GannetCore.Mesh::GetNativeObjectAddress", MeshGetNativeObjectAddress)                                   \
    X("GannetCore.Mesh::SetArrayForChannelImpl", MeshSetChannel)                                               \
    X("GannetCore.Mesh::GetAllocArrayFromChannelImpl", MeshGetChannel)                                         \
    X("GannetCore.Mesh::GetArrayFromChannelImpl", MeshGetChannelIntoList)                                      \
    X("GannetCore.Mesh::HasChannel", MeshHasChannel)                                                           \
    X("GannetCore.Mesh::get_vertexCount", MeshGetVertexCount)                                                  \
    X("GannetCore.Mesh::Clear", MeshClear)                                                                     \
    X("GannetCore.Mesh::get_canAccess", MeshIsReadable)                                                        \
    X("GannetCore.Mesh::UploadMeshData", MeshUpload)                                                           \
    X("GannetCore.Mesh::PrintErrorCantAccessChannel", MeshLogChannelNotReadable)                               \
    X("GannetCore.Mesh::PrintErrorCantAccessMesh", MeshLogNotReadable)                                         \
    X("GannetCore.Mesh::PrintErrorBadArrayLength", MeshLogErrorA)                                              \
    X("GannetCore.Mesh::PrintErrorBadTriangleCount", MeshLogErrorB)                                            \
    X("GannetCore.Mesh::GetTrianglesImpl", MeshGetTriangles)                                                   \
    X("GannetCore.Mesh::GetIndicesImpl", MeshGetIndices)                                                       \
    X("GannetCore.Mesh::GetTrianglesNonAllocImpl", MeshGetTrianglesIntoList)                                   \
    X("GannetCore.Mesh::GetIndicesNonAllocImpl", MeshGetIndicesIntoList)                                       \
    X("GannetCore.Mesh::SetTrianglesImpl", MeshSetTriangles)                                                   \
    X("GannetCore.Mesh::SetTrianglesWithBaseVertexImpl", MeshSetTrianglesWithBaseVertex)                      \
    X("GannetCore.Mesh::get_subMeshCount", MeshGetSubMeshCount)                                                \
    X("GannetCore.Mesh::set_subMeshCount", MeshSetSubMeshCount)                                                \
    X("GannetCore.Mesh::GetBaseVertex", MeshGetBaseVertex)                                                     \
    X("GannetCore.Mesh::get_bounds_ByRef", MeshGetBounds)                                                   \
    X("GannetCore.Mesh::set_bounds_ByRef", MeshSetBounds)                                                   \
    X("GannetCore.Mesh::RecalculateBounds", MeshRecalculateBounds)                                             \
    X("GannetCore.Mesh::RecalculateNormals", MeshRecalculateNormals)                                           \
    X("GannetCore.Mesh::get_boneWeights", MeshGetBoneWeights)                                                  \
    X("GannetCore.Mesh::set_boneWeights", MeshSetBoneWeights)                                                  \
    X("GannetCore.Mesh::GetBoneWeightsNonAllocImpl", MeshGetBoneWeightsIntoList)                               \
    X("GannetCore.Mesh::get_bindposes", MeshGetBindPoses)                                                      \
    X("GannetCore.Mesh::set_bindposes", MeshSetBindPoses)                                                      \
    X("GannetCore.Mesh::GetBindposeCount", MeshGetBindPoseCount)                                               \
    X("GannetCore.Mesh::GetBindposesNonAllocImpl", MeshGetBindPosesIntoList)                                   \
    X("GannetCore.Mesh::get_blendShapeCount", MeshGetBlendShapeCount)                                          \
    X("GannetCore.Mesh::ClearBlendShapes", MeshClearBlendShapes)                                               \
    X("GannetCore.Mesh::GetBlendShapeName", MeshGetBlendShapeName)                                             \
    X("GannetCore.Mesh::GetBlendShapeIndex", MeshGetBlendShapeIndex)                                           \
    X("GannetCore.Mesh::GetBlendShapeFrameCount", MeshGetBlendShapeFrameCount)                                 \
    X("GannetCore.Mesh::GetBlendShapeFrameWeight", MeshGetBlendShapeFrameWeight)                               \
    X("GannetCore.Mesh::GetBlendShapeFrameVertices", MeshGetBlendShapeFrameDeltas)                             \
    X("GannetCore.Mesh::AddBlendShapeFrame", MeshAddBlendShapeFrame)                                           \
    X("GannetCore.Mesh::CombineMeshesImpl", MeshCombineMeshes)                                                 \
    X("GannetCore.MeshCombiner::CombineForRenderer", MeshCombineForObject)                                     \
    X("GannetCore.MeshCombiner::BuildBatch", MeshBuildBatch)

#define BINDING_NAME(name, function) name,
// The function is passed as a template argument, so each one gets its own ScriptNativeMethod
// instance and must be named directly, not through a variable.
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Entry i here belongs to entry i of kMeshFunctions. Both arrays end in a null pointer, which
// marks the end, as the table holds no count.
const char* const kMeshNames[] = {MESH(BINDING_NAME) nullptr};
const void* const kMeshFunctions[] = {MESH(BINDING_FUNCTION) nullptr};

} // namespace

// Holds only the addresses of the two arrays, which have static storage and so stay valid for as
// long as the program runs.
const ScriptBindingTable kMeshBindings = {kMeshNames, kMeshFunctions};

void RegisterMeshBindings()
{
    RegisterScriptBindingTable(kMeshBindings);
}
