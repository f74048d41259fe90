/*
 * Expands one mesh into interleaved vertex bytes for one particle, with the vertex layout settled
 * partly at compile time and partly by the renderer's streams. GetMeshVertexOptions turns the
 * runtime flags into an option number, and both WriteMeshParticleVertices overloads forward to the
 * shared WriteVertices body with that number as a template argument. That body opens the mesh
 * channels, works out once whatever is constant for the particle (sheet frame, extra streams,
 * matrix columns), then loops over the vertices. Output goes through the caller's cursor, which
 * ends just past the last byte written, so successive calls pack their vertices back to back. No
 * room check is made: the caller must have reserved vertex count times vertex size.
 */
#include "particles/kernels/MeshParticleVertices.h"

#include "gfx/vertex/VertexData.h"
#include "particles/kernels/ParticleKernelConstants.h"
#include "particles/lanes/Random4.h"

#include <immintrin.h>

#include <bit>
#include <cstring>

// The result is the template argument to dispatch on, from 0 to 15. Bit 0 comes from the sheet
// layout word, so odd results need the overload that takes a job and scratch buffers, and even
// results need the other one.
uint32_t GetMeshVertexOptions(uint32_t sheetLayoutWord, uint32_t vertexStreams)
{
    uint32_t options = 0;
    if (sheetLayoutWord & kSheetFramesPresent)
        options |= kMeshVertexSheetAnimation;
    if (vertexStreams & kVertexStreamNormal)
        options |= kMeshVertexNormal;
    if (vertexStreams & kVertexStreamColor)
        options |= kMeshVertexColor;
    if (vertexStreams & kVertexStreamTangent)
        options |= kMeshVertexTangent;
    return options;
}

namespace {

struct ChannelReader
{
    const uint8_t* pointer;
    uint32_t stride;
};

// The channel's first value and stride when it is stored in the form the
// writer reads (floats of at least the dimension it reads, or four colour
// bytes); else the default with stride 0, so that a narrower channel is never
// read past its stream.
ChannelReader OpenChannel(const VertexData& data, int channel, uint8_t format, uint32_t dimension,
                          const void* fallback)
{
    const VertexData::Channel& info = data.GetChannel(channel);
    if (info.dimension < dimension || info.format != format)
        return {static_cast<const uint8_t*>(fallback), 0};
    // A channel can pass the format test and still have no data; it then takes the same default.
    const VertexData::StridedPointer first = data.GetChannelPointer(channel);
    if (!first.pointer)
        return {static_cast<const uint8_t*>(fallback), 0};
    return {first.pointer, first.stride};
}

// Copying the bytes keeps the read valid at any alignment, which an interleaved stream does not
// guarantee.
float ReadFloat(const uint8_t* p, int component)
{
    float value;
    std::memcpy(&value, p + component * sizeof(float), sizeof(float));
    return value;
}

void WriteFloat(uint8_t*& out, float value)
{
    std::memcpy(out, &value, sizeof(float));
    out += sizeof(float);
}

// x, y, z of a four-lane value, without touching the word after them.
void WriteLanes3(uint8_t*& out, __m128 v)
{
    // The low two lanes go out as eight bytes, then lane 2 is moved down to lane 0 and stored
    // alone. A plain four-lane store would write 16 bytes and could run past the end of the buffer
    // on the last vertex.
    _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
    _mm_store_ss(reinterpret_cast<float*>(out + 8), _mm_movehl_ps(v, v));
    out += 12;
}

// (column 2 x z + column 1 x y) + column 0 x x, the grouping of every 3x3
// product here.
__m128 Turn(__m128 c0, __m128 c1, __m128 c2, float x, float y, float z)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(c2, _mm_set1_ps(z)), _mm_mul_ps(c1, _mm_set1_ps(y))),
                      _mm_mul_ps(c0, _mm_set1_ps(x)));
}

