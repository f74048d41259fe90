/*
 * Checks the routines that transform vertices on the CPU into one packed stream of floats. The
 * batch routine is compared with a plain scalar version across combinations of source channels,
 * defaults and a second source, then with values worked out by hand. The routine that takes
 * channels as separate arrays is checked for direction lengths, strides and how far it moves its
 * output pointer. Guard floats after the output reveal writes past the end.
 */
#include "gfx/vertex/VertexTransforms.h"
#include "math/Matrix3x3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Each column is multiplied by one factor, so a vector is scaled along its own axes, then rotated,
// then moved. With factors 2, 1.5 and 0.5 the point (1, 0, 0) becomes about (2.73, -1, 3). Unequal
// factors matter: they make the normal matrix and the plain 3x3 give different results.
Matrix4x4 Transform(float scaleX, float scaleY, float scaleZ)
{
    // A rotation about z by 30 degrees, a translation, then the scale.
    Matrix4x4 m;
    m.SetIdentity();
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    m.Get(0, 0) = c * scaleX;
    m.Get(1, 0) = s * scaleX;
    m.Get(0, 1) = -s * scaleY;
    m.Get(1, 1) = c * scaleY;
    m.Get(2, 2) = scaleZ;
    m.Get(0, 3) = 1.0f;
    m.Get(1, 3) = -2.0f;
    m.Get(2, 3) = 3.0f;
    return m;
}

// Source vertex: position, normal, tangent, then two words the second source
// does not share.
struct SourceVertex
{
    float position[3];
    float normal[3];
    float tangent[4];
    float other[2];
};
// Byte offsets into SourceVertex: 12 bytes of position, then 12 of normal. They must follow the
// struct if its members change. Passing -1 instead tells the routine that the source lacks the
// channel.
constexpr int32_t kNormalOffset = 12;
constexpr int32_t kTangentOffset = 24;

std::vector<SourceVertex> Sources(int n)
{
    // Positions differ from vertex to vertex, so a wrong source stride shows up. The tangent's
    // fourth value alternates between 1 and -1, which shows that it is taken from each vertex.
    std::vector<SourceVertex> vertices(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        vertices[size_t(i)] = {{1.0f + i, -2.0f * i, 0.5f},
                               {0.0f, 0.6f, 0.8f},
                               {0.8f, 0.0f, -0.6f, i % 2 ? -1.0f : 1.0f},
                               {float(i), 9.0f}};
    return vertices;
}

Vector3 Multiply(const Matrix3x3& m, const float* v)
{
    return m.MultiplyVector({v[0], v[1], v[2]});
}

// The scalar form of the eight loops, written from the description.
std::vector<float> Reference(const Matrix4x4& m, const std::vector<SourceVertex>& source, bool normals, bool tangents,
                             const std::vector<uint32_t>& second, uint32_t copyBytes, uint32_t flags)
{
    // Directions use the 3x3 part, so the translation does not affect them. Only normals switch to
    // the inverse transpose; tangents use the plain matrix in either case.
    Matrix3x3 direction;
    direction.FromMatrix4x4(m);
    Matrix3x3 normalMatrix = direction;
    if (flags & kBatchNormalInverseTranspose)
        normalMatrix.InvertTranspose();
    std::vector<float> out;
    for (size_t v = 0; v < source.size(); ++v)
    {
        const SourceVertex& s = source[v];
        const Vector3 p = m.MultiplyPoint3(Vector3(s.position[0], s.position[1], s.position[2]));
        out.insert(out.end(), {p.x, p.y, p.z});
        if (normals || (flags & kBatchDefaultNormal))
        {
            // A default normal is (0, 0, 1) put through the normal matrix, which is simply its
            // third column. The default tangent below is the first column in the same way, with 1
            // as its fourth value.
            const Vector3 n = normals ? Multiply(normalMatrix, s.normal) : normalMatrix.GetColumn(2);
            out.insert(out.end(), {n.x, n.y, n.z});
        }
        if (flags & kBatchDefaultColor)
        {
            // White is 32 set bits, not a number, so the bits are copied into the float unchanged.
            // As a float this pattern is a NaN.
            float white;
            const uint32_t bits = 0xFFFFFFFFu;
            std::memcpy(&white, &bits, 4);
            out.push_back(white);
        }
        if (flags & kBatchDefaultTexCoord)
            out.insert(out.end(), {0.0f, 0.0f});
        // The second source advances by three words a vertex whatever the number copied. Copying
        // whole words drops any remainder: 9 bytes give 2 words. These words come after the
        // defaults for colour and texture coordinates and before the tangent.
        for (uint32_t w = 0; !second.empty() && w < copyBytes / 4; ++w)
        {
            float word;
            std::memcpy(&word, &second[v * 3 + w], 4);
            out.push_back(word);
        }
        if (tangents || (flags & kBatchDefaultTangent))
        {
            const Vector3 t = tangents ? Multiply(direction, s.tangent) : direction.GetColumn(0);
            // The fourth value is copied without being transformed, as it is not part of the
            // direction.
            out.insert(out.end(), {t.x, t.y, t.z, tangents ? s.tangent[3] : 1.0f});
        }
    }
    return out;
}

void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected, const char* what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i)
    {
        uint32_t a, e;
        std::memcpy(&a, &actual[i], 4);
        std::memcpy(&e, &expected[i], 4);
        // White is a NaN as a float and would fail any comparison by distance, so it is compared
        // by its bits.
        if (e == 0xFFFFFFFFu)
            EXPECT_EQ(a, e) << what << " at " << i;
        else
            EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " at " << i;
    }
}

