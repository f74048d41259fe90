/*
 * Converts cube maps between face texels, directions and smaller levels on the CPU, in three
 * separate jobs. UpdateEnvironmentBuffer stores six faces in a lighting buffer and averages them
 * down to a single root entry. ResampleCubeMap changes the face size by repeated filter passes,
 * mapping each sample with FaceToDirection and back with DirectionToFace, then encodes the result.
 * BuildEncodedCubeMapMips decodes finished face texels and writes their smaller levels behind
 * them. The last two work in caller memory: initialise the request, fill it in, ask for the work
 * size, then run. Faces are numbered 0 to 5 as +X, -X, +Y, -Y, +Z, -Z throughout.
 */
#include "lighting/kernels/EnvironmentCubeMaps.h"

#include "lighting/kernels/OutputTexelEncoding.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingThread.h"

#include <cmath>
#include <cstring>

namespace
{

// Reciprocal square root with one Newton step, as the runtime's own helpers.
__m128 EnvNormalise3(__m128 v)
{
    // Clears the fourth lane, so the result has w = 0 whatever came in.
    const __m128 xyz = _mm_and_ps(v, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
    const __m128 sq = _mm_mul_ps(xyz, xyz);
    float lengthSq = _mm_cvtss_f32(sq) + _mm_cvtss_f32(_mm_shuffle_ps(sq, sq, 1)) +
                     _mm_cvtss_f32(_mm_shuffle_ps(sq, sq, 2));
    // Written as a negated comparison so that a NaN length also gives the zero vector.
    if (!(lengthSq > environment_cube_maps::kNormaliseEpsilon))
        return _mm_setzero_ps();
    const __m128 l = _mm_set1_ps(lengthSq);
    // The estimate is good to about 12 bits; the Newton step below roughly doubles that.
    const __m128 r0 = _mm_rsqrt_ps(l);
    // r1 = r0 x (1.5 - 0.5 x l x r0^2)
    const __m128 r1 = _mm_mul_ps(
        r0, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), l), _mm_mul_ps(r0, r0))));
    return _mm_mul_ps(xyz, r1);
}

// Entry access by buffer format: 0 four floats, 1 four binary16 values.
__m128 EnvReadEntry(const LightingBuffer& buffer, int64_t index)
{
    // Every format other than 0 is taken as four half floats here, so callers must have refused
    // formats above 1. The copies through memcpy leave the texel memory free of alignment demands.
    if (buffer.texelFormat == 0)
    {
        float v[4];
        std::memcpy(v, buffer.Texels() + index * 16, 16);
        return _mm_loadu_ps(v);
    }
    uint16_t h[4];
    std::memcpy(h, buffer.Texels() + index * 8, 8);
    return _mm_setr_ps(HalfBitsToFloat(h[0]), HalfBitsToFloat(h[1]), HalfBitsToFloat(h[2]),
                       HalfBitsToFloat(h[3]));
}

void EnvWriteEntry(LightingBuffer& buffer, int64_t index, __m128 value)
{
    if (buffer.texelFormat == 0)
    {
        float v[4];
        _mm_storeu_ps(v, value);
        std::memcpy(buffer.Texels() + index * 16, v, 16);
        return;
    }
    const uint64_t bits = texel_packing::PackHalf4(value);
    std::memcpy(buffer.Texels() + index * 8, &bits, 8);
}

bool EnvIsPowerOfTwo(int32_t value)
{
    // Clearing the lowest set bit leaves 0 only for a power of two: 16 & 15 is 0, while 12 & 11 is
    // 8. The sign test comes first, as 0 would pass the bit test.
    return value > 0 && (value & (value - 1)) == 0;
}

int32_t EnvElapsed(uint64_t t0, uint64_t t1)
{
    const double t =
        double(int64_t(t1 - t0)) / double(ReadPerformanceFrequency()) * environment_cube_maps::kTimeScale;
    // A time above the limit is answered with -1 instead of being narrowed to 32 bits.
    if (t > environment_cube_maps::kTimeLimit)
        return -1;
    return int32_t(int64_t(t + environment_cube_maps::kTimeRoundingBias));
}

