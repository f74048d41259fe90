/*
 * Skins vertices on the CPU: each position, normal and tangent is transformed by the weighted sum
 * of its bones' matrices, after blend shapes have been applied if the job has any. A job is one
 * block made by Create, filled in by the caller and run through Execute, which calls Run and then
 * frees the job if it is marked so. Run copies, blends or hands over to Dispatch, which picks a
 * kernel compiled for the vertex layout and bone count. ComputeSkinMatrices stands apart from the
 * job and multiplies out one matrix per bone from a root, the bones and their bind poses.
 */
#include "gfx/mesh/SkinJob.h"

#include "app/GlobalJobQueue.h"
#include "gfx/mesh/BlendShapeData.h"
#include "gfx/mesh/MeshSharedData.h"
#include "math/MatrixRegisters.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>

namespace
{

// Size of the job struct rounded up to the alignment, so the matrices placed behind it start
// aligned. The mask works only for a power of two: with an alignment of 16, 200 bytes become (200
// + 15) & ~15 = 208.
uint32_t HeaderBytes()
{
    return (uint32_t(sizeof(SkinJob)) + kSkinJobAlignment - 1) & ~(kSkinJobAlignment - 1);
}

// Lanes x, y, z of the result, w of the source.
inline __m128 KeepSourceW(__m128 result, __m128 source)
{
    // _mm_set_epi32 takes the highest lane first, so the zero lands in w and the three all-ones
    // masks in x, y and z.
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return _mm_or_ps(_mm_and_ps(xyz, result), _mm_andnot_ps(xyz, source));
}

// Multiplies by the first three columns only, which leaves translation out; positions add c[3]
// themselves. Lane w of the result has no use, and callers replace it through KeepSourceW.
inline __m128 TransformDirection(const MatrixRegisters& m, __m128 v)
{
    __m128 r = _mm_mul_ps(m.c[0], _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)));
    r = _mm_add_ps(r, _mm_mul_ps(m.c[1], _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))));
    return _mm_add_ps(r, _mm_mul_ps(m.c[2], _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))));
}

// Matrices are stored column by column, four floats each: column 3, the translation, is floats 12
// to 15. The load accepts any alignment.
inline __m128 LoadColumn(const Matrix4x4& m, int c)
{
    return _mm_loadu_ps(m.m_Data + c * 4);
}

// Matrix of vertex v: the sum of its bones' matrices times their weights. The template argument
// also fixes how influences is read: a bare uint32_t index per vertex for one bone, BoneWeights2
// or BoneWeights4 otherwise. Weights are not normalised here, and every index must lie within
// matrices, even one whose weight is zero.
template <int Bones> inline MatrixRegisters BlendBones(const Matrix4x4* matrices, const void* influences, int32_t v)
{
    MatrixRegisters m;
    if constexpr (Bones == 1)
    {
        const Matrix4x4& bone = matrices[static_cast<const uint32_t*>(influences)[v]];
        for (int c = 0; c < 4; ++c)
            m.c[c] = LoadColumn(bone, c);
    }
    else if constexpr (Bones == 2)
    {
        const BoneWeights2& w = static_cast<const BoneWeights2*>(influences)[v];
        const __m128 w0 = _mm_set1_ps(w.weights[0]);
        const __m128 w1 = _mm_set1_ps(w.weights[1]);
        const Matrix4x4& a = matrices[w.boneIndices[0]];
        const Matrix4x4& b = matrices[w.boneIndices[1]];
        for (int c = 0; c < 4; ++c)
            m.c[c] = _mm_add_ps(_mm_mul_ps(w0, LoadColumn(a, c)), _mm_mul_ps(w1, LoadColumn(b, c)));
    }
    else
    {
        const BoneWeights4& w = static_cast<const BoneWeights4*>(influences)[v];
        const __m128 w0 = _mm_set1_ps(w.weights[0]);
        const __m128 w1 = _mm_set1_ps(w.weights[1]);
        const __m128 w2 = _mm_set1_ps(w.weights[2]);
        const __m128 w3 = _mm_set1_ps(w.weights[3]);
        const Matrix4x4& a = matrices[w.boneIndices[0]];
        const Matrix4x4& b = matrices[w.boneIndices[1]];
        const Matrix4x4& d = matrices[w.boneIndices[2]];
        const Matrix4x4& e = matrices[w.boneIndices[3]];
        for (int c = 0; c < 4; ++c)
        {
            const __m128 ab = _mm_add_ps(_mm_mul_ps(w0, LoadColumn(a, c)), _mm_mul_ps(w1, LoadColumn(b, c)));
            const __m128 de = _mm_add_ps(_mm_mul_ps(w2, LoadColumn(d, c)), _mm_mul_ps(w3, LoadColumn(e, c)));
            m.c[c] = _mm_add_ps(ab, de);
        }
    }
    return m;
}

