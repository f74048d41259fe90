/*
 * Checks blend shape data from building frames, through applying them to vertices, to storing,
 * reading and validating them. Channels name runs of frames, frames name runs of vertex records,
 * and one weight lies beside each frame; these index links are what most checks follow. The
 * helpers make a small mesh of three vertices where a frame changes vertex 1 only, so each
 * expected value can be worked out by hand. The stored tests write one block, read it back by
 * several routes, and then damage it to see what validation keeps.
 */
#include "RecordTransferSupport.h"
#include "object/serialize/LayoutTreeReaderFixtures.h"
#include "support/LogCapture.h"

#include "core/hash/Crc32.h"
#include "gfx/mesh/BlendShapeData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{

// Interleaved test vertex: position, normal, tangent with w.
struct TestVertex
{
    // Ten floats without padding, so a whole vertex can be compared with memcmp.
    float p[3];
    float n[3];
    float t[4];
};

// The job keeps bare pointers to source, weights and data; all three must outlive the call that
// uses it.
BlendShapeJob MakeJob(const std::vector<TestVertex>& source, const BlendShapeData& data,
                      const std::vector<float>& weights, bool normals = true, bool tangents = true)
{
    BlendShapeJob job;
    job.sourceVertices = reinterpret_cast<const uint8_t*>(source.data());
    job.sourceStride = sizeof(TestVertex);
    // Offsets are in bytes from the start of a vertex and work together with sourceStride.
    job.normalOffset = offsetof(TestVertex, n);
    job.tangentOffset = offsetof(TestVertex, t);
    job.hasNormals = normals;
    job.hasTangents = tangents;
    job.vertexCount = uint32_t(source.size());
    job.channelWeights = weights.data();
    job.channelCount = uint32_t(weights.size());
    job.blendShapes = &data;
    return job;
}