// One filtering pass from size b (faces at `from`) to size t (faces at `to`).
void EnvResamplePass(const float* from, int32_t b, float* to, int32_t t, int64_t slot, const float* transform)
{
    // Weights of the 3 x 3 samples around a target texel, by row offset and then column offset.
    static constexpr float kWeights[3][3] = {
        {environment_cube_maps::kTentCorner, environment_cube_maps::kTentEdge,
         environment_cube_maps::kTentCorner},
        {environment_cube_maps::kTentEdge, environment_cube_maps::kTentCentre,
         environment_cube_maps::kTentEdge},
        {environment_cube_maps::kTentCorner, environment_cube_maps::kTentEdge,
         environment_cube_maps::kTentCorner}};
    const float step = 1.0f / float(t);
    // The transform is applied by columns: elements 0, 4 and 8 begin the images of the x, y and z
    // axes, and elements 12 to 15 are not read. It turns a direction of the target into the
    // direction to sample in the source.
    const __m128 c0 = transform ? _mm_loadu_ps(transform) : _mm_setzero_ps();
    const __m128 c1 = transform ? _mm_loadu_ps(transform + 4) : _mm_setzero_ps();
    const __m128 c2 = transform ? _mm_loadu_ps(transform + 8) : _mm_setzero_ps();
    for (int32_t f = 0; f < 6; ++f)
        for (int32_t i = 0; i < t; ++i)
            for (int32_t j = 0; j < t; ++j)
            {
                const float cu = (float(j) + 0.5f) * step;
                const float cv = (float(i) + 0.5f) * step;
                __m128 sum = _mm_setzero_ps();
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                    {
                        // Samples are one target texel apart and may leave the face. With t = 4
                        // and j = 0, cu is 0.125 and dx = -1 gives -0.125; on face 4 that is x =
                        // -1.25 against z = 1, which DirectionToFace places on face 1. The filter
                        // thus runs across cube edges with no special case.
                        __m128 d = FaceToDirection(f, cu + float(dx) * step, cv + float(dy) * step);
                        if (transform)
                        {
                            alignas(16) float p[4];
                            _mm_store_ps(p, d);
                            d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(p[0])),
                                                      _mm_mul_ps(c1, _mm_set1_ps(p[1]))),
                                           _mm_mul_ps(c2, _mm_set1_ps(p[2])));
                        }
                        int32_t face = 0;
                        float u = 0.0f;
                        float v = 0.0f;
                        DirectionToFace(d, b, &face, &u, &v);
                        if (face < 0 || face > 5)
                            face = 0;
                        // Takes the nearest source texel by truncation. A direction on the far
                        // edge gives u = b exactly, for instance 8.0 on an 8-wide face, and the
                        // clamp brings it back to 7.
                        int32_t x = int32_t(u);
                        int32_t y = int32_t(v);
                        x = x < 0 ? 0 : (x > b - 1 ? b - 1 : x);
                        y = y < 0 ? 0 : (y > b - 1 ? b - 1 : y);
                        // Faces are `slot` texels apart whatever their present size, while rows
                        // are packed b texels apart. The load is unaligned because the work area
                        // is promised only 4-byte alignment.
                        const __m128 texel = _mm_loadu_ps(from + 4 * (face * slot + int64_t(y) * b + x));
                        sum = _mm_add_ps(sum, _mm_mul_ps(texel, _mm_set1_ps(kWeights[dy + 1][dx + 1])));
                    }
                alignas(16) float out[4];
                _mm_store_ps(out, sum);
                // The fourth component is not carried through a pass.
                out[3] = 0.0f;
                std::memcpy(to + 4 * (f * slot + int64_t(i) * t + j), out, 16);
            }
}
} // namespace

// Picks the face by the component of largest magnitude and divides the other two by it, so the
// direction need not be normalised. The outputs are in texels, from 0 to faceSize inclusive, and
// the upper end needs clamping before use as an index. For (1, 0.5, 0) and size 8 the face is 0, u
// is 4 and v is (-0.5 + 1) x 0.5 x 8 = 2.
void DirectionToFace(__m128 direction, int32_t faceSize, int32_t* outFace, float* outU, float* outV)
{
    alignas(16) float d[4];
    _mm_store_ps(d, direction);
    const float ax = std::fabs(d[0]);
    const float ay = std::fabs(d[1]);
    const float az = std::fabs(d[2]);
    int32_t face;
    float m, a, b;
    // The comparisons are strict, so ties fall through: x equal to y and above z goes to a Y face,
    // and any tie with z for the largest goes to a Z face.
    if (ax > ay && ax > az)
    {
        face = d[0] > 0.0f ? 0 : 1;
        m = ax;
        a = face == 0 ? -d[2] : d[2];
        b = -d[1];
    }
    else if (ay > az)
    {
        face = d[1] > 0.0f ? 2 : 3;
        m = ay;
        a = d[0];
        b = face == 2 ? d[2] : -d[2];
    }
    else
    {
        face = d[2] > 0.0f ? 4 : 5;
        m = az;
        a = face == 4 ? d[0] : -d[0];
        b = -d[1];
    }
    // A zero direction lands in the middle of face 5 rather than dividing by 0.
    const float inv = m > 0.0f ? 1.0f / m : 0.0f;
    *outFace = face;
    *outU = (a * inv + 1.0f) * 0.5f * float(faceSize);
    *outV = (b * inv + 1.0f) * 0.5f * float(faceSize);
}

