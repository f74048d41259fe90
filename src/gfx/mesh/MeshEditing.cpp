/*
 * Edits a mesh in processor memory: its vertex channels, skin weights, bind poses, index sections
 * and triangles, up to handing the result to the graphics device. A channel setter first brings
 * the vertex layout into the wanted form through PrepareChannel and ResizeVertexData, then copies
 * elements with a stride and marks the channel as modified. Index changes run from
 * SetSectionIndices, which validates, to WriteSectionIndices, which moves bytes in the one array
 * shared by the sections. Code that writes to m_SharedData calls DetachSharedData first, and
 * m_DirtyFlags carries pending uploads and the byte order of the colours. When a mesh grows,
 * vertices are set before the indices that use them; when it shrinks, the indices come first.
 */
#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshTriangulation.h"
#include "math/Matrix3x3.h"

#include <cstring>
#include <string>

namespace
{

// Marks the scratch arrays that live no longer than one call.
constexpr MemoryCategory kTemporaryCategory = MemoryCategory(1);
// Normals and tangents shorter than this have no direction left.
constexpr float kTransformedDirectionEpsilon = 1e-5f;

constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

// The names stand in the order of the channel numbers, so a channel inserted among them needs its
// text at the same place. The channel must be below kVertexChannelCount, as the array is read
// without a check.
const char* ChannelText(int channel)
{
    static const char* const names[kVertexChannelCount] = {"positions", "normals", "colors", "uv",
                                                           "uv2",       "uv3",     "uv4",    "tangents"};
    return names[channel];
}

// The element writes of the setters: 4-, 8- and 16-byte runs as whole copies.
template <uint32_t Size>
void CopyElementsToChannel(const void* source, uint32_t count, uint8_t* channel, uint32_t stride)
{
    // The source is tightly packed, while the channel may be interleaved with others in its
    // stream. The bytes between two elements belong to those other channels and must stay
    // untouched.
    const uint8_t* from = static_cast<const uint8_t*>(source);
    // A stride equal to the element size means the channel has the stream to itself, so one block
    // copy does the work of the loop.
    if (stride == Size)
    {
        std::memcpy(channel, from, size_t(count) * Size);
        return;
    }
    for (uint32_t i = 0; i < count; ++i, from += Size, channel += stride)
        std::memcpy(channel, from, Size);
}

// Normalises, but answers the zero vector for a length up to the epsilon, where dividing would
// blow rounding errors up into an arbitrary direction. (0, 3, 4) gives (0, 0.6, 0.8), and a vector
// of length 0.000001 gives (0, 0, 0).
Vector3 Direction(const Vector3& v)
{
    const float length = v.Magnitude();
    return length > kTransformedDirectionEpsilon ? v / length : Vector3(0, 0, 0);
}

} // namespace

// count is in elements, not floats or bytes. The channel must already be stored as Float32 x 3,
// because the 12 bytes go in without conversion; the setters see to that through PrepareChannel.
void CopyVector3ToChannel(const void* source, uint32_t count, uint8_t* channel, uint32_t stride)
{
    CopyElementsToChannel<12>(source, count, channel, stride);
}
void CopyVector4ToChannel(const void* source, uint32_t count, uint8_t* channel, uint32_t stride)
{
    CopyElementsToChannel<16>(source, count, channel, stride);
}
void CopyVector2ToChannel(const void* source, uint32_t count, uint8_t* channel, uint32_t stride)
{
    CopyElementsToChannel<8>(source, count, channel, stride);
}
void CopyColor32ToChannel(const uint32_t* source, uint32_t count, uint8_t* channel, uint32_t stride)
{
    CopyElementsToChannel<4>(source, count, channel, stride);
}
// Each value changes on its way, so there is no block copy here even when the colours stand alone
// in their stream. Whoever calls this has to set kMeshColorsSwapped along with it, or the stored
// bytes will later be read in the wrong order.
void CopyColor32SwappedToChannel(const uint32_t* source, uint32_t count, uint8_t* channel, uint32_t stride)
{
    for (uint32_t i = 0; i < count; ++i, channel += stride)
    {
        const uint32_t value = SwapRedBlue(source[i]);
        std::memcpy(channel, &value, 4);
    }
}
void CopyColorFloatToChannel(const float* source, uint32_t count, uint8_t* channel, uint32_t stride)
{
    CopyElementsToChannel<16>(source, count, channel, stride);
}

// Splits each quad along the diagonal from its first to its third corner, which keeps the winding:
// 0 1 2 3 becomes 0 1 2 and 0 2 3. One to three indices left over at the end are dropped, so 10
// indices give two quads and 12 output indices.
void AppendQuadTriangles(DynamicArray<uint32_t>& out, const uint16_t* quads, uint32_t count)
{
    for (uint32_t q = 0; q + 4 <= count; q += 4)
    {
        const uint16_t* v = quads + q;
        for (uint16_t index : {v[0], v[1], v[2], v[0], v[2], v[3]})
            out.PushBack(index);
    }
}

// Adds to what out already holds, so that several sections can be gathered in one list. Answers
// false for lines and points and then leaves out as it was. The indices may be null for an empty
// triangle section, since the loop then reads nothing.
bool AppendSectionTriangles(DynamicArray<uint32_t>& out, const MeshSection& section, const uint16_t* indices)
{
    switch (section.topology)
    {
    case kTopologyTriangles:
        for (uint32_t i = 0; i < section.indexCount; ++i)
            out.PushBack(indices[i]);
        return true;
    case kTopologyTriangleStrip:
        AppendStripAsTriangles32(indices, section.indexCount, out);
        return true;
    case kTopologyQuads:
        AppendQuadTriangles(out, indices, section.indexCount);
        return true;
    default:
        return false;
    }
}

// ---- layout ----------------------------------------------------------------------------------------

void Mesh::GetStreamLayout(uint32_t out[4]) const
{
    // A skin or blend shapes force the fixed default split, whatever streams the channels are in
    // now. Other meshes keep the split they have.
    if (m_SharedData && (!m_SharedData->skin.empty() || m_SharedData->blendShapes.GetChannelCount() != 0))
    {
        std::memcpy(out, kDefaultStreamSplit, sizeof(kDefaultStreamSplit));
        return;
    }
    if (m_SharedData)
        GetVertexData().GetStreamMasks(out);
    else
        out[0] = out[1] = out[2] = out[3] = 0;
    // Stream 0 takes each channel that no other stream claims, including channels the mesh does
    // not have yet, so a newly added channel has a place to go. If stream 1 holds 0x80 and streams
    // 2 and 3 are empty, stream 0 gets 0x7F.
    out[0] = 0xFFu & ~(out[1] | out[2] | out[3]);
}

