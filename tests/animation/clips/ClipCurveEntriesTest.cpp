/*
 * Checks that clip curve entries, events and compressed rotation curves survive being stored and
 * read back, and that copying and reference remapping treat their fields properly. A single
 * templated Transfer walks the data for the writers, the layout builder, the readers and the
 * remapper, so the order of calls in it is also the byte order and the visiting order. Round trips
 * write native and mirrored bytes from one source, read them through three passes and compare.
 * Other tests compare exact bytes, read a layout that lacks a field, or feed in a count too large
 * for the data.
 */
#include "../pose/StoredPassSupport.h"
#include "animation/clips/ClipArray.h"
#include "animation/clips/ClipCurveEntries.h"
#include "animation/clips/ClipEvent.h"
#include "animation/clips/CompressedRotationCurves.h"
#include "object/serialize/ReferenceRemapper.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// The start time is a parameter so that the compression tests can ask for curves that begin before
// zero. Both values are unit quaternions (0.6² + 0.8² = 1).
QuaternionKeyframeCurve RotationCurve(float firstTime)
{
    QuaternionKeyframe keys[2];
    keys[0].time = firstTime;
    keys[0].value = Quaternion(0, 0, 0, 1);
    keys[1].time = firstTime + 1.0f;
    keys[1].value = Quaternion(0, 0.6f, 0, 0.8f);
    QuaternionKeyframeCurve curve;
    curve.SetKeys(keys, 2);
    return curve;
}

// One entry of every type with keys, names and references, and the events.
struct AllEntries
{
    ClipArray<RotationCurveEntry> rotations;
    ClipArray<VectorCurveEntry> vectors;
    ClipArray<FloatCurveEntry> floats;
    ClipArray<ObjectCurveEntry> objects;
    ClipArray<ClipEvent> events;
    // Transferred after the arrays as a sentinel: if one of them read too many or too few bytes,
    // this value would come out wrong.
    int32_t after = 0;

    // The references 7 to 11 are all different, so the remapper test can tell from a value which
    // field it came from. vectors[0] is left untouched, so an entry without path or keys takes
    // part as well.
    void Fill()
    {
        rotations.resize(1);
        rotations[0].path = "a/b";
        rotations[0].curve = RotationCurve(0.0f);
        vectors.resize(2);
        vectors[1].path = "hips";
        VectorKeyframe vk;
        vk.time = 0.5f;
        vk.value = Vector3(1, 2, 3);
        vectors[1].curve.SetKeys(&vk, 1);
        floats.resize(1);
        floats[0].path = "x";
        floats[0].attribute = "m_Intensity";
        floats[0].classId = 108;
        floats[0].script = 7;
        Keyframe fk;
        fk.time = 2.0f;
        fk.value = 4.0f;
        floats[0].curve.SetKeys(&fk, 1);
        objects.resize(1);
        objects[0].path = "y";
        objects[0].attribute = "m_Sprite";
        objects[0].classId = 212;
        objects[0].script = 8;
        objects[0].keys.PushBack(ObjectKeyframe{0.25f, 9});
        objects[0].keys.PushBack(ObjectKeyframe{0.75f, 10});
        events.resize(1);
        events[0].time = 0.5f;
        events[0].functionName = "Step";
        events[0].stringParameter = "left";
        events[0].objectReference = 11;
        events[0].floatParameter = 1.5f;
        events[0].intParameter = -3;
        events[0].messageOptions = 2;
        after = 0x1234;
    }

    // Serves writing, reading, building a layout and remapping alike. Changing the order here
    // changes the stored bytes and the order in which references are visited.
    template <class Pass> void Transfer(Pass& pass)
    {
        TransferCurveEntryArray(pass, rotations, "rotations", 1);
        TransferCurveEntryArray(pass, vectors, "vectors", 1);
        TransferCurveEntryArray(pass, floats, "floats", 1);
        TransferCurveEntryArray(pass, objects, "objects", 1);
        TransferClipEventArray(pass, events, "events", 1);
        pass.TransferScalar(after, "after", kSInt32TypeName, 0);
    }
};

