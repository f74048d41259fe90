/*
 * Builds six-face cube textures, rebuilds and smooths their mip levels, and hands them to the
 * graphics device. The work is done on the pixel storage inherited from Texture2D, where the faces
 * lie imageBytes apart. Smoothing copies one mip level of all six faces into float buffers, lets
 * FilterCubemapEdges blend them with corner and edge tables derived from the face orientation, and
 * writes the level back. Pixel edits have to come before UploadData, because that call drops the
 * storage of a non-readable texture.
 */
#include "gfx/textures/CubeMapTexture.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/CompressedTextureStream.h"
#include "images/ImagePixels.h"
#include "math/Color.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <array>
#include <bit>

GANNET_DEFINE_TRANSFER_ENTRIES(CubeMapTexture)

namespace {

// These numbers go to LogAbout where a source line is expected, so each message keeps its number
// when the code around it moves.
constexpr int kNotPowerOfTwoLine = 8901;
constexpr int kNotSquareLine = 8902;
constexpr int kMipCompressedLine = 8903;
constexpr int kMipImageCountLine = 8904;
constexpr int kSmoothAllocationLine = 8905;
constexpr int kSmoothFaceLine = 8906;
constexpr int kUploadShapeLine = 8907;
constexpr int kUploadDecodeLine = 8908;

// Bits of the description's flag word a cube map keeps, and the one it adds.
constexpr uint32_t kCubeDescriptionKeptFlags = 0x9BFFFFFFu;
constexpr uint32_t kCubeDescriptionFlag = 0x02000000u;

constexpr MemoryCategory kSmoothingCategory = MemoryCategory(5);

void LogAbout(const CubeMapTexture& texture, const char* text, int line)
{
    LogMessage(text, 0, __FILE__, line, 1, &texture);
}

// ---- the cube's corners and edges, from the device's face orientation -------------------------
//
// Face f maps its texel coordinates s (left to right) and t (top to bottom),
// both -1..1, onto a direction; faces are +X, -X, +Y, -Y, +Z, -Z.
struct Direction
{
    int x, y, z;
    bool operator==(const Direction&) const = default;
};

// With s and t at -1 or 1 the result is a cube corner. The components are integers, so corners
// reached from different faces compare exactly: face 0 at (-1, -1) and face 2 at (1, 1) both give
// (1, 1, 1). Changing a sign here changes which texels the tables treat as neighbours.
Direction FaceDirection(int face, int s, int t)
{
    switch (face)
    {
    case 0: return {1, -t, -s};
    case 1: return {-1, -t, s};
    case 2: return {s, 1, t};
    case 3: return {s, -1, -t};
    case 4: return {s, -t, 1};
    default: return {-s, -t, -1};
    }
}

// A face edge: 0 top (y = 0), 1 bottom, 2 left (x = 0), 3 right; its texels
// run along x for the top and bottom, along y for the sides.
struct FaceEdge
{
    int face;
    int side;
};

// The corner directions at the start and end of a face edge.
void EdgeEnds(const FaceEdge& edge, Direction& start, Direction& end)
{
    switch (edge.side)
    {
    case 0: start = FaceDirection(edge.face, -1, -1), end = FaceDirection(edge.face, 1, -1); break;
    case 1: start = FaceDirection(edge.face, -1, 1), end = FaceDirection(edge.face, 1, 1); break;
    case 2: start = FaceDirection(edge.face, -1, -1), end = FaceDirection(edge.face, -1, 1); break;
    default: start = FaceDirection(edge.face, 1, -1), end = FaceDirection(edge.face, 1, 1); break;
    }
}

// One cube edge as seen from the two faces that share it; a is on the lower-numbered face, because
// the table search only looks upward.
struct CubeEdge
{
    FaceEdge a, b;
    // The texels of b run the other way.
    bool reversed;
};

struct FaceCorner
{
    int face, x, y; // x, y: 0 or 1 (first or last texel)
};

struct CubeTables
{
    std::array<std::array<FaceCorner, 3>, 8> corners;
    std::array<CubeEdge, 12> edges;
};

// The tables are built on the first call, and a local static is initialised once even when threads
// arrive together. They hold sides and first-or-last positions rather than texel offsets, so they
// serve faces of any size.
const CubeTables& GetCubeTables()
{
    static const CubeTables tables = [] {
        CubeTables built{};
        int edgeCount = 0;
        std::array<bool, 24> used{};
        for (int i = 0; i < 24; ++i)
        {
            if (used[i])
                continue;
            // i counts the 24 face sides, four to a face: 11 is side 3 of face 2.
            const FaceEdge a{i / 4, i % 4};
            Direction a0, a1;
            EdgeEnds(a, a0, a1);
            for (int j = i + 1; j < 24; ++j)
            {
                const FaceEdge b{j / 4, j % 4};
                if (used[j] || b.face == a.face)
                    continue;
                Direction b0, b1;
                EdgeEnds(b, b0, b1);
                // Two sides are the same cube edge when their end corners agree in either order.
                // The top of face 0 runs from (1, 1, 1) to (1, 1, -1) and the right side of face 2
                // runs the opposite way, so they pair up as reversed.
                if ((a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0))
                {
                    built.edges[edgeCount++] = {a, b, a0 == b1};
                    used[i] = used[j] = true;
                    break;
                }
            }
        }
        int cornerCount = 0;
        std::array<bool, 24> taken{};
        for (int i = 0; i < 24; ++i)
        {
            if (taken[i])
                continue;
            // Bit 0 of i is x, bit 1 is y and the rest is the face. Entries 0, 11 and 17 all point
            // at (1, 1, 1) and make up the first corner.
            const FaceCorner first{i / 4, i % 2, (i / 2) % 2};
            const Direction at = FaceDirection(first.face, first.x * 2 - 1, first.y * 2 - 1);
            int found = 0;
            for (int j = i; j < 24 && found < 3; ++j)
            {
                const FaceCorner other{j / 4, j % 2, (j / 2) % 2};
                if (!taken[j] && FaceDirection(other.face, other.x * 2 - 1, other.y * 2 - 1) == at)
                {
                    built.corners[cornerCount][found++] = other;
                    taken[j] = true;
                }
            }
            ++cornerCount;
        }
        return built;
    }();
    return tables;
}

// The texel at position k along a face edge, `depth` texels inward.
float* EdgeTexel(float* const faces[kCubeFaceCount], const FaceEdge& edge, int32_t size, int32_t channels, int32_t k,
                 int32_t depth)
{
    int32_t x, y;
    switch (edge.side)
    {
    case 0: x = k, y = depth; break;
    case 1: x = k, y = size - 1 - depth; break;
    case 2: x = depth, y = k; break;
    default: x = size - 1 - depth, y = k; break;
    }
    // Rows are packed without padding, and widening y keeps the offset from overflowing 32 bits.
    // With size 4, 4 channels, side 3, k = 2 and depth 1, x and y are both 2 and the texel starts
    // (2 * 4 + 2) * 4 = 40 floats in.
    return faces[edge.face] + (intptr_t(y) * size + x) * channels;
}

// Mode 2's fall-off: 1 at the edge, 0 where the blend ends, flat at both ends.
constexpr float kFalloffA = 3.0f;
constexpr float kFalloffB = 2.0f;

// Modes 2 and 4 bend t along the cubic, so 0.25 becomes 0.0625 * 2.5 = 0.15625; other modes use t
// as it is.
float Falloff(int32_t mode, float t)
{
    return (mode == 2 || mode == 4) ? t * t * (kFalloffA - kFalloffB * t) : t;
}

} // namespace

