/*
 * Tests the stored form of a clip record and the paged allocator that its arrays and links are
 * placed in. One function, TransferClipData, serves writing, layout building and reading, so the
 * tests write a record, read it back through several passes and compare the two field by field.
 * The expected byte positions are worked out from kCurvesAt, where the curve data begins. The
 * allocator tests draw their pages through PageBooks, which notes each page handed out, so that
 * page sizes, placement and refused requests can be checked. The last test joins both halves by
 * reading a whole clip into one reserved page.
 */
#include "PoseTestSupport.h"
#include "StoredPassSupport.h"
#include "animation/pose/ClipData.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "core/memory/AnimationWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Resizing needs an allocator as well as the array, and this pairs the two for a single call.
template <class T> RelativeArrayRef<T> Ref(RelativeArray<T>& array, BlobAllocator& allocator)
{
    return RelativeArrayRef<T>(array, &allocator);
}

// A clip record with every kind of field set, built in the allocator.
ClipData* BuildClip(BlobAllocator& allocator)
{
    // The record and what it links to lie in the allocator's pages, so the allocator has to
    // outlive the returned pointer, and nobody deletes the record itself.
    ClipData* clip = new (allocator.Allocate(sizeof(ClipData), 16)) ClipData();
    clip->referencePose.values[51] = 2.5f;
    clip->referencePose.goals[1].target.rotation = {0.5f, 0.5f, 0.5f, 0.5f};
    clip->stopRoot.translation = {1, 2, 3, 0};
    clip->secondFootOffset.scale = {2, 2, 2, 1};
    clip->velocity = {0.25f, 0, -1, 0};
    clip->startTime = 0.5f;
    clip->stopTime = 3;
    clip->level = 0.125f;
    clip->extraValue = 9;
    // Words 0 and 154 are the first and last of the 155, so a transfer that drops either end is
    // noticed.
    clip->channelIndices[0] = 3;
    clip->channelIndices[154] = 7;
    clip->flags[ClipData::kLoops] = 1;
    clip->flags[ClipData::kHeightFromFeet] = 1;
    EXPECT_TRUE(Ref(clip->valueRange, allocator).Resize(2));
    clip->valueRange[1] = FloatPair{4, 5};
    EXPECT_TRUE(Ref(clip->referenceValues, allocator).Resize(3));
    clip->referenceValues[2] = -1;

    CurveData* curves = new (allocator.Allocate(sizeof(CurveData), 4)) CurveData();
    clip->curves.Set(curves);
    EXPECT_TRUE(Ref(curves->stream.words, allocator).Resize(4));
    curves->stream.words[3] = 0xDEADBEEF;
    curves->stream.curveCount = 1;
    // Two frames of two curves make up the four samples resized below.
    curves->dense.frameCount = 2;
    curves->dense.curveCount = 2;
    curves->dense.sampleRate = 30;
    curves->dense.beginTime = 0.5f;
    EXPECT_TRUE(Ref(curves->dense.samples, allocator).Resize(4));
    curves->dense.samples[3] = 1.5f;
    EXPECT_TRUE(Ref(curves->constants, allocator).Resize(1));
    curves->constants[0] = 42;
    ValueArraySchema* schema = new (allocator.Allocate(sizeof(ValueArraySchema), 4)) ValueArraySchema();
    curves->valueDescription.Set(schema);
    EXPECT_TRUE(Ref(schema->entries, allocator).Resize(4));
    for (uint32_t i = 0; i < 4; ++i)
        schema->entries[i] = ValueSchemaEntry{100 + i, i < 3 ? uint32_t(kValueFloat) : uint32_t(kValuePosition), i};
    return clip;
}

// Copying into a vector lets one EXPECT_EQ compare length and elements and print both on a
// mismatch.
template <class T> std::vector<T> Values(const RelativeArray<T>& array)
{
    return std::vector<T>(array.begin(), array.end());
}