TEST(TransformVerticesForBatch, EveryLoopMatchesTheScalarForm)
{
    const Matrix4x4 m = Transform(2.0f, 1.5f, 0.5f);
    const std::vector<SourceVertex> source = Sources(7);
    // The second source: three words a vertex, of which two are copied.
    std::vector<uint32_t> second(7 * 3);
    // Every word has a different value, so each output position has its own expected word.
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = uint32_t(0x01000000 + i);
    const struct
    {
        const char* name;
        bool normals, tangents;
        uint32_t flags;
        bool withSecond;
    } cases[] = {
        {"TransformPositions", false, false, 0, false},
        {"TransformPositionsNormals", true, false, 0, true},
        {"TransformPositionsTangents", false, true, 0, false},
        {"TransformPositionsNormalsTangents", true, true, kBatchNormalInverseTranspose, true},
        {"TransformPositionsWithDefaults", false, false, 0xF, true},
        {"TransformPositionsNormalsWithDefaults", true, false, 0x6 | kBatchNormalInverseTranspose, false},
        {"TransformPositionsTangentsWithDefaults", false, true, 0x3, true},
        {"TransformPositionsNormalsTangentsWithDefaults", true, true, 0xF, false},
    };
    // The scalar result also fixes the output size. The second case, for example, writes 3 + 3 + 2
    // = 8 floats a vertex, so 7 vertices take 56 floats or 224 bytes.
    for (const auto& c : cases)
    {
        // 9 is deliberately not a multiple of 4: two words must be copied and the odd byte
        // ignored.
        const uint32_t copyBytes = c.withSecond ? 9 : 0;
        const std::vector<uint32_t> used = c.withSecond ? second : std::vector<uint32_t>();
        const std::vector<float> expected = Reference(m, source, c.normals, c.tangents, used, copyBytes, c.flags);
        // One float of guard after the output.
        std::vector<float> out(expected.size() + 1, -7.0f);
        // The return value is a number of bytes, hence the factor of 4 in the check.
        const uint32_t written = TransformVerticesForBatch(
            out.data(), m, 7, source.data(), c.normals ? kNormalOffset : -1, c.tangents ? kTangentOffset : -1,
            sizeof(SourceVertex), c.withSecond ? second.data() : nullptr, 12, copyBytes, c.flags);
        EXPECT_EQ(written, expected.size() * 4) << c.name;
        EXPECT_EQ(out.back(), -7.0f) << c.name;
        // The guard is removed so that the sizes agree in the comparison.
        out.pop_back();
        ExpectNear(out, expected, c.name);
    }
}

TEST(TransformVerticesForBatch, DefaultsUnderTheIdentityAndTheNormalMatrix)
{
    Matrix4x4 identity;
    identity.SetIdentity();
    const std::vector<SourceVertex> source = Sources(2);
    // Each vertex takes 3 floats of position, 3 of normal and 4 of tangent, so the normal starts
    // at 3 and the tangent at 6.
    std::vector<float> out(2 * 10);
    TransformVerticesForBatch(out.data(), identity, 2, source.data(), -1, -1, sizeof(SourceVertex), nullptr, 0, 0,
                              kBatchDefaultNormal | kBatchDefaultTangent);
    for (int v = 0; v < 2; ++v)
    {
        const float* n = &out[size_t(v) * 10 + 3];
        const float* t = &out[size_t(v) * 10 + 6];
        EXPECT_EQ(std::vector<float>(n, n + 3), (std::vector<float>{0, 0, 1}));
        EXPECT_EQ(std::vector<float>(t, t + 4), (std::vector<float>{1, 0, 0, 1}));
    }

    // Scaling x by 2: the inverse transpose halves normals on x, the plain 3x3 doubles them.
    Matrix4x4 scale = identity;
    scale.Get(0, 0) = 2.0f;
    // The normal (1, 1, 0) is not of unit length, and the results are not normalized: the inverse
    // transpose gives (0.5, 1, 0) and the plain matrix (2, 1, 0).
    SourceVertex along = {{0, 0, 0}, {1, 1, 0}, {0, 0, 0, 1}, {0, 0}};
    float normal[6];
    TransformVerticesForBatch(normal, scale, 1, &along, kNormalOffset, -1, sizeof along, nullptr, 0, 0,
                              kBatchNormalInverseTranspose);
    EXPECT_FLOAT_EQ(normal[3], 0.5f);
    EXPECT_FLOAT_EQ(normal[4], 1.0f);
    TransformVerticesForBatch(normal, scale, 1, &along, kNormalOffset, -1, sizeof along, nullptr, 0, 0, 0);
    EXPECT_FLOAT_EQ(normal[3], 2.0f);

    // Default bits of channels the source has are ignored: one normal, not two.
    float withNormal[6 + 1];
    withNormal[6] = -7.0f;
    EXPECT_EQ(TransformVerticesForBatch(withNormal, identity, 1, &along, kNormalOffset, -1, sizeof along, nullptr, 0,
                                        0, kBatchDefaultNormal),
              24u);
    EXPECT_EQ(withNormal[6], -7.0f);
    EXPECT_FLOAT_EQ(withNormal[3], 1.0f);
}