// Only fits data made by Fill, since the float, object and event checks index element 0 and
// compare with Fill's literal values. The size assertions come first because a failing ASSERT
// leaves this function before those elements are touched.
void ExpectSame(const AllEntries& a, const AllEntries& b, const char* pass)
{
    SCOPED_TRACE(pass);
    ASSERT_EQ(a.rotations.size(), b.rotations.size());
    ASSERT_EQ(a.vectors.size(), b.vectors.size());
    ASSERT_EQ(a.floats.size(), b.floats.size());
    ASSERT_EQ(a.objects.size(), b.objects.size());
    ASSERT_EQ(a.events.size(), b.events.size());
    for (uint32_t i = 0; i < a.rotations.size(); ++i)
    {
        EXPECT_EQ(std::string(a.rotations[i].path.c_str()), b.rotations[i].path.c_str());
        ASSERT_EQ(a.rotations[i].curve.GetKeyCount(), b.rotations[i].curve.GetKeyCount());
        for (uint32_t k = 0; k < a.rotations[i].curve.GetKeyCount(); ++k)
            EXPECT_EQ(0, std::memcmp(&a.rotations[i].curve.GetKey(k), &b.rotations[i].curve.GetKey(k),
                                     sizeof(QuaternionKeyframe)));
    }
    for (uint32_t i = 0; i < a.vectors.size(); ++i)
    {
        EXPECT_EQ(std::string(a.vectors[i].path.c_str()), b.vectors[i].path.c_str());
        EXPECT_EQ(a.vectors[i].curve.GetKeyCount(), b.vectors[i].curve.GetKeyCount());
    }
    EXPECT_EQ(std::string(b.floats[0].attribute.c_str()), "m_Intensity");
    EXPECT_EQ(std::string(b.floats[0].path.c_str()), "x");
    EXPECT_EQ(b.floats[0].classId, 108);
    EXPECT_EQ(b.floats[0].script, 7);
    ASSERT_EQ(b.floats[0].curve.GetKeyCount(), 1u);
    EXPECT_EQ(b.floats[0].curve.GetKey(0).value, 4.0f);
    EXPECT_EQ(std::string(b.objects[0].attribute.c_str()), "m_Sprite");
    EXPECT_EQ(b.objects[0].classId, 212);
    EXPECT_EQ(b.objects[0].script, 8);
    ASSERT_EQ(b.objects[0].keys.size(), 2u);
    EXPECT_EQ(b.objects[0].keys[1].time, 0.75f);
    EXPECT_EQ(b.objects[0].keys[1].value, 10);
    const ClipEvent& e = b.events[0];
    EXPECT_EQ(e.time, 0.5f);
    EXPECT_EQ(std::string(e.functionName.c_str()), "Step");
    EXPECT_EQ(std::string(e.stringParameter.c_str()), "left");
    EXPECT_EQ(e.objectReference, 11);
    EXPECT_EQ(e.floatParameter, 1.5f);
    EXPECT_EQ(e.intParameter, -3);
    EXPECT_EQ(e.messageOptions, 2);
    EXPECT_EQ(b.after, 0x1234);
}

} // namespace

TEST(ClipCurveEntries, EveryEntryTypeAndTheEventsComeBackThroughEveryReadingPass)
{
    AllEntries source;
    source.Fill();
    // The same lambda writes both blobs and later builds the layout tree, so the three are bound
    // to describe the same data.
    const auto body = [&](auto& pass) { source.Transfer(pass); };
    const std::vector<uint8_t> native = WriteBlob(nullptr, body);
    // Input for the Swapped pass; the layout tree branch below reads the native bytes.
    const std::vector<uint8_t> mirrored = WriteBlob<MirroredWriter>(nullptr, body);
    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        AllEntries read;
        ReadOutcome outcome;
        if (pass == ReadPass::LayoutTree)
        {
            // The tree is built from the body that wrote the bytes, so its nodes match them. The
            // reader then follows the tree rather than a fixed order.
            LayoutTree tree(MemoryCategory::Default);
            BuildLayout(tree, body);
            outcome = ReadLayoutTree(tree, native, nullptr, [&](auto& p) { read.Transfer(p); });
        }
        else
            outcome = ReadThrough(pass, native, mirrored, nullptr, [&](auto& p) { read.Transfer(p); });
        EXPECT_FALSE(outcome.error) << PassName(pass);
        ExpectSame(source, read, PassName(pass));
    }
}

