/*
 * Checks the vertices that WriteMeshParticleVertices emits for one particle whose shape is a mesh.
 * TestMesh fills a small vertex buffer with known values, and MeshCall holds the other arguments
 * and turns a run-time option word into the matching template instance. The writer moves a byte
 * cursor forward as it goes, so the distance the cursor travelled gives the output size, and the
 * tests read fields back at byte offsets worked out from the vertex layout. The expected numbers
 * are recomputed from the mesh and the particle arrays, with exact comparison wherever the order
 * of the float operations is part of what is checked.
 */
#include "particles/ParticleTestSupport.h"

#include "gfx/vertex/VertexData.h"
#include "particles/kernels/MeshParticleVertices.h"
#include "particles/kernels/ParticleKernelConstants.h"
#include "particles/lanes/Random4.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {

// The first word gives stream 0 the eight channel bits and the other three streams none, so a
// vertex is interleaved in a single block.
const uint32_t kOneStream[4] = {0xFF, 0, 0, 0};
constexpr uint32_t kAllMeshChannels = 0xFF;

// A mesh of n vertices with the channels of the mask in one stream, in the
// default formats unless a format word is given per channel.
struct TestMesh
{
    VertexData data;
    // Points at the data member of the same object, so a TestMesh has to stay alive and in place
    // while its entry is in use. A member-wise copy would still point into the object it was
    // copied from.
    ParticleMeshEntry entry;

    TestMesh(uint32_t n, uint32_t mask, const uint16_t* formats = DefaultChannelFormats)
    {
        // The layout has to exist before the fills below, because they find their channels through
        // it. With n = 0 the loop does nothing and the mesh has no vertices.
        data.ChangeLayout(n, mask, 0, kOneStream, formats);
        entry.vertexData = &data;
        // Channels the writer must not read hold non-zero bytes.
        if (data.GetData())
            std::memset(data.GetData(), 0x3C, data.GetDataSize());
        for (uint32_t v = 0; v < n; ++v)
        {
            SetFloats(kVertexChannelPosition, v, {1.0f + v, 2.0f, -3.0f * v, 0});
            SetFloats(kVertexChannelNormal, v, {0.0f, 1.0f, 0.5f * v, 0});
            SetFloats(kVertexChannelTangent, v, {1.0f, 0.0f, 0.0f, -1.0f});
            // Set s of vertex v holds (0.1 (v + s), 0.2 + 0.1 s), so neighbouring sets differ in
            // both components: vertex 0 has (0, 0.2) in set 0 and (0.1, 0.3) in set 1. A writer
            // that mixed up two sets would show.
            for (int s = 0; s < 4; ++s)
                SetFloats(kVertexChannelTexCoord0 + s, v, {0.1f * float(v + s), 0.2f + 0.1f * float(s), 0, 0});
            if (HasFixedForm(kVertexChannelColor))
            {
                uint8_t* p = data.GetChannelPointer(kVertexChannelColor, v).pointer;
                // The bytes cover the two ends and the middle of the range, and the first one
                // changes with the vertex so that a repeated vertex 0 would be noticed.
                const uint8_t bytes[4] = {uint8_t(255 - v), 0, 127, 255};
                std::memcpy(p, bytes, 4);
            }
        }
    }

    // True when the channel is present, meaning a dimension other than 0, and stored in the format
    // the writer reads: bytes for the colour, 32-bit floats for the rest. Channels that fail this
    // keep the constructor's fill bytes.
    bool HasFixedForm(int channel) const
    {
        const VertexData::Channel& c = data.GetChannel(channel);
        return c.dimension != 0 && c.format == (channel == kVertexChannelColor ? kVertexFormatUNorm8 : kVertexFormatFloat32);
    }
    void SetFloats(int channel, uint32_t v, std::initializer_list<float> values)
    {
        if (!HasFixedForm(channel))
            return;
        // Values beyond the channel's dimension are dropped, so a list of four can fill a channel
        // of two or three floats without running into the next channel.
        uint8_t* p = data.GetChannelPointer(channel, v).pointer;
        uint32_t k = 0;
        for (float value : values)
            if (k < data.GetChannel(channel).dimension)
                std::memcpy(p + 4 * k++, &value, 4);
    }
    // Reads a float channel back as expected data. Just the first dimension components come from
    // the mesh, and the format is not checked, so callers must ask for a channel that holds 32-bit
    // floats.
    Vector4 Floats(int channel, uint32_t v) const
    {
        Vector4 out;
        std::memcpy(&out, data.GetChannelPointer(channel, v).pointer, 4 * data.GetChannel(channel).dimension);
        return out;
    }
};