// Works in place. Corners are settled first, then the border texels between them together with
// their fades; no later step writes to a corner again.
void FilterCubemapEdges(float* const faces[kCubeFaceCount], int32_t size, int32_t channels, int32_t mode,
                        int32_t edgeWidth)
{
    if (mode == 0 || edgeWidth == 0 || size <= 0 || channels <= 0)
        return;
    // The single texel of such a face touches all four sides, so the six texels simply become
    // equal. This stands before the mode check, so a nonzero mode outside 1 to 4 still averages
    // here.
    if (size == 1)
    {
        for (int32_t c = 0; c < channels; ++c)
        {
            float sum = 0.0f;
            for (int f = 0; f < kCubeFaceCount; ++f)
                sum += faces[f][c];
            for (int f = 0; f < kCubeFaceCount; ++f)
                faces[f][c] = sum / float(kCubeFaceCount);
        }
        return;
    }
    if (mode < 1 || mode > 4)
        return;
    const CubeTables& tables = GetCubeTables();
    const int32_t last = size - 1;
    for (const auto& corner : tables.corners)
    {
        float* texels[3];
        for (int i = 0; i < 3; ++i)
            texels[i] = faces[corner[i].face] + (intptr_t(corner[i].y * last) * size + corner[i].x * last) * channels;
        for (int32_t c = 0; c < channels; ++c)
        {
            const float mean = (texels[0][c] + texels[1][c] + texels[2][c]) * (1.0f / 3.0f);
            for (float* texel : texels)
                texel[c] = mean;
        }
    }
    // Half the size keeps fades from opposite sides apart: a face of 8 with an edge width of 10
    // fades over 4 texels from each side. A fade of 1 changes the border texels alone.
    const int32_t fade = std::min(size / 2, edgeWidth);
    const bool remeasure = mode == 3 || mode == 4;
    // k skips both ends, which already hold a mean of three faces; a mean of two would break that
    // agreement. Faces of size 2 are all corners, so nothing is left to do for them.
    for (const CubeEdge& edge : tables.edges)
        for (int32_t k = 1; k < last; ++k)
        {
            // On a reversed edge the partner is counted from the other end: with size 8, k = 2 on
            // a meets 5 on b.
            const int32_t kb = edge.reversed ? last - k : k;
            float* a = EdgeTexel(faces, edge.a, size, channels, k, 0);
            float* b = EdgeTexel(faces, edge.b, size, channels, kb, 0);
            for (int32_t c = 0; c < channels; ++c)
            {
                const float mean = (a[c] + b[c]) * 0.5f;
                // Saved before the borders are overwritten, because modes 1 and 2 measure the
                // whole fade from these values.
                const float oldA = a[c], oldB = b[c];
                a[c] = b[c] = mean;
                for (int32_t j = 1; j < fade; ++j)
                {
                    const float w = Falloff(mode, float(fade - j) / float(fade));
                    float* innerA = EdgeTexel(faces, edge.a, size, channels, k, j);
                    float* innerB = EdgeTexel(faces, edge.b, size, channels, kb, j);
                    // Modes 1 and 2 shift inner texels by a share of the border's change, which
                    // keeps their detail: borders of 1 and 0 meet at 0.5, so at w = 0.5 side a
                    // loses 0.25 and side b gains 0.25. Modes 3 and 4 pull each texel towards the
                    // mean instead. Near a corner a texel can lie in two fades and takes both, in
                    // table order.
                    innerA[c] -= w * ((remeasure ? innerA[c] : oldA) - mean);
                    innerB[c] -= w * ((remeasure ? innerB[c] : oldB) - mean);
                }
            }
        }
}