TEST(ClipCurveEntries, EmptyArraysShortPathsAndCurvesWithoutKeys)
{
    // Zero entries, then a field read from its own bytes; a 5-character path
    // is its length, the characters and three padding bytes.
    AllEntries source;
    // One vector entry with a path and no keys, while the other arrays stay empty.
    source.vectors.resize(1);
    source.vectors[0].path = "abcde";
    source.after = 77;
    const auto body = [&](auto& pass) { source.Transfer(pass); };
    const std::vector<uint8_t> native = WriteBlob(nullptr, body);
    StoredBytes expected;
    expected.Put(uint32_t(0));                                               // rotations
    // The first word is the vectors count and the other four are the keyless curve. The entry
    // stores its curve ahead of its path, so the path length comes next.
    expected.Put(uint32_t(1)).Put(uint32_t(0)).Put(int32_t(2)).Put(int32_t(2)).Put(int32_t(4)); // empty curve
    expected.Put(uint32_t(5));
    for (char c : std::string("abcde"))
        expected.Put(c);
    // The path takes 4 + 5 + 3 = 12 bytes, which puts the next count back on a four-byte boundary.
    expected.Pad();
    // Three zero counts for floats, objects and events, then the sentinel. An empty array costs
    // only its count.
    expected.Put(uint32_t(0)).Put(uint32_t(0)).Put(uint32_t(0)).Put(int32_t(77));
    EXPECT_EQ(native, expected.data);

    const std::vector<uint8_t> mirrored = WriteBlob<MirroredWriter>(nullptr, body);
    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        AllEntries read;
        ReadThrough(pass, native, mirrored, nullptr, [&](auto& p) { read.Transfer(p); });
        ASSERT_EQ(read.vectors.size(), 1u) << PassName(pass);
        EXPECT_EQ(std::string(read.vectors[0].path.c_str()), "abcde");
        EXPECT_EQ(read.vectors[0].curve.GetKeyCount(), 0u);
        // A curve read back without keys reports kStepMarker as the start of its range, so callers
        // cannot take that value for a key time.
        EXPECT_EQ(read.vectors[0].curve.GetRange().first, kStepMarker);
        EXPECT_TRUE(read.rotations.empty());
        EXPECT_EQ(read.after, 77) << PassName(pass);
    }
}

TEST(ClipCurveEntries, AFloatEntryStoredWithoutItsScriptKeepsScriptZero)
{
    // Stored by a layout that had no script field.
    struct OldFloatEntry
    {
        KeyframeCurve curve;
        String attribute = "m_Range";
        String path = "p";
        int32_t classId = 108;
    } old;
    const auto oldBody = [&](auto& pass)
    {
        uint32_t count = 1;
        // Writes the array by hand under the field names of the real entry but leaves the script
        // out. The names have to match because the layout tree reader finds fields by name.
        if (pass.BeginArrayField("floats", kVectorTypeName, count, &old, 1, 0))
        {
            pass.BeginComposite(kArrayElementFieldName, kFloatCurveEntryTypeName, &old, 0);
            old.curve.Transfer(pass, kEntryCurveFieldName);
            TransferString(pass, old.attribute, kEntryAttributeFieldName);
            TransferString(pass, old.path, kEntryPathFieldName);
            pass.TransferScalar(old.classId, kEntryClassIdFieldName, kSInt32TypeName, 0);
            pass.EndComposite();
            pass.EndArrayField();
        }
    };
    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, oldBody);
    const std::vector<uint8_t> native = WriteBlob(nullptr, oldBody);
    ClipArray<FloatCurveEntry> read;
    // The tree has no script node, so the reader leaves that field as the new entry was
    // constructed, which is 0; the fields around it still arrive.
    ReadLayoutTree(tree, native, nullptr, [&](auto& p) { TransferCurveEntryArray(p, read, "floats"); });
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(std::string(read[0].attribute.c_str()), "m_Range");
    EXPECT_EQ(read[0].classId, 108);
    EXPECT_EQ(read[0].script, 0);
}