// The arguments of one writer call with neutral defaults: identity matrices and a zero pivot leave
// mesh positions and normals as they are. A test changes the fields it is about and then calls
// Write, as often as it likes.
struct MeshCall
{
    ParticleFixture particles{4};
    ParticleRendererSettings settings;
    PackedColor color{200, 100, 50, 255};
    Matrix4x4 matrix;
    Matrix3x3 rotation;
    Vector3 pivot{0, 0, 0};
    // Particle 1 of the four is drawn, not 0, so a writer that ignored the index would read the
    // wrong array elements. The tests therefore set element 1 of the particle arrays.
    int32_t index = 1;

    MeshCall()
    {
        matrix.SetIdentity();
        rotation.SetIdentity();
    }

    // Runs the variant of the options and answers the bytes written.
    std::vector<uint8_t> Write(uint32_t options, const TestMesh& mesh)
    {
        // The buffer has a fixed 4096 bytes and the writer is given no end pointer, so the vertex
        // count times the stride must stay within that. The largest stride used here is 132 bytes,
        // which for three vertices comes to 396.
        std::vector<uint8_t> out(4096, 0xCD);
        uint8_t* cursor = out.data();
        Dispatch(options, mesh.entry, cursor);
        out.resize(size_t(cursor - out.data()));
        return out;
    }

    // Calls the instance whose template argument equals options and lets it advance the caller's
    // cursor. An options value of kMeshVertexOptionCount or more matches no instance, and the
    // cursor then stays where it was.
    void Dispatch(uint32_t options, const ParticleMeshEntry& mesh, uint8_t*& cursor)
    {
        // A template argument must be known at compile time, so the fold expands to one small
        // lambda per option value, and the comparison inside lets a single one of them go on to
        // the call.
        [&]<uint32_t... O>(std::integer_sequence<uint32_t, O...>) {
            (
                [&] {
                    if (options != O)
                        return;
                    // Variants with sheet animation take two more arguments, the job and the
                    // scratch data. The choice has to be made with if constexpr, since each
                    // instance accepts just one of the two argument lists.
                    if constexpr ((O & kMeshVertexSheetAnimation) != 0)
                        WriteMeshParticleVertices<O>(mesh, index, particles.job, particles.scratch, color, settings,
                                                     matrix, rotation, pivot, particles.particles, cursor);
                    else
                        WriteMeshParticleVertices<O>(mesh, index, color, settings, matrix, rotation, pivot,
                                                     particles.particles, cursor);
                }(),
                ...);
        }(std::make_integer_sequence<uint32_t, kMeshVertexOptionCount>{});
    }
};

// Copies the four bytes instead of casting the pointer, which avoids alignment and aliasing
// trouble. The offset must leave at least four bytes in the vector.
float FloatAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    float v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

constexpr uint32_t kNormalColorTangent = kMeshVertexNormal | kMeshVertexColor | kMeshVertexTangent;