std::vector<TestVertex> Apply(const std::vector<TestVertex>& source, const BlendShapeData& data,
                              const std::vector<float>& weights, bool normals = true, bool tangents = true)
{
    // The output starts at zero, so a source value found in it, such as the tangent's w of -1,
    // shows that the vertex was copied and not just its deltas added.
    std::vector<TestVertex> out(source.size());
    ApplyBlendShapes(MakeJob(source, data, weights, normals, tangents), reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

std::vector<TestVertex> Vertices(uint32_t n)
{
    std::vector<TestVertex> v(n);
    // Vertex i lies at x = i with normal +y and tangent +x. The deltas used below point along z
    // for tangents, so an applied tangent delta can be read directly from t[2].
    for (uint32_t i = 0; i < n; ++i)
        v[i] = {{float(i), 0, 0}, {0, 1, 0}, {1, 0, 0, -1}};
    return v;
}

// A frame that moves vertex 1 by (1, 0, 0) and turns its normal and tangent by (0, 0, 1).
void AddFrame(BlendShapeData& data, const char* name, float weight, float scale = 1.0f)
{
    // Vertices 0 and 2 keep zero deltas, so each call adds one record, for vertex 1. The scale
    // multiplies all three deltas, which lets tests tell frames apart.
    std::vector<Vector3> p(3, Vector3(0, 0, 0)), n(3, Vector3(0, 0, 0)), t(3, Vector3(0, 0, 0));
    p[1] = Vector3(scale, 0, 0);
    n[1] = Vector3(0, 0, scale);
    t[1] = Vector3(0, 0, scale);
    ASSERT_TRUE(data.AddFrame(name, weight, p.data(), n.data(), t.data(), 3));
}

TEST(BlendShapeData, AppendFrameVerticesStoresOnlyChangedVertices)
{
    BlendShapeData data;
    const Vector3 zero(0, 0, 0);
    std::vector<Vector3> p(4, zero), n(4, zero), t(4, zero);
    BlendShapeFrame empty;
    // All deltas are zero, so the frame gets no records and its flags stay off although normal and
    // tangent arrays were passed.
    data.AppendFrameVertices(p.data(), n.data(), t.data(), empty, 4);
    EXPECT_EQ(empty.vertexCount, 0u);
    EXPECT_EQ(empty.hasNormals, 0);
    EXPECT_EQ(data.vertices.size(), 0u);

    // A normal change alone keeps the vertex; lengths at the threshold do not count.
    n[2] = Vector3(0, 0.01f, 0);
    // Half the threshold is too short to count, and vertex 3 has no other change, so it gets no
    // record.
    p[3] = Vector3(kBlendShapeDeltaThreshold * 0.5f, 0, 0);
    BlendShapeFrame frame;
    data.AppendFrameVertices(p.data(), n.data(), nullptr, frame, 4);
    EXPECT_EQ(frame.firstVertex, 0u);
    ASSERT_EQ(frame.vertexCount, 1u);
    EXPECT_EQ(frame.hasNormals, 1);
    EXPECT_EQ(frame.hasTangents, 0);
    EXPECT_EQ(data.vertices[0].vertex, 2u);
    // The tangent array was null, yet the record still has the field; it holds zero.
    EXPECT_EQ(data.vertices[0].tangentDelta.x, 0.0f);

    // A frame without normal and tangent arrays.
    BlendShapeFrame positions;
    p[0] = Vector3(0, 0, 1);
    data.AppendFrameVertices(p.data(), nullptr, nullptr, positions, 4);
    // Records of all frames share one array, so this frame starts after the single record of the
    // one before.
    EXPECT_EQ(positions.firstVertex, 1u);
    // Only vertex 0 counts: vertex 2 changed in its normal, which is not passed here, and vertex 3
    // is still below the threshold.
    EXPECT_EQ(positions.vertexCount, 1u);
    EXPECT_EQ(positions.hasNormals, 0);

    // Dense expansion of that frame: outputs for absent data stay zero.
    std::vector<Vector3> dp(4, Vector3(9, 9, 9)), dn(4, Vector3(9, 9, 9));
    // The outputs start at 9, so the zeros below show that entries without a record are written as
    // well. A null tangent output is accepted.
    data.GetFrameDeltas(dp.data(), dn.data(), nullptr, frame, 4);
    EXPECT_EQ(dp[2].x, 0.0f);
    EXPECT_EQ(dn[2].y, 0.01f);
    EXPECT_EQ(dn[0].y, 0.0f);
}

TEST(BlendShapeData, ChannelNamesAndAddingFrames)
{
    BlendShapeData data;
    AddFrame(data, "smile", 50);
    AddFrame(data, "blink", 100);
    EXPECT_EQ(data.GetChannelCount(), 2u);
    EXPECT_STREQ(data.GetChannelName(1), "blink");
    // An index outside the channels gives an empty string, not null, on either side of the range.
    EXPECT_STREQ(data.GetChannelName(-1), "");
    EXPECT_STREQ(data.GetChannelName(2), "");
    // Frames of all channels lie in one array: smile owns frame 0, so blink begins at 1.
    EXPECT_EQ(data.channels[1].firstFrame, 1);
    EXPECT_EQ(data.channels[1].nameHash, CRC32OfString("blink"));
    EXPECT_EQ(data.channels[1].name.BlockCategory(), kBlendShapeChannelNameCategory);
    EXPECT_EQ(data.FindChannelByNameHash(CRC32OfString("smile")), 0);
    EXPECT_EQ(data.FindChannelByName("frown"), -1);

    // The last channel grows, only upwards; earlier channels are closed.
    const Vector3 zero[3] = {};
    // Weight 100 equals the channel's last frame weight; a new frame must be strictly greater.
    EXPECT_FALSE(data.AddFrame("blink", 100, zero, nullptr, nullptr, 3));
    // 80 would be above smile's 50, so it is refused because blink has been started since, not
    // because of the weight.
    EXPECT_FALSE(data.AddFrame("smile", 80, zero, nullptr, nullptr, 3));
    AddFrame(data, "blink", 120);
    EXPECT_EQ(data.channels[1].frameCount, 2);
    EXPECT_EQ(data.frames.size(), 3u);
    // Weights run parallel to the frames over all channels, here 50, 100, 120.
    EXPECT_EQ(data.frameWeights[2], 120.0f);

    // Two equal names: the first is found.
    data.channels.emplace_back().Init("smile", 3, 0);
    EXPECT_EQ(data.FindChannelByName("smile"), 0);
}

TEST(BlendShapeData, FrameSegmentsFollowTheChannelWeight)
{
    struct Case
    {
        std::vector<float> frameWeights;
        float channelWeight;
        float expectedX; // vertex 1's x: 1 + frame 0's share + 2 x frame 1's share
    };
    // Frame 0 moves by 1, frame 1 by 2.
    for (const Case& c : {Case{{100}, 50, 1.5f}, Case{{100}, 150, 2.0f}, Case{{100}, 0, 1.0f},
                          Case{{50, 100}, 25, 1.5f}, Case{{50, 100}, 75, 1 + 0.5f + 1.0f},
                          Case{{50, 100}, 100, 3.0f}, Case{{50, 100}, 130, 3.0f}})
    {
        BlendShapeData data;
        // Repeating the name adds frames to the same channel, and f + 1 gives the moves of 1 and 2
        // that the table assumes.
        for (size_t f = 0; f < c.frameWeights.size(); ++f)
            AddFrame(data, "shape", c.frameWeights[f], float(f + 1));
        // Weight 75 between frames at 50 and 100 lies halfway, so x is 1 + 0.5 x 1 + 0.5 x 2 =
        // 2.5. Below the first frame the share grows from zero, so 25 of 50 gives 1.5; above the
        // last frame it stays at full strength, so 130 gives 3.
        const std::vector<TestVertex> out = Apply(Vertices(3), data, {c.channelWeight});
        EXPECT_FLOAT_EQ(out[1].p[0], c.expectedX) << c.frameWeights.size() << " " << c.channelWeight;
        // The tangent's z starts at 0 and gets the same delta as x, which itself starts at 1.
        EXPECT_FLOAT_EQ(out[1].t[2], c.expectedX - 1.0f);
        // The w of a tangent is a sign and must not take part in the blending.
        EXPECT_EQ(out[1].t[3], -1.0f);
        EXPECT_EQ(out[0].p[0], 0.0f);
    }
}

TEST(BlendShapeData, FourAtATimeSegmentSearchAgreesWithALinearScan)
{
    // Counts up to 20 include those that do not divide by four, where a search in groups of four
    // has a remainder to handle.
    for (int c = 1; c <= 20; ++c)
    {
        std::vector<float> w(static_cast<size_t>(c));
        for (int i = 0; i < c; ++i)
            w[size_t(i)] = float(i * 10 + 5);
        // Steps of 2.5 from -5 land exactly on the weights 5, 15, 25 as well as between, below and
        // above them.
        for (float x = -5; x < float(c * 10 + 20); x += 2.5f)
        {
            // Above the last weight the last segment, c - 2, stands. With a single weight there is
            // no segment and the result is -1.
            int32_t linear = c - 2;
            for (int s = 0; s <= c - 2; ++s)
                if (x <= w[size_t(s + 1)])
                {
                    // With weights 5, 15, 25, an x of 15 still belongs to segment 0, since the
                    // upper end is included; 17.5 belongs to segment 1.
                    linear = s;
                    break;
                }
            EXPECT_EQ(FindBlendFrameSegment(c, w.data(), x), linear) << c << " " << x;
        }
    }
}

TEST(BlendShapeData, KernelsFollowTheJobAndFrameChannels)
{
    BlendShapeData data;
    AddFrame(data, "all", 100);
    // A frame with positions and normals only.
    std::vector<Vector3> p(3, Vector3(0, 0, 0)), n(3, Vector3(0, 0, 0));
    p[2] = Vector3(0, 1, 0);
    n[2] = Vector3(1, 0, 0);
    // Passing no tangents gives this frame hasTangents 0, so data with and without tangents is
    // applied in the same job.
    ASSERT_TRUE(data.AddFrame("normals", 100, p.data(), n.data(), nullptr, 3));
    const std::vector<TestVertex> source = Vertices(3);

    struct Case
    {
        bool jobNormals, jobTangents;
        float normal1, tangent1, normal2;
    };
    // The last case asks for tangents without normals and gets neither: tangent deltas are applied
    // only when the job has normals too.
    for (const Case& c : {Case{true, true, 1, 1, 1}, Case{true, false, 1, 0, 1}, Case{false, true, 0, 0, 0}})
    {
        const std::vector<TestVertex> out = Apply(source, data, {100, 100}, c.jobNormals, c.jobTangents);
        // Positions do not depend on the two flags: vertex 1 goes from x 1 to 2 in all three
        // cases.
        EXPECT_EQ(out[1].p[0], 2.0f);
        EXPECT_EQ(out[1].n[2], c.normal1);
        EXPECT_EQ(out[1].t[2], c.tangent1);
        EXPECT_EQ(out[2].p[1], 1.0f);
        EXPECT_EQ(out[2].n[0], c.normal2);
        EXPECT_EQ(out[2].t[3], -1.0f);
    }

    // Four lanes: each finds its vertex; tangents do not exist in this form.
    BlendShapeFourVertices block = {};
    // Lanes name vertices out of order and vertex 1 twice, so a match may not assume sorted or
    // distinct lanes.
    const uint32_t lanes[4] = {2, 1, 0, 1};
    std::memcpy(block.vertex, lanes, sizeof(lanes));
    const std::vector<float> weights = {50, 100};
    ApplyBlendShapesToFour(MakeJob(source, data, weights), block);
    // The block started at zero and receives the deltas without the source position: weight 50 of
    // 100 gives 0.5, not 1.5. Lane 3 names the same vertex and gets the same value.
    EXPECT_EQ(block.px[1], 0.5f);
    EXPECT_EQ(block.nz[1], 0.5f);
    EXPECT_EQ(block.px[3], 0.5f);
    EXPECT_EQ(block.py[0], 1.0f);
    EXPECT_EQ(block.nx[0], 1.0f);
    // Lane 2 names vertex 0, which has no record in either frame.
    EXPECT_EQ(block.px[2], 0.0f);
}

TEST(BlendShapeData, RecordsPastTheJobsVerticesAreNotWritten)
{
    // Blend shapes made for three vertices applied to a mesh cut to two: the
    // record of vertex 2 lies past the output and must be left out by every kernel.
    BlendShapeData data;
    std::vector<Vector3> p(3, Vector3(0, 0, 0)), n(3, Vector3(0, 0, 0)), t(3, Vector3(0, 0, 0));
    // Vertex 0 has a record as well, so its move proves that the kernel ran and did not simply
    // skip the frame.
    p[0] = p[2] = Vector3(1, 0, 0);
    n[0] = n[2] = Vector3(0, 0, 1);
    t[0] = t[2] = Vector3(0, 0, 1);
    ASSERT_TRUE(data.AddFrame("cut", 100, p.data(), n.data(), t.data(), 3));
    const std::vector<TestVertex> source = Vertices(2);
    const std::vector<float> weights = {100};
    // Full, normals-only and positions-only kernels.
    const bool jobs[3][2] = {{true, true}, {true, false}, {false, false}};
    for (const auto& c : jobs)
    {
        SCOPED_TRACE(int(c[0]) + int(c[1]));
        // One vertex more than the job's two: a write for vertex 2 would land in the sentinel,
        // where it is seen, and not outside the buffer.
        std::vector<TestVertex> out(3);
        const TestVertex sentinel = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7, 7}};
        out[2] = sentinel;
        ApplyBlendShapes(MakeJob(source, data, weights, c[0], c[1]), reinterpret_cast<uint8_t*>(out.data()));
        EXPECT_EQ(out[0].p[0], 1.0f);
        EXPECT_EQ(std::memcmp(&out[2], &sentinel, sizeof sentinel), 0);
    }
}