// A run of vertices for one kernel call. source and output already point at the first vertex of
// the run, while influences points at the start of the whole array and is indexed from first. The
// normal and tangent offsets hold for both source and output.
struct SkinRange
{
    const uint8_t* source;
    uint8_t* output;
    int32_t sourceStride;
    int32_t outputStride;
    int32_t normalOffset;
    int32_t tangentOffset;
    const Matrix4x4* matrices;
    const void* influences;
    int32_t first;
    int32_t count;
};

// Every vector is read and written as 16 bytes; the fourth float goes through unchanged.
template <bool Normals, bool Tangents, int Bones> void SkinVertices(const SkinRange& r)
{
    const uint8_t* source = r.source;
    uint8_t* output = r.output;
    for (int32_t i = 0; i < r.count; ++i)
    {
        const MatrixRegisters m = BlendBones<Bones>(r.matrices, r.influences, r.first + i);
        const __m128 p = _mm_loadu_ps(reinterpret_cast<const float*>(source));
        _mm_storeu_ps(reinterpret_cast<float*>(output), KeepSourceW(_mm_add_ps(TransformDirection(m, p), m.c[3]), p));
        // Attributes must be stored in ascending offset order. With a normal at offset 12, the
        // position's 16-byte store also writes the source's normal x at bytes 12 to 15, and the
        // normal's own store then replaces it; the other way round the skinned x would be lost.
        if constexpr (Normals)
        {
            const __m128 n = _mm_loadu_ps(reinterpret_cast<const float*>(source + r.normalOffset));
            _mm_storeu_ps(reinterpret_cast<float*>(output + r.normalOffset), KeepSourceW(TransformDirection(m, n), n));
        }
        if constexpr (Tangents)
        {
            const __m128 t = _mm_loadu_ps(reinterpret_cast<const float*>(source + r.tangentOffset));
            _mm_storeu_ps(reinterpret_cast<float*>(output + r.tangentOffset),
                          KeepSourceW(TransformDirection(m, t), t));
        }
        source += r.sourceStride;
        output += r.outputStride;
    }
}

// Room for the widest interleaved vertex plus one vector read past its end.
constexpr int32_t kLocalVertexBytes = 256;
// Size of one vector access, added to the larger stride so that an access starting inside the
// vertex still ends inside the local buffer.
constexpr int32_t kVectorBytes = 16;

// Skins all vertices but the last in place in the caller's buffers, then the last one through the
// local copies. With one vertex the first call has a count of 0 and does nothing.
template <bool Normals, bool Tangents, int Bones> void DriveSkinning(SkinJob& job)
{
    const int32_t n = job.vertexCount;
    if (n <= 0)
        return;
    SkinRange range{job.sourceVertices, job.outputVertices, job.sourceStride, job.outputStride, job.normalOffset,
                    job.tangentOffset, job.boneMatrices, job.influences, 0, n - 1};
    SkinVertices<Normals, Tangents, Bones>(range);

    // The last vertex goes through local copies so that its 16-byte accesses stay
    // inside memory we own, whatever follows the caller's buffers.
    const int32_t largest = (job.sourceStride > job.outputStride ? job.sourceStride : job.outputStride) + kVectorBytes;
    alignas(16) uint8_t localIn[kLocalVertexBytes];
    alignas(16) uint8_t localOut[kLocalVertexBytes];
    uint8_t* in = localIn;
    uint8_t* out = localOut;
    void* heap = nullptr;
    // Strides up to 240 bytes fit on the stack, since 240 + 16 = 256; a larger one takes a single
    // heap block, split into input and output halves.
    if (largest > kLocalVertexBytes)
    {
        heap = AllocateTagged(uint32_t(largest) * 2, MemoryCategory::Temporary, 16, __FILE__, __LINE__);
        in = static_cast<uint8_t*>(heap);
        out = in + largest;
    }
    // Clears the bytes behind the copied vertex, which a vector load may still read.
    std::memset(in, 0, size_t(largest));
    std::memset(out, 0, size_t(largest));
    const int32_t last = n - 1;
    std::memcpy(in, job.sourceVertices + size_t(last) * size_t(job.sourceStride), size_t(job.sourceStride));
    // What the kernel does not write keeps the output's bytes, as in the loop.
    uint8_t* lastOutput = job.outputVertices + size_t(last) * size_t(job.outputStride);
    std::memcpy(out, lastOutput, size_t(job.outputStride));
    range.source = in;
    range.output = out;
    // The vertex data now comes from the copy, but its influences are still looked up by the
    // vertex's index in the mesh.
    range.first = last;
    range.count = 1;
    SkinVertices<Normals, Tangents, Bones>(range);
    // Copies back exactly one stride, dropping whatever the last vector store wrote beyond it.
    std::memcpy(lastOutput, out, size_t(job.outputStride));
    if (heap)
        FreeTagged(heap, MemoryCategory::Temporary);
}