TEST(MeshParticleVertices, AFullVertexTakesEightyBytesInItsFixedOrder)
{
    TestMesh mesh(2, kAllMeshChannels);
    MeshCall call;
    call.settings.vertexStreams = kVertexStreamSize;
    call.settings.uvSetCount = 2;
    call.particles.particles.size[1] = 3.0f;
    // The stride is the sum of position 12, normal 12, colour 4, first UV set 8, second set 16,
    // size 12 and tangent 16, which is 80. The offsets below follow from that order.
    const std::vector<uint8_t> out = call.Write(kNormalColorTangent, mesh);
    ASSERT_EQ(out.size(), 160u);
    for (uint32_t v = 0; v < 2; ++v)
    {
        const size_t base = 80 * v;
        const Vector4 p = mesh.Floats(kVertexChannelPosition, v), n = mesh.Floats(kVertexChannelNormal, v);
        EXPECT_TRUE(NearVector({FloatAt(out, base), FloatAt(out, base + 4), FloatAt(out, base + 8)}, p.XYZ(), 0.0f));
        EXPECT_TRUE(NearVector({FloatAt(out, base + 12), FloatAt(out, base + 16), FloatAt(out, base + 20)}, n.XYZ(), 0.0f));
        // ((mesh byte + 1) x particle byte) >> 8.
        EXPECT_EQ(out[base + 24], uint8_t(((256 - v) * 200) >> 8));
        // With the +1 a mesh byte of 255 keeps the particle byte: (256 x 200) >> 8 = 200 for
        // vertex 0, and (255 x 200) >> 8 = 199 for vertex 1. A mesh byte of 0 gives 100 >> 8 = 0,
        // and 127 gives 6400 >> 8 = 25.
        EXPECT_EQ(out[base + 25], uint8_t((1 * 100) >> 8));
        EXPECT_EQ(out[base + 26], uint8_t((128 * 50) >> 8));
        EXPECT_EQ(out[base + 27], 255);
        EXPECT_EQ(FloatAt(out, base + 28), mesh.Floats(kVertexChannelTexCoord0, v).x);
        EXPECT_EQ(FloatAt(out, base + 36), mesh.Floats(kVertexChannelTexCoord1, v).x);
        EXPECT_EQ(FloatAt(out, base + 40), mesh.Floats(kVertexChannelTexCoord1, v).y);
        // The second set occupies four floats. Its last two hold the blend and the frame when the
        // sheet animates this set, and stay 0 otherwise.
        EXPECT_EQ(FloatAt(out, base + 44), 0.0f);
        EXPECT_EQ(FloatAt(out, base + 48), 0.0f);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(FloatAt(out, base + 52 + 4 * k), 3.0f) << "uniform size three times";
        EXPECT_EQ(FloatAt(out, base + 64), 1.0f);
        EXPECT_EQ(FloatAt(out, base + 76), -1.0f) << "the tangent's w unchanged";
    }
}