void ExpectEqualClips(const ClipData& a, const ClipData& b)
{
    EXPECT_EQ(std::memcmp(&a.referencePose, &b.referencePose, sizeof(BodyPose)), 0);
    // Compares startRoot and the memory behind it in one go: four transforms and the velocity. A
    // member placed between them would shift the range, so the size has to follow the record's
    // layout; the six floats from startTime on depend on it in the same way.
    EXPECT_EQ(std::memcmp(&a.startRoot, &b.startRoot, 4 * sizeof(TRSTransform) + sizeof(Float3)), 0);
    EXPECT_EQ(std::memcmp(&a.startTime, &b.startTime, 6 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(a.channelIndices, b.channelIndices, sizeof(a.channelIndices)), 0);
    EXPECT_EQ(std::memcmp(a.flags, b.flags, sizeof(a.flags)), 0);
    // Asserted rather than expected, because the loop would index past the shorter array. A failed
    // ASSERT leaves this helper but not the calling test.
    ASSERT_EQ(a.valueRange.count, b.valueRange.count);
    for (uint32_t i = 0; i < a.valueRange.count; ++i)
        EXPECT_TRUE(a.valueRange[i].first == b.valueRange[i].first && a.valueRange[i].second == b.valueRange[i].second);
    EXPECT_EQ(Values(a.referenceValues), Values(b.referenceValues));
    ASSERT_NE(b.curves.Get(), nullptr);
    const CurveData& ca = *a.curves.Get();
    const CurveData& cb = *b.curves.Get();
    EXPECT_EQ(Values(ca.stream.words), Values(cb.stream.words));
    EXPECT_EQ(ca.stream.curveCount, cb.stream.curveCount);
    EXPECT_EQ(ca.dense.frameCount, cb.dense.frameCount);
    EXPECT_EQ(ca.dense.curveCount, cb.dense.curveCount);
    EXPECT_EQ(ca.dense.sampleRate, cb.dense.sampleRate);
    EXPECT_EQ(ca.dense.beginTime, cb.dense.beginTime);
    EXPECT_EQ(Values(ca.dense.samples), Values(cb.dense.samples));
    EXPECT_EQ(Values(ca.constants), Values(cb.constants));
    ASSERT_NE(cb.valueDescription.Get(), nullptr);
    const RelativeArray<ValueSchemaEntry>& ea = ca.valueDescription->entries;
    const RelativeArray<ValueSchemaEntry>& eb = cb.valueDescription->entries;
    ASSERT_EQ(ea.count, eb.count);
    for (uint32_t i = 0; i < ea.count; ++i)
        EXPECT_TRUE(ea[i].id == eb[i].id && ea[i].type == eb[i].type && ea[i].index == eb[i].index) << i;
}

TEST(ClipDataTest, ANewRecordHoldsTheDefaults)
{
    ClipData clip;
    for (int32_t index : clip.channelIndices)
        EXPECT_EQ(index, -1);
    // Indices 6 and 8 are the two flags on by default; the message counts from 1, so a failure at
    // index 6 prints flag 7.
    for (uint32_t i = 0; i < ClipData::kFlagCount; ++i)
        EXPECT_EQ(clip.flags[i], i == 6 || i == 8 ? 1 : 0) << "flag " << i + 1;
    EXPECT_EQ(clip.stopTime, kDefaultClipLength);
    EXPECT_EQ(clip.startTime, 0.0f);
    EXPECT_TRUE(clip.curves.IsNull());
    EXPECT_EQ(clip.valueRange.count + clip.referenceValues.count, 0u);
    EXPECT_EQ(clip.startRoot.rotation.w, 1.0f);
    EXPECT_EQ(clip.secondFootOffset.scale.z, 1.0f);
}

// Where the curve data of a stored clip record starts: after the body pose, four transforms and the velocity.
constexpr size_t kCurvesAt = 908 + 4 * 40 + 12;

TEST(ClipDataTest, ANullCurvesLinkIsWrittenAsEmptyCurveData)
{
    // With an allocator the writer can create the missing CurveData and link it into the record,
    // so the source object changes during the write. Without one the link stays null, yet the same
    // bytes have to come out.
    for (bool withAllocator : {true, false})
    {
        PagedBlobAllocator allocator;
        ClipData* clip = new (allocator.Allocate(sizeof(ClipData), 16)) ClipData();
        const std::vector<uint8_t> bytes =
            WriteBlob(withAllocator ? &allocator : nullptr, [&](auto& w) { TransferClipData(w, *clip, "c"); });
        // Words count, stream curve count; frame count, curve count, rate, begin time, samples count;
        // constants count; the value description's entry count.
        for (size_t i = 0; i < 9; ++i)
            EXPECT_EQ(bytes[kCurvesAt + 4 * i] | bytes[kCurvesAt + 4 * i + 1] | bytes[kCurvesAt + 4 * i + 2] |
                          bytes[kCurvesAt + 4 * i + 3],
                      0)
                << "word " << i;
        // kCurvesAt is 908 + 160 + 12 = 1080. Nine empty words take 36 bytes and startTime 4 more,
        // which puts stopTime at byte 1120. It is copied out because a byte buffer should not be
        // read through a float pointer.
        float stopTime;
        std::memcpy(&stopTime, bytes.data() + kCurvesAt + 9 * 4 + 4, 4);
        EXPECT_EQ(stopTime, kDefaultClipLength) << "the fields after it in step";
        // Then six floats, 155 indices with their count, two empty arrays, eleven flags, padding.
        EXPECT_EQ(bytes.size(), kCurvesAt + 9 * 4 + 6 * 4 + 4 + 155 * 4 + 4 + 4 + 12);
        EXPECT_EQ(clip->curves.IsNull(), !withAllocator) << "the writer's allocator holds the empty target";
    }
}

TEST(ClipDataTest, CurveDataFieldsInOneOrderWithEveryPassAndARoundTripKeepsEveryField)
{
    PagedBlobAllocator source;
    ClipData* clip = BuildClip(source);
    // The layout comes from the same transfer function as the bytes, so a field moved there
    // changes both together; the names below fix the agreed order.
    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, [&](auto& b) { TransferClipData(b, *clip, "c"); });
    EXPECT_EQ(FindNode(tree, "c")->version, 2);
    // Collects the children of the curve data and one level beneath them, written as parent.child.
    // Deeper nodes, such as the entries of the value description, are not listed.
    std::vector<std::string> order;
    for (LayoutTreeIterator child = LayoutTree::FindByPath(LayoutTreeIterator(&tree, 0), "c.m_Curves.data").FirstChild();
         child; child = child.NextSibling())
    {
        order.push_back(child.Name());
        for (LayoutTreeIterator inner = child.FirstChild(); inner; inner = inner.NextSibling())
            order.push_back(std::string(child.Name()) + "." + inner.Name());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"m_Stream", "m_Stream.m_Words", "m_Stream.m_CurveCount", "m_Dense",
                                               "m_Dense.m_FrameCount", "m_Dense.m_CurveCount", "m_Dense.m_SampleRate",
                                               "m_Dense.m_BeginTime", "m_Dense.m_Samples", "m_Constants",
                                               "m_Constants.Array", "m_ValueDescription", "m_ValueDescription.data"}));

    const std::vector<uint8_t> native = WriteBlob(&source, [&](auto& w) { TransferClipData(w, *clip, "c"); });
    const std::vector<uint8_t> mirrored =
        WriteBlob<MirroredWriter>(&source, [&](auto& w) { TransferClipData(w, *clip, "c"); });
    // The stream words as they were written: count 4, then the words; the curve count after them.
    EXPECT_EQ(native[kCurvesAt], 4);
    // Word 3 begins after the count and three words, at 4 + 12, and its lowest byte comes first:
    // 0xEF of 0xDEADBEEF. The curve count follows at 4 + 16, and after its four bytes the dense
    // data begins at 24.
    EXPECT_EQ(native[kCurvesAt + 4 + 12], 0xEF);
    EXPECT_EQ(native[kCurvesAt + 4 + 16], 1);
    EXPECT_EQ(native[kCurvesAt + 20 + 4], 2) << "the dense frame count";
    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        SCOPED_TRACE(PassName(pass));
        PagedBlobAllocator allocator;
        ClipData* back = new (allocator.Allocate(sizeof(ClipData), 16)) ClipData();
        const ReadOutcome outcome =
            ReadThrough(pass, native, mirrored, &allocator, [&](auto& r) { TransferClipData(r, *back, "c"); });
        EXPECT_FALSE(outcome.error);
        // For the two binary passes the reader must stop exactly at the last byte; a field skipped
        // or read twice would leave it elsewhere. The layout tree pass is held to its values
        // alone.
        if (pass != ReadPass::LayoutTree)
        {
            EXPECT_EQ(outcome.end, native.size());
        }
        ExpectEqualClips(*clip, *back);
    }
}

