#pragma once

#include "animation/pose/ClipData.h"
#include "object/serialize/BlobAllocator.h"

#include <cstdint>

class SceneObject;

// One streamed curve's current cubic piece: value at t is ((a u + b) u + c) u + d
// with u = t - time.
struct StreamKeyEntry
{
    float time = 0.0f;
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
};
static_assert(sizeof(StreamKeyEntry) == 20);

// The per-clip-state memory of a clip's stream: the piece each streamed curve has
// reached and the byte offset of the next block not yet consumed. Playing forward
// costs only the blocks passed since the last evaluation; an earlier time rewinds.
struct StreamCache
{
    StreamKeyEntry* entries = nullptr;
    uint32_t entryCount = 0;
    float cachedTime = 0.0f;
    uint32_t cursor = 0;
    // How many constant values SampleClipCurves copies.
    uint32_t constantCount = 0;
    // The byte offset the seek reads up to: the stream's words when Init found
    // them sound, 0 for a damaged stream (whose curves then stay 0).
    uint32_t streamEnd = 0;

    // Rewinds when time is earlier than the cached time, seeks when it differs, evaluates.
    static void Sample(const CurveData& curves, StreamCache& cache, float time, float* out);
    // Consumes every block from the cursor whose time is not later than time.
    static void Seek(float time, const uint32_t* words, StreamCache& cache);
    // out[i] = entry i's cubic at time.
    static void Evaluate(float time, const StreamCache& cache, float* out);

    // One zeroed entry per streamed curve, the time below every key, cursor 0. The
    // stream is checked here, once: a damaged one is logged (with the context) and
    // counts as having no keys. False when the allocator refuses the entries or
    // the stream names more curves than its words can key.
    static bool Init(const CurveData& curves, StreamCache& cache, BlobAllocator& allocator,
                     const SceneObject* context = nullptr);
    static void FillEntries(StreamCache& cache, const StreamKeyEntry& value);
    // Constant count = the curve data's constants; null when the allocator refuses.
    static StreamCache* Create(const CurveData& curves, BlobAllocator& allocator,
                               const SceneObject* context = nullptr);
    // Constant count = total count - dense curves - streamed curves.
    static StreamCache* CreateForClip(const CurveData& curves, uint32_t totalCount, BlobAllocator& allocator,
                                      const SceneObject* context = nullptr);
    static void FreeEntries(StreamCache& cache, BlobAllocator& allocator);
    // The entries, then the record; null is ignored.
    static void Destroy(StreamCache* cache, BlobAllocator& allocator);
};

// True when every block of the stream holds at least one key, fits the words
// left, and names only curves below the stream's curve count.
bool IsSampleStreamSound(const SampleStream& stream);

// True when the curve counts are no larger than the stored curve data can fill:
// streamed curves at most one per stream word (every streamed curve has a
// five-word key), dense curves at most one per stored sample, so the cache and
// value buffers they size stay within a multiple of the stored data. Otherwise
// false, logged with the clip's name.
bool ClipCurveCountsFitStoredData(const CurveData& curves, const SceneObject* clip);

// A clip's value buffer: one float per curve value.
struct ClipValueBuffer
{
    float* values = nullptr;

    // n zeroed floats (null for 0); null when the allocator refuses.
    static ClipValueBuffer* Create(uint32_t n, BlobAllocator& allocator);
    // Null, without allocating, for curve counts the stored data cannot fill.
    static ClipValueBuffer* CreateForClip(const CurveData& curves, BlobAllocator& allocator);
    // Frees the array, then the record; null is ignored. Any record whose first
    // field points to its one array is freed with it too.
    static void Destroy(void* buffer, BlobAllocator& allocator);
};

// Every curve value at the clip-local time: streamed curves, dense curves, the
// cache's constant count of constants.
void SampleClipCurves(const CurveData& curves, float time, StreamCache& cache, ClipValueBuffer& buffer);

// out[k] = row0[k] + (row1[k] - row0[k]) x fraction.
void LerpFloatArrays(const float* row0, float fraction, const float* row1, uint32_t count, float* out);
// The first n constants (no more than there are).
void CopyConstantValues(const RelativeArray<float>& constants, uint32_t n, float* out);
// Four cubics at once: keys are four consecutive entries.
void EvaluateCubicKeys4(float time, const StreamKeyEntry* keys, float* out);