namespace
{
class RecordingRemap final : public ReferenceRemapFunction
{
public:
    // Adding 100 makes a rewritten id easy to recognise: 7 becomes 107.
    InstanceId Remap(InstanceId id, uint32_t flags) override
    {
        seen.push_back(id);
        // The parameter hides the member of the same name, hence the explicit this.
        this->flags.push_back(flags);
        return id + 100;
    }
    std::vector<InstanceId> seen;
    std::vector<uint32_t> flags;
};
} // namespace

TEST(ClipCurveEntries, TheRemapperVisitsScriptsObjectKeysAndEventReferencesOnly)
{
    AllEntries entries;
    entries.Fill();
    RecordingRemap remap;
    // The second argument turns on writing back, so the ids in the entries are replaced and not
    // merely reported.
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&remap);
    entries.Transfer(remapper);
    // This is the transfer order: the float entry's script, then the object entry's two keys ahead
    // of its own script, then the event's reference. Class ids 108 and 212 are plain numbers and
    // do not show up.
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{7, 9, 10, 8, 11}));
    EXPECT_EQ(entries.floats[0].script, 107);
    EXPECT_EQ(entries.objects[0].keys[0].value, 109);
    EXPECT_EQ(entries.events[0].objectReference, 111);
    for (uint32_t f : remap.flags)
        EXPECT_TRUE(f & 1u);
}

TEST(ClipCurveEntries, CopiesCarryStringsCurveClassScriptAndWord)
{
    AllEntries entries;
    entries.Fill();
    // Fill does not set word, so it gets distinct values here; otherwise a copy that dropped it
    // could go unnoticed.
    entries.floats[0].word = 5;
    entries.rotations[0].word = 6;
    // Covers both ways of copying: the float entry through its copy constructor, the other two
    // through assignment to a default-constructed entry.
    FloatCurveEntry floatCopy(entries.floats[0]);
    RotationCurveEntry rotationCopy;
    rotationCopy = entries.rotations[0];
    ObjectCurveEntry objectCopy;
    objectCopy = entries.objects[0];
    EXPECT_EQ(std::string(floatCopy.attribute.c_str()), "m_Intensity");
    EXPECT_EQ(floatCopy.classId, 108);
    EXPECT_EQ(floatCopy.script, 7);
    EXPECT_EQ(floatCopy.word, 5u);
    EXPECT_EQ(floatCopy.curve.GetKeyCount(), 1u);
    EXPECT_EQ(rotationCopy.word, 6u);
    EXPECT_EQ(rotationCopy.curve.GetKeyCount(), 2u);
    EXPECT_EQ(std::string(rotationCopy.path.c_str()), "a/b");
    ASSERT_EQ(objectCopy.keys.size(), 2u);
    EXPECT_EQ(objectCopy.keys[1].value, 10);
    // The key array must still carry the clip memory label after assignment.
    EXPECT_EQ(objectCopy.keys.GetLabel(), kClipLinkCategory);
}

TEST(ClipCurveEntries, ACountBeyondTheBytesLeftFailsTheReadInsteadOfAllocating)
{
    StoredBytes data;
    // Claims 0x7FFFFFFF entries while only four more bytes follow. The reader has to report an
    // error and leave the array empty rather than size it from the claimed count.
    data.Put(uint32_t(0x7FFFFFFF)).Put(uint32_t(0));
    ClipArray<FloatCurveEntry> read;
    const ReadOutcome outcome =
        ReadBinary<BinaryReader>(data.data, nullptr, [&](auto& p) { TransferCurveEntryArray(p, read, "floats"); });
    EXPECT_TRUE(outcome.error);
    EXPECT_TRUE(read.empty());
}

// ---- compressed rotation curves ---------------------------------------------------------------------