// The source list starts with one zero id per face.
CubeMapTexture::CubeMapTexture(MemoryCategory category, int32_t creationMode)
    : Texture2D(category, creationMode), m_FaceSources(kCubeFaceCount, 0)
{
}

bool CubeMapTexture::Create(int32_t width, int32_t height, TextureFormat format, uint32_t flags, int32_t mipCount,
                            void* native)
{
    // The sign test is needed beside the bit test: -2147483648 cast to unsigned has a single bit
    // set and would pass as a power of two.
    if (width <= 0 || height <= 0 || !std::has_single_bit(uint32_t(width)) || !std::has_single_bit(uint32_t(height)))
    {
        LogAbout(*this, FormatString("Cube map faces must be a power of two in size, not %d x %d", width, height).c_str(),
                 kNotPowerOfTwoLine);
        return false;
    }
    if (width != height)
    {
        LogAbout(*this, FormatString("Cube map faces must be square, not %d x %d", width, height).c_str(),
                 kNotSquareLine);
        return false;
    }
    // The texture is marked as a cube only once this has succeeded.
    if (!Reinitialize(width, width, format, flags, kCubeFaceCount, mipCount, native))
        return false;
    SetDimension(kTexDimCube);
    return true;
}

void CubeMapTexture::UpdateMipMaps()
{
    if (!HasMipMaps())
        return;
    const TextureFormat format = GetTextureFormat();
    if (IsCompressedTextureFormat(format))
    {
        LogAbout(*this, "Mip maps of compressed cube maps cannot be rebuilt", kMipCompressedLine);
        return;
    }
    if (!m_PixelStorage || m_PixelStorage->imageCount != kCubeFaceCount || !m_PixelStorage->HasBytes())
    {
        LogAbout(*this, "A cube map must hold six faces to rebuild its mip maps", kMipImageCountLine);
        return;
    }
    if (!UnsharePixelData())
        return;
    // Bound after the unshare call, so it names whatever storage the texture holds from then on.
    TexturePixelStorage& storage = *m_PixelStorage;
    // Each face is reduced from its own top level without looking at its neighbours. Run this
    // before SmoothEdges, since it replaces the lower levels that smoothing has blended.
    for (int32_t face = 0; face < kCubeFaceCount; ++face)
        GenerateMipMaps(storage.GetBytes() + intptr_t(face) * storage.imageBytes, storage.width, storage.width, 1,
                        storage.format);
}

