/*
 * Pins down how a ClipEvent is stored: its exact bytes, its declared layout, what a reader does
 * when the stored form differs, how its reference is remapped, and how damaged bytes are handled.
 * The tests send events through the same transfer functions with different passes and compare the
 * results with bytes or fields spelled out by hand. Object references go through a converter that
 * maps an id to a file and path pair when the flags ask for it. The two context pointers of an
 * event are expected to stay out of the stored form.
 */
#include "../pose/StoredPassSupport.h"
#include "animation/clips/ClipArray.h"
#include "animation/clips/ClipEvent.h"
#include "object/serialize/ObjectRefConverter.h"
#include "object/serialize/ReferenceRemapper.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Stores id n as (file 7, path 1000 + n) and back.
class FileConverter final : public ObjectRefConverter
{
public:
    // Id 5 becomes (7, 1005). Id 0 stands for no object and becomes (0, 0), so an empty reference
    // stays empty in a file.
    void ToStored(InstanceId id, int32_t& fileId, int64_t& pathId) override
    {
        fileId = id ? 7 : 0;
        pathId = id ? 1000 + id : 0;
    }
    // The inverse: (7, 1005) gives 5 again, and a file id other than 7 gives 0.
    InstanceId FromStored(int32_t fileId, int64_t pathId) override
    {
        return fileId == 7 ? InstanceId(pathId - 1000) : 0;
    }
};

// Sets the seven stored fields and leaves the context pointers as the constructor made them.
ClipEvent MakeEvent(float time, const char* name, const char* text, InstanceId object, float f, int32_t i, int32_t options)
{
    ClipEvent event;
    event.time = time;
    event.functionName = name;
    event.stringParameter = text;
    event.objectReference = object;
    event.floatParameter = f;
    event.intParameter = i;
    event.messageOptions = options;
    return event;
}

// Leaves out legacyState and clipInfo on purpose, because they are not stored and may differ
// between a source event and one that was read.
void ExpectStoredFieldsEqual(const ClipEvent& a, const ClipEvent& b)
{
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(std::string(a.functionName.c_str()), b.functionName.c_str());
    EXPECT_EQ(std::string(a.stringParameter.c_str()), b.stringParameter.c_str());
    EXPECT_EQ(a.objectReference, b.objectReference);
    EXPECT_EQ(a.floatParameter, b.floatParameter);
    EXPECT_EQ(a.intParameter, b.intParameter);
    EXPECT_EQ(a.messageOptions, b.messageOptions);
}

// The events as a clip holds them, under the root.
struct EventArray
{
    ClipArray<ClipEvent> events;
    // A call operator, so the same object can be handed to the writers, the layout builder and the
    // readers.
    template <class Pass> void operator()(Pass& pass) { TransferClipEventArray(pass, events, "events"); }
};

// Builds the blob without using the transfer code, so a mistake there cannot hide in both sides of
// the comparison. The event "Step"/"abc" takes 4 bytes for its time, 4 + 4 for the name, 4 + 3 + 1
// for the text, 12 for the reference and 12 for the last three numbers, 44 in all.
std::vector<uint8_t> ExpectedBytes(const std::vector<ClipEvent>& events, bool stored)
{
    StoredBytes b;
    b.Put(uint32_t(events.size()));
    for (const ClipEvent& e : events)
    {
        b.Put(e.time);
        for (const String* text : {&e.functionName, &e.stringParameter})
        {
            b.Put(uint32_t(text->size()));
            b.data.insert(b.data.end(), text->data(), text->data() + text->size());
            // Padding follows each string, so the next field starts on a four-byte boundary; empty
            // strings store only their length.
            b.Pad();
        }
        // A reference takes 4 + 8 bytes either way. Without conversion the instance id sits in the
        // first part and the second is zero, so id 5 is (5, 0); with conversion it is (7, 1005).
        b.Put(int32_t(stored ? (e.objectReference ? 7 : 0) : e.objectReference));
        b.Put(int64_t(stored && e.objectReference ? 1000 + e.objectReference : 0));
        b.Put(e.floatParameter).Put(e.intParameter).Put(e.messageOptions);
    }
    return b.data;
}

} // namespace