TEST(ClipDataTest, AVersionOneRecordTakesTheLoopFlagFromTheLoopBlendFlag)
{
    PagedBlobAllocator allocator;
    ClipData& clip = *new (allocator.Allocate(sizeof(ClipData), 16)) ClipData();
    // Loops off with loop blend on is the combination where the versions differ: version 1 has to
    // switch kLoops on, version 2 has to keep the stored 0.
    clip.flags[ClipData::kLoops] = 0;
    clip.flags[ClipData::kLoopBlend] = 1;
    const std::vector<uint8_t> bytes = WriteBlob(&allocator, [&](auto& w) { TransferClipData(w, clip, "c"); });
    for (int16_t version : {1, 2})
    {
        LayoutTree tree(MemoryCategory::Default);
        BuildLayout(tree, [&](auto& b) { TransferClipData(b, clip, "c"); });
        LayoutTreeIterator node = LayoutTree::FindByPath(LayoutTreeIterator(&tree, 0), "c");
        // The bytes are the same for both rounds. Just the version number in the layout changes,
        // so the difference in the result can come from nothing but the upgrade step.
        tree.GetNode(node.GetIndex()).version = version;
        ClipData* back = new (allocator.Allocate(sizeof(ClipData), 16)) ClipData();
        ReadLayoutTree(tree, bytes, &allocator, [&](auto& r) { TransferClipData(r, *back, "c"); });
        EXPECT_EQ(back->flags[ClipData::kLoopBlend], 1) << version;
        EXPECT_EQ(back->flags[ClipData::kLoops], version == 1 ? 1 : 0) << version;
    }
}