// Inverse of DirectionToFace, with u and v as fractions of the face instead of texels. Face 0 at
// (0.5, 0.25) points along (1, 0.5, 0). Values outside 0 to 1 are accepted and point past the
// face's edge, which EnvResamplePass relies on; the signs here and in DirectionToFace must change
// together. An unknown face gives the zero vector.
__m128 FaceToDirection(int32_t face, float u, float v)
{
    const float s = 2.0f * u - 1.0f;
    const float t = 2.0f * v - 1.0f;
    __m128 d;
    switch (face)
    {
    case 0:
        d = _mm_setr_ps(1.0f, -t, -s, 0.0f);
        break;
    case 1:
        d = _mm_setr_ps(-1.0f, -t, s, 0.0f);
        break;
    case 2:
        d = _mm_setr_ps(s, 1.0f, t, 0.0f);
        break;
    case 3:
        d = _mm_setr_ps(s, -1.0f, -t, 0.0f);
        break;
    case 4:
        d = _mm_setr_ps(s, -t, 1.0f, 0.0f);
        break;
    case 5:
        d = _mm_setr_ps(-s, -t, -1.0f, 0.0f);
        break;
    default:
        return _mm_setzero_ps();
    }
    return EnvNormalise3(d);
}

int64_t GetEnvironmentEntryCount(int32_t faceSize)
{
    const int64_t n = faceSize;
    // The division sums all levels down to 1 x 1 and 2 more entries are added: for n = 4 the
    // levels hold 96 + 24 + 6 = 126, giving 128. The 64-bit n keeps the square from overflowing.
    return (24 * n * n - 6) / 3 + 2;
}

