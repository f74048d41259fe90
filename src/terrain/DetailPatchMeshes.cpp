/*
 * Builds the meshes that draw one patch of grass. Each prototype is first reduced to a template of
 * plain arrays, taken from its mesh or made as a textured quad. For a patch and a render mode the
 * instances are then counted from the density samples, and a mesh is created and filled only if
 * there are any. Counting and filling share the same rounding and the same skip tests, so that the
 * sizes reserved by one suit the other. The templates have to match the prototype list before a
 * patch is built.
 */
#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/mesh/MeshInCode.h"
#include "gfx/renderers/base/Renderer.h"
#include "gfx/textures/Texture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/vertex/VertexData.h"
#include "math/GradientNoise.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "object/Entity.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainDetailData.h"
#include "terrain/TerrainPatchMeshes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{

// An 8 x 8 ordered dither, (b + 0.5) / 64 of the Bayer index b: a sample's
// density is rounded up or down by where it sits, so neighbouring samples of
// one fractional density together give its share of instances.
constexpr float kDitherScale = 1.0f;
constexpr uint8_t kBayer[64] = {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
                                12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,
                                3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,
                                15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};
// The noise's -1..1 onto 0..1.
constexpr float kNoiseOffset = 1.0f;
constexpr float kNoiseDivisor = 2.0f;
constexpr float kFullTurn = 6.2831853f;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kQuadFoot = 0x00A0A0A0u;

// Only the low three bits of each coordinate count, so the pattern repeats every eight samples.
// Sample (9, 2) reads entry 10, which is 56, and gives 56.5 / 64, about 0.883.
float Dither(int32_t c, int32_t r)
{
    return (float(kBayer[(c & 7) * 8 + (r & 7)]) + 0.5f) / 64.0f;
}

// Shifts the scaled density by less than half either way and drops the fraction. For n 4 and
// density 0.5, table values 56 and 0 give 2.38 and 1.51, so 2 and 1 instances. A non-negative
// density cannot give a negative count, since the cast truncates toward zero.
int32_t SampleValue(int32_t c, int32_t r, float n, float density)
{
    return int32_t((Dither(c, r) - 0.5f) * kDitherScale + n * density);
}

// Adding 0.5 before the cast rounds to the nearest byte: 0.5 becomes 128, and 1 becomes 255.5,
// which the cast cuts to 255.
uint8_t ColorByte(float value)
{
    return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

template <class T> T* Resolve(InstanceId id)
{
    SceneObject* object = id != 0 ? ObjectRef::Get(id) : nullptr;
    return object && object->IsDerivedFrom(T::GetClassTypeInfo()) ? static_cast<T*>(object) : nullptr;
}

// Exchanges the first and third bytes as they lie in memory; a second call would undo the first.
uint32_t ToDeviceOrder(uint32_t rgba)
{
    if (!GetGraphicsCaps().vertexColorsBlueFirst)
        return rgba;
    uint8_t b[4];
    std::memcpy(b, &rgba, 4);
    std::swap(b[0], b[2]);
    std::memcpy(&rgba, b, 4);
    return rgba;
}

} // namespace

namespace
{
// Widened to double, rounded to single precision once per component.
inline Vector3 TransformPointWide(const float* m, const Vector3& p)
{
    const double x = p.x, y = p.y, z = p.z;
    return {float(((x * double(m[0]) + y * double(m[4])) + z * double(m[8])) + double(m[12])),
            float(((x * double(m[1]) + y * double(m[5])) + z * double(m[9])) + double(m[13])),
            float(((x * double(m[2]) + y * double(m[6])) + z * double(m[10])) + double(m[14]))};
}
} // namespace

// start moves only the destination: with start 8 and count 6, source 0 to 5 goes to destination 8
// to 13, four points in the first loop and two in the second.
void TransformPointArray(const Matrix4x4& matrix, const Vector3* source, Vector3* destination, int32_t start,
                         int32_t count)
{
    const float* m = matrix.m_Data;
    Vector3* out = destination + start;
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        out[i] = TransformPointWide(m, source[i]);
        out[i + 1] = TransformPointWide(m, source[i + 1]);
        out[i + 2] = TransformPointWide(m, source[i + 2]);
        out[i + 3] = TransformPointWide(m, source[i + 3]);
    }
    for (; i < count; ++i)
        out[i] = TransformPointWide(m, source[i]);
}