// Gives two channels with three frames: smile at 50 and 100, where the second moves vertex 1 by 2,
// and a channel at 10. Each frame owns one record, so the undamaged counts are 2, 3 and 3.
BlendShapeData ThreeChannels()
{
    BlendShapeData data;
    AddFrame(data, "smile", 50);
    AddFrame(data, "smile", 100, 2);
    AddFrame(data, "a longer channel name", 10);
    return data;
}

void ExpectSameData(const BlendShapeData& a, const BlendShapeData& b)
{
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    // A record is one index and nine floats, 40 bytes without padding, so the bytes can be
    // compared at once.
    EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(BlendShapeVertex)), 0);
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (uint32_t i = 0; i < a.frames.size(); ++i)
    {
        EXPECT_EQ(a.frames[i].firstVertex, b.frames[i].firstVertex);
        EXPECT_EQ(a.frames[i].vertexCount, b.frames[i].vertexCount);
        EXPECT_EQ(a.frames[i].hasNormals, b.frames[i].hasNormals);
        EXPECT_EQ(a.frames[i].hasTangents, b.frames[i].hasTangents);
        EXPECT_EQ(a.frameWeights[i], b.frameWeights[i]);
    }
    ASSERT_EQ(a.channels.size(), b.channels.size());
    for (size_t i = 0; i < a.channels.size(); ++i)
    {
        EXPECT_STREQ(a.channels[i].name.CStr(), b.channels[i].name.CStr());
        EXPECT_EQ(a.channels[i].nameHash, b.channels[i].nameHash);
        EXPECT_EQ(a.channels[i].firstFrame, b.channels[i].firstFrame);
        EXPECT_EQ(a.channels[i].frameCount, b.channels[i].frameCount);
    }
}