// The one place where vertex count and channel set change together. channelMask is the complete
// set wanted afterwards, not an addition; a channel in convertMask is laid out anew from formats
// even if the mesh already has it. With channels 0x03 present, 0x05 wanted and nothing to convert,
// 0x04 is added and 0x02 removed.
void Mesh::ResizeVertexData(uint32_t vertexCount, uint32_t channelMask, uint32_t convertMask,
                            const uint16_t formats[kVertexChannelCount], const uint32_t streams[4])
{
    if (!m_SharedData)
        return;
    const uint32_t current = GetChannelMask();
    const uint32_t add = (channelMask & ~current) | convertMask;
    const uint32_t remove = current & ~channelMask;
    // Leaves before DetachSharedData, so a call that changes nothing neither detaches the data nor
    // asks for an upload. The streams are not compared: a different split alone does not get past
    // this test.
    if (vertexCount == GetVertexCount() && add == 0 && remove == 0)
        return;
    DetachSharedData();
    const uint32_t color = Bit(kVertexChannelColor);
    if ((current | add) & color)
    {
        // The format the colours will have after the change: the requested one if they are added
        // or converted, otherwise the one they are stored in. It has to be found while the old
        // layout is still in place.
        const uint8_t newFormat = (add & color) ? ChannelFormatOf(formats[kVertexChannelColor])
                                                : GetVertexData().GetChannel(kVertexChannelColor).format;
        // Converted bytes must be in stored order, which only UNorm8 can differ from.
        if (newFormat != kVertexFormatUNorm8 && (m_DirtyFlags & kMeshColorsSwapped))
            RestoreColorByteOrder(true);
    }
    GetVertexData().ChangeLayout(vertexCount, add, remove, streams, formats);
    // The skin holds one entry for each vertex, so its length follows the vertex count. An empty
    // skin stays empty, since giving it entries would make the mesh count as skinned.
    if (!m_SharedData->skin.empty())
        m_SharedData->skin.ResizeInitialized(vertexCount);
    m_DirtyFlags |= kMeshVertexUploadPending;
}

// Passing channelMask as the convert mask too sends channels that already exist through the new
// layout, so that they take the given formats instead of keeping their own.
void Mesh::ResizeVertexDataWithFormats(uint32_t vertexCount, uint32_t channelMask,
                                       const uint16_t formats[kVertexChannelCount])
{
    uint32_t streams[4];
    GetStreamLayout(streams);
    ResizeVertexData(vertexCount, channelMask, channelMask, formats, streams);
}

// Changes the layout only: it sets no upload flag and tells no user of the mesh.
// RemoveVertexChannelAndNotify adds both for the setters.
void Mesh::RemoveChannel(int channel)
{
    if (!m_SharedData)
        return;
    DetachSharedData();
    uint32_t streams[4];
    GetStreamLayout(streams);
    GetVertexData().ChangeLayout(GetVertexCount(), 0, Bit(channel), streams, DefaultChannelFormats);
}

// Rewrites channels stored in a form the device cannot read as 32-bit floats of the same width, so
// Float16 x 2 becomes Float32 x 2. UploadAndReleaseData relies on this before it uploads, and
// SetBoneWeights uses it to apply the stream split that goes with the new skin.
void Mesh::AdaptChannelFormats()
{
    if (!m_SharedData)
        return;
    const GraphicsCaps& caps = GetGraphicsCaps();
    uint16_t formats[kVertexChannelCount];
    GetVertexData().GetChannelFormats(formats);
    uint32_t convert = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (!GetVertexData().HasChannel(channel))
            continue;
        const uint8_t format = ChannelFormatOf(formats[channel]);
        if ((format == kVertexFormatFloat16 && !caps.supportsHalfFloatVertices) ||
            (format == kVertexFormatSNorm8 && !caps.supportsSignedByteVertices))
        {
            formats[channel] = MakeChannelFormat(kVertexFormatFloat32, ChannelDimensionOf(formats[channel]));
            convert |= Bit(channel);
        }
        // A normal has three components as floats: one converted from Float16 x 4 ends as Float32
        // x 3, which is the form the default layout and ComputeVertexNormals work with.
        if (channel == kVertexChannelNormal && ChannelFormatOf(formats[channel]) == kVertexFormatFloat32)
            formats[channel] = MakeChannelFormat(kVertexFormatFloat32, 3);
    }
    uint32_t streams[4];
    GetStreamLayout(streams);
    DetachSharedData();
    // Runs even when no channel needs converting, because the stream split may have changed, as it
    // does when a mesh gains or loses its skin.
    GetVertexData().ChangeLayout(GetVertexCount(), convert, 0, streams, formats);
    MatchColorByteOrder(true);
}

void Mesh::FillDefaultChannels(uint32_t firstVertex, uint32_t count, uint32_t channelMask)
{
    if (!m_SharedData)
        return;
    DetachSharedData();
    GetVertexData().ClearChannels(firstVertex, count, channelMask);
}

// ---- channel setters -------------------------------------------------------------------------------

namespace
{
// The convert bit of a channel that exists in another form than wanted.
uint32_t ConvertBit(const VertexData& data, int channel, uint16_t wanted)
{
    // An absent channel needs no conversion: it is created through the channel mask and gets the
    // wanted form there. For a present one, format and dimension are compared together, so Float32
    // x 2 where Float32 x 3 is wanted counts as another form.
    if (!data.HasChannel(channel))
        return 0;
    const VertexData::Channel& c = data.GetChannel(channel);
    return MakeChannelFormat(c.format, c.dimension) == wanted ? 0 : Bit(channel);
}
} // namespace