// Overwrites the largest level from four-float texels, then rebuilds the levels below from the
// buffer's own entries. The buffer must already have the exact entry count for the face size; it
// is not resized.
bool UpdateEnvironmentBuffer(LightingBuffer* buffer, const float* texels, int32_t faceSize)
{
    if (!buffer || !texels)
    {
        LightingReport(ReportSeverity::Error, "UpdateEnvironmentBuffer: %s is null",
                       !buffer ? "buffer" : "texels");
        return false;
    }
    const int64_t count = GetEnvironmentEntryCount(faceSize);
    // Face size 0 gives a count of 0 and is refused without a report.
    if (count == 0)
        return false;
    // The count alone does not settle the sign, as -4 gives the same 128 as 4; the power-of-two
    // test rejects negative sizes.
    if (int64_t(buffer->texelCount) != count || !EnvIsPowerOfTwo(faceSize))
    {
        LightingReport(
            ReportSeverity::Error,
            "UpdateEnvironmentBuffer: face size %d, the buffer holds %d entries, the faces need %lld",
            faceSize, buffer->texelCount, static_cast<long long>(count));
        return false;
    }
    if (buffer->texelFormat > 1 || GetBufferTexelCapacity(*buffer) < count)
    {
        LightingReport(
            ReportSeverity::Error,
            "UpdateEnvironmentBuffer: the buffer's format %u or byte size %d cannot hold %lld entries",
            buffer->texelFormat, buffer->byteSize, static_cast<long long>(count));
        return false;
    }

    const int64_t level0 = 6 * int64_t(faceSize) * faceSize;
    for (int64_t e = 0; e < level0; ++e)
    {
        const __m128 fresh = _mm_loadu_ps(texels + 4 * e);
        alignas(16) float o[4];
        alignas(16) float n[4];
        // The old entry must be read before it is overwritten. The weighted absolute colour
        // difference between old and new replaces the fourth component of the incoming texel. In
        // the half-float format the old value has been rounded, so sending the same texels again
        // can still show a small change.
        _mm_store_ps(o, EnvReadEntry(*buffer, e));
        _mm_store_ps(n, fresh);
        float change = 0.0f;
        for (int c = 0; c < 3; ++c)
            change += std::fabs(o[c] - n[c]) * environment_cube_maps::kChangeLuminance[c];
        n[3] = change;
        EnvWriteEntry(*buffer, e, _mm_load_ps(n));
    }

    // `below` is the start of the level being read and `at` that of the level being written. For a
    // face size of 4 the levels start at 0, 96 and 120, and the root is entry 126. For a face size
    // of 1 the loop is skipped and the root is entry 6.
    int64_t below = 0;
    int64_t at = level0;
    const __m128 quarter = _mm_set1_ps(0.25f);
    for (int32_t size = faceSize / 2; size >= 1; size /= 2)
    {
        const int32_t big = size * 2;
        for (int32_t f = 0; f < 6; ++f)
            for (int32_t y = 0; y < size; ++y)
                for (int32_t x = 0; x < size; ++x)
                {
                    // First of the 2 x 2 entries under the new one. With big = 4, f = 1, y = 1 and
                    // x = 0 this is 16 + 8 = 24, so entries 24, 25, 28 and 29 are averaged into 96
                    // + 4 + 2 = 102. The fourth component is averaged as well, which carries the
                    // change up to the root.
                    const int64_t b0 = below + int64_t(f) * big * big + int64_t(2 * y) * big + 2 * x;
                    const __m128 s = _mm_add_ps(
                        _mm_add_ps(EnvReadEntry(*buffer, b0), EnvReadEntry(*buffer, b0 + 1)),
                        _mm_add_ps(EnvReadEntry(*buffer, b0 + big), EnvReadEntry(*buffer, b0 + big + 1)));
                    EnvWriteEntry(*buffer, at + int64_t(f) * size * size + int64_t(y) * size + x,
                                  _mm_mul_ps(s, quarter));
                }
        below = at;
        at += 6 * int64_t(size) * size;
    }
    // `below` is now the first of the six 1 x 1 entries and `at` the root.
    __m128 root = _mm_setzero_ps();
    for (int32_t f = 0; f < 6; ++f)
        root = _mm_add_ps(root, EnvReadEntry(*buffer, below + f));
    EnvWriteEntry(*buffer, at, _mm_mul_ps(root, _mm_set1_ps(1.0f / 6.0f)));
    return true;
}

void InitCubeMapResampleRequest(CubeMapResampleRequest* request)
{
    if (!request)
        return;
    std::memset(request, 0, sizeof(*request));
    // Elements 0, 5, 10 and 15 are the diagonal, making an identity transform. Sizes and pointers
    // remain zero, so a request that is not filled in is refused.
    for (int i = 0; i < 4; ++i)
        request->transform[5 * i] = 1.0f;
    request->outputScale = 1.0f;
}

// Sized by the larger of the two faces, since each slot must hold a face of any size met on the
// way. ResampleCubeMap uses twelve slots, six to read and six to write: 128 to 32 takes 12 x 128 x
// 128 x 16 = 3145728 bytes. Gives -1 for a missing request or a size that is not a power of two.
int64_t GetResampleWorkSize(const CubeMapResampleRequest* request)
{
    if (!request || !EnvIsPowerOfTwo(request->sourceFaceSize) || !EnvIsPowerOfTwo(request->targetFaceSize))
        return -1;
    const int64_t m =
        request->sourceFaceSize > request->targetFaceSize ? request->sourceFaceSize : request->targetFaceSize;
    return m * m * 16 * environment_cube_maps::kWorkSlots;
}