using SkinDriver = void (*)(SkinJob&);

// Turns the run-time bone count into a compiled kernel. Only 1, 2 and 4 exist; for any other
// count, such as 3, the answer is null and Dispatch skips the skinning.
template <bool Normals, bool Tangents> SkinDriver PickDriver(int32_t bones)
{
    switch (bones)
    {
    case 1: return &DriveSkinning<Normals, Tangents, 1>;
    case 2: return &DriveSkinning<Normals, Tangents, 2>;
    case 4: return &DriveSkinning<Normals, Tangents, 4>;
    default: return nullptr;
    }
}

} // namespace

// Header, then matrices, then one 4-byte weight per channel. With 64-byte matrices, 2 matrices and
// 3 channels take the header plus 128 + 12 = 140 bytes. Counts must not be negative; Create clamps
// them before calling.
uint32_t SkinJob::BlockSize(int32_t matrixCount, int32_t channelCount)
{
    return HeaderBytes() + uint32_t(matrixCount) * uint32_t(sizeof(Matrix4x4)) + uint32_t(channelCount) * 4u;
}

// Allocates the job with its matrices and channel weights behind it in the same block. The counts
// only size the block: boneCount and channelCount in the job stay zero until the caller sets them,
// as do the vertex pointers, strides and offsets.
SkinJob* SkinJob::Create(int32_t boneCount, int32_t channelCount, bool forceOneMatrix)
{
    if (boneCount < 0)
        boneCount = 0;
    if (channelCount < 0)
        channelCount = 0;
    // The forced matrix serves a job without bones: Run applies it to the copied positions. It
    // does not make boneCount 1.
    const int32_t matrices = boneCount == 0 && forceOneMatrix ? 1 : boneCount;
    auto* block = static_cast<uint8_t*>(
        AllocateTagged(BlockSize(matrices, channelCount), kSkinJobCategory, kSkinJobAlignment, __FILE__, __LINE__));
    // Clears the header only; the caller has to fill the matrices and weights.
    std::memset(block, 0, HeaderBytes());
    auto* job = reinterpret_cast<SkinJob*>(block);
    // Execute destroys the job by default; a caller that wants to keep it must reset this first.
    job->freeAfterRun = 1;
    uint8_t* matrixArea = block + HeaderBytes();
    job->boneMatrices = matrices ? reinterpret_cast<Matrix4x4*>(matrixArea) : nullptr;
    job->channelWeights =
        channelCount ? reinterpret_cast<float*>(matrixArea + size_t(matrices) * sizeof(Matrix4x4)) : nullptr;
    return job;
}

// Waits for the dependency before releasing anything, as work in that group may still use the
// job's memory. The matrices and weights go with the block and must not be freed on their own.
// Null is accepted.
void SkinJob::Destroy(SkinJob* job)
{
    if (!job)
        return;
    if (!job->dependency.IsEmpty())
        WaitForJobGroup(job->dependency);
    if (job->sharedData)
        ReleaseSharedBlock(job->sharedData);
    FreeTagged(job, kSkinJobCategory);
}