// Vertex size follows from the options and streams: 12 bytes of position, 12 of normal, 4 of
// colour, 8 per UV set plus 8 after set 1, 4 per extra word, 16 of tangent. With colour, two UV
// sets and nothing else that is 12 + 4 + 8 + 16 = 40 bytes. The job and scratch pointers are null
// in variants without sheet animation and may be read only under kSheet.
template <uint32_t Options>
void WriteVertices(const ParticleMeshEntry& mesh, int32_t particleIndex, const ParticleGeometryJob* job,
                   const RenderValueBuffers* scratch, PackedColor particleColor,
                   const ParticleRendererSettings& settings, const Matrix4x4& matrix, const Matrix3x3& rotation,
                   const Vector3& pivot, const ParticleArrays& particles, uint8_t*& cursor)
{
    constexpr bool kSheet = (Options & kMeshVertexSheetAnimation) != 0;
    constexpr bool kNormal = (Options & kMeshVertexNormal) != 0;
    constexpr bool kColor = (Options & kMeshVertexColor) != 0;
    constexpr bool kTangent = (Options & kMeshVertexTangent) != 0;

    uint8_t* out = cursor;
    const VertexData* data = mesh.vertexData;
    const uint32_t vertexCount = data ? data->GetVertexCount() : 0;
    if (vertexCount == 0)
    {
        cursor = out;
        return;
    }

    const uint32_t streams = settings.vertexStreams;
    // UV sets occupy channels 3 to 6: a larger count would read the tangent
    // channel and past the layout.
    const uint32_t uvSets = settings.uvSetCount < kMeshParticleMaxUVSets ? settings.uvSetCount : kMeshParticleMaxUVSets;

    // Four floats because the tangent default is read up to its fourth word. White is the neutral
    // colour default: 255 in the tint product below gives back the particle colour unchanged.
    static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    static const uint8_t kWhite[4] = {255, 255, 255, 255};
    ChannelReader position = OpenChannel(*data, kVertexChannelPosition, kVertexFormatFloat32, 3, kZero);
    ChannelReader normal = OpenChannel(*data, kVertexChannelNormal, kVertexFormatFloat32, 3, kZero);
    ChannelReader color = OpenChannel(*data, kVertexChannelColor, kVertexFormatUNorm8, 4, kWhite);
    ChannelReader tangent = OpenChannel(*data, kVertexChannelTangent, kVertexFormatFloat32, 4, kZero);
    ChannelReader uv[kMeshParticleMaxUVSets];
    for (uint32_t s = 0; s < uvSets; ++s)
        uv[s] = OpenChannel(*data, kVertexChannelTexCoord0 + int(s), kVertexFormatFloat32, 2, kZero);

    // Sheet frame: the same for every vertex of the particle.
    uint32_t animatedSets = 0;
    double tileWidth = 0.0, tileHeight = 0.0;
    float uBase = 0.0f, vBase = 0.0f, blend = 0.0f, scaled = 0.0f;
    if constexpr (kSheet)
    {
        const uint32_t flags = job->flags;
        // A damaged layout word with no tiles across divides by 1.
        int32_t tilesAcross = int32_t(flags & kSheetTilesAcrossMask);
        if (tilesAcross < 1)
            tilesAcross = 1;
        tileWidth = double(job->tileWidth);
        tileHeight = double(job->tileHeight);
        // V of the lower edge of row 0; later rows step down from here by one tile height each.
        const float vOrigin = float(kSheetTopV - tileHeight);
        // Example: a frames value of 0.7 with 8 tiles, 4 across, each 0.25 by 0.5, gives scaled
        // 5.6 and frame 5. That is row 1, column 1, so uBase is 0.25, vBase is 0.5 - 0.5 = 0, and
        // blend is 0.6.
        scaled = float(scratch->frames[particleIndex] * job->tileCount);
        const int32_t frame = int32_t(scaled);
        const int32_t row = frame / tilesAcross;
        const int32_t column = frame - row * tilesAcross;
        uBase = float(double(column) * tileWidth);
        vBase = float(double(vOrigin) - double(row) * tileHeight);
        blend = scaled - float(frame);
        // Bit s of this mask says whether UV set s is mapped into the tile; sets with a clear bit
        // keep their mesh coordinates.
        animatedSets = (flags >> kSheetUVSetShift) & 0xF;
    }

    // The extra streams, the same for every vertex but Center's index word.
    uint32_t extras[27];
    // The array above fits every stream at once: 4 centre, 3 size, 3 rotation, 3 velocity, 2 age
    // and lifetime, 8 custom and 4 random words make 27. A new stream must enlarge it.
    uint32_t extraWords = 0;
    int32_t centerIndexWord = -1;
    if (streams & kVertexStreamExtras)
    {
        const uint32_t i = uint32_t(particleIndex);
        // Values are kept as raw bits, so the vertex loop can copy them as plain words.
        auto push = [&](float v) { extras[extraWords++] = std::bit_cast<uint32_t>(v); };
        if (streams & kVertexStreamCenter)
        {
            push(matrix.m_Data[12]);
            push(matrix.m_Data[13]);
            push(matrix.m_Data[14]);
            // Remembers the slot of the fourth word; the zero pushed next is a placeholder that
            // the loop replaces with the vertex index.
            centerIndexWord = int32_t(extraWords);
            push(0.0f);
        }
        if (streams & kVertexStreamSize)
        {
            const float x = particles.size[i];
            push(x);
            // Without per-axis sizes the Y and Z arrays are not read, and the single size is
            // repeated.
            push(particles.has3DSize ? particles.sizeY[i] : x);
            push(particles.has3DSize ? particles.sizeZ[i] : x);
        }
        if (streams & kVertexStreamRotation)
        {
            const float z = particles.rotationZ[i];
            push(particles.has3DRotation ? particles.rotationX[i] : z);
            push(particles.has3DRotation ? particles.rotationY[i] : z);
            push(z);
        }
        if (streams & kVertexStreamVelocity)
        {
            // The simulated and animated velocities are summed first, then turned by the
            // particle's rotation with the same grouping as Turn, so rounding agrees with the
            // vectors turned there.
            const float x = particles.velocityX[i] + particles.animatedVelocityX[i];
            const float y = particles.velocityY[i] + particles.animatedVelocityY[i];
            const float z = particles.velocityZ[i] + particles.animatedVelocityZ[i];
            const Vector3 c0 = rotation.GetColumn(0), c1 = rotation.GetColumn(1), c2 = rotation.GetColumn(2);
            push((c2.x * z + c1.x * y) + c0.x * x);
            push((c2.y * z + c1.y * y) + c0.y * x);
            push((c2.z * z + c1.z * y) + c0.z * x);
        }
        const float normalizedAge = particles.age[i] * kParticleAgeToNormalized;
        if (streams & kVertexStreamAgeAndLifetime)
        {
            push(float(double(normalizedAge) * kMeshAgeStreamScale));
            push(particles.inverseLifetime[i]);
        }
        for (int k = 0; k < 2; ++k)
        {
            if (streams & (k == 0 ? kVertexStreamCustomData1 : kVertexStreamCustomData2))
            {
                const DynamicArray<Vector4, kParticleChannelAlignment>& custom = particles.customData[k];
                // An array with no storage supplies zeros. The four words are still pushed,
                // because the vertex layout depends on the stream bits alone.
                const Vector4 value = custom.capacity() != 0 ? custom[i] : Vector4(0.0f, 0.0f, 0.0f, 0.0f);
                push(value.x);
                push(value.y);
                push(value.z);
                push(value.w);
            }
        }
        if (streams & kVertexStreamRandomValues)
        {
            const uint32_t seed = particles.randomSeed[i];
            // The first three seeds stay fixed for the particle, while the fourth moves with age:
            // a normalised age of 0.37 gives 7.4, so step 7. Going through a signed 64-bit integer
            // makes a small negative age wrap instead of being an undefined conversion to
            // unsigned.
            const uint32_t step = uint32_t(int64_t(double(normalizedAge) * kMeshRandomRefresh));
            const uint32_t seeds[4] = {seed, seed + 1, seed + 2, seed + step};
            float values[4];
            RandomFloat4FromSeeds(seeds, values);
            for (float v : values)
                push(v);
        }
    }

    const __m128 c0 = _mm_loadu_ps(matrix.m_Data);
    const __m128 c1 = _mm_loadu_ps(matrix.m_Data + 4);
    const __m128 c2 = _mm_loadu_ps(matrix.m_Data + 8);
    // Scaled by w once here, since the translation is the same for every vertex.
    const __m128 translation = _mm_mul_ps(_mm_loadu_ps(matrix.m_Data + 12), _mm_set1_ps(kMeshHomogeneousW));
    const Vector3 r0 = rotation.GetColumn(0), r1 = rotation.GetColumn(1), r2 = rotation.GetColumn(2);
    // The fourth lane is padding; WriteLanes3 drops it.
    const __m128 t0 = _mm_setr_ps(r0.x, r0.y, r0.z, 0.0f);
    const __m128 t1 = _mm_setr_ps(r1.x, r1.y, r1.z, 0.0f);
    const __m128 t2 = _mm_setr_ps(r2.x, r2.y, r2.z, 0.0f);
    const uint32_t tint[4] = {particleColor.r, particleColor.g, particleColor.b, particleColor.a};

    for (uint32_t vertex = 0; vertex < vertexCount; ++vertex)
    {
        {
            // The pivot is added in mesh space, before the matrix, so it is scaled and turned
            // along with the mesh.
            const float px = ReadFloat(position.pointer, 0) + pivot.x;
            const float py = ReadFloat(position.pointer, 1) + pivot.y;
            const float pz = ReadFloat(position.pointer, 2) + pivot.z;
            const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(px)), _mm_mul_ps(c1, _mm_set1_ps(py))),
                                          _mm_add_ps(translation, _mm_mul_ps(c2, _mm_set1_ps(pz))));
            WriteLanes3(out, sum);
        }
        // Normals use the rotation alone, without the matrix's translation, and are not
        // renormalised afterwards. A mesh without normals yields zero vectors.
        if constexpr (kNormal)
            WriteLanes3(out, Turn(t0, t1, t2, ReadFloat(normal.pointer, 0), ReadFloat(normal.pointer, 1),
                                  ReadFloat(normal.pointer, 2)));
        if constexpr (kColor)
        {
            // Adding 1 before the shift lets full white act as exactly 1: 255 with tint 200 gives
            // 256 * 200 >> 8 = 200, and 127 gives 128 * 200 >> 8 = 100. The result never exceeds
            // 255.
            for (int k = 0; k < 4; ++k)
                out[k] = uint8_t(((uint32_t(color.pointer[k]) + 1) * tint[k]) >> 8);
            out += 4;
        }
        for (uint32_t s = 0; s < uvSets; ++s)
        {
            const float u = ReadFloat(uv[s].pointer, 0);
            const float v = ReadFloat(uv[s].pointer, 1);
            const bool animated = kSheet && ((animatedSets >> s) & 1) != 0;
            if (animated)
            {
                // Maps the mesh's 0 to 1 range onto the tile. In the example above, u 0.5 becomes
                // 0.25 + 0.5 * 0.25 = 0.375 and v 1 becomes 0 + 1 * 0.5 = 0.5.
                WriteFloat(out, float(double(uBase) + double(u) * tileWidth));
                WriteFloat(out, float(double(vBase) + double(v) * tileHeight));
            }
            else
            {
                WriteFloat(out, u);
                WriteFloat(out, v);
            }
            // The pair is written whenever set 1 exists, as zeros if that set is not animated, so
            // the vertex size does not depend on animation. Animating only set 0 leaves it zero.
            if (s == 1)
            {
                WriteFloat(out, animated ? blend : 0.0f);
                WriteFloat(out, animated ? scaled : 0.0f);
            }
            uv[s].pointer += uv[s].stride;
        }
        if (extraWords != 0)
        {
            // The index restarts at 0 for each call, so it counts within this particle's mesh.
            if (centerIndexWord >= 0)
                extras[centerIndexWord] = std::bit_cast<uint32_t>(float(vertex));
            for (uint32_t w = 0; w < extraWords; ++w)
                std::memcpy(out + w * 4, &extras[w], 4);
            out += extraWords * 4;
        }
        if constexpr (kTangent)
        {
            WriteLanes3(out, Turn(t0, t1, t2, ReadFloat(tangent.pointer, 0), ReadFloat(tangent.pointer, 1),
                                  ReadFloat(tangent.pointer, 2)));
            // The fourth tangent component is copied bit for bit, as the rotation applies only to
            // x, y and z.
            std::memcpy(out, tangent.pointer + 12, 4);
            out += 4;
        }
        // Advancing is unconditional: a defaulted channel has stride 0 and so stays on its
        // constant, and a channel this variant does not write is never read.
        position.pointer += position.stride;
        normal.pointer += normal.stride;
        color.pointer += color.stride;
        tangent.pointer += tangent.stride;
    }
    cursor = out;
}

} // namespace