TEST(ClipEventTest, TheSevenFieldsAreStoredInOrderWithAlignedStringsAndEveryPassReadsThemBack)
{
    // The strings cover lengths that need padding, lengths that don't, and empty ones. The numbers
    // include negatives, a zero reference and a negative time, and the events are deliberately not
    // in time order.
    const std::vector<ClipEvent> events = {MakeEvent(0.5f, "Step", "abc", 5, 2.5f, -7, 1),
                                           MakeEvent(1.25f, "", "", 0, 0.0f, 0, 0),
                                           MakeEvent(-3.0f, "OnHit", "longer text!", 12, -1.0f, 1 << 20, 3)};
    FileConverter converter;
    for (bool stored : {false, true})
    {
        SCOPED_TRACE(stored ? "references stored in files" : "references as instance ids");
        const uint32_t flags = stored ? kTransferObjectRefs : 0;
        EventArray source;
        // Iterates by copy, so setting the context pointers does not touch the expected list.
        for (ClipEvent e : events)
        {
            // The context words are never stored.
            e.legacyState = &source;
            e.clipInfo = &source;
            source.events.push_back(e);
        }
        const auto body = [&](auto& pass) { source(pass); };
        const std::vector<uint8_t> native = WriteWith(body, flags, &converter);
        // This exact comparison also proves that the context pointers add no bytes.
        EXPECT_EQ(native, ExpectedBytes(events, stored));
        const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>(body, flags, &converter);
        ASSERT_EQ(mirrored.size(), native.size());

        LayoutTree tree(MemoryCategory::Default);
        BuildLayout(tree, body);
        for (ReadPass pass : {ReadPass::Binary, ReadPass::Swapped, ReadPass::LayoutTree})
        {
            SCOPED_TRACE(PassName(pass));
            EventArray read;
            const auto readBody = [&](auto& p) { read(p); };
            uint32_t end = 0;
            if (pass == ReadPass::Binary)
                end = ReadWith(native, readBody, flags, &converter);
            else if (pass == ReadPass::Swapped)
                end = ReadWith<SwappedBinaryReader>(mirrored, readBody, flags | kTransferSwapBytes, &converter);
            else
            {
                // The reader is set up by hand here so that it gets the converter. Converter and
                // stream have to be in place before the root field is opened, and the root must be
                // closed before End reports the position. The byte array and the block source are
                // declared before the reader and so outlive it.
                DynamicArray<uint8_t> bytes = ToArray(native);
                ByteArrayBlockSource source(bytes);
                LayoutTreeReader reader;
                reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), flags, MemoryCategory::Default);
                reader.SetObjectRefConverter(&converter);
                reader.OpenStream(&source);
                reader.BeginField(kTransferRootFieldName, "Root", nullptr, true);
                read(reader);
                reader.EndField();
                EXPECT_FALSE(reader.HasError());
                end = reader.End();
            }
            // The end position must equal the blob size, which catches a pass that stops early or
            // runs past the last field even when the values look right.
            EXPECT_EQ(end, native.size());
            ASSERT_EQ(read.events.size(), events.size());
            for (uint32_t i = 0; i < events.size(); ++i)
            {
                ExpectStoredFieldsEqual(read.events[i], events[i]);
                // The source pointers were not null, so null here shows that reading neither
                // restored nor invented them.
                EXPECT_EQ(read.events[i].legacyState, nullptr);
                EXPECT_EQ(read.events[i].clipInfo, nullptr);
            }
        }
    }
}

TEST(ClipEventTest, TheLayoutDeclaresTheSevenFieldsWithTheirTypes)
{
    ClipEvent event;
    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, [&](auto& pass) { TransferClipEvent(pass, event, "event"); });
    LayoutTreeIterator node = LayoutTree::FindByPath(LayoutTreeIterator(&tree, 0), "event");
    ASSERT_TRUE(node);
    EXPECT_STREQ(node.TypeName(), kClipEventTypeName);
    // Sizes are in bytes. Strings vary in length and report -1; the reference reports 12, the sum
    // of its 4-byte file id and 8-byte path id, which are checked separately at the end.
    const struct
    {
        const char* name;
        const char* type;
        int32_t size;
    } expected[] = {{kEventTimeFieldName, kFloatTypeName, 4},
                    {kEventFunctionNameFieldName, kStringTypeName, -1},
                    {kEventStringParameterFieldName, kStringTypeName, -1},
                    {kEventObjectReferenceFieldName, kPPtrTypeName, 12},
                    {kEventFloatParameterFieldName, kFloatTypeName, 4},
                    {kEventIntParameterFieldName, kSInt32TypeName, 4},
                    {kEventMessageOptionsFieldName, kSInt32TypeName, 4}};
    LayoutTreeIterator child = node.FirstChild();
    // Steps through the children in parallel with the table, so a swapped order fails as surely as
    // a wrong type. The check after the loop then rules out an eighth field.
    for (const auto& field : expected)
    {
        ASSERT_TRUE(child) << field.name;
        EXPECT_STREQ(child.Name(), field.name);
        EXPECT_STREQ(child.TypeName(), field.type) << field.name;
        EXPECT_EQ(child.GetNode().byteSize, field.size) << field.name;
        child = child.NextSibling();
    }
    EXPECT_FALSE(child) << "only the seven stored fields";
    LayoutTreeIterator fileId = LayoutTree::FindByPath(node, "objectReference.m_FileID");
    LayoutTreeIterator pathId = LayoutTree::FindByPath(node, "objectReference.m_PathID");
    ASSERT_TRUE(fileId);
    ASSERT_TRUE(pathId);
    EXPECT_EQ(fileId.GetNode().byteSize, 4);
    EXPECT_EQ(pathId.GetNode().byteSize, 8);
}