TEST(BlendShapeDataStored, EveryPassRestoresTheBlock)
{
    BlendShapeData source = ThreeChannels();
    const std::vector<uint8_t> stored = WriteWith([&](auto& w) { source.Transfer(w, "m_Shapes"); });
    // Vertices (40 bytes each), frames (12), channels (name aligned to 4), weights.
    StoredBytes head;
    head.Put(uint32_t(3));
    ASSERT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 4), head.data);
    // An array is stored as a 4 byte count and then its elements, so the frames begin at 4 + 120 =
    // 124.
    const size_t framesAt = 4 + 3 * 40;
    EXPECT_EQ(stored[framesAt], 3);
    // Past the frame count, firstVertex and vertexCount take 8 bytes, and the flag follows them.
    EXPECT_EQ(stored[framesAt + 4 + 8], 1); // frame 0 has normals
    // 124 + 4 + 36 = 164 holds the channel count. The first name's length is at 168 and its text
    // at 172 to 176, so padding fills 177 to 179.
    const size_t channelsAt = framesAt + 4 + 3 * 12;
    EXPECT_EQ(stored[channelsAt], 2);
    EXPECT_EQ(stored[channelsAt + 4], 5);
    EXPECT_EQ(std::string(stored.begin() + long(channelsAt) + 8, stored.begin() + long(channelsAt) + 13), "smile");
    EXPECT_EQ(stored[channelsAt + 13], 0); // padding after "smile"

    {
        BlendShapeData read;
        // Reading must use up every byte; a shorter count would mean that a field or some padding
        // was passed over.
        EXPECT_EQ(ReadWith(stored, [&](auto& r) { read.Transfer(r, "m_Shapes"); }), stored.size());
        ExpectSameData(read, source);
        // A name that was read is in the String category, while AddFrame puts its names in
        // kBlendShapeChannelNameCategory.
        EXPECT_EQ(read.channels[0].name.BlockCategory(), MemoryCategory::String);
    }
    {
        // Written with the bytes mirrored and read with swapping on, the block must come out the
        // same.
        const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& w) { source.Transfer(w, "m_Shapes"); });
        BlendShapeData read;
        ReadWith<SwappedBinaryReader>(mirrored, [&](auto& r) { read.Transfer(r, "m_Shapes"); }, kTransferSwapBytes);
        ExpectSameData(read, source);
    }
    {
        BlendShapeData model;
        // The tree is made by the same Transfer that wrote the bytes, so the two describe one
        // layout.
        const auto tree = BuildRecordLayout([&](auto& l) { model.Transfer(l, "m_Shapes"); });
        const LayoutTreeIterator vertex =
            LayoutTree::FindByPath(LayoutTreeIterator(tree.get(), 0), "m_Shapes.vertices.data");
        ASSERT_TRUE(vertex);
        EXPECT_EQ(vertex.GetNode().byteSize, 40);
        const LayoutTreeIterator first =
            LayoutTree::FindByPath(LayoutTreeIterator(tree.get(), 0), "m_Shapes.shapes.data.firstVertex");
        ASSERT_TRUE(first);
        BlendShapeData read;
        EXPECT_FALSE(ReadByLayout(*tree, stored, [&](auto& r) { read.Transfer(r, "m_Shapes"); }));
        ExpectSameData(read, source);
    }
    {
        // Vertex records stored with the fields in another order take the field-by-field path.
        StoredObject old;
        old.BeginArray(kBlendShapeVerticesName);
        old.Begin(kArrayElementFieldName, kBlendShapeVertexTypeName);
        old.Declare(kBlendShapeVertexIndexName, kUInt32TypeName, 4);
        old.Begin(kBlendShapePositionDeltaName, "Vector3").Declare("x", kFloatTypeName, 4).Declare("y", kFloatTypeName, 4)
            .Declare("z", kFloatTypeName, 4).End();
        old.End().EndArray();
        // The values follow the declarations above: an element count of 1, then vertex index 2,
        // then the position delta.
        old.Put(uint32_t(1)).Put(uint32_t(2)).Put(1.0f).Put(2.0f).Put(3.0f);
        old.Finish();
        BlendShapeData read;
        LayoutTreeReader reader;
        const DynamicArray<uint8_t> bytes = ToArray(old.bytes);
        // The source refers to bytes, which therefore has to live as long as the reader uses it.
        ByteArrayBlockSource blocks(bytes);
        reader.Init(LayoutTreeIterator(&old.tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&blocks);
        ASSERT_NE(reader.BeginField(kTransferRootFieldName, "Stored", nullptr, true), kFieldMissing);
        TransferWordRecordArray(reader, read.vertices, kBlendShapeVerticesName, kBlendShapeVertexTypeName,
                                [](LayoutTreeReader& p, BlendShapeVertex& v)
                                {
                                    // A composite that could not be opened must not be closed, so
                                    // the callback leaves before EndComposite.
                                    if (!p.BeginComposite(kArrayElementFieldName, kBlendShapeVertexTypeName, &v, 0))
                                        return;
                                    // Position is asked for before the index although it is stored
                                    // after it: fields are found by name, not by order.
                                    TransferVector3(p, v.positionDelta, kBlendShapePositionDeltaName);
                                    TransferField(p, v.vertex, kBlendShapeVertexIndexName);
                                    p.EndComposite();
                                });
        reader.EndField();
        reader.End();
        ASSERT_EQ(read.vertices.size(), 1u);
        EXPECT_EQ(read.vertices[0].vertex, 2u);
        EXPECT_EQ(read.vertices[0].positionDelta.z, 3.0f);
        // The stored layout has no normal delta, so the field keeps zero.
        EXPECT_EQ(read.vertices[0].normalDelta.x, 0.0f);
    }
}