// Null or 0 removes the channel. Answers whether the caller goes on to write
// count elements (the layout then holds the channel in the wanted form).
#define GANNET_MESH_SETTER_PROLOGUE(channel, data, count, wantedFormat)                                      \
    if (!m_SharedData)                                                                                       \
        return;                                                                                              \
    if (!(data) || (count) == 0)                                                                             \
    {                                                                                                        \
        RemoveVertexChannelAndNotify(channel);                                                               \
        return;                                                                                              \
    }                                                                                                        \
    if ((count) != GetVertexCount())                                                                         \
    {                                                                                                        \
        LogChannelCountMismatch(channel);                                                                    \
        return;                                                                                              \
    }                                                                                                        \
    PrepareChannel(channel, wantedFormat)

void Mesh::LogChannelCountMismatch(int channel) const
{
    const std::string text = std::string("Mesh.") + ChannelText(channel) +
                             " is assigned an array whose size differs from the vertex count";
    LogMessage(text.c_str(), 0, __FILE__, kMeshChannelCountMismatchLine, 1, this, GetInstanceId());
}

// Makes sure the channel exists in wantedFormat before a setter copies raw elements into it. The
// mask passed on is the current one plus this channel, so no other channel is added, removed or
// converted. If the channel already has the wanted form, ResizeVertexData returns at once and the
// storage is written in place.
void Mesh::PrepareChannel(int channel, uint16_t wantedFormat)
{
    DetachSharedData();
    uint16_t formats[kVertexChannelCount];
    std::memcpy(formats, DefaultChannelFormats, sizeof(formats));
    formats[channel] = wantedFormat;
    uint32_t streams[4];
    GetStreamLayout(streams);
    ResizeVertexData(GetVertexCount(), GetChannelMask() | Bit(channel),
                     ConvertBit(GetVertexData(), channel, wantedFormat), formats, streams);
}

void Mesh::RemoveVertexChannelAndNotify(int channel)
{
    // Texture coordinates report their removal through MarkModified, the other channels by setting
    // the upload flag and notifying directly.
    if (channel >= kVertexChannelTexCoord0 && channel <= kVertexChannelTexCoord3)
    {
        RemoveChannel(channel);
        MarkModified(Bit(channel), false);
        return;
    }
    RemoveChannel(channel);
    m_DirtyFlags |= kMeshVertexUploadPending;
    // Without colours there are no bytes left that could be in swapped order. A flag left behind
    // would be applied to the next colours stored.
    if (channel == kVertexChannelColor)
        m_DirtyFlags &= ~kMeshColorsSwapped;
    NotifyUsers(kMeshChangedMessage);
}

void Mesh::SetNormals(const Vector3* normals, uint32_t count)
{
    GANNET_MESH_SETTER_PROLOGUE(kVertexChannelNormal, normals, count,
                                DefaultChannelFormats[kVertexChannelNormal]);
    // Taken only after the prologue, because a layout change there can move the storage and alter
    // the stride. The setters below keep the same order.
    const VertexData::StridedPointer p = GetVertexData().GetChannelPointer(kVertexChannelNormal);
    CopyVector3ToChannel(normals, count, p.pointer, p.stride);
    MarkModified(Bit(kVertexChannelNormal), false);
}

// count is in vertices, each with four floats. The fourth is stored as given, and
// CopyTransformedFrom carries it over unchanged.
void Mesh::SetTangents(const float* tangents, uint32_t count)
{
    GANNET_MESH_SETTER_PROLOGUE(kVertexChannelTangent, tangents, count,
                                DefaultChannelFormats[kVertexChannelTangent]);
    const VertexData::StridedPointer p = GetVertexData().GetChannelPointer(kVertexChannelTangent);
    CopyVector4ToChannel(tangents, count, p.pointer, p.stride);
    MarkModified(Bit(kVertexChannelTangent), false);
}

void Mesh::SetTexCoords(int set, const float* coordinates, int dimension, uint32_t count)
{
    // A set outside 0 to 3 or a width outside 1 to 4 is ignored without a message. The width also
    // decides how coordinates is read: it must hold count times dimension floats.
    if (set < 0 || set > 3 || dimension < 1 || dimension > 4)
        return;
    const int channel = kVertexChannelTexCoord0 + set;
    GANNET_MESH_SETTER_PROLOGUE(channel, coordinates, count,
                                MakeChannelFormat(kVertexFormatFloat32, uint8_t(dimension)));
    const VertexData::StridedPointer p = GetVertexData().GetChannelPointer(channel);
    // Pairs take the fixed 8-byte copy; other widths go through the general one, with 4 bytes for
    // each component, so 12 for a width of 3.
    if (dimension == 2)
        CopyVector2ToChannel(coordinates, count, p.pointer, p.stride);
    else
        CopyStridedComponents(reinterpret_cast<const uint8_t*>(coordinates), uint32_t(dimension) * 4,
                              p.pointer, p.stride, uint32_t(dimension) * 4, count);
    MarkModified(Bit(channel), false);
}

void Mesh::SetColors32(const uint32_t* colors, uint32_t count)
{
    GANNET_MESH_SETTER_PROLOGUE(kVertexChannelColor, colors, count,
                                MakeChannelFormat(kVertexFormatUNorm8, 4));
    const VertexData::StridedPointer p = GetVertexData().GetChannelPointer(kVertexChannelColor);
    // The flag is set or cleared together with the bytes. As the whole channel is overwritten, the
    // order the earlier colours had does not matter, but flag and bytes must agree afterwards.
    if (GetGraphicsCaps().vertexColorsBlueFirst)
    {
        m_DirtyFlags |= kMeshColorsSwapped;
        CopyColor32SwappedToChannel(colors, count, p.pointer, p.stride);
    }
    else
    {
        m_DirtyFlags &= ~kMeshColorsSwapped;
        CopyColor32ToChannel(colors, count, p.pointer, p.stride);
    }
    MarkModified(Bit(kVertexChannelColor), false);
}

void Mesh::SetColorsFloat(const float* colors, uint32_t count)
{
    GANNET_MESH_SETTER_PROLOGUE(kVertexChannelColor, colors, count,
                                MakeChannelFormat(kVertexFormatFloat32, 4));
    // Byte order concerns packed 8-bit colours only. Float colours are stored in the order given,
    // so a flag from earlier packed colours has to go.
    m_DirtyFlags &= ~kMeshColorsSwapped;
    const VertexData::StridedPointer p = GetVertexData().GetChannelPointer(kVertexChannelColor);
    CopyColorFloatToChannel(colors, count, p.pointer, p.stride);
    MarkModified(Bit(kVertexChannelColor), false);
}