template <uint32_t Options>
    requires((Options & kMeshVertexSheetAnimation) != 0 && Options < kMeshVertexOptionCount)
void WriteMeshParticleVertices(const ParticleMeshEntry& mesh, int32_t particleIndex, const ParticleGeometryJob& job,
                               const RenderValueBuffers& scratch, PackedColor particleColor,
                               const ParticleRendererSettings& settings, const Matrix4x4& particleMatrix,
                               const Matrix3x3& particleRotation, const Vector3& pivotOffset,
                               const ParticleArrays& particles, uint8_t*& cursor)
{
    // References become pointers so that one body can serve both overloads.
    WriteVertices<Options>(mesh, particleIndex, &job, &scratch, particleColor, settings, particleMatrix,
                           particleRotation, pivotOffset, particles, cursor);
}

template <uint32_t Options>
    requires((Options & kMeshVertexSheetAnimation) == 0 && Options < kMeshVertexOptionCount)
void WriteMeshParticleVertices(const ParticleMeshEntry& mesh, int32_t particleIndex, PackedColor particleColor,
                               const ParticleRendererSettings& settings, const Matrix4x4& particleMatrix,
                               const Matrix3x3& particleRotation, const Vector3& pivotOffset,
                               const ParticleArrays& particles, uint8_t*& cursor)
{
    // Null is fine for the job and scratch here, because the constraint keeps bit 0 clear and the
    // code that reads them is discarded at compile time.
    WriteVertices<Options>(mesh, particleIndex, nullptr, nullptr, particleColor, settings, particleMatrix,
                           particleRotation, pivotOffset, particles, cursor);
}