// Empty positions mark a prototype that cannot be drawn; both counting and filling skip it.
void DetailKindMesh::Clear()
{
    positions.clear();
    normals.clear();
    texCoords.clear();
    colors.clear();
    indices.clear();
    texture = 0;
}

// Keeps one entry for each prototype, failed ones included, because patches and atlas rectangles
// find a template by prototype index. Texture coordinates come out unmapped, so RefreshPrototypes
// has to remap them afterwards.
void TerrainDetailData::BuildPrototypeMeshes()
{
    m_KindMeshes.assign(prototypes.size(), DetailKindMesh());
    for (uint32_t i = 0; i < prototypes.size(); ++i)
    {
        const DetailKind& kind = prototypes[i];
        DetailKindMesh& out = m_KindMeshes[i];
        if (kind.usePrototypeMesh == 1)
        {
            Entity* entity = Resolve<Entity>(kind.prototypeObject);
            Renderer* renderer = entity ? entity->GetComponent<Renderer>() : nullptr;
            MeshHolder* holder = entity ? entity->GetComponent<MeshHolder>() : nullptr;
            Material* material =
                renderer && renderer->GetMaterials().size() == 1 ? Resolve<Material>(renderer->GetMaterials()[0]) : nullptr;
            Mesh* mesh = holder ? Resolve<Mesh>(holder->GetMeshRef()) : nullptr;
            DynamicArray<uint32_t> triangles(MemoryCategory::Temporary);
            if (mesh && mesh->GetVertexCount() != 0)
                mesh->GetTriangleIndices(triangles);
            const uint32_t n = mesh ? mesh->GetVertexCount() : 0;
            const bool hasUv = mesh && (mesh->GetChannelMask() & (1u << kVertexChannelTexCoord0));
            if (!material || n == 0 || !hasUv || triangles.empty())
            {
                out.Clear();
                continue;
            }
            out.positions.resize(n);
            mesh->GetPositions(out.positions.data());
            out.texCoords.resize(n);
            mesh->GetTexCoords(0, reinterpret_cast<float*>(out.texCoords.data()), 2);
            // White leaves the instance colour unchanged for a mesh without vertex colours.
            // Existing colours are put in device order here, because the fill multiplies them byte
            // by byte with colours in that order.
            out.colors.assign(n, kWhite);
            if (mesh->GetChannelMask() & (1u << kVertexChannelColor))
            {
                mesh->GetColors32(out.colors.data());
                for (uint32_t& c : out.colors)
                    c = ToDeviceOrder(c);
            }
            out.normals.assign(n, Vector3(0.0f, 1.0f, 0.0f));
            const StridedPointer normals = mesh->GetNormalBegin();
            if (normals.pointer)
                for (uint32_t v = 0; v < n; ++v)
                    std::memcpy(&out.normals[v], normals.pointer + size_t(v) * normals.stride, sizeof(Vector3));
            out.indices.resize(triangles.size());
            for (uint32_t k = 0; k < triangles.size(); ++k)
                out.indices[k] = uint16_t(triangles[k]);
            // Only a plain 2D texture can go into the atlas.
            const SceneObject* main = material->GetTexture(ShaderPropertyName("_MainTex").index);
            // A mesh with another kind of texture, or none, keeps its geometry but gets texture id
            // zero.
            out.texture = main && main->IsDerivedFrom(Texture2D::GetClassTypeInfo()) ? main->GetInstanceId() : 0;
            continue;
        }
        if (!Resolve<Texture>(kind.texture))
        {
            out.Clear();
            continue;
        }
        // The quad is one unit high with its foot at y 0, so scaling by an instance's size keeps
        // it on the ground. The corners run foot left, top left, top right, foot right, and the
        // billboard offsets in FillPatchMesh rely on that order. Normals stay empty, which the
        // fill allows for.
        out.positions = {Vector3(kDetailQuadLeft, 0, 0), Vector3(kDetailQuadLeft, 1, 0), Vector3(kDetailQuadRight, 1, 0),
                         Vector3(kDetailQuadRight, 0, 0)};
        // Grey and white are the same with red and blue exchanged, so these colours need no
        // ToDeviceOrder.
        out.colors = {kQuadFoot, kWhite, kWhite, kQuadFoot};
        out.texCoords = {Vector2(0, 0), Vector2(0, 1), Vector2(1, 1), Vector2(1, 0)};
        out.indices = {0, 1, 2, 2, 3, 0};
        out.texture = kind.texture;
    }
}