#undef GANNET_MESH_SETTER_PROLOGUE

void Mesh::GetPositions(Vector3* out) const
{
    if (!m_SharedData || GetVertexCount() == 0)
        return;
    // Lays a one-channel view over the caller's array, so that the channel copy converts from
    // whatever form the mesh stores into packed floats. out needs room for GetVertexCount()
    // elements and is not touched when the mesh is empty.
    VertexData view;
    view.InitSingleChannel(out, GetVertexCount(), kVertexChannelPosition,
                           MakeChannelFormat(kVertexFormatFloat32, 3));
    VertexData::CopyChannelsFrom(GetVertexCount(), Bit(kVertexChannelPosition), GetVertexData(), view);
}

void Mesh::GetTexCoords(int set, float* out, int dimension) const
{
    if (!m_SharedData || GetVertexCount() == 0 || set < 0 || set > 3 || dimension < 1 || dimension > 4)
        return;
    const int channel = kVertexChannelTexCoord0 + set;
    VertexData view;
    // The width asked for need not be the stored one. out needs vertex count times dimension
    // floats: 100 vertices read with a width of 3 take 300.
    view.InitSingleChannel(out, GetVertexCount(), channel,
                           MakeChannelFormat(kVertexFormatFloat32, uint8_t(dimension)));
    VertexData::CopyChannelsFrom(GetVertexCount(), Bit(channel), GetVertexData(), view);
}

// ---- skin --------------------------------------------------------------------------------------------

void Mesh::SetBindPoses(const Matrix4x4* poses, uint32_t count)
{
    if (!m_SharedData)
        return;
    DetachSharedData();
    DynamicArray<Matrix4x4>& bindPoses = m_SharedData->bindPoses;
    if (!bindPoses.ResizeUninitialized(count))
        return;
    // With a count of 0 the array is just emptied and poses is not read, so it may be null.
    if (count)
        std::memcpy(static_cast<void*>(bindPoses.data()), poses, size_t(count) * sizeof(Matrix4x4));
}

// Null or a count of 0 removes the skin and still answers true. A count other than the vertex
// count answers false and leaves the earlier weights in place.
bool Mesh::SetBoneWeights(const BoneWeights4* weights, uint32_t count)
{
    if (!m_SharedData)
        return false;
    DetachSharedData();
    ClearSkinDerivedData();
    DynamicArray<BoneWeights4>& skin = m_SharedData->skin;
    if (count == 0 || !weights)
        skin.Free();
    else
    {
        if (count != GetVertexCount())
        {
            LogMessage("Mesh.boneWeights is assigned an array whose size differs from the vertex count", 0,
                       __FILE__, kMeshBoneWeightsCountMismatchLine, 1, this, GetInstanceId());
            return false;
        }
        if (!skin.ResizeUninitialized(count))
            return false;
        std::memcpy(static_cast<void*>(skin.data()), weights, size_t(count) * sizeof(BoneWeights4));
        NotifyUsers(kMeshChangedMessage);
    }
    // The skin decides the stream split.
    AdaptChannelFormats();
    return true;
}

// ---- sections ----------------------------------------------------------------------------------------

void Mesh::LogBadSection(uint32_t section) const
{
    // Also reached when the mesh has no shared data, which is why the section count is asked for
    // only behind the test.
    const std::string text = "Mesh section " + std::to_string(section) + " is out of range (" +
                             std::to_string(m_SharedData ? GetSectionCount() : 0) + " sections)";
    LogMessage(text.c_str(), 0, __FILE__, kMeshBadSectionLine, 1, this, GetInstanceId());
}

// Replaces one section's indices inside the array that holds those of all sections, back to back,
// at 2 bytes an index. The gap is first made to fit by moving the sections behind it, then filled.
// Nothing is returned: a refusal shows in the section's indexCount staying as it was, which
// SetSectionIndices checks. The index values are not validated here.
void Mesh::WriteSectionIndices(uint32_t section, uint32_t count, const void* source, uint32_t topology,
                               uint32_t flags)
{
    if (!m_SharedData || section >= GetSectionCount())
    {
        LogBadSection(section);
        return;
    }
    DetachSharedData();
    DynamicArray<uint8_t>& bytes = m_SharedData->indexData;
    DynamicArray<MeshSection>& sections = m_SharedData->sections;
    MeshSection& target = sections[section];
    // The sizes are summed in 64 bits. A count of 3,000,000,000 needs 6,000,000,000 bytes, which
    // would wrap in 32 bits and slip through the size test below.
    const uint64_t first = target.firstIndexByte;
    const uint64_t oldBytes = uint64_t(target.indexCount) * 2;
    const uint64_t newBytes = uint64_t(count) * 2;
    // A section that reaches past the index data is not moved (its neighbours
    // would be written over).
    if (first + oldBytes > bytes.size() || bytes.size() - oldBytes + newBytes > UINT32_MAX)
    {
        LogBadSection(section);
        return;
    }
    // Both sizes are even, so this means the new size is at most the old one. With equal sizes
    // shrink is 0 and no byte moves.
    if (newBytes < oldBytes + 2)
    {
        const uint32_t shrink = uint32_t(oldBytes - std::min(oldBytes, newBytes));
        // Cutting at the section's start pulls the later sections forward. With a start of 12 and
        // a change from 24 bytes to 12, bytes 12 to 23 go and the next section slides from 36 to
        // 24.
        if (shrink != 0)
            bytes.Erase(bytes.data() + first, bytes.data() + first + shrink);
    }
    else
    {
        const uint32_t grow = uint32_t(newBytes - oldBytes);
        const uint32_t oldSize = bytes.size();
        // Leaves before indexCount changes, so the caller can tell that the growth failed and the
        // section still describes what is stored.
        if (!bytes.ResizeUninitialized(oldSize + grow))
            return;
        uint8_t* at = bytes.data() + first + oldBytes;
        // The old and new places of the tail can overlap, hence memmove. For a section at 0
        // growing from 6 bytes to 12 in an array of 18, the 12 bytes at 6 move to 12, and bytes 6
        // to 11 are zeroed. A resize without source data therefore leaves the new indices at
        // vertex 0 instead of at leftover values.
        std::memmove(at + grow, at, oldSize - (first + oldBytes));
        std::memset(at, 0, grow);
    }
    target.indexCount = count;
    target.topology = topology;
    // Each later section starts where the one before it ends, so the starts are rebuilt as a
    // running sum: a section at byte 0 with 6 indices puts the next at 12. The loop must go
    // upwards, since each step reads the start just written.
    for (uint32_t s = section + 1; s < sections.size(); ++s)
        sections[s].firstIndexByte = sections[s - 1].firstIndexByte + 2 * sections[s - 1].indexCount;
    // Comes before the source is read, as it may be null when only the size is wanted.
    if (flags & kSectionIndicesResizeOnly)
        return;
    uint8_t* destination = bytes.data() + first;
    if (newBytes == 0)
        return;
    if (flags & kSectionIndicesSixteenBit)
        std::memcpy(destination, source, newBytes);
    else
    {
        // The stored format holds 16 bits: the low half of each index is kept.
        const uint32_t* wide = static_cast<const uint32_t*>(source);
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint16_t index = uint16_t(wide[i]);
            std::memcpy(destination + 2 * i, &index, 2);
        }
    }
}