void SkinJob::Dispatch(SkinJob* job)
{
    SkinDriver driver;
    // Tangents are skinned only together with normals.
    if (job->hasNormals && job->hasTangents)
        driver = PickDriver<true, true>(job->bonesPerVertex);
    else if (job->hasNormals)
        driver = PickDriver<true, false>(job->bonesPerVertex);
    else
        driver = PickDriver<false, false>(job->bonesPerVertex);
    // Without a kernel, matrices or influences nothing is written, and the output keeps its bytes.
    if (driver && job->boneMatrices && job->influences)
        driver(*job);
}

// Does the work on the calling thread, after the dependency has finished and before any vertex is
// read. Without bones and channels it copies; with blend shapes it blends into a temporary and
// skins or copies that; otherwise it skins the source directly.
void SkinJob::Run(SkinJob* job)
{
    if (!job->dependency.IsEmpty())
        WaitForJobGroup(job->dependency);
    if (!job->outputVertices || job->vertexCount <= 0)
        return;
    const size_t bytes = size_t(job->vertexCount) * size_t(job->sourceStride);
    if (job->channelCount == 0 && job->boneCount == 0)
    {
        // Whole vertices are copied first, so normals and the other attributes arrive unchanged;
        // the loop below then overwrites the positions alone.
        std::memcpy(job->outputVertices, job->sourceVertices, bytes);
        if (job->boneMatrices)
        {
            // Only the upper 3x3 part: the caller's scale and shear without translation.
            const Matrix4x4& m = job->boneMatrices[0];
            const uint8_t* source = job->sourceVertices;
            uint8_t* output = job->outputVertices;
            for (int32_t i = 0; i < job->vertexCount; ++i)
            {
                Vector3 p;
                std::memcpy(&p, source, sizeof(p));
                const Vector3 q = m.MultiplyVector3(p);
                std::memcpy(output, &q, sizeof(q));
                source += job->sourceStride;
                output += job->outputStride;
            }
        }
        return;
    }
    if (job->channelCount > 0 && job->blendShapes)
    {
        // Blending needs a buffer of its own because skinning reads the blended vertices while
        // writing the output. It keeps the source's stride and offsets, so the kernels can read it
        // like the source.
        auto* temporary =
            static_cast<uint8_t*>(AllocateTagged(uint32_t(bytes), MemoryCategory::Temporary, 16, __FILE__, __LINE__));
        BlendShapeJob blend;
        blend.sourceVertices = job->sourceVertices;
        blend.sourceStride = uint32_t(job->sourceStride);
        blend.normalOffset = uint32_t(job->normalOffset);
        blend.tangentOffset = uint32_t(job->tangentOffset);
        blend.hasNormals = job->hasNormals;
        blend.hasTangents = job->hasTangents;
        blend.vertexCount = uint32_t(job->vertexCount);
        blend.channelWeights = job->channelWeights;
        blend.channelCount = uint32_t(job->channelCount);
        blend.blendShapes = job->blendShapes;
        ApplyBlendShapes(blend, temporary);
        if (job->boneCount > 0)
        {
            const uint8_t* original = job->sourceVertices;
            // The kernels take their input from the job, so the pointer is swapped for the call
            // and put back before the temporary is freed.
            job->sourceVertices = temporary;
            Dispatch(job);
            job->sourceVertices = original;
        }
        else
        {
            std::memcpy(job->outputVertices, temporary, bytes);
        }
        FreeTagged(temporary, MemoryCategory::Temporary);
        return;
    }
    Dispatch(job);
}

// Entry point with an untyped argument. The override is applied here, not in Run, so a direct call
// of Run ignores it. With freeAfterRun set, the job pointer is dead once this returns.
void SkinJob::Execute(void* data)
{
    auto* job = static_cast<SkinJob*>(data);
    if (job->outputOverride)
        job->outputVertices = static_cast<uint8_t*>(job->outputOverride);
    Run(job);
    if (job->freeAfterRun)
        Destroy(job);
}