void TerrainDetailData::CountPatchGeometry(const DetailPatch& patch, int32_t mode, float density, uint32_t& vertices,
                                           uint32_t& indices) const
{
    vertices = indices = 0;
    const int32_t r = patchSamples;
    for (uint32_t layer = 0; layer < patch.layerIndices.size(); ++layer)
    {
        const uint32_t p = patch.layerIndices[layer];
        // An index past either list is skipped, so a patch that still names a removed prototype
        // draws nothing for it.
        if (p >= prototypes.size() || p >= m_KindMeshes.size() || prototypes[p].renderMode != mode ||
            m_KindMeshes[p].positions.empty())
            continue;
        const uint32_t v = uint32_t(m_KindMeshes[p].positions.size());
        const uint32_t i = uint32_t(m_KindMeshes[p].indices.size());
        uint32_t total = 0;
        // Densities lie layer by layer and row by row. With 8 samples a side, layer 2, row 1,
        // column 3 is at 128 + 11 = 139. Skipped layers still take up their block.
        const uint8_t* block = patch.densities.data() + size_t(layer) * size_t(r * r);
        for (int32_t row = 0; row < r; ++row)
            for (int32_t c = 0; c < r; ++c)
                if (const uint8_t d = block[row * r + c])
                    total += uint32_t(std::max(SampleValue(c, row, float(d), density), 0));
        // Only whole instances fit: with 100 vertices left and 24 in the template, the room is 4.
        // Earlier layers take their share first. The template is not empty here, so the division
        // is by at least one.
        const uint32_t room = (kDetailMaxPatchVertices - vertices) / v;
        if (total > room)
        {
            const std::string text = "A detail patch asks for " + std::to_string(total) + " instances of prototype " +
                                     std::to_string(p) + "; one mesh holds " + std::to_string(room) + " more";
            LogMessage(text.c_str(), 0, __FILE__, kDetailPatchTooFullLine, 0x200, m_Owner);
            total = room;
        }
        indices += total * i;
        vertices += total * v;
    }
}

// Null means that the patch lies outside the grid, has nothing to draw in this mode, or got no
// mesh object; GetPatchEntry remembers it as empty. A mesh that is returned belongs to the caller,
// which has to destroy it.
Mesh* TerrainDetailData::CreatePatchMesh(int32_t x, int32_t y, const Vector3& size, int32_t mode, float density)
{
    if (x < 0 || y < 0 || x >= patchCount || y >= patchCount)
        return nullptr;
    uint32_t vertices = 0, indices = 0;
    CountPatchGeometry(patches[size_t(y * patchCount + x)], mode, density, vertices, indices);
    if (vertices == 0 || indices == 0)
        return nullptr;
    Mesh* mesh = CreateMeshInCode(kMeshMadeInCodeWakeMode, kTerrainMeshCategory);
    if (!mesh)
        return nullptr;
    mesh->SetVisibilityFlags(kTerrainOwnedObjectVisibility);
    FillPatchMesh(*mesh, x, y, size, mode, density, vertices, indices);
    return mesh;
}