bool ResampleCubeMap(const CubeMapResampleRequest* request, void* work, int32_t* outTime)
{
    // The tests form one chain, so those that look into the request come after the null test, and
    // the first problem found is the one reported.
    const char* problem = nullptr;
    if (!request)
        problem = "no request";
    else if (!work)
        problem = "no work area";
    else if (!request->sourceFaces)
        problem = "no source faces";
    else if (!request->targetFaces[0] || !request->targetFaces[1] || !request->targetFaces[2] ||
             !request->targetFaces[3] || !request->targetFaces[4] || !request->targetFaces[5])
        problem = "a target face is missing";
    else if (!EnvIsPowerOfTwo(request->sourceFaceSize) || !EnvIsPowerOfTwo(request->targetFaceSize))
        problem = "face sizes must be positive powers of two";
    else if (reinterpret_cast<uintptr_t>(work) % 4 != 0)
        problem = "the work area is not 4-byte aligned";
    else if (GetEncodedTexelSize(request->targetFormat) == 0)
        problem = "the target texel format is not an encoding";
    else if (request->targetFormat == uint32_t(OutputTexelEncoding::IntensityChroma8) &&
             !IsValidChannelOrder(request->channelOrder))
        problem = "the byte-order flag must be 0 or 1";
    if (problem)
    {
        LightingReport(ReportSeverity::Warning, "ResampleCubeMap: %s", problem);
        return false;
    }

    const uint64_t t0 = ReadPerformanceCounter();
    const int32_t source = request->sourceFaceSize;
    const int32_t target = request->targetFaceSize;
    const int64_t m = source > target ? source : target;
    const int64_t slot = m * m;
    float* slots = static_cast<float*>(work);
    // The source is copied because the two halves of the work area trade places after each pass
    // and would otherwise require writing into the caller's faces.
    for (int32_t f = 0; f < 6; ++f)
        std::memcpy(slots + 4 * f * slot, request->sourceFaces + int64_t(f) * source * source * 4,
                    size_t(source) * size_t(source) * 16);

    int32_t b = source;
    float* from = slots;
    float* to = slots + 4 * 6 * slot;
    bool first = true;
    // Each pass doubles, halves or keeps the size, so 8 to 32 runs through 16 and then 32. Powers
    // of two guarantee that the target is met exactly. Equal sizes still get one pass, so the
    // transform and the filter are applied in that case too.
    for (;;)
    {
        const int32_t t = b < target ? 2 * b : (b > target ? b / 2 : b);
        // The transform belongs to the first pass alone; repeated in later passes it would
        // compound.
        EnvResamplePass(from, b, to, t, slot, first ? request->transform : nullptr);
        first = false;
        float* swap = from;
        // After the swap `from` holds the newest result, which is why the encoding below reads
        // from there.
        from = to;
        to = swap;
        b = t;
        if (t == target)
            break;
    }

    const __m128 scale = _mm_set1_ps(request->outputScale);
    for (int32_t f = 0; f < 6; ++f)
        for (int64_t e = 0; e < int64_t(target) * target; ++e)
        {
            const __m128 texel = _mm_loadu_ps(from + 4 * (f * slot + e));
            EncodeOutputTexel(_mm_mul_ps(texel, scale), request->targetFormat, int32_t(e),
                              request->targetFaces[f], request->channelOrder);
        }
    // The time covers the copy, the passes and the encoding.
    if (outTime)
        *outTime = EnvElapsed(t0, ReadPerformanceCounter());
    return true;
}

#include "lighting/runtime/data/LightingDataValidation.h"

namespace
{
// A word that would lie past the end of the index block reads as 0, and callers build on that: a
// face size of 0 fails the power-of-two test. The sum is formed in 64 bits so a large offset
// cannot wrap.
uint32_t EnvIndexWord(const CubeMapCore& cubeMap, uint32_t byte)
{
    uint32_t v = 0;
    if (int64_t(byte) + 4 <= int64_t(cubeMap.indexBlock.byteSize))
        std::memcpy(&v, static_cast<const uint8_t*>(cubeMap.indexBlock.data) + byte, 4);
    return v;
}
} // namespace

void InitCubeMapOutputRequest(CubeMapOutputRequest* request)
{
    if (!request)
        return;
    std::memset(request, 0, sizeof(*request));
    request->outputScale = 1.0f;
    for (float& scale : request->emissionScale)
        scale = 1.0f;
}