void Mesh::SetSectionCount(uint32_t count, bool recalculateBounds)
{
    if (!m_SharedData)
        return;
    DetachSharedData();
    DynamicArray<uint8_t>& bytes = m_SharedData->indexData;
    DynamicArray<MeshSection>& sections = m_SharedData->sections;
    if (count == 0)
    {
        bytes.Free();
        sections.Free();
    }
    else if (count < sections.size())
    {
        // Index data is cut where the first dropped section begins. With starts 0, 12 and 36 and a
        // new count of 2, 36 bytes remain. This has to precede the cut of the section list, which
        // still supplies that start; the minimum keeps a start beyond the data from growing the
        // array.
        bytes.ResizeUninitialized(std::min(bytes.size(), sections[count].firstIndexByte));
        sections.ResizeUninitialized(count);
    }
    else if (count > sections.size())
    {
        // Added sections are empty and all start at the end of the index data. Their starts spread
        // out once WriteSectionIndices fills an earlier one.
        while (sections.size() < count)
        {
            MeshSection added;
            added.firstIndexByte = bytes.size();
            sections.PushBack(added);
        }
        if (recalculateBounds)
            RebuildBounds();
    }
}

void Mesh::UpdateSectionVertexRange(uint32_t section)
{
    if (!m_SharedData || section >= GetSectionCount())
    {
        LogBadSection(section);
        return;
    }
    DetachSharedData();
    MeshSection& target = m_SharedData->sections[section];
    const uint16_t* indices = GetSectionIndexPointer(section);
    // An empty section gets the range 0, 0. The scan below would leave its starting values in
    // place, and 0 - 65535 + 1 wraps to a huge vertex count.
    if (target.indexCount == 0 || !indices)
    {
        target.firstVertex = 0;
        target.vertexCount = 0;
        return;
    }
    // The starting values are the opposite ends of the 16-bit range, so the first index replaces
    // both. Indices 7, 3 and 9 give firstVertex 3 and vertexCount 7; vertices in between count
    // even if no index uses them.
    uint32_t lowest = 65535, highest = 0;
    for (uint32_t i = 0; i < target.indexCount; ++i)
    {
        lowest = std::min<uint32_t>(lowest, indices[i]);
        highest = std::max<uint32_t>(highest, indices[i]);
    }
    target.firstVertex = lowest;
    target.vertexCount = highest - lowest + 1;
}

void Mesh::GetSectionIndices(uint32_t section, DynamicArray<uint32_t>& out) const
{
    // Emptied before the checks, so a bad section leaves an empty list and not the caller's
    // earlier content. What follows are the indices as stored, in the section's own topology;
    // GetSectionTriangleList is the one that splits quads and strips.
    out.ResizeUninitialized(0);
    if (!m_SharedData || section >= GetSectionCount())
    {
        LogBadSection(section);
        return;
    }
    const uint16_t* indices = GetSectionIndexPointer(section);
    if (!indices)
        return;
    for (uint32_t i = 0; i < m_SharedData->sections[section].indexCount; ++i)
        out.PushBack(indices[i]);
}

void Mesh::GetSectionTriangleList(DynamicArray<uint32_t>& out, uint32_t section) const
{
    // Adds to out without clearing it, because GetTriangleIndices calls this once for each section
    // to build a single list.
    if (!m_SharedData || section >= GetSectionCount())
    {
        LogBadSection(section);
        return;
    }
    const MeshSection& target = m_SharedData->sections[section];
    const uint16_t* indices = GetSectionIndexPointer(section);
    // Only a section that claims indices but has none to read stops here. An empty one goes on, so
    // lines and points are reported even without indices.
    if (target.indexCount != 0 && !indices)
        return;
    if (!AppendSectionTriangles(out, target, indices))
        LogMessage("Mesh section has no triangles (lines or points)", 0, __FILE__, kMeshNoTrianglesLine, 1,
                   this, GetInstanceId());
}

// ---- copies ------------------------------------------------------------------------------------------

namespace
{
// One channel read as Float32 x dimension, changed per element and written
// back in the channel's own form.
template <class Change>
void TransformChannel(VertexData& data, int channel, uint32_t dimension, Change change)
{
    // Works on a float copy, so that the change function need not know how the channel is stored.
    // The copy back converts to the stored form, which can cost precision for formats narrower
    // than 32-bit floats.
    const uint32_t count = data.GetVertexCount();
    if (!data.HasChannel(channel) || count == 0)
        return;
    DynamicArray<float> values(kTemporaryCategory);
    if (!values.ResizeInitialized(count * dimension))
        return;
    VertexData view;
    view.InitSingleChannel(values.data(), count, channel,
                           MakeChannelFormat(kVertexFormatFloat32, uint8_t(dimension)));
    VertexData::CopyChannelsFrom(count, Bit(channel), data, view);
    for (uint32_t i = 0; i < count; ++i)
        change(values.data() + i * dimension);
    VertexData::CopyChannelsFrom(count, Bit(channel), view, data);
}
} // namespace

