// Reading stored clip records (with their curve data) and body poses with the
// binary reader, the byte-swapped reader and the layout-tree reader (under the
// current layout), each into a fresh paged blob allocator. Whatever the stored
// counts say, no read leaves the input, every relative array holds no more
// elements than the input could carry, and every link resolves inside the pages.
// A clip's curve data is then sampled at a few times, forward and back: a
// damaged stream is refused when the cache first sees it, and no sampling reads
// outside the words, the dense rows or the constants, or writes outside the
// cache's entries and the value buffer.
#include "../tests/object/serialize/BinaryTestSupport.h"

#include "FuzzSupport.h"
#include "animation/pose/ClipData.h"
#include "animation/pose/ClipSampling.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"

#include <new>
#include <vector>

namespace
{

template <class T> void CheckArray(const RelativeArray<T>& array, size_t inputSize, uint32_t storedBytes)
{
    FUZZ_CHECK(uint64_t(array.count) * storedBytes <= inputSize);
    FUZZ_CHECK((array.count == 0) == array.data.IsNull());
    const T* volatile last = array.count ? &array[array.count - 1] : nullptr;
    (void)last;
}

// Counts beyond what the stored arrays could use would only ask for memory the
// input never described (a streamed curve has keys in the words, a dense one a
// sample per frame); those clips are read but not sampled.
void SampleCurves(const CurveData& curves, BlobAllocator& allocator)
{
    if (curves.stream.curveCount > curves.stream.words.count ||
        curves.dense.curveCount > curves.dense.samples.count)
        return;
    StreamCache* cache = StreamCache::Create(curves, allocator);
    ClipValueBuffer* buffer = ClipValueBuffer::CreateForClip(curves, allocator);
    if (cache && buffer && buffer->values)
        for (float time : {0.0f, 0.5f, 0.5f, 0.25f, -1.0f, 1.0e6f})
            SampleClipCurves(curves, time, *cache, *buffer);
    ClipValueBuffer::Destroy(buffer, allocator);
    StreamCache::Destroy(cache, allocator);
}

void CheckClip(const ClipData& clip, size_t inputSize, BlobAllocator& allocator)
{
    CheckArray(clip.valueRange, inputSize, 8);
    CheckArray(clip.referenceValues, inputSize, 4);
    if (const CurveData* curves = clip.curves.Get())
    {
        CheckArray(curves->stream.words, inputSize, 4);
        CheckArray(curves->dense.samples, inputSize, 4);
        CheckArray(curves->constants, inputSize, 4);
        if (const ValueArraySchema* schema = curves->valueDescription.Get())
        {
            CheckArray(schema->entries, inputSize, 12);
            uint32_t kinds = 0;
            for (const ValueSchemaEntry& entry : schema->entries)
                kinds |= entry.type;
            (void)kinds;
        }
        SampleCurves(*curves, allocator);
    }
}

template <class Body> void ReadAllWays(const std::vector<uint8_t>& bytes, Body&& body)
{
    DynamicArray<uint8_t> array = ToArray(bytes);
    {
        ByteArrayBlockSource source(array);
        BinaryReader reader;
        body(reader, source);
    }
    {
        ByteArrayBlockSource source(array);
        SwappedBinaryReader reader(kTransferSwapBytes);
        body(reader, source);
    }
    {
        ByteArrayBlockSource source(array);
        LayoutTreeReader reader;
        body(reader, source);
    }
}

template <class Reader, class Record, class Transfer>
void ReadRecord(Reader& reader, ByteArrayBlockSource& source, uint32_t size, Record& record, PagedBlobAllocator& pages,
                Transfer&& transfer, LayoutTree& tree)
{
    reader.SetBlobAllocator(&pages);
    if constexpr (std::is_same_v<Reader, LayoutTreeReader>)
    {
        reader.Init(LayoutTreeIterator(&tree, 0), 0, size, 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        reader.BeginField(kTransferRootFieldName, "Root", nullptr, true);
        transfer(reader, record);
        reader.EndField();
    }
    else
    {
        reader.Init(&source, 0, size);
        transfer(reader, record);
    }
    reader.End();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::vector<uint8_t> bytes(data, data + size);
    const uint32_t byteCount = uint32_t(size);

    LayoutTree clipTree(MemoryCategory::Default);
    LayoutTree poseTree(MemoryCategory::Default);
    {
        PagedBlobAllocator pages;
        ClipData* clip = new (pages.Allocate(sizeof(ClipData), 16)) ClipData();
        BodyPose pose;
        TypeLayoutBuilder clipBuilder(clipTree, 0, nullptr, 0);
        clipBuilder.BeginField(kTransferRootFieldName, "Root", nullptr, 0);
        TransferClipData(clipBuilder, *clip, "m_ClipData");
        clipBuilder.EndField();
        TypeLayoutBuilder poseBuilder(poseTree, 0, nullptr, 0);
        poseBuilder.BeginField(kTransferRootFieldName, "Root", nullptr, 0);
        TransferBodyPose(poseBuilder, pose, "m_Pose");
        poseBuilder.EndField();
    }

    ReadAllWays(bytes,
                [&](auto& reader, ByteArrayBlockSource& source)
                {
                    PagedBlobAllocator pages;
                    ClipData* clip = new (pages.Allocate(sizeof(ClipData), 16)) ClipData();
                    ReadRecord(reader, source, byteCount, *clip, pages,
                               [](auto& r, ClipData& c) { TransferClipData(r, c, "m_ClipData"); }, clipTree);
                    CheckClip(*clip, size, pages);
                });
    ReadAllWays(bytes,
                [&](auto& reader, ByteArrayBlockSource& source)
                {
                    PagedBlobAllocator pages;
                    BodyPose pose;
                    ReadRecord(reader, source, byteCount, pose, pages,
                               [](auto& r, BodyPose& p) { TransferBodyPose(r, p, "m_Pose"); }, poseTree);
                });
    return 0;
}