TEST(MeshParticleVertices, AbsentOrNonFloatChannelsReadTheirDefaults)
{
    uint16_t halves[kVertexChannelCount];
    std::memcpy(halves, DefaultChannelFormats, sizeof(halves));
    // These formats differ from the ones HasFixedForm accepts, so the constructor leaves the fill
    // bytes in the channels. Reading them as floats would give values other than the zeros
    // expected below.
    halves[kVertexChannelNormal] = MakeChannelFormat(kVertexFormatFloat16, 3);
    halves[kVertexChannelTangent] = MakeChannelFormat(kVertexFormatFloat16, 4);
    halves[kVertexChannelTexCoord0] = MakeChannelFormat(kVertexFormatFloat16, 2);
    halves[kVertexChannelColor] = MakeChannelFormat(kVertexFormatFloat32, 4);
    const TestMesh positionsOnly(3, 1u << kVertexChannelPosition);
    const TestMesh narrow(3, kAllMeshChannels, halves);
    const TestMesh blackColors(3, (1u << kVertexChannelPosition) | (1u << kVertexChannelColor));
    for (uint32_t v = 0; v < 3; ++v)
        std::memset(blackColors.data.GetChannelPointer(kVertexChannelColor, v).pointer, 0, 4);

    MeshCall call;
    call.settings.uvSetCount = 1;
    for (const TestMesh* mesh : {&positionsOnly, &narrow})
    {
        // Both meshes must give the same result: a channel that is missing and a channel in
        // another format are treated alike. The stride is 12 + 12 + 4 + 8 + 16 = 52.
        const std::vector<uint8_t> out = call.Write(kNormalColorTangent, *mesh);
        ASSERT_EQ(out.size(), 3u * 52u);
        for (uint32_t v = 0; v < 3; ++v)
        {
            const size_t base = 52 * v;
            EXPECT_EQ(FloatAt(out, base), 1.0f + v) << "positions read as floats";
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(FloatAt(out, base + 12 + 4 * k), 0.0f) << "normal (0, 0, 0)";
            EXPECT_EQ(std::memcmp(&out[base + 24], &call.color, 4), 0) << "white keeps the particle colour";
            EXPECT_EQ(FloatAt(out, base + 28), 0.0f);
            EXPECT_EQ(FloatAt(out, base + 32), 0.0f);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(FloatAt(out, base + 36 + 4 * k), 0.0f) << "tangent (0, 0, 0, 0)";
        }
    }
    // A mesh byte of 0 multiplies by 1 before the shift, and no particle byte reaches 256, so the
    // product always shifts down to 0, for alpha as well. The colour sits right after the
    // position, at offset 12.
    const std::vector<uint8_t> black = call.Write(kMeshVertexColor, blackColors);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(black[12 + k], 0) << "a mesh colour byte 0 gives 0";

    // A mesh without positions: every vertex at the zero position (then moved by
    // the matrix and the pivot).
    const TestMesh noPositions(2, 1u << kVertexChannelNormal);
    // Element 12 is the x translation, because the matrix is stored column by column. The zero
    // position plus the pivot (0, 1, 0), moved by 5 in x, gives (5, 1, 0).
    call.matrix.m_Data[12] = 5.0f;
    call.pivot = {0, 1, 0};
    const std::vector<uint8_t> out = call.Write(0, noPositions);
    ASSERT_EQ(out.size(), 2u * 20u);
    EXPECT_TRUE(NearVector({FloatAt(out, 20), FloatAt(out, 24), FloatAt(out, 28)}, {5, 1, 0}, 0.0f));
}

TEST(MeshParticleVertices, UVSetCountsWriteTheirSetsUpToTheFourChannels)
{
    const TestMesh mesh(2, kAllMeshChannels);
    MeshCall call;
    // Bytes per vertex, position included: one set adds 8, two sets add 24 and four add 40. The
    // case with four sets must come before the larger counts, which are compared with its stored
    // output.
    struct Case
    {
        uint16_t sets;
        size_t bytes;
    } cases[] = {{0, 12}, {1, 20}, {2, 36}, {4, 52}, {5, 52}, {0xFFFF, 52}};
    std::vector<uint8_t> four;
    for (const Case& c : cases)
    {
        call.settings.uvSetCount = c.sets;
        const std::vector<uint8_t> out = call.Write(0, mesh);
        EXPECT_EQ(out.size(), 2 * c.bytes) << c.sets;
        if (c.sets == 4)
            four = out;
        if (c.sets > 4)
        {
            EXPECT_EQ(out, four) << "more than four sets are limited to four";
        }
    }
}