TEST(CompressedRotationCurves, KeylessCurvesGiveEmptyRecordsAndEarlyCurvesOneWarningPerCall)
{
    LogCapture log;
    ClipArray<RotationCurveEntry> curves;
    // Entry 0 has no keys, while entries 1 and 2 start at -0.5 and -0.25. Two early curves still
    // produce a single record per call, carrying the id and the clip name that were passed in.
    curves.resize(3);
    curves[1].curve = RotationCurve(-0.5f);
    curves[2].curve = RotationCurve(-0.25f);
    curves[2].path = "arm";
    ClipArray<CompressedRotationCurve> compressed;
    CompressRotationCurves(curves, compressed, 42, "Walk");
    ASSERT_EQ(compressed.size(), 3u);
    EXPECT_EQ(compressed[0].times.itemCount, 0u);
    EXPECT_EQ(compressed[0].values.itemCount, 0u);
    EXPECT_EQ(compressed[0].slopes.itemCount, 0u);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 4u);
    EXPECT_EQ(LogCapture::Records()[0].instanceId, 42);
    EXPECT_NE(LogCapture::Records()[0].message.find("Walk"), std::string::npos);

    LogCapture::Records().clear();
    // Leaves only the keyless entry, which is no reason to warn. The output held three records
    // from the call above and must shrink to one.
    curves.resize(1);
    CompressRotationCurves(curves, compressed, 42, "Walk");
    EXPECT_EQ(compressed.size(), 1u);
    EXPECT_TRUE(LogCapture::Records().empty());

    ClipArray<RotationCurveEntry> rebuilt;
    // Starts with four stale entries to show that decompression sizes its output to the input,
    // here down to zero.
    rebuilt.resize(4);
    ClipArray<CompressedRotationCurve> none;
    DecompressRotationCurves(none, rebuilt);
    EXPECT_TRUE(rebuilt.empty());
}

TEST(CompressedRotationCurves, TheRecordIsStoredPathFirstAndReadBackInEveryPass)
{
    ClipArray<RotationCurveEntry> curves;
    curves.resize(1);
    curves[0].path = "spine";
    curves[0].curve = RotationCurve(0.0f);
    // Set so that the last check can follow the wrap mode through compression, storage, reading
    // and rebuilding.
    curves[0].curve.SetStoredPreWrapMode(1);
    ClipArray<CompressedRotationCurve> compressed;
    CompressRotationCurves(curves, compressed, 1, "c");
    const auto body = [&](auto& pass) { TransferCompressedRotationCurveArray(pass, compressed, "records"); };
    const std::vector<uint8_t> native = WriteBlob(nullptr, body);
    // Guards the raw reads below, which reach byte 13: four bytes of count, four of path length,
    // then the five characters of "spine" at offset 8.
    ASSERT_GE(native.size(), 16u);
    uint32_t words[3];
    std::memcpy(words, native.data(), 12);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 5u);
    EXPECT_EQ(std::memcmp(native.data() + 8, "spine", 5), 0);

    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, body);
    // Array elements appear in the tree under the name "data", so this path leads to the record
    // type and the two lookups below find its wrap mode fields.
    const LayoutTreeNode* record = FindNode(tree, "records.data");
    ASSERT_NE(record, nullptr);
    EXPECT_NE(FindNode(tree, (std::string("records.data.") + kCurvePreWrapModeFieldName).c_str()), nullptr);
    EXPECT_NE(FindNode(tree, (std::string("records.data.") + kCurvePostWrapModeFieldName).c_str()), nullptr);

    const std::vector<uint8_t> mirrored = WriteBlob<MirroredWriter>(nullptr, body);
    for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
    {
        ClipArray<CompressedRotationCurve> read;
        const ReadOutcome outcome = ReadThrough(pass, native, mirrored, nullptr,
                                                [&](auto& p) { TransferCompressedRotationCurveArray(p, read, "records"); });
        EXPECT_FALSE(outcome.error) << PassName(pass);
        ASSERT_EQ(read.size(), 1u) << PassName(pass);
        EXPECT_EQ(read[0].values.bytes.size(), compressed[0].values.bytes.size());
        ClipArray<RotationCurveEntry> rebuilt;
        DecompressRotationCurves(read, rebuilt);
        ASSERT_EQ(rebuilt.size(), 1u);
        EXPECT_EQ(std::string(rebuilt[0].path.c_str()), "spine");
        ASSERT_EQ(rebuilt[0].curve.GetKeyCount(), 2u);
        // Compression loses precision, so time and value are compared within a tolerance, unlike
        // the exact comparison used for uncompressed curves.
        EXPECT_NEAR(rebuilt[0].curve.GetKey(1).time, 1.0f, 1e-4f);
        EXPECT_NEAR(rebuilt[0].curve.GetKey(1).value.y, 0.6f, 1e-3f);
        EXPECT_EQ(rebuilt[0].curve.GetStoredPreWrapMode(), 1);
    }
}