void Mesh::CopyTransformedFrom(Mesh& source, const Matrix4x4& transform)
{
    if (!m_SharedData || !source.m_SharedData || &source == this)
        return;
    DetachSharedData();
    const VertexData& from = source.GetVertexData();
    const uint32_t mask = from.GetChannelMask();
    const uint32_t count = from.GetVertexCount();
    uint32_t streams[4];
    from.GetStreamMasks(streams);
    uint16_t formats[kVertexChannelCount];
    from.GetChannelFormats(formats);
    VertexData& to = GetVertexData();
    // Takes over the source's formats and streams exactly, adding all its channels and removing
    // the rest, so that the copy that follows has the same form on both sides.
    to.ChangeLayout(count, mask, 0xFFu & ~mask, streams, formats);
    VertexData::CopyChannelsFrom(count, mask, from, to);

    TransformChannel(to, kVertexChannelPosition, 3,
                     [&](float* p)
                     {
                         const Vector3 v = transform.MultiplyPoint3(Vector3(p[0], p[1], p[2]));
                         p[0] = v.x, p[1] = v.y, p[2] = v.z;
                     });
    Matrix3x3 linear;
    linear.FromMatrix4x4(transform);
    Matrix3x3 normalMatrix = linear;
    // Normals need the inverse transpose to stay perpendicular under uneven scale. Doubling x
    // turns the surface direction (1, -1, 0) into (2, -1, 0); the normal (1, 1, 0) becomes (0.5,
    // 1, 0), still at a right angle, where the plain matrix would give (2, 1, 0). Direction then
    // restores unit length.
    normalMatrix.InvertTranspose();
    TransformChannel(to, kVertexChannelNormal, 3,
                     [&](float* n)
                     {
                         const Vector3 v = Direction(normalMatrix.MultiplyVector(Vector3(n[0], n[1], n[2])));
                         n[0] = v.x, n[1] = v.y, n[2] = v.z;
                     });
    // Tangents lie in the surface and so follow the plain linear part. The change covers three
    // components and leaves the fourth as copied.
    TransformChannel(to, kVertexChannelTangent, 4,
                     [&](float* t)
                     {
                         const Vector3 v = Direction(linear.MultiplyVector(Vector3(t[0], t[1], t[2])));
                         t[0] = v.x, t[1] = v.y, t[2] = v.z;
                     });

    m_SharedData->indexData.Assign(source.m_SharedData->indexData);
    m_SharedData->sections.Assign(source.m_SharedData->sections);
    m_SharedData->skin.Assign(source.m_SharedData->skin);
    // The colour bytes were copied as the source stores them, so the flag for their order has to
    // come from the source too. The mesh's other flags stay its own.
    m_DirtyFlags = (m_DirtyFlags & ~kMeshColorsSwapped) | (source.m_DirtyFlags & kMeshColorsSwapped);
    m_LocalBounds = source.m_LocalBounds;
    m_CollisionShapes.MarkRebuild();
    MarkModified(mask, true);
    ClearSkinDerivedData();
}

// ---- editing operations ------------------------------------------------------------------------------

void Mesh::SetVertices(const Vector3* positions, uint32_t count)
{
    if (!m_SharedData)
        return;
    if (count > kMeshMaxVertices)
    {
        const std::string text = "Mesh.vertices is too large: " + std::to_string(count) +
                                 " vertices, 16-bit indices reach " + std::to_string(kMeshMaxVertices);
        LogMessage(text.c_str(), 0, __FILE__, kMeshTooManyVerticesLine, 1, this, GetInstanceId());
        return;
    }
    if (count != 0 && !positions)
        return;
    const uint32_t oldCount = GetVertexCount();
    // Only a smaller count can leave existing indices without a vertex. The scan covers the index
    // data of all sections at once: with indices 0 1 2 3, going from 4 vertices to 3 is refused
    // because of index 3. It runs before DetachSharedData, so a refused call changes nothing.
    if (count < oldCount)
    {
        const DynamicArray<uint8_t>& bytes = m_SharedData->indexData;
        for (uint32_t i = 0; i + 1 < bytes.size(); i += 2)
        {
            uint16_t index;
            std::memcpy(&index, bytes.data() + i, 2);
            if (index >= count)
            {
                const std::string text = "Mesh.vertices is too small: the indices reach vertex " +
                                         std::to_string(index) + " of " + std::to_string(count) +
                                         "; set the triangles first";
                LogMessage(text.c_str(), 0, __FILE__, kMeshIndexOutOfRangeLine, 1, this, GetInstanceId());
                return;
            }
        }
    }
    DetachSharedData();
    const uint32_t position = Bit(kVertexChannelPosition);
    if (count != oldCount)
    {
        uint32_t streams[4];
        GetStreamLayout(streams);
        // Positions are left out of the channels to fill, since the copy below writes them for all
        // vertices.
        const uint32_t others = GetChannelMask() & ~position;
        ResizeVertexData(count, GetChannelMask() | position, 0, DefaultChannelFormats, streams);
        // Vertices added behind the old ones get default values in the other channels, as only
        // their positions are supplied. Growing from 4 to 6 fills vertices 4 and 5 and keeps the
        // first four.
        if (oldCount != 0 && count > oldCount && others != 0)
            FillDefaultChannels(oldCount, count - oldCount, others);
    }
    // A position channel in another form becomes Float32 x 3.
    PrepareChannel(kVertexChannelPosition, DefaultChannelFormats[kVertexChannelPosition]);
    if (count)
    {
        const VertexData::StridedPointer p = GetVertexData().GetChannelPointer(kVertexChannelPosition);
        CopyVector3ToChannel(positions, count, p.pointer, p.stride);
    }
    m_DirtyFlags |= kMeshVertexUploadPending;
    m_CollisionShapes.MarkRebuild();
    m_BoneBounds.Free();
    NotifyUsers(kMeshChangedMessage);
    // With an unchanged count the bounds stay as they were, so moving vertices alone does not
    // recompute them.
    if (count != oldCount)
        RebuildBounds();
}