// x and y must be inside the grid, and the two counts must come from CountPatchGeometry for the
// same mode and density. The data is gathered in plain arrays and copied into the mesh at the end,
// when the number of vertices really written is known.
void TerrainDetailData::FillPatchMesh(Mesh& mesh, int32_t x, int32_t y, const Vector3& size, int32_t mode,
                                      float density, uint32_t vertexCount, uint32_t indexCount)
{
    const DetailPatch& patch = patches[size_t(y * patchCount + x)];
    const Heightmap* map = m_Owner ? &m_Owner->GetHeightmap() : nullptr;
    const int32_t r = patchSamples;
    // The width of one sample as a fraction of the terrain. With 4 patches of 8 samples it is
    // 1/32, so column 2 of patch 1 starts at 0.0625 + 0.25 = 0.3125.
    const float cell = 1.0f / float(patchCount * r);
    const bool billboard = mode == kDetailFacingBillboard;
    const bool swapped = GetGraphicsCaps().vertexColorsBlueFirst;
    std::vector<Vector3> positions(vertexCount), normals(vertexCount);
    std::vector<Vector2> uv0(vertexCount), uv1(vertexCount);
    std::vector<uint32_t> colors(vertexCount);
    std::vector<float> corners(billboard ? size_t(vertexCount) * 4 : 0, 0.0f);
    std::vector<uint16_t> indices(indexCount);
    uint32_t base = 0, at = 0;
    float maxHalfWidth = 0.0f, maxHeight = 0.0f;
    for (uint32_t layer = 0; layer < patch.layerIndices.size(); ++layer)
    {
        const uint32_t p = patch.layerIndices[layer];
        if (p >= prototypes.size() || p >= m_KindMeshes.size() || prototypes[p].renderMode != mode ||
            m_KindMeshes[p].positions.empty())
            continue;
        const DetailKind& kind = prototypes[p];
        const DetailKindMesh& proto = m_KindMeshes[p];
        const uint32_t v = uint32_t(proto.positions.size()), ic = uint32_t(proto.indices.size());
        for (int32_t row = 0; row < r; ++row)
            for (int32_t c = 0; c < r; ++c)
            {
                const uint32_t s = layer * uint32_t(r * r) + uint32_t(row * r + c);
                const uint8_t d = patch.densities[s];
                if (d == 0)
                    continue;
                // Reseeding for each sample makes its random draws independent of the samples
                // before it, so a rebuild from the same data puts the instances in the same
                // places. The order of the draws matters too: two for the position, then one for
                // the turn unless it is a billboard.
                m_Random.Seed(uint32_t((x * patchCount + y) * int32_t(kDetailSeedMultiplier)) + s);
                const float su = float(c) * cell + float(x) / float(patchCount);
                const float sv = float(row) * cell + float(y) / float(patchCount);
                const uint32_t n = std::min<uint32_t>(d, (kDetailMaxPatchVertices - base) / v);
                const int32_t count = SampleValue(c, row, float(n), density);
                for (int32_t k = 0; k < count; ++k)
                {
                    // What the count reserved is never passed.
                    if (base + v > vertexCount || at + ic > indexCount)
                        break;
                    const float u = su + m_Random.NextFloat01() * cell;
                    const float w = sv + m_Random.NextFloat01() * cell;
                    const float h = map ? map->GetInterpolatedHeight(u, w) : 0.0f;
                    const float wx = size.x * u, wz = size.z * w;
                    // One noise value from 0 to 1 drives both colour and size: at 0 the instance
                    // has the low colour and the minimum size.
                    const float t = (PerlinNoise2D(wx * kind.noiseSpread, wz * kind.noiseSpread) + kNoiseOffset) /
                                    kNoiseDivisor;
                    uint8_t ic4[4] = {
                        ColorByte(kind.noiseLowColor.r * (1 - t) + kind.noiseHighColor.r * t),
                        ColorByte(kind.noiseLowColor.g * (1 - t) + kind.noiseHighColor.g * t),
                        ColorByte(kind.noiseLowColor.b * (1 - t) + kind.noiseHighColor.b * t),
                        ColorByte(kind.noiseLowColor.a * (1 - t) + kind.noiseHighColor.a * t),
                    };
                    // Puts the tint in the byte order the template colours already have, so that
                    // the product below pairs like with like.
                    if (swapped)
                        std::swap(ic4[0], ic4[2]);
                    for (uint32_t q = 0; q < v; ++q)
                    {
                        uv1[base + q] = Vector2(u, w);
                        uv0[base + q] = proto.texCoords[q];
                        uint8_t pc[4];
                        std::memcpy(pc, &proto.colors[q], 4);
                        // Multiplies without a division: tint 255 leaves a byte as it is and tint
                        // 0 gives 0. A foot byte of 160 with tint 127 gives 160 * 128 >> 8 = 80.
                        for (int b = 0; b < 4; ++b)
                            pc[b] = uint8_t((uint32_t(pc[b]) * (uint32_t(ic4[b]) + 1)) >> 8);
                        std::memcpy(&colors[base + q], pc, 4);
                    }
                    const Vector3 normal = map ? map->GetInterpolatedNormal(u, w) : Vector3(0, 1, 0);
                    if (billboard)
                    {
                        // Half the interpolated width: between 1 and 2 with t 0.5 the width is
                        // 1.5, and this is 0.75.
                        const float half = t * (kind.maxWidth - kind.minWidth) * 0.5f + kind.minWidth * 0.5f;
                        const float height = t * (kind.maxHeight - kind.minHeight) + kind.minHeight;
                        maxHalfWidth = std::max(maxHalfWidth, half);
                        maxHeight = std::max(maxHeight, height);
                        const float offsets[4][2] = {{-half, 0}, {-half, height}, {half, height}, {half, 0}};
                        for (uint32_t q = 0; q < v; ++q)
                        {
                            // Every vertex of a billboard sits at its foot point. The corner
                            // offsets go separately into the tangent channel, so the card can be
                            // turned to the camera when it is drawn.
                            positions[base + q] = Vector3(wx, h, wz);
                            normals[base + q] = normal;
                            if (q < 4)
                            {
                                corners[size_t(base + q) * 4] = offsets[q][0];
                                corners[size_t(base + q) * 4 + 1] = offsets[q][1];
                            }
                        }
                    }
                    else
                    {
                        const float yaw = m_Random.NextFloat01() * kFullTurn;
                        const Quaternion rotation(0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f));
                        const float sw = kind.minWidth * (1 - t) + kind.maxWidth * t;
                        const float sh = kind.minHeight * (1 - t) + kind.maxHeight * t;
                        Matrix4x4 m;
                        // Width scales both horizontal axes, so a mesh keeps its proportions seen
                        // from above while its height varies by itself.
                        m.SetTRS(Vector3(wx, h, wz), rotation, Vector3(sw, sh, sw));
                        TransformPointArray(m, proto.positions.data(), positions.data(), int32_t(base), int32_t(v));
                        for (uint32_t q = 0; q < v; ++q)
                        {
                            if (mode == kDetailWavingGrass)
                                normals[base + q] = normal;
                            else
                                // A prototype without normals (a quad) turns the up normal.
                                normals[base + q] = RotateVectorByQuaternion(
                                    rotation, q < proto.normals.size() ? proto.normals[q] : Vector3(0, 1, 0));
                        }
                    }
                    // Template indices start at zero, so each instance adds its first vertex:
                    // index 2 of an instance at vertex 8 becomes 10.
                    for (uint32_t q = 0; q < ic; ++q)
                        indices[at + q] = uint16_t(proto.indices[q] + base);
                    base += v;
                    at += ic;
                }
            }
    }

    mesh.Clear(false);
    uint32_t channels = (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) | (1u << kVertexChannelColor) |
                        (1u << kVertexChannelTexCoord0) | (1u << kVertexChannelTexCoord1);
    if (billboard)
        channels |= 1u << kVertexChannelTangent;
    mesh.ResizeVertices(base, channels);
    // The flag has to agree with the byte order the colours were written in, so the old one is
    // cleared first.
    uint32_t flags = mesh.GetDirtyFlags() & ~kMeshColorsSwapped;
    if (swapped)
        flags |= kMeshColorsSwapped;
    mesh.SetDirtyFlags(flags);
    const VertexData& data = mesh.GetVertexData();
    auto copy = [&](int channel, const void* source, size_t bytes)
    {
        const auto target = data.GetChannelPointer(channel);
        if (!target.pointer)
            return;
        for (uint32_t q = 0; q < base; ++q)
            std::memcpy(target.pointer + size_t(q) * target.stride, static_cast<const uint8_t*>(source) + q * bytes,
                        bytes);
    };
    copy(kVertexChannelPosition, positions.data(), sizeof(Vector3));
    copy(kVertexChannelNormal, normals.data(), sizeof(Vector3));
    copy(kVertexChannelColor, colors.data(), 4);
    copy(kVertexChannelTexCoord0, uv0.data(), sizeof(Vector2));
    copy(kVertexChannelTexCoord1, uv1.data(), sizeof(Vector2));
    if (billboard)
        copy(kVertexChannelTangent, corners.data(), 4 * sizeof(float));
    mesh.SetSectionIndices(indices.data(), at, 0, kTopologyTriangles, kSectionIndicesSixteenBit);
    mesh.MarkModified(channels, true);
    mesh.RebuildBounds();
    if (billboard)
    {
        // The rebuilt bounds enclose only foot points. For a greatest height of 2 the centre and
        // the half-height each grow by 1, which raises the top by 2 and leaves the bottom in
        // place. Sideways the larger of half-width and height is added, since a card may lean with
        // the camera. This has to follow RebuildBounds, which would replace it.
        AABB bounds = mesh.GetBounds();
        const float m = std::max(maxHalfWidth, maxHeight);
        bounds.m_Center.y += maxHeight * 0.5f;
        bounds.m_Extent.x += m;
        bounds.m_Extent.y += maxHeight * 0.5f;
        bounds.m_Extent.z += m;
        mesh.SetBounds(bounds);
    }
}