// Changes the pixel storage only and makes no device call; UploadData sends the result.
void CubeMapTexture::SmoothEdges(int32_t edgeWidth)
{
    if (!UnsharePixelData() || !HasMipMaps() || edgeWidth == 0 || !m_PixelStorage)
        return;
    const int32_t size = m_PixelStorage->width;
    // Computed in 64 bits: a face of 8192 needs 2^30 bytes, but one of 16384 needs 2^32, one more
    // than the 32-bit size can hold, and is treated as a failed allocation.
    const uint64_t bytes = uint64_t(size) * size * 4 * sizeof(float);
    float* faces[kCubeFaceCount] = {};
    bool allocated = bytes <= UINT32_MAX;
    // The first failure stops further requests; the pointers not reached stay null, and freeFaces
    // skips them.
    for (float*& face : faces)
        if (allocated && !(face = static_cast<float*>(AllocateTagged(uint32_t(bytes), kSmoothingCategory, 16,
                                                                     __FILE__, __LINE__))))
            allocated = false;
    const auto freeFaces = [&faces] {
        for (float* face : faces)
            if (face)
                FreeTagged(face, kSmoothingCategory);
    };
    if (!allocated)
    {
        LogAbout(*this, "Out of memory while smoothing the cube map's edges", kSmoothAllocationLine);
        freeFaces();
        return;
    }
    const bool srgb = GetColorSpace() == 1;
    int32_t levelSize = size;
    // Buffers sized for the top level serve the smaller ones too, packed to levelSize: 8, 4, 2, 1.
    for (int32_t mip = 0; mip < GetMipLevelCount(); ++mip, levelSize = std::max(1, levelSize / 2))
    {
        ImageRef views[kCubeFaceCount];
        // All six views are checked before any texel of this level is written, so a level is never
        // smoothed on some faces only.
        for (int32_t face = 0; face < kCubeFaceCount; ++face)
            if (!GetWritableImage(views[face], face, mip) || views[face].GetWidth() != levelSize ||
                views[face].GetHeight() != levelSize)
            {
                LogAbout(*this, "Cube map faces of this format cannot be smoothed", kSmoothFaceLine);
                freeFaces();
                return;
            }
        for (int32_t face = 0; face < kCubeFaceCount; ++face)
        {
            const ImageRef& view = views[face];
            for (int32_t y = 0; y < levelSize; ++y)
                for (int32_t x = 0; x < levelSize; ++x)
                {
                    Color color = GetImagePixel(view.GetImageData(), levelSize, levelSize, view.GetFormat(), true, x, y);
                    // Blending needs linear values; means of sRGB-coded ones would come out too
                    // dark along the seam. The write loop converts back.
                    if (srgb)
                        color = ColorSrgbToLinear(color);
                    float* texel = faces[face] + (intptr_t(y) * levelSize + x) * 4;
                    texel[0] = color.r, texel[1] = color.g, texel[2] = color.b, texel[3] = color.a;
                }
        }
        // The same width goes to each level and is capped there: 8 reaches 8 texels into a level
        // of 64 but only 4 into a level of 8.
        FilterCubemapEdges(faces, levelSize, 4, 2, edgeWidth);
        for (int32_t face = 0; face < kCubeFaceCount; ++face)
            for (int32_t y = 0; y < levelSize; ++y)
                for (int32_t x = 0; x < levelSize; ++x)
                {
                    const float* texel = faces[face] + (intptr_t(y) * levelSize + x) * 4;
                    Color color(texel[0], texel[1], texel[2], texel[3]);
                    if (srgb)
                        color = ColorLinearToSrgb(color);
                    SetImagePixel(views[face], x, y, true, color);
                }
    }
    freeFaces();
}