TEST(MeshParticleVertices, SheetFramesAnimateTheSetsOfTheirBits)
{
    const TestMesh mesh(2, kAllMeshChannels);
    MeshCall call;
    call.settings.uvSetCount = 2;
    ParticleFixture& f = call.particles;
    f.UseFrames();
    f.job.tileCount = 8;
    f.job.tileWidth = 0.25f;
    f.job.tileHeight = 0.5f;
    // The layout word packs 4 tiles across in its low bits and 2 down above them, next to the flag
    // bits.
    const uint32_t layout = 4 | (2 << kSheetTilesDownShift) | kSheetFramesPresent;
    // The frame is stored as a fraction of the sheet, so the writer gets back 5.25 by multiplying
    // with tileCount. Eighths are exact in binary, which is why the blend and the frame can be
    // compared exactly.
    f.frames[1] = 5.25f / 8.0f;

    // Only set 0 follows the sheet: frame 5 is row 1, column 1.
    f.job.flags = layout | kSheetUVFollowsSheet;
    std::vector<uint8_t> out = call.Write(kMeshVertexSheetAnimation, mesh);
    ASSERT_EQ(out.size(), 2u * 36u);
    for (uint32_t v = 0; v < 2; ++v)
    {
        const Vector4 uv0 = mesh.Floats(kVertexChannelTexCoord0, v), uv1 = mesh.Floats(kVertexChannelTexCoord1, v);
        EXPECT_FLOAT_EQ(FloatAt(out, 36 * v + 12), 0.25f + uv0.x * 0.25f);
        // Rows count down from the top while v grows upwards, so row 1 of two starts at v = 1 - 2
        // x 0.5 = 0. The mesh coordinate is scaled to the tile and then shifted to it.
        EXPECT_FLOAT_EQ(FloatAt(out, 36 * v + 16), (0.5f - 0.5f) + uv0.y * 0.5f);
        EXPECT_EQ(FloatAt(out, 36 * v + 20), uv1.x);
        EXPECT_EQ(FloatAt(out, 36 * v + 24), uv1.y);
        EXPECT_EQ(FloatAt(out, 36 * v + 28), 0.0f);
        EXPECT_EQ(FloatAt(out, 36 * v + 32), 0.0f);
    }
    // Both sets: set 1 shows the same frame, then the blend 0.25 and 5.25.
    f.job.flags = layout | kSheetUVFollowsSheet | kSheetUVNextFollowsSheet;
    out = call.Write(kMeshVertexSheetAnimation, mesh);
    EXPECT_FLOAT_EQ(FloatAt(out, 20), 0.25f + mesh.Floats(kVertexChannelTexCoord1, 0).x * 0.25f);
    EXPECT_EQ(FloatAt(out, 28), 0.25f);
    EXPECT_EQ(FloatAt(out, 32), 5.25f);
    // A frame on its boundary blends by 0.
    f.frames[1] = 5.0f / 8.0f;
    out = call.Write(kMeshVertexSheetAnimation, mesh);
    EXPECT_EQ(FloatAt(out, 28), 0.0f);
    EXPECT_EQ(FloatAt(out, 32), 5.0f);
    // Frame 0: column 0, row 0.
    f.frames[1] = 0.0f;
    out = call.Write(kMeshVertexSheetAnimation, mesh);
    // Row 0 is the top row, so its tile starts at v = 0.5, and column 0 adds nothing to u.
    EXPECT_FLOAT_EQ(FloatAt(out, 12), mesh.Floats(kVertexChannelTexCoord0, 0).x * 0.25f);
    EXPECT_FLOAT_EQ(FloatAt(out, 16), 0.5f + mesh.Floats(kVertexChannelTexCoord0, 0).y * 0.5f);
}

TEST(MeshParticleVertices, ALayoutWordWithNoTilesAcrossDividesByOne)
{
    const TestMesh mesh(2, kAllMeshChannels);
    MeshCall call;
    call.settings.uvSetCount = 1;
    ParticleFixture& f = call.particles;
    f.UseFrames();
    f.job.tileCount = 3;
    f.job.tileWidth = 1.0f;
    f.job.tileHeight = 1.0f / 3.0f;
    f.frames[1] = 0.7f;
    // A frame of 0.7 x 3 = 2.1 lies in row 2 when the sheet has one column. The row comes from
    // dividing by the tiles across, so a count of 0 has to act as 1.
    f.job.flags = 0 | (3 << kSheetTilesDownShift) | kSheetFramesPresent | kSheetUVFollowsSheet;
    const std::vector<uint8_t> zero = call.Write(kMeshVertexSheetAnimation, mesh);
    // Setting the lowest bit makes the count across 1 and changes nothing else, so the two outputs
    // must agree byte for byte.
    f.job.flags |= 1;
    EXPECT_EQ(zero, call.Write(kMeshVertexSheetAnimation, mesh));
}