// Pages from the animation window, with the books of every request.
struct PageBooks
{
    // The page source is given two plain functions with no object behind them, so the books have
    // to be static. They are shared between tests, which is why Source clears the pages and the
    // refusal before each use.
    static inline std::vector<std::pair<void*, uint32_t>> pages;
    static inline uint32_t lastAlignment = 0;
    static inline MemoryCategory lastCategory = MemoryCategory::Default;
    static inline bool refuse = false;
    static void* Allocate(uint32_t size, uint32_t alignment, MemoryCategory category, uint32_t flags, const char* file,
                          int line)
    {
        // Noted before the refusal, so a refused request still updates the last alignment and
        // category but adds no page.
        lastAlignment = alignment;
        lastCategory = category;
        if (refuse)
            return nullptr;
        void* page = AllocateInAnimationWindow(size, alignment, category, flags, file, line);
        pages.push_back({page, size});
        return page;
    }
    // A freed page stays in the list. Its address is good for comparisons, but its memory may be
    // read only while the allocator that owns it lives.
    static void Free(void* page, MemoryCategory category) { FreeInAnimationWindow(page, category); }
    static BlobPageSource Source()
    {
        pages.clear();
        refuse = false;
        return BlobPageSource{&Allocate, &Free};
    }
    static bool InPage(size_t page, const void* p, size_t size)
    {
        const char* start = static_cast<const char*>(pages[page].first);
        const char* c = static_cast<const char*>(p);
        // The whole piece has to fit, its last byte included; a piece ending exactly at the page's
        // end still counts as inside.
        return c >= start && c + size <= start + pages[page].second;
    }
};

// Three pointer-sized words: the header; rounded up to 16 with the slack before the first piece.
constexpr uint32_t kHeaderAndSlack = (3 * sizeof(void*) + 15) / 16 * 16;