// Finds the first problem and reports it under the caller's name, or its own when name is null.
// The cube map core is validated before any index word is read.
bool ValidateCubeMapOutputRequest(const CubeMapOutputRequest* request, const void* work, const char* name)
{
    const char* op = name ? name : "ValidateCubeMapOutputRequest";
    const char* problem = nullptr;
    if (!request)
        problem = "no request";
    else if (!request->cubeMap)
        problem = "no cube map";
    else if (!ValidateCubeMapCore(request->cubeMap, true, op))
        return false;
    else if (request->cubeMap->indexBlock.byteSize < int32_t(environment_cube_maps::kIndexHeaderBytes))
        problem = "the cube map's index block is shorter than its header";
    else if (!work)
        problem = "no work area";
    else if (!request->inputs && request->inputCount != 0)
        problem = "no input list for a nonzero length";
    else if (!request->faces[0] || !request->faces[1] || !request->faces[2] || !request->faces[3] ||
             !request->faces[4] || !request->faces[5])
        problem = "a face output is missing";
    // Runs only if nothing failed above, since it needs the index block. A null buffer in the list
    // is reported with the same text as a wrong count.
    if (!problem && request->inputs)
    {
        const uint32_t nodes = EnvIndexWord(*request->cubeMap, environment_cube_maps::kIndexNodeCountByte);
        for (int32_t i = 0; i < request->inputCount && !problem; ++i)
            if (!request->inputs[i] || uint32_t(request->inputs[i]->texelCount) != nodes)
                problem = "an input buffer's count differs from the cube map's node count";
    }
    if (!problem)
    {
        const uint32_t f = request->format;
        if (f != 0 && f != 2 && f != 4 && f != 5 && f != 6)
            problem = "the texel format is not 0, 2, 4, 5 or 6";
        else if (f == 2 && !IsValidChannelOrder(request->channelOrder))
            problem = "the byte-order flag is not 0 or 1";
        else if (!EnvIsPowerOfTwo(
                     int32_t(EnvIndexWord(*request->cubeMap, environment_cube_maps::kIndexFaceSizeByte))))
            problem = "the index block's face size is not a power of two";
    }
    if (problem)
    {
        LightingReport(ReportSeverity::Error, "%s: %s", op, problem);
        return false;
    }
    return true;
}

// Room for the first smaller level of six faces at four floats a texel: 6 x 16 = 96 bytes for each
// texel of a half-size face. A face size of 256 needs 128 x 128 x 96 = 1572864 bytes. A face size
// of 1 has no smaller level and needs 0.
int64_t GetCubeMapMipWorkSize(const CubeMapOutputRequest* request)
{
    if (!request || !request->cubeMap || !request->cubeMap->indexBlock.data)
        return 0;
    const int64_t half = EnvIndexWord(*request->cubeMap, environment_cube_maps::kIndexFaceSizeByte) / 2;
    return half * half * 96;
}