TEST(MeshParticleVertices, PerParticleStreamsFollowTheParticle)
{
    const TestMesh mesh(3, kAllMeshChannels);
    MeshCall call;
    call.settings.vertexStreams = kVertexStreamCenter | kVertexStreamSize | kVertexStreamRotation |
                                  kVertexStreamVelocity | kVertexStreamAgeAndLifetime | kVertexStreamCustomData1 |
                                  kVertexStreamCustomData2 | kVertexStreamRandomValues;
    ParticleArrays& p = call.particles.particles;
    // A turned, scaled and moved particle.
    EulerToMatrix3x3({0.3f, -0.7f, 1.1f}, call.rotation);
    // The matrix carries twice the rotation. A normal or velocity sent through the matrix instead
    // of the rotation would come out twice as long and fail below.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            call.matrix.Get(r, c) = 2.0f * call.rotation.Get(r, c);
    call.matrix.m_Data[12] = 4.0f;
    call.matrix.m_Data[13] = -1.0f;
    call.matrix.m_Data[14] = 2.5f;
    call.pivot = {0.25f, 0.5f, -1.0f};
    p.size[1] = 1.5f;
    p.rotationZ[1] = 0.75f;
    p.velocityX[1] = 1.0f;
    p.animatedVelocityZ[1] = 2.0f;
    p.age[1] = 12.0f;
    p.customData[0].ResizeInitialized(4);
    p.customData[0][1] = Vector4(1, 2, 3, 4);

    // In order: position, normal, centre, size, rotation, velocity, age and lifetime, two custom
    // data vectors and the random values. Together they take 132 bytes.
    const uint32_t stride = 12 + 12 + 16 + 12 + 12 + 12 + 8 + 16 + 16 + 16;
    std::vector<uint8_t> out = call.Write(kMeshVertexNormal, mesh);
    ASSERT_EQ(out.size(), 3u * stride);
    const Matrix4x4& m = call.matrix;
    for (uint32_t v = 0; v < 3; ++v)
    {
        const size_t base = stride * v;
        const Vector4 mp = mesh.Floats(kVertexChannelPosition, v), mn = mesh.Floats(kVertexChannelNormal, v);
        // The pivot is added in mesh space, before the matrix, so it is turned and scaled along
        // with the mesh.
        const float px = mp.x + 0.25f, py = mp.y + 0.5f, pz = mp.z - 1.0f;
        for (int k = 0; k < 3; ++k)
        {
            // Float addition is not associative, so the brackets matter: the x and y terms are
            // summed first, then the translation with the z term. Another grouping may differ in
            // the last bit and fail the exact comparison.
            const float expected = (m[k] * px + m[4 + k] * py) + (m[12 + k] * kMeshHomogeneousW + m[8 + k] * pz);
            EXPECT_EQ(FloatAt(out, base + 4 * k), expected) << "the position's grouping";
            const float normal = (call.rotation[6 + k] * mn.z + call.rotation[3 + k] * mn.y) + call.rotation[k] * mn.x;
            EXPECT_EQ(FloatAt(out, base + 12 + 4 * k), normal) << "not normalised";
            // The centre is the matrix's translation and ignores the pivot.
            EXPECT_EQ(FloatAt(out, base + 24 + 4 * k), m[12 + k]);
        }
        EXPECT_EQ(FloatAt(out, base + 36), float(v)) << "Center's fourth float counts the vertices";
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ(FloatAt(out, base + 40 + 4 * k), 1.5f);
            EXPECT_EQ(FloatAt(out, base + 52 + 4 * k), 0.75f);
        }
        // The velocity and the animated velocity are added first, (1, 0, 0) + (0, 0, 2), and the
        // sum is turned by the rotation without the scale of 2.
        const Vector3 velocity = call.rotation.MultiplyVector({1, 0, 2});
        EXPECT_TRUE(NearVector({FloatAt(out, base + 64), FloatAt(out, base + 68), FloatAt(out, base + 72)}, velocity, 1e-6f));
        // Ages are kept in percent of the lifetime, so 12 is written as 0.12.
        EXPECT_FLOAT_EQ(FloatAt(out, base + 76), 0.12f);
        EXPECT_EQ(FloatAt(out, base + 80), 0.5f);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(FloatAt(out, base + 84 + 4 * k), float(k + 1));
            EXPECT_EQ(FloatAt(out, base + 100 + 4 * k), 0.0f) << "custom data 2 has no storage";
        }
    }
    // Random lanes: 0 to 2 from the seed, lane 3 from the seed and the age step.
    const uint32_t seed = p.randomSeed[1];
    // The age step is cut to a whole number, so lane 3 keeps its value until the product passes
    // the next integer.
    const uint32_t seeds[4] = {seed, seed + 1, seed + 2, seed + uint32_t(0.12 * kMeshRandomRefresh)};
    float expected[4];
    RandomFloat4FromSeeds(seeds, expected);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(FloatAt(out, 116 + 4 * k), expected[k]);
    p.age[1] = 80.0f;
    const std::vector<uint8_t> older = call.Write(kMeshVertexNormal, mesh);
    EXPECT_EQ(std::memcmp(&older[116], &out[116], 12), 0) << "lanes 0 to 2 keep their values";
    EXPECT_NE(std::memcmp(&older[128], &out[128], 4), 0) << "lane 3 moved with the age";

    // 3D size and rotation write their three axes.
    p.has3DSize = p.has3DRotation = true;
    p.sizeY.ResizeInitialized(4);
    p.sizeZ.ResizeInitialized(4);
    p.sizeY[1] = 2.5f;
    p.sizeZ[1] = 3.5f;
    p.rotationX[1] = 0.1f;
    p.rotationY[1] = 0.2f;
    call.settings.vertexStreams = kVertexStreamSize | kVertexStreamRotation;
    // Without the normal the size starts at offset 12 and the rotation at 24. The x size of 1.5
    // and the z angle of 0.75 are still those set above.
    out = call.Write(0, mesh);
    EXPECT_TRUE(NearVector({FloatAt(out, 12), FloatAt(out, 16), FloatAt(out, 20)}, {1.5f, 2.5f, 3.5f}, 0.0f));
    EXPECT_TRUE(NearVector({FloatAt(out, 24), FloatAt(out, 28), FloatAt(out, 32)}, {0.1f, 0.2f, 0.75f}, 0.0f));
}