// The template bodies live in this source file, so other files can link only to the instances made
// explicitly here.
#define GANNET_MESH_SHEET_VARIANT(O)                                                                                  \
    template void WriteMeshParticleVertices<O>(const ParticleMeshEntry&, int32_t, const ParticleGeometryJob&,         \
                                               const RenderValueBuffers&, PackedColor, const ParticleRendererSettings&, \
                                               const Matrix4x4&, const Matrix3x3&, const Vector3&,                    \
                                               const ParticleArrays&, uint8_t*&);
#define GANNET_MESH_PLAIN_VARIANT(O)                                                                                  \
    template void WriteMeshParticleVertices<O>(const ParticleMeshEntry&, int32_t, PackedColor,                        \
                                               const ParticleRendererSettings&, const Matrix4x4&, const Matrix3x3&,   \
                                               const Vector3&, const ParticleArrays&, uint8_t*&);
// Even numbers must use the plain macro and odd ones the sheet macro, or the requires clauses
// reject them. A further option bit would double this list.
GANNET_MESH_PLAIN_VARIANT(0) GANNET_MESH_SHEET_VARIANT(1) GANNET_MESH_PLAIN_VARIANT(2) GANNET_MESH_SHEET_VARIANT(3)
GANNET_MESH_PLAIN_VARIANT(4) GANNET_MESH_SHEET_VARIANT(5) GANNET_MESH_PLAIN_VARIANT(6) GANNET_MESH_SHEET_VARIANT(7)
GANNET_MESH_PLAIN_VARIANT(8) GANNET_MESH_SHEET_VARIANT(9) GANNET_MESH_PLAIN_VARIANT(10) GANNET_MESH_SHEET_VARIANT(11)
GANNET_MESH_PLAIN_VARIANT(12) GANNET_MESH_SHEET_VARIANT(13) GANNET_MESH_PLAIN_VARIANT(14) GANNET_MESH_SHEET_VARIANT(15)
#undef GANNET_MESH_SHEET_VARIANT
#undef GANNET_MESH_PLAIN_VARIANT