// Checks the arguments and the index values before the first byte is written, so a refused call
// leaves the old indices in place, logs the reason and answers false. Only then are the indices
// stored, the section's vertex range and bounds brought up to date, and the users notified.
bool Mesh::SetSectionIndices(const void* indices, uint32_t count, uint32_t section, uint32_t topology,
                             uint32_t flags)
{
    if (!m_SharedData)
        return false;
    DetachSharedData();
    auto refuse = [&](const std::string& text, int line)
    {
        LogMessage(text.c_str(), 0, __FILE__, line, 1, this, GetInstanceId());
        return false;
    };
    const bool resizeOnly = (flags & kSectionIndicesResizeOnly) != 0;
    // Null is accepted for an empty section, or when only the size is to change and nothing will
    // be read.
    if (!indices && count > 0 && !resizeOnly)
        return refuse("Mesh indices are null but their count is " + std::to_string(count), kMeshBadIndicesLine);
    if (section >= GetSectionCount())
    {
        LogBadSection(section);
        return false;
    }
    if (topology > kTopologyPoints)
        return refuse("Mesh topology " + std::to_string(topology) + " is not known", kMeshBadIndicesLine);
    // Only plain triangle lists are held to a multiple. Quads and strips may have any count, and
    // the splitting into triangles drops an incomplete quad.
    if (topology == kTopologyTriangles && count % 3 != 0)
        return refuse("Mesh triangles need a multiple of 3 indices, not " + std::to_string(count),
                      kMeshBadIndicesLine);
    if (!resizeOnly)
    {
        const uint32_t vertexCount = GetVertexCount();
        for (uint32_t i = 0; i < count; ++i)
        {
            // The flag decides the width at which the caller's array is read, so it must match the
            // array. A signed -1 from SetSectionIndicesFromInt32 reads as 4294967295 here and is
            // refused like any other index past the vertices.
            const uint32_t index = (flags & kSectionIndicesSixteenBit) ? static_cast<const uint16_t*>(indices)[i]
                                                                        : static_cast<const uint32_t*>(indices)[i];
            if (index >= vertexCount)
                return refuse("Mesh indices reach past the vertices: one of the " + std::to_string(count) +
                                  " indices is " + std::to_string(index) + ", the vertex count is " +
                                  std::to_string(vertexCount),
                              kMeshIndexOutOfRangeLine);
        }
    }
    const uint32_t oldCount = m_SharedData->sections[section].indexCount;
    WriteSectionIndices(section, count, indices, topology, flags);
    // A section that could not be moved keeps its old count: nothing was written.
    if (m_SharedData->sections[section].indexCount != count && count != oldCount)
        return false;
    // Saves the scan over the indices: section 0 is given all vertices and the mesh's bounds as
    // they stand.
    if (flags & kSectionIndicesWholeMeshRange)
    {
        MeshSection& first = m_SharedData->sections[0];
        first.firstVertex = 0;
        first.vertexCount = GetVertexCount();
        first.bounds = m_LocalBounds;
    }
    else
    {
        UpdateSectionVertexRange(section);
        if (!(flags & kSectionIndicesNoBounds))
            RebuildSectionBounds(section);
    }
    m_DirtyFlags |= kMeshIndexUploadPending;
    m_CollisionShapes.MarkRebuild();
    m_BoneBounds.Free();
    NotifyUsers(kMeshChangedMessage);
    return true;
}

bool Mesh::SetSectionIndicesFromInt32(const int32_t* indices, uint32_t count, uint32_t section, uint32_t topology,
                                      bool recalculateBounds)
{
    return SetSectionIndices(indices, count, section, topology,
                             recalculateBounds ? kSectionIndicesRecalculate
                                               : kSectionIndicesRecalculate | kSectionIndicesNoBounds);
}

bool Mesh::SetSectionIndicesFromUInt16(const uint16_t* indices, uint32_t count, uint32_t section,
                                       uint32_t topology, bool recalculateBounds)
{
    return SetSectionIndices(indices, count, section, topology,
                             kSectionIndicesSixteenBit |
                                 (recalculateBounds ? kSectionIndicesRecalculate
                                                    : kSectionIndicesRecalculate | kSectionIndicesNoBounds));
}

// No conversion is asked for, so channels the mesh already has keep their stored form and only new
// ones take the defaults.
void Mesh::ResizeVertices(uint32_t vertexCount, uint32_t channelMask)
{
    uint32_t streams[4];
    GetStreamLayout(streams);
    ResizeVertexData(vertexCount, channelMask, 0, DefaultChannelFormats, streams);
}

void Mesh::Clear(bool keepVertexLayout)
{
    m_CollisionShapes.Release();
    if (!m_SharedData)
        return;
    DetachSharedData();
    // The mask and the presence of indices are noted before anything is freed, because
    // MarkModified at the end has to report what was there.
    const uint32_t oldMask = GetChannelMask();
    const bool hadIndices = !m_SharedData->indexData.empty();
    m_SharedData->sections.Free();
    // A cleared mesh keeps one empty section, so section 0 can be filled straight away without a
    // call to SetSectionCount.
    m_SharedData->sections.PushBack(MeshSection());
    m_SharedData->blendShapes.Clear();
    m_SharedData->indexData.Free();
    if (GetVertexCount() != 0)
    {
        // Either the channels stay with their formats and streams at 0 vertices, ready to be
        // filled again in the same form, or the whole vertex data is swapped with an empty one
        // that is destroyed at the end of the block.
        if (keepVertexLayout)
        {
            uint32_t streams[4];
            GetStreamLayout(streams);
            uint16_t formats[kVertexChannelCount];
            GetVertexData().GetChannelFormats(formats);
            GetVertexData().ChangeLayout(0, 0, 0, streams, formats);
        }
        else
        {
            VertexData empty;
            GetVertexData().Swap(empty);
            m_DirtyFlags |= kMeshVertexUploadPending;
        }
    }
    if (!m_SharedData->skin.empty())
        m_SharedData->skin.Free();
    m_DirtyFlags &= ~kMeshColorsSwapped;
    ClearSkinDerivedData();
    MarkModified(oldMask, hadIndices);
}