namespace
{

// The two products with eight-lane registers: two columns per register, so
// that each step does the work of two. The root's columns are duplicated into
// both halves once; the bone product's columns are duplicated per bone.
__attribute__((target("avx"))) void ComputeSkinMatricesWide(const Matrix4x4& m, const Matrix4x4* bones,
                                                            const Matrix4x4* bindPoses, Matrix4x4* out, int32_t n)
{
    __m256 root[4];
    for (int k = 0; k < 4; ++k)
        root[k] = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(m.m_Data + k * 4));
    for (int32_t i = 0; i < n; ++i)
    {
        const __m256 b01 = _mm256_loadu_ps(bones[i].m_Data);
        const __m256 b23 = _mm256_loadu_ps(bones[i].m_Data + 8);
        // Each permute repeats one element within each half: 0x00 the first, 0x55 the second, 0xAA
        // the third, 0xFF the fourth. The low half thus becomes root times bone column 0, the high
        // half root times column 1.
        const __m256 p01 = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(root[0], _mm256_permute_ps(b01, 0x00)),
                          _mm256_mul_ps(root[1], _mm256_permute_ps(b01, 0x55))),
            _mm256_add_ps(_mm256_mul_ps(root[2], _mm256_permute_ps(b01, 0xAA)),
                          _mm256_mul_ps(root[3], _mm256_permute_ps(b01, 0xFF))));
        const __m256 p23 = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(root[0], _mm256_permute_ps(b23, 0x00)),
                          _mm256_mul_ps(root[1], _mm256_permute_ps(b23, 0x55))),
            _mm256_add_ps(_mm256_mul_ps(root[2], _mm256_permute_ps(b23, 0xAA)),
                          _mm256_mul_ps(root[3], _mm256_permute_ps(b23, 0xFF))));
        // 0x00 duplicates the low half and 0x11 the high half, giving columns 0 to 3 of the
        // product in the form root has above.
        const __m256 q0 = _mm256_permute2f128_ps(p01, p01, 0x00);
        const __m256 q1 = _mm256_permute2f128_ps(p01, p01, 0x11);
        const __m256 q2 = _mm256_permute2f128_ps(p23, p23, 0x00);
        const __m256 q3 = _mm256_permute2f128_ps(p23, p23, 0x11);
        const __m256 c01 = _mm256_loadu_ps(bindPoses[i].m_Data);
        const __m256 c23 = _mm256_loadu_ps(bindPoses[i].m_Data + 8);
        const __m256 o01 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(q0, _mm256_permute_ps(c01, 0x00)),
                                                       _mm256_mul_ps(q1, _mm256_permute_ps(c01, 0x55))),
                                         _mm256_add_ps(_mm256_mul_ps(q2, _mm256_permute_ps(c01, 0xAA)),
                                                       _mm256_mul_ps(q3, _mm256_permute_ps(c01, 0xFF))));
        const __m256 o23 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(q0, _mm256_permute_ps(c23, 0x00)),
                                                       _mm256_mul_ps(q1, _mm256_permute_ps(c23, 0x55))),
                                         _mm256_add_ps(_mm256_mul_ps(q2, _mm256_permute_ps(c23, 0xAA)),
                                                       _mm256_mul_ps(q3, _mm256_permute_ps(c23, 0xFF))));
        // Stored only after bones[i] and bindPoses[i] have been read, so out may be the same array
        // as either.
        _mm256_storeu_ps(out[i].m_Data, o01);
        _mm256_storeu_ps(out[i].m_Data + 8, o23);
    }
}

// Guards the AVX function, which would stop on an illegal instruction on a processor without it.
// The processor is asked once; later calls reuse the answer.
bool HasWideRegisters()
{
    static const bool wide = __builtin_cpu_supports("avx");
    return wide;
}

} // namespace

// Writes out[i] = m x bones[i] x bindPoses[i], so a vertex goes through the bind pose first, then
// the bone, then m. Both paths multiply from the left in the same order; all three arrays need n
// entries, and n of 0 writes nothing.
void ComputeSkinMatrices(const Matrix4x4& m, const Matrix4x4* bones, const Matrix4x4* bindPoses, Matrix4x4* out,
                         int32_t n)
{
    if (HasWideRegisters())
    {
        ComputeSkinMatricesWide(m, bones, bindPoses, out, n);
        return;
    }
    const MatrixRegisters root = LoadMatrixRegisters(m);
    for (int32_t i = 0; i < n; ++i)
    {
        const MatrixRegisters bone = MultiplyMatrices4x4InRegisters(root, LoadMatrixRegisters(bones[i]));
        StoreMatrixRegisters(MultiplyMatrices4x4InRegisters(bone, LoadMatrixRegisters(bindPoses[i])), out[i]);
    }
}