TEST(ClipEventTest, TheLayoutTreeReaderTakesFieldsByNameAndSkipsOthers)
{
    // Another writer's form: the int before the float, an unknown field between,
    // no message options.
    const auto other = [](auto& pass)
    {
        float time = 2.0f;
        String name("Jump"), text("x");
        InstanceId object = 9;
        int32_t number = 42, unknown = -5;
        float value = 0.75f;
        pass.BeginComposite("event", kClipEventTypeName, &time, 0);
        pass.TransferScalar(time, kEventTimeFieldName, kFloatTypeName, 0);
        TransferString(pass, name, kEventFunctionNameFieldName);
        TransferString(pass, text, kEventStringParameterFieldName);
        TransferObjectRef(pass, object, kEventObjectReferenceFieldName, kPPtrTypeName);
        pass.TransferScalar(number, kEventIntParameterFieldName, kSInt32TypeName, 0);
        pass.TransferScalar(unknown, "somethingElse", kSInt32TypeName, 0);
        pass.TransferScalar(value, kEventFloatParameterFieldName, kFloatTypeName, 0);
        pass.EndComposite();
    };
    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, other);
    const std::vector<uint8_t> bytes = WriteWith(other);
    ClipEvent read;
    // The stored form has no message options, so this preset must survive: a field absent from the
    // layout is left alone, not reset to zero.
    read.messageOptions = 11;
    const ReadOutcome outcome =
        ReadLayoutTree(tree, bytes, nullptr, [&](auto& pass) { TransferClipEvent(pass, read, "event"); });
    EXPECT_FALSE(outcome.error);
    // 42 and 0.75 land in the right fields although they were stored in the opposite order, and
    // the unknown -5 between them is skipped without shifting what follows.
    ExpectStoredFieldsEqual(read, MakeEvent(2.0f, "Jump", "x", 9, 0.75f, 42, 11));
}

TEST(ClipEventTest, TheRemapperSeesTheObjectReferenceAndWritesBackOnlyWhenAsked)
{
    struct AddHundred final : ReferenceRemapFunction
    {
        InstanceId Remap(InstanceId id, uint32_t) override
        {
            seen.push_back(id);
            return id + 100;
        }
        std::vector<InstanceId> seen;
    } remap;
    for (bool writeBack : {false, true})
    {
        ClipArray<ClipEvent> events;
        events.push_back(MakeEvent(0.0f, "A", "", 3, 0, 0, 0));
        events.push_back(MakeEvent(1.0f, "B", "", 4, 0, 0, 0));
        // The remap object is shared by both rounds, so the ids from the first must go before the
        // second is checked.
        remap.seen.clear();
        ReferenceRemapper remapper(0, writeBack);
        remapper.SetFunction(&remap);
        TransferClipEventArray(remapper, events, "events");
        // The references are visited in array order in both modes. Only with writeBack does 3
        // become 103 in the event itself; without it the callback's result is dropped.
        EXPECT_EQ(remap.seen, (std::vector<InstanceId>{3, 4}));
        EXPECT_EQ(events[0].objectReference, writeBack ? 103 : 3);
        EXPECT_EQ(events[1].objectReference, writeBack ? 104 : 4);
    }
}

TEST(ClipEventTest, TruncatedAndOversizedStoredEventsEndInAReadErrorNotACrash)
{
    LogCapture log;
    EventArray source;
    source.events.push_back(MakeEvent(0.5f, "Step", "parameter", 5, 2.5f, 7, 1));
    const std::vector<uint8_t> native = WriteWith([&](auto& pass) { source(pass); });
    std::vector<std::vector<uint8_t>> broken;
    // The cuts fall inside the event count (bytes 0 to 3), inside the function name's length
    // (bytes 8 to 11) and one byte short of the end, so the last one breaks off in the message
    // options.
    for (size_t cut : {size_t(3), size_t(9), native.size() - 1})
        broken.emplace_back(native.begin(), native.begin() + long(cut));
    // A function name claiming 2 GiB.
    std::vector<uint8_t> huge = native;
    // Offset 8 follows the four-byte count and the four-byte time. With the lowest byte first,
    // these four bytes read as 0x80000000.
    huge[8] = 0;
    huge[9] = 0;
    huge[10] = 0;
    huge[11] = 0x80;
    broken.push_back(huge);
    // An event count far beyond the bytes.
    std::vector<uint8_t> many = native;
    // Raises the top byte of the count, turning 1 into 0x40000001.
    many[3] = 0x40;
    broken.push_back(many);
    for (const auto& bytes : broken)
    {
        EventArray read;
        const ReadOutcome outcome = ReadBinary<BinaryReader>(bytes, nullptr, [&](auto& pass) { read(pass); });
        EXPECT_TRUE(outcome.error) << bytes.size();
        // The blob held one event, so the array may keep at most that one; it must not have been
        // grown to the claimed count.
        EXPECT_LE(read.events.size(), 1u);
    }
}