// Sums the face vectors of the triangles around each vertex, then scales each sum to unit length.
// Positions and normals may be interleaved in one stream; both must be three 32-bit floats, as
// they are read and written as raw bytes. A triangle with an index outside the vertices is passed
// over.
void ComputeVertexNormals(const uint8_t* positions, uint32_t positionStride, const uint32_t* triangles,
                          uint32_t vertexCount, uint32_t triangleCount, uint8_t* normals, uint32_t normalStride)
{
    const auto load = [](const uint8_t* at)
    {
        Vector3 v;
        std::memcpy(&v, at, 12);
        return v;
    };
    const Vector3 zero(0, 0, 0);
    for (uint32_t v = 0; v < vertexCount; ++v)
        std::memcpy(normals + size_t(v) * normalStride, &zero, 12);
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        const uint32_t* tri = triangles + 3 * size_t(t);
        if (tri[0] >= vertexCount || tri[1] >= vertexCount || tri[2] >= vertexCount)
            continue;
        const Vector3 p0 = load(positions + size_t(tri[0]) * positionStride);
        const Vector3 p1 = load(positions + size_t(tri[1]) * positionStride);
        const Vector3 p2 = load(positions + size_t(tri[2]) * positionStride);
        // Not normalised: larger triangles weigh more.
        const Vector3 face = Cross(p1 - p0, p2 - p0);
        // The cross product is twice as long as the area is large. A right triangle with legs of 2
        // adds a vector of length 4 to each corner and one with legs of 1 adds length 1, so the
        // first counts four times as much.
        for (int k = 0; k < 3; ++k)
        {
            uint8_t* at = normals + size_t(tri[k]) * normalStride;
            const Vector3 sum = load(at) + face;
            std::memcpy(at, &sum, 12);
        }
    }
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        uint8_t* at = normals + size_t(v) * normalStride;
        Vector3 n = load(at);
        // Doubles keep the square of a very small sum from vanishing: 1e-25 squared is 1e-50,
        // which a float rounds to 0. Tiny triangles thus still get a direction.
        const double squared = double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z;
        // A vertex used by no triangle, or one whose faces cancel out, keeps the zero normal
        // instead of being divided by 0.
        if (squared == 0.0)
            continue;
        const double scale = 1.0 / std::sqrt(squared);
        n = Vector3(float(n.x * scale), float(n.y * scale), float(n.z * scale));
        std::memcpy(at, &n, 12);
    }
}

void Mesh::RebuildNormals()
{
    if (!m_SharedData)
        return;
    DetachSharedData();
    const uint32_t n = GetVertexCount();
    if (n > 0)
    {
        const uint32_t wanted = Bit(kVertexChannelPosition) | Bit(kVertexChannelNormal);
        uint16_t formats[kVertexChannelCount];
        std::memcpy(formats, DefaultChannelFormats, sizeof(formats));
        // Both channels are converted, or the normals added, in a single layout change.
        // ComputeVertexNormals reads and writes 12 raw bytes an element, so neither may stay in a
        // packed form.
        uint32_t convert = ConvertBit(GetVertexData(), kVertexChannelPosition, formats[kVertexChannelPosition]) |
                           ConvertBit(GetVertexData(), kVertexChannelNormal, formats[kVertexChannelNormal]);
        uint32_t streams[4];
        GetStreamLayout(streams);
        ResizeVertexData(n, GetChannelMask() | wanted, convert, formats, streams);
        DynamicArray<uint32_t> triangles(kTemporaryCategory);
        GetTriangleIndices(triangles);
        const VertexData::StridedPointer p = GetVertexData().GetChannelPointer(kVertexChannelPosition);
        const VertexData::StridedPointer normal = GetVertexData().GetChannelPointer(kVertexChannelNormal);
        if (p.pointer && normal.pointer)
            ComputeVertexNormals(p.pointer, p.stride, triangles.data(), n, triangles.size() / 3, normal.pointer,
                                 normal.stride);
    }
    m_DirtyFlags |= kMeshVertexUploadPending;
    NotifyUsers(kMeshChangedMessage);
}

// Lists the triangles of all sections in section order, which is the numbering GetTriangle uses.
// Sections of lines or points add nothing but log a message at each call.
void Mesh::GetTriangleIndices(DynamicArray<uint32_t>& out) const
{
    out.ResizeUninitialized(0);
    if (!m_SharedData)
        return;
    for (uint32_t s = 0; s < GetSectionCount(); ++s)
        GetSectionTriangleList(out, s);
}

void Mesh::GetSectionTriangles(DynamicArray<uint32_t>& out, uint32_t section) const
{
    out.ResizeUninitialized(0);
    GetSectionTriangleList(out, section);
}

// Triangle numbers run on through the sections: after a section with two triangles, the first quad
// of the next one holds triangles 2 and 3. The complete list is built anew for each call, so code
// that visits many triangles does better with GetTriangleIndices.
bool Mesh::GetTriangle(uint32_t triangle, uint32_t out[3]) const
{
    DynamicArray<uint32_t> all(kTemporaryCategory);
    GetTriangleIndices(all);
    // Computed in 64 bits, so that the largest triangle number cannot wrap to a small one. With 12
    // indices triangle 3 needs exactly 12 and passes, while triangle 4 needs 15 and is refused.
    if ((uint64_t(triangle) + 1) * 3 > all.size())
        return false;
    for (int k = 0; k < 3; ++k)
        out[k] = all[size_t(triangle) * 3 + k];
    return true;
}

// The order matters: formats are adapted before the upload, so that the device gets data it can
// read, and memory is freed only after it. Readability can be taken away here but is not given
// back by passing false.
void Mesh::UploadAndReleaseData(bool markNotReadable)
{
    if (markNotReadable)
        m_Readable = 0;
    if (!m_SharedData)
        return;
    ClearSkinDerivedData();
    AdaptChannelFormats();
    CheckGpuBuffersLost();
    if (m_DirtyFlags & (kMeshVertexUploadPending | kMeshIndexUploadPending))
        UploadToGpu();
    // A readable or skinned mesh keeps its processor-side data, whatever m_KeepVertices and
    // m_KeepIndices say. Those two count only for the rest.
    if (m_Readable || !m_SharedData->skin.empty())
        return;
    DetachSharedData();
    // What is freed can no longer be compressed to what was read.
    if (!m_KeepVertices || !m_KeepIndices)
        DropReadCompressedRecord();
    // The layout and count stay: the device buffers drawn from are described by them.
    if (!m_KeepVertices)
        GetVertexData().Free();
    if (!m_KeepIndices)
        m_SharedData->indexData.Free();
}