// Gathers the listed texels of the finished faces into half-size cells of floats, then encodes one
// level after another while shrinking the cells in place. The faces must already hold their
// largest level, and each output must have room behind it for the smaller ones.
bool BuildEncodedCubeMapMips(const CubeMapOutputRequest* request, void* work)
{
    if (!ValidateCubeMapOutputRequest(request, work, "BuildEncodedCubeMapMips"))
        return false;
    const CubeMapCore& cube = *request->cubeMap;
    const int32_t n = int32_t(EnvIndexWord(cube, environment_cube_maps::kIndexFaceSizeByte));
    if (n < 2)
        return true;
    // The number of bits that a row takes within a texel record, needed to separate it from the
    // face.
    int32_t log2n = 0;
    while ((1 << log2n) < n)
        ++log2n;
    const uint32_t texelBytes = GetEncodedTexelSize(request->format);
    const int32_t half = n / 2;
    float* cells = static_cast<float*>(work);
    // The cells are summed into below, so they must start at zero. This touches the full size that
    // GetCubeMapMipWorkSize gives.
    std::memset(cells, 0, size_t(half) * size_t(half) * 96);

    const uint64_t nodes = EnvIndexWord(cube, environment_cube_maps::kIndexNodeCountByte);
    const uint64_t records = EnvIndexWord(cube, environment_cube_maps::kIndexTexelCountByte);
    const uint8_t* block = static_cast<const uint8_t*>(cube.indexBlock.data);
    // The texel records follow the header and the node records in the index block.
    const uint64_t first =
        environment_cube_maps::kIndexHeaderBytes + nodes * environment_cube_maps::kIndexNodeRecordBytes;
    const uint64_t size = uint64_t(cube.indexBlock.byteSize);
    uint64_t skipped = 0;
    for (uint64_t i = 0; i < records; ++i)
    {
        const uint64_t at = first + 4 * i;
        // Once one record runs past the block all later ones do as well, so the rest are counted
        // as skipped together.
        if (at + 4 > size)
        {
            skipped += records - i;
            break;
        }
        uint16_t xr[2];
        std::memcpy(xr, block + at, 4);
        // A record is two 16-bit values: the column, then the row with the face above its bits.
        // For n = 64 a second value of 197 means face 197 >> 6 = 3 and row 197 & 63 = 5. The mask
        // keeps the row in range, so only column and face need a test.
        const int32_t x = xr[0];
        const int32_t face = xr[1] >> log2n;
        const int32_t y = xr[1] & (n - 1);
        if (x >= n || face > 5)
        {
            ++skipped;
            continue;
        }
        // Zeroed so that an encoding shorter than eight bytes leaves the remaining bits defined.
        uint32_t words[2] = {0, 0};
        std::memcpy(words,
                    static_cast<const uint8_t*>(request->faces[face]) +
                        (size_t(y) * size_t(n) + size_t(x)) * texelBytes,
                    texelBytes);
        alignas(16) float decoded[4];
        // A texel that does not decode adds nothing and is not included in the skipped count.
        if (!DecodeTexel(request->format, request->channelOrder, words[0], words[1], decoded))
            continue;
        // Halving row and column finds the cell: x = 5, y = 3 with half = 32 falls in row 1,
        // column 2, cell 34 of its face. Each record adds a fixed quarter, so a cell with a single
        // listed texel of 1.0 ends at 0.25; texels without a record count as zero.
        float* cell = cells + 4 * (int64_t(face) * half * half + (y >> 1) * half + (x >> 1));
        for (int c = 0; c < 4; ++c)
            cell[c] += decoded[c] * 0.25f;
    }
    if (skipped > 0)
        LightingReport(ReportSeverity::Warning,
                       "BuildEncodedCubeMapMips: %llu texel records lie outside the faces or the index block "
                       "and were skipped",
                       static_cast<unsigned long long>(skipped));

    const __m128 q = _mm_set1_ps(0.25f);
    // The smaller levels start directly behind the face's largest one, and `offset` counts texels
    // from there. For n = 8 the 4 x 4 level is at 0, the 2 x 2 level at 16 and the 1 x 1 level at
    // 20.
    const size_t mipBase = size_t(n) * size_t(n) * texelBytes;
    int32_t offset = 0;
    for (int32_t b = half; b > 1; b >>= 1)
    {
        // Runs on across all six faces, so the next level comes out tightly packed, face after
        // face, just as the next round expects it.
        int64_t next = 0;
        for (int32_t face = 0; face < 6; ++face)
        {
            uint8_t* mips = static_cast<uint8_t*>(request->faces[face]) + mipBase;
            const int64_t level = int64_t(face) * b * b;
            for (int32_t r = 0; r < b / 2; ++r)
                for (int32_t c = 0; c < b / 2; ++c)
                {
                    // Each step takes a 2 x 2 group, encodes its four cells as this level's texels
                    // and leaves their mean for the next level. All four are loaded before the
                    // store, because for the first group the write lands on the cell just read.
                    const int64_t top = 2 * int64_t(r) * b + 2 * c;
                    const __m128 tl = _mm_loadu_ps(cells + 4 * (level + top));
                    const __m128 tr = _mm_loadu_ps(cells + 4 * (level + top + 1));
                    const __m128 bl = _mm_loadu_ps(cells + 4 * (level + top + b));
                    const __m128 br = _mm_loadu_ps(cells + 4 * (level + top + b + 1));
                    const int32_t o = offset + int32_t(top);
                    EncodeOutputTexel(tl, request->format, o, mips, request->channelOrder);
                    EncodeOutputTexel(tr, request->format, o + 1, mips, request->channelOrder);
                    EncodeOutputTexel(bl, request->format, o + b, mips, request->channelOrder);
                    EncodeOutputTexel(br, request->format, o + b + 1, mips, request->channelOrder);
                    // The next level packs in front of what is still to be read.
                    _mm_storeu_ps(cells + 4 * next++,
                                  _mm_mul_ps(_mm_add_ps(_mm_add_ps(tl, tr), _mm_add_ps(bl, br)), q));
                }
        }
        offset += b * b;
    }
    // One cell per face is left at the front, the 1 x 1 level, which the loop above does not
    // encode. For n = 2 that loop does not run and this is the sole level written, at offset 0.
    for (int32_t face = 0; face < 6; ++face)
        EncodeOutputTexel(_mm_loadu_ps(cells + 4 * face), request->format, offset,
                          static_cast<uint8_t*>(request->faces[face]) + mipBase, request->channelOrder);
    return true;
}