TEST(MeshParticleVertices, TheCursorIsStoredBackAfterEveryCall)
{
    const TestMesh empty(0, kAllMeshChannels);
    const TestMesh mesh(5, kAllMeshChannels);
    MeshCall call;
    call.settings.uvSetCount = 1;
    std::vector<uint8_t> buffer(1024, 0xCD);
    uint8_t* cursor = buffer.data();
    // A mesh with no vertices must leave the cursor and the buffer untouched in each variant.
    for (uint32_t options = 0; options < kMeshVertexOptionCount; ++options)
    {
        call.Dispatch(options, empty.entry, cursor);
        EXPECT_EQ(cursor, buffer.data()) << options;
    }
    EXPECT_EQ(buffer[0], 0xCD);
    // Five vertices of position, colour and one UV set take 5 x 24 = 120 bytes. The second call
    // continues at that point and ends at 240, which is how several meshes can be appended to one
    // buffer.
    call.Dispatch(kMeshVertexColor, mesh.entry, cursor);
    EXPECT_EQ(cursor, buffer.data() + 5 * (12 + 4 + 8));
    call.Dispatch(kMeshVertexColor, mesh.entry, cursor);
    EXPECT_EQ(cursor, buffer.data() + 10 * (12 + 4 + 8));
}

TEST(MeshParticleVertices, TheCallerPicksTheVariantFromTheWordAndTheStreams)
{
    EXPECT_EQ(GetMeshVertexOptions(0, 0), 0u);
    EXPECT_EQ(GetMeshVertexOptions(kSheetFramesPresent, kVertexStreamNormal | kVertexStreamTangent),
              kMeshVertexSheetAnimation | kMeshVertexNormal | kMeshVertexTangent);
    // The sheet variant depends on the bit that says frames are present. The bit that makes a UV
    // set follow the sheet does not select it, and the UV stream adds no option either.
    EXPECT_EQ(GetMeshVertexOptions(kSheetUVFollowsSheet, kVertexStreamColor | kVertexStreamUV), kMeshVertexColor);
}

} // namespace