// Damaged data from a file: each fault is dropped with one error; sound data is kept as it is.
TEST(BlendShapeDataStored, ValidationDropsWhatDoesNotFit)
{
    {
        BlendShapeData data = ThreeChannels();
        BlendShapeData copy;
        copy.CopyFrom(data);
        LogCapture log;
        EXPECT_TRUE(data.Validate(3, nullptr));
        EXPECT_TRUE(LogCapture::Records().empty());
        ExpectSameData(data, copy);
    }
    struct Case
    {
        const char* what;
        void (*damage)(BlendShapeData&);
        uint32_t channels, frames, vertices;
    };
    // Losses spread along the links. A bad record goes alone (2, 3, 2), but a frame run that does
    // not fit takes the frame, its record, and the second channel, which had no other frame (1, 2,
    // 2). Dropping smile takes both its frames and leaves 1, 1, 1.
    const Case cases[] = {
        {"vertex index beyond the vertices", [](BlendShapeData& d) { d.vertices[0].vertex = 3; }, 2, 3, 2},
        {"frame run beyond the records", [](BlendShapeData& d) { d.frames[2].vertexCount = 5; }, 1, 2, 2},
        {"channel run beyond the frames", [](BlendShapeData& d) { d.channels[0].frameCount = 9; }, 1, 1, 1},
        {"negative first frame", [](BlendShapeData& d) { d.channels[1].firstFrame = -1; }, 1, 2, 2},
        {"weights shorter than the frames", [](BlendShapeData& d) { d.frameWeights.ResizeUninitialized(2); }, 1, 2, 2},
        {"equal weights: the later frame stays", [](BlendShapeData& d) { d.frameWeights[1] = 50; }, 2, 2, 2},
        {"falling weights", [](BlendShapeData& d) { d.frameWeights[1] = 20; }, 2, 2, 2},
    };
    for (const Case& c : cases)
    {
        BlendShapeData data = ThreeChannels();
        c.damage(data);
        LogCapture log;
        EXPECT_FALSE(data.Validate(3, nullptr)) << c.what;
        // One error per damaged block, however many frames and records go with the fault.
        EXPECT_EQ(LogCapture::Records().size(), 1u) << c.what;
        EXPECT_EQ(data.GetChannelCount(), c.channels) << c.what;
        EXPECT_EQ(data.frames.size(), c.frames) << c.what;
        EXPECT_EQ(data.frameWeights.size(), c.frames) << c.what;
        EXPECT_EQ(data.vertices.size(), c.vertices) << c.what;
        // What stays is consistent again, and applies without reading outside.
        EXPECT_TRUE(data.Validate(3, nullptr)) << c.what;
        // Three weights are passed though at most two channels are left, so the job also has more
        // weights than channels.
        Apply(Vertices(3), data, {60, 60, 60});
    }
    // Equal weights keep the later frame's records (vertex 1 moved by 2).
    BlendShapeData data = ThreeChannels();
    data.frameWeights[1] = 50;
    LogCapture log;
    data.Validate(3, nullptr);
    // The record is reached through the frame because removing the earlier frame moves the
    // indices. The earlier frame would give 1 here.
    EXPECT_EQ(data.vertices[data.frames[0].firstVertex].positionDelta.x, 2.0f);
}

} // namespace