TEST(PagedBlobAllocatorTest, PagesOfTheDefaultSizeOrOfALargerRequestAndReservedPages)
{
    PagedBlobAllocator allocator(4096, PageBooks::Source());
    allocator.ReservePage(0);
    EXPECT_EQ(allocator.GetFirstPage(), nullptr) << "reserving 0 changes nothing";
    EXPECT_TRUE(PageBooks::pages.empty());

    void* first = allocator.Allocate(100, 4);
    ASSERT_EQ(PageBooks::pages.size(), 1u);
    // With 8-byte pointers the header takes 24 bytes, rounded up to 32, so the page asked for is
    // 32 + 4096 = 4128 bytes.
    EXPECT_EQ(PageBooks::pages[0].second, kHeaderAndSlack + 4096);
    EXPECT_EQ(PageBooks::lastAlignment, 16u);
    EXPECT_EQ(PageBooks::lastCategory, MemoryCategory(25));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(allocator.Allocate(8, 16)) % 16, 0u);
    void* next = allocator.Allocate(4, 4);
    EXPECT_TRUE(PageBooks::InPage(0, first, 100) && PageBooks::InPage(0, next, 4));

    // Larger than a default page: a page of its own size, plus the header and slack.
    void* large = allocator.Allocate(5000, 16);
    ASSERT_EQ(PageBooks::pages.size(), 2u);
    // The extra 8 brings 5000 up to 5008, a multiple of 16. The usable size recorded in the header
    // stays at the 5000 requested.
    EXPECT_EQ(PageBooks::pages[1].second, kHeaderAndSlack + 5000 + 8);
    EXPECT_TRUE(PageBooks::InPage(1, large, 5000));
    EXPECT_EQ(allocator.GetCurrentPage()->usable, 5000u);
    // Pages are requested with 16-byte alignment, so a 64-byte boundary can lie up to 48 bytes
    // into the free space. 4000 + 48 still fits a default page of 4096.
    void* aligned = allocator.Allocate(4000, 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    EXPECT_TRUE(PageBooks::InPage(2, aligned, 4000)) << "a page with room for the alignment";

    // A reserved page below the default size still holds the usable size it records.
    allocator.ReservePage(100);
    ASSERT_EQ(PageBooks::pages.size(), 4u);
    // This fits without a fifth page, so a reserve of 100 bytes must have produced a page with
    // room for at least 4000.
    void* piece = allocator.Allocate(4000, 4);
    EXPECT_EQ(PageBooks::pages.size(), 4u);
    EXPECT_TRUE(PageBooks::InPage(3, piece, 4000));

    // 8192 exceeds a default page, so the allocator has to ask for a new one and passes the
    // refusal on as null. ReservePage returns nothing, so its refusal shows just in the current
    // page, which must still match page 3.
    PageBooks::refuse = true;
    EXPECT_EQ(allocator.Allocate(8192, 4), nullptr) << "a refused page";
    allocator.ReservePage(64);
    EXPECT_EQ(allocator.GetCurrentPage()->first, static_cast<PagedBlobAllocator::PageHeader*>(PageBooks::pages[3].first)->first);
}

TEST(PagedBlobAllocatorTest, AWholeClipReadAfterReservingItsStoredSizeLandsInOnePage)
{
    PagedBlobAllocator source;
    ClipData* clip = BuildClip(source);
    const std::vector<uint8_t> bytes = WriteBlob(&source, [&](auto& w) { TransferClipData(w, *clip, "c"); });

    // The blob's size in memory: what a counting allocator handed out, with each piece's alignment.
    CountingBlobAllocator counter;
    // The record itself is counted too, because it is later placed in the same reserved page as
    // the arrays it owns.
    ClipData* measured = new (counter.Allocate(sizeof(ClipData), 16)) ClipData();
    ReadBinary<BinaryReader>(bytes, &counter, [&](auto& r) { TransferClipData(r, *measured, "c"); });
    uint32_t blobSize = 0;
    // Each piece counts its size rounded up to its alignment, plus one more alignment for the gap
    // in front of it. 10 bytes aligned to 4 would count 12 + 4 = 16, so the sum is an upper bound
    // for any order of pieces.
    for (auto& [block, info] : counter.live)
        blobSize += (info.first + info.second - 1) / info.second * info.second + info.second;

    PagedBlobAllocator allocator(4096, PageBooks::Source());
    // Leaves 96 bytes at most in the first page, too few for a clip record. The reserve has to
    // open a second page, and the record and its arrays must then land there.
    allocator.Allocate(4000, 4);
    allocator.ReservePage(blobSize);
    ASSERT_EQ(PageBooks::pages.size(), 2u);
    ClipData* back = new (allocator.Allocate(sizeof(ClipData), 16)) ClipData();
    const ReadOutcome outcome = ReadBinary<BinaryReader>(bytes, &allocator, [&](auto& r) { TransferClipData(r, *back, "c"); });
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(PageBooks::pages.size(), 2u) << "no further page";
    EXPECT_TRUE(PageBooks::InPage(1, back, sizeof(ClipData)));
    EXPECT_TRUE(PageBooks::InPage(1, back->curves.Get(), sizeof(CurveData)));
    EXPECT_TRUE(PageBooks::InPage(1, back->curves->valueDescription->entries.begin(), 4 * sizeof(ValueSchemaEntry)));
    ExpectEqualClips(*clip, *back);
}

} // namespace