TEST(TransformVertexChannels, UniformScaleLeavesDirectionsTheirLengthAndInputsAdvanceByTheirStrides)
{
    Matrix4x4 scaled = Transform(3.0f, 3.0f, 3.0f);
    const float positions[2][3] = {{1, 2, 3}, {4, 5, 6}};
    const float normals[2][3] = {{0, 0.6f, 0.8f}, {1, 0, 0}};
    const uint32_t color = 0xAABBCCDDu;
    const float uv0[2][2] = {{0.25f, 0.5f}, {0.75f, 1.0f}};
    const float tangents[2][4] = {{1, 0, 0, -1}, {0, 1, 0, 1}};
    // A vertex takes 3 + 3 + 1 + 2 + 4 = 13 floats; the second texture coordinates are null and
    // take no space. One guard float follows the 26.
    std::vector<float> out(2 * 13 + 1, -7.0f);
    uint8_t* cursor = reinterpret_cast<uint8_t*>(out.data());
    // A stride of 0 makes both vertices read the same colour. The cursor is advanced by the call,
    // so it must end just past the last float written.
    TransformVertexChannels(cursor, scaled, 2, &positions[0][0], 12, &normals[0][0], 12, &color, 0, &uv0[0][0], 8,
                            nullptr, 0, &tangents[0][0], 16);
    EXPECT_EQ(cursor, reinterpret_cast<uint8_t*>(out.data() + 26));
    EXPECT_EQ(out[26], -7.0f);
    for (int v = 0; v < 2; ++v)
    {
        const float* o = &out[size_t(v) * 13];
        const Vector3 p = scaled.MultiplyPoint3(Vector3(positions[v][0], positions[v][1], positions[v][2]));
        EXPECT_NEAR(o[0], p.x, 1e-4f);
        EXPECT_NEAR(o[1], p.y, 1e-4f);
        EXPECT_NEAR(o[2], p.z, 1e-4f);
        // The matrix scales by 3, yet unit normals and tangents keep length 1, so the uniform
        // scale has been taken out of the directions.
        EXPECT_NEAR(std::sqrt(o[3] * o[3] + o[4] * o[4] + o[5] * o[5]), 1.0f, 1e-5f);
        uint32_t word;
        std::memcpy(&word, &o[6], 4);
        EXPECT_EQ(word, color);
        EXPECT_EQ(o[7], uv0[v][0]);
        EXPECT_EQ(o[8], uv0[v][1]);
        EXPECT_NEAR(std::sqrt(o[9] * o[9] + o[10] * o[10] + o[11] * o[11]), 1.0f, 1e-5f);
        EXPECT_EQ(o[12], tangents[v][3]);
    }

    // A zero first column: the 3x3 applies unscaled.
    Matrix4x4 flat;
    flat.SetIdentity();
    // With the first column all zero there is no length to divide by. The normal (0, 1, 0) then
    // comes out with y = 2, the plain result of the 3x3.
    flat.Get(0, 0) = 0.0f;
    flat.Get(1, 1) = 2.0f;
    float normalOut[6];
    uint8_t* at = reinterpret_cast<uint8_t*>(normalOut);
    const float up[3] = {0, 1, 0};
    TransformVertexChannels(at, flat, 1, &positions[0][0], 12, up, 12, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                            0);
    EXPECT_EQ(at, reinterpret_cast<uint8_t*>(normalOut + 6));
    EXPECT_FLOAT_EQ(normalOut[4], 2.0f);
}

} // namespace