void CubeMapTexture::UploadData()
{
    // A texture without storage passes this test and goes on with null data and zero sizes.
    if (GetDeviceWidth() != GetDeviceHeight() || (m_PixelStorage && m_PixelStorage->imageCount != kCubeFaceCount))
    {
        LogAbout(*this, "A cube map needs six square faces to upload", kUploadShapeLine);
        return;
    }
    UnsharePixelData();
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device)
        return;
    const TexturePixelStorage* storage = m_PixelStorage && m_PixelStorage->HasBytes() ? m_PixelStorage : nullptr;
    const uint8_t* data = storage ? storage->GetBytes() : nullptr;
    TextureFormat format = GetTextureFormat();
    int64_t faceBytes = storage ? storage->imageBytes : 0;
    // For these two formats imageBytes is taken as the length of one stream holding all six faces,
    // so it is not multiplied.
    int64_t total = IsTextureFormat28Or29(format) ? faceBytes : faceBytes * kCubeFaceCount;
    void* decoded = nullptr;
    if (data && IsTextureFormat28Or29(format))
    {
        uint32_t size = uint32_t(total);
        // size goes in as the stream's length and is read back as the decoded length, from which
        // the bytes per face follow. The decoded block belongs to this method until it is freed
        // after the upload.
        decoded = TranscodeSupercompressed(data, size, format, GetMipLevelCount(), storage->width, storage->height,
                                          kCubeFaceCount, MemoryCategory::Temporary);
        if (!decoded)
        {
            LogAbout(*this, "The cube map's compressed stream did not decode", kUploadDecodeLine);
            return;
        }
        data = static_cast<const uint8_t*>(decoded);
        total = size;
        faceBytes = size / kCubeFaceCount;
    }
    // The device copies the pixels (no by-reference flag): a non-readable cube
    // map frees its storage below, and a decoded copy is freed at once, while a
    // render thread may not have read them yet.
    device->UploadCubemap(GetTextureId(), data, int32_t(total), int32_t(faceBytes), GetDeviceWidth(), format,
                          GetMipLevelCount(), 0, GetDeviceColorSpace());
    if (decoded)
        FreeTagged(decoded, MemoryCategory::Temporary);
    TextureIdMapAdd(GetTextureId(), this);
    // Has to be set before ApplySettings, so that clamping is among the settings applied.
    m_Sampler.wrapMode = 1;
    ApplySettings();
    SetUploaded(true);
    device->SetTextureName(GetTextureId(), GetName());
    // The local storage and data pointers must not be used after this release. The early returns
    // above keep the pixels.
    if (!IsReadable())
    {
        ReleasePixelStorage(m_PixelStorage);
        m_PixelStorage = nullptr;
    }
}

void CubeMapTexture::DescribeForDevice(DeviceTextureDescription& description)
{
    // A negative size is raised to 0 first, as it would otherwise turn into a huge unsigned
    // number.
    const uint32_t imageBytes = m_PixelStorage ? uint32_t(std::max(m_PixelStorage->imageBytes, 0)) : 0;
    description.imageBytes = imageBytes;
    description.totalBytes = uint32_t(uint64_t(imageBytes) * uint64_t(std::max(GetImageCount(), 0)));
    description.depth = 1;
    description.width = GetDeviceWidth();
    description.height = GetDeviceHeight();
    // The mask clears bits 26, 29 and 30 and the other constant sets bit 25, so 0x64000001 becomes
    // 0x02000001.
    description.flags = (description.flags & kCubeDescriptionKeptFlags) | kCubeDescriptionFlag;
    m_Sampler.wrapMode = 1;
}

void RegisterCubeMapTextureClass()
{
    RegisterClass<CubeMapTexture>({kCubemapClassId, "CubeMapTexture"});
}
