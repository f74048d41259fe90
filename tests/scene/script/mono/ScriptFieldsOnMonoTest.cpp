// Script fields in the serialization passes, over C# classes on Mono.

#include "MonoScriptFixture.h"

#include "object/managed/ScriptMemberLookup.h"
#include "script/manager/ScriptClassRecord.h"
#include "script/manager/ScriptTransferSteps.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/GradientTransfer.h"
#include "object/serialize/KeyframeCurveTransfer.h"
#include "object/serialize/TransferEntries.h"
#include "object/types/ObjectStoreLink.h"
#include "bindings/ScriptBindingSupport.h"
#include "particles/bindings/ParticleScriptBindings.h"
#include "scene/script/GuiStyleRecord.h"
#include "ui/imgui/ImmediateGuiModule.h"

#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptThreads.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

// Runs the fields of C# script instances through the serialization passes and checks the bytes,
// values and step programs that result. Most cases follow one path: Instance binds a test class,
// On calls its C# methods to fill or describe it, Write stores the fields and Read loads them into
// a second instance, whose description is compared as text. Other cases take the same fields
// through the layout builder, the name-based tree reader and the reference remapper. The rest
// cover the cache of programs kept per class, and fields that wrap native values. Captured log
// messages are joined by AllText, one per line.
std::string AllText(const LogCapture&)
{
    std::string text;
    for (const LogCapture::Record& record : LogCapture::Records())
        text += record.message + "\n";
    return text;
}

class ScriptFieldsOnMonoTest : public MonoScriptFixture
{
protected:
    ScriptClass* Game(const char* name)
    {
        ScriptClass* klass = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String(name));
        // EXPECT is used because ASSERT cannot return from a function with a result. A missing
        // class is reported by name, and null is still handed back.
        EXPECT_NE(klass, nullptr) << name;
        return klass;
    }
    ScriptObject* Instance(const char* className)
    {
        // The component stays on the fixture's entity, and only its managed object is returned.
        // Calling this twice gives two separate instances to write from and read into.
        auto* component = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(component);
        component->SetScriptClass(Game(className), nullptr);
        EXPECT_TRUE(component->IsInstanceAlive());
        return component->GetScriptObject();
    }
    ScriptObject* On(ScriptObject* instance, const char* method)
    {
        // The method is looked up on the instance's own class, without parameters, so one helper
        // serves all the test classes. An exception raised in C# fails the case under the method's
        // name.
        ScriptCallContext context = ScriptCallContext::ScriptCallContextOnTarget(
            instance, FindScriptMethod(GetScriptObjectClass(instance), method, 0));
        ScriptObject* exception = nullptr;
        ScriptObject* result = context.Invoke(&exception);
        EXPECT_EQ(exception, nullptr) << method;
        return result;
    }
    Bytes Write(ScriptObject* instance)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        ByteArrayBlockCache cache(bytes);
        BinaryWriter writer;
        writer.Init(&cache);
        // Only the script's fields are written: no component fields and no root. The offsets that
        // cases work out from the buffer's start or end rely on this.
        TransferScriptFields(writer, instance, GetScriptObjectClass(instance), nullptr);
        // The bytes are copied out only after Finish has ended the writing and reported success.
        EXPECT_TRUE(writer.Finish());
        return Bytes(bytes.begin(), bytes.end());
    }
    // Reader selects the byte order, plain or swapped. A false result does not mean that the
    // instance is untouched; the corrupt-count case still describes it after a failed read.
    template <class Reader> bool Read(const Bytes& stored, ScriptObject* instance)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        for (uint8_t b : stored)
            bytes.PushBack(b);
        ByteArrayBlockSource source(bytes);
        Reader reader;
        reader.Init(&source, 0, bytes.size());
        TransferScriptFields(reader, instance, GetScriptObjectClass(instance), nullptr);
        // The error state is taken before End closes the reader.
        const bool failed = reader.HasError();
        reader.End();
        return !failed;
    }
    // Top-level field names of a program in step order (nested steps skipped).
    std::vector<std::string> TopLevelNames(uint16_t pass, ScriptClass* klass)
    {
        ScriptTransferStepList* list = BuildScriptTransferProgram(pass, klass);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < list->steps.size(); ++i)
        {
            const ScriptTransferStep& step = list->steps[i];
            // A step that calls a method has no field name and is listed as <call>, so callbacks
            // show up in their place among the fields.
            names.push_back(step.data.fieldName ? step.data.fieldName : "<call>");
            // Nested steps follow their record directly. For a record at index 5 with three nested
            // steps, i becomes 8 here and the loop moves it to 9, the next top-level step.
            i += step.data.nestedCount;
        }
        // The program was built for this call and belongs to the caller, unlike the cached ones
        // that GetScriptTransferCommands returns.
        delete list;
        return names;
    }
    int32_t FieldInt(ScriptObject* instance, const char* name)
    {
        ScriptField* field = FindScriptField(GetScriptObjectClass(instance), name);
        int32_t value = 0;
        std::memcpy(&value, reinterpret_cast<char*>(instance) + GetScriptFieldOffset(field), 4);
        return value;
    }
    ScriptObject* FieldObject(ScriptObject* instance, const char* name)
    {
        ScriptField* field = FindScriptField(GetScriptObjectClass(instance), name);
        // A field's offset counts from the start of the object, header included, so nothing is
        // added for the header as is done with boxed values.
        return ReadScriptReferenceAt(reinterpret_cast<char*>(instance) + GetScriptFieldOffset(field));
    }
    void SetFieldBytes(ScriptObject* instance, const char* name, const void* value, size_t size)
    {
        ScriptField* field = FindScriptField(GetScriptObjectClass(instance), name);
        // There is no check of size against the field, so the caller must pass the field's exact
        // width. The cases use it for plain values only, a double and a packed colour.
        std::memcpy(reinterpret_cast<char*>(instance) + GetScriptFieldOffset(field), value, size);
    }
};

TEST_F(ScriptFieldsOnMonoTest, FieldSelectionKeepsStoredFieldsInOrderWithInheritedFirst)
{
    LogCapture log;
    const std::vector<std::string> names = TopLevelNames(kScriptPassBinaryWrite, Game("StoredFields"));
    const std::vector<std::string> expected = {"baseValue", "flag",  "letter", "small",   "half",  "whole",
                                               "big",       "single", "precise", "text",   "position", "packed",
                                               "mode",      "outer", "item",   "items",   "counts", "bytes",
                                               "points",    "names", "texture", "shown"};
    // Whole lists are compared, so a field that should not be stored fails the case just as a lost
    // or misplaced one does.
    EXPECT_EQ(names, expected);
    // The enumeration over a 64-bit integer is named in an error.
    EXPECT_NE(AllText(log).find("WideMode"), std::string::npos);
    // The references-only pass keeps only what holds references.
    const std::vector<std::string> references = TopLevelNames(kScriptPassReferences, Game("StoredFields"));
    EXPECT_EQ(references, (std::vector<std::string>{"texture"}));
}

TEST_F(ScriptFieldsOnMonoTest, WriterStoresPlainKindsWithAlignmentAndMetaFlags)
{
    ScriptObject* instance = Instance("StoredFields");
    On(instance, "Fill");
    const Bytes bytes = Write(instance);
    // baseValue, flag + 3, letter + 2, small + 3, half + 2, whole, big.
    const Bytes head = {7, 0, 0, 0, 1, 0, 0, 0, 'Z', 0, 0, 0, 200, 0, 0, 0, 0xFD, 0xFF, 0, 0,
                        0x40, 0xE2, 0x01, 0x00, 0x00, 0x0E, 0xFA, 0xD5, 0xFE, 0xFF, 0xFF, 0xFF};
    // The length is checked first because the range built below would otherwise run past the
    // buffer. The parts of the head add up to 4 + 4 + 4 + 4 + 4 + 4 + 8 = 32 bytes.
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + head.size()), head);
    // The list (item array of 8) stores its 3 items; the byte array of 5 its
    // count, 5 bytes and 3 of alignment, then the point array's count.
    const Bytes sequences = {3, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0,
                             5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 1, 0, 0, 0};
    // The sequences are searched for and not read at a fixed offset, since fields of varying
    // length, such as the text, come before them.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), sequences.begin(), sequences.end()), bytes.end());

    ScriptTransferStepList* list = BuildScriptTransferProgram(kScriptPassLayout, Game("StoredFields"));
    uint32_t flagMeta = 0, letterMeta = 0;
    for (const ScriptTransferStep& step : list->steps)
    {
        // Call steps carry a null name, so the pointer has to be tested before a string is made
        // from it.
        if (step.data.fieldName && std::string(step.data.fieldName) == "flag")
            flagMeta = step.data.metaFlags;
        if (step.data.fieldName && std::string(step.data.fieldName) == "letter")
            letterMeta = step.data.metaFlags;
    }
    delete list;
    EXPECT_EQ(flagMeta, kScriptBoolMetaFlag);
    EXPECT_EQ(letterMeta, kScriptCharMetaFlag);
}

TEST_F(ScriptFieldsOnMonoTest, BinaryRoundTripRestoresEveryKindAndFillsNullRecords)
{
    ScriptObject* source = Instance("StoredFields");
    On(source, "Fill");
    // Described before Write, while the null record element is still null; Write fills it in the
    // source itself.
    const std::string expected = Text(On(source, "Describe"));
    const Bytes bytes = Write(source);

    ScriptObject* target = Instance("StoredFields");
    ASSERT_TRUE(Read<BinaryReader>(bytes, target));
    std::string described = Text(On(target, "Describe"));
    // The private field without the attribute is not stored; the null array
    // element comes back as a default-constructed record.
    std::string want = expected;
    // Turns the description of the source into that of the target, for instance ':null|' into
    // ':0|'. If the text were absent, replace would throw on the position npos, so the case also
    // relies on Fill producing both pieces.
    want.replace(want.find(":null|"), 6, ":0|");
    want.replace(want.rfind("|66|"), 4, "|0|");
    EXPECT_EQ(described, want);
    // The writer fills a null record element before its steps run, so the
    // source stored the filled element too: writing what was read gives the
    // same bytes. The null texture ends them as file id 0 and path id 0, then shown.
    const Bytes again = Write(target);
    // Byte equality also covers stored values that Describe might not mention.
    EXPECT_EQ(again, bytes);
    const Bytes tail = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 77, 0, 0, 0};
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(Bytes(bytes.end() - tail.size(), bytes.end()), tail);
}

// The stored bytes in the other byte order: the data walked with its layout,
// every value of 2, 4 or 8 bytes reversed (counts too). The position reached.
size_t SwapStored(LayoutTreeIterator node, Bytes& bytes, size_t at)
{
    const LayoutTreeNode& stored = node.GetNode();
    if (stored.isArray)
    {
        // An array node has two children, the count and then the element, so the element's layout
        // is the sibling of the first child.
        LayoutTreeIterator element = node.FirstChild().NextSibling();
        uint32_t count = 0;
        // The count must be read before it is reversed, as the loop needs its native value. A
        // count of 2, stored as 2, 0, 0, 0, becomes 0, 0, 0, 2, and the element is then walked
        // twice.
        std::memcpy(&count, &bytes[at], 4);
        std::reverse(bytes.begin() + long(at), bytes.begin() + long(at) + 4);
        at += 4;
        for (uint32_t i = 0; i < count; ++i)
            at = SwapStored(element, bytes, at);
    }
    else if (!node.FirstChild())
    {
        // A leaf is reversed over its full width, so a double turns as eight bytes and not as two
        // halves. Single bytes have no order and are only stepped over.
        if (stored.byteSize > 1)
            std::reverse(bytes.begin() + long(at), bytes.begin() + long(at) + stored.byteSize);
        at += size_t(stored.byteSize);
    }
    else
    {
        for (LayoutTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
            at = SwapStored(child, bytes, at);
    }
    // Rounds up to the next multiple of 4: 9 becomes 12, and 12 stays 12. Padding is counted from
    // the start of the buffer, so the walk has to begin at 0.
    if (stored.metaFlags & kMetaAlignAfter)
        at = (at + 3) & ~size_t(3);
    // The position is what lets siblings and elements follow one another, and the cases compare
    // the last one with the buffer's size.
    return at;
}

TEST_F(ScriptFieldsOnMonoTest, SwappedReaderRestoresEveryKindFromAByteSwappedCopy)
{
    ScriptObject* source = Instance("StoredFields");
    On(source, "Fill");
    const Bytes bytes = Write(source);
    // Taken after the write, which has already filled the null record element. That is why only
    // the private field's value needs replacing below, unlike in the plain round trip.
    const std::string expected = Text(On(source, "Describe"));
    LayoutTree tree(MemoryCategory::Default);
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    builder.BeginField(kTransferRootFieldName, "StoredFields", nullptr, 0);
    TransferScriptFields(builder, source, GetScriptObjectClass(source), nullptr);
    builder.EndField();
    Bytes swapped = bytes;
    // Ending exactly at the size shows that the layout accounts for all the bytes the writer made,
    // padding included.
    ASSERT_EQ(SwapStored(LayoutTreeIterator(&tree, 0), swapped, 0), bytes.size());
    // Guards against a walk that changed nothing, after which the swapped reader would not really
    // be tested.
    ASSERT_NE(swapped, bytes);

    ScriptObject* target = Instance("StoredFields");
    ASSERT_TRUE(Read<SwappedBinaryReader>(swapped, target));
    std::string want = expected;
    want.replace(want.rfind("|66|"), 4, "|0|");
    EXPECT_EQ(Text(On(target, "Describe")), want);
}

TEST_F(ScriptFieldsOnMonoTest, ReadingKeepsAnArrayOfTheStoredCountAndReplacesOneOfAnother)
{
    ScriptObject* source = Instance("StoredFields");
    On(source, "Fill");
    const Bytes bytes = Write(source);
    ScriptObject* target = Instance("StoredFields");
    On(target, "Fill");
    ScriptObject* before = On(target, "ItemsArray");
    ASSERT_TRUE(Read<BinaryReader>(bytes, target));
    // The stored count equals the length of the array already there, so the same array object must
    // be filled in place, and script code holding it sees the new items.
    EXPECT_EQ(On(target, "ItemsArray"), before);
    On(target, "GrowItems");
    before = On(target, "ItemsArray");
    ASSERT_TRUE(Read<BinaryReader>(bytes, target));
    ScriptObject* after = On(target, "ItemsArray");
    // After GrowItems the length differs from the stored 2, so a new array of that length takes
    // the field.
    EXPECT_NE(after, before);
    EXPECT_EQ(GetScriptArrayLength(after), 2u);
}

TEST_F(ScriptFieldsOnMonoTest, SwappedReaderReversesDoublesWholeAndKeepsPackedColourBytes)
{
    ScriptObject* source = Instance("DoubleAndColor");
    const double value = 2.5;
    const uint8_t colour[4] = {1, 2, 3, 4};
    SetFieldBytes(source, "precise", &value, 8);
    SetFieldBytes(source, "packed", colour, 4);
    Bytes bytes = Write(source);
    // Eight bytes for the double and four for the colour, with no padding between them; the two
    // reversals below depend on this split.
    ASSERT_EQ(bytes.size(), 12u);
    std::reverse(bytes.begin(), bytes.begin() + 8);
    // The packed colour is stored as one word, so the other byte order holds it reversed.
    std::reverse(bytes.begin() + 8, bytes.end());

    ScriptObject* target = Instance("DoubleAndColor");
    ASSERT_TRUE(Read<SwappedBinaryReader>(bytes, target));
    double read = 0;
    uint8_t readColour[4] = {};
    ScriptField* precise = FindScriptField(GetScriptObjectClass(target), "precise");
    ScriptField* packed = FindScriptField(GetScriptObjectClass(target), "packed");
    std::memcpy(&read, reinterpret_cast<char*>(target) + GetScriptFieldOffset(precise), 8);
    std::memcpy(readColour, reinterpret_cast<char*>(target) + GetScriptFieldOffset(packed), 4);
    EXPECT_EQ(read, 2.5);
    // The colour 1, 2, 3, 4 lies in the swapped data as 4, 3, 2, 1 and must come back in its first
    // order. A reader that treated it as four separate bytes would leave it reversed.
    EXPECT_EQ(0, std::memcmp(readColour, colour, 4));
}

TEST_F(ScriptFieldsOnMonoTest, CorruptSequenceCountFailsTheReadAndLeavesTheSequenceEmpty)
{
    ScriptObject* source = Instance("StoredFields");
    On(source, "Fill");
    Bytes bytes = Write(source);
    // The byte array's count: 5 followed by the bytes 1..5.
    const Bytes marker = {5, 0, 0, 0, 1, 2, 3, 4, 5};
    // The count is found by its content, because fields of varying length are stored ahead of it.
    auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    ASSERT_NE(at, bytes.end());
    const Bytes padding = {0, 0, 0};
    // The count and five bytes take 4 + 5 = 9, so three bytes of padding bring the sequence to 12.
    EXPECT_TRUE(std::equal(padding.begin(), padding.end(), at + 9));
    // Together the four bytes make 0x7FFFFFFF, the largest positive 32-bit count, which is far
    // beyond what the buffer holds. Only the count changes; the bytes after it stay as they were.
    at[0] = 0xFF;
    at[1] = 0xFF;
    at[2] = 0xFF;
    at[3] = 0x7F;
    ScriptObject* target = Instance("StoredFields");
    EXPECT_FALSE(Read<BinaryReader>(bytes, target));
    const std::string described = Text(On(target, "Describe"));
    // Two separators with nothing between them are how Describe shows an empty sequence.
    EXPECT_NE(described.find("||"), std::string::npos) << described;
}

TEST_F(ScriptFieldsOnMonoTest, CallbacksRunBeforeWritingAndAfterReadingOnly)
{
    ScriptObject* instance = Instance("Callbacks");
    const std::vector<std::string> names = TopLevelNames(kScriptPassBinaryWrite, Game("Callbacks"));
    // Both callbacks are steps of one program, the first ahead of the fields and the last behind
    // them. The checks below show that a write runs only the first and a read only the last.
    EXPECT_EQ(names, (std::vector<std::string>{"<call>", "before", "after", "<call>"}));
    const Bytes bytes = Write(instance);
    EXPECT_EQ(Text(On(instance, "Counts")), "1,0");
    ASSERT_TRUE(Read<BinaryReader>(bytes, instance));
    // The stored counts (0, 0) were read, then the after-read callback ran.
    EXPECT_EQ(Text(On(instance, "Counts")), "1,1");
}

TEST_F(ScriptFieldsOnMonoTest, NestingBeyondTheLimitIsLeftOutWithOneWarning)
{
    LogCapture log;
    ScriptTransferStepList* list = BuildScriptTransferProgram(kScriptPassBinaryWrite, Game("Deep"));
    std::set<std::string> types;
    // A step with nested steps is a record whose fields were followed. Level8 must therefore still
    // be opened, while Level9 must not appear among the opened records.
    for (const ScriptTransferStep& step : list->steps)
        if (step.data.typeName && step.data.nestedCount)
            types.insert(step.data.typeName);
    delete list;
    EXPECT_TRUE(types.count("Level8"));
    EXPECT_FALSE(types.count("Level9"));
    const std::string text = AllText(log);
    const size_t first = text.find("depth limit");
    ASSERT_NE(first, std::string::npos);
    // The search goes on one character past the first match, so a second warning anywhere in the
    // log fails the case.
    EXPECT_EQ(text.find("depth limit", first + 1), std::string::npos);
}

TEST_F(ScriptFieldsOnMonoTest, LayoutTreeReaderFindsFieldsByNameAcrossRenamesAndTypeChanges)
{
    // Without the converters the reader could not turn a stored type into a different one, which
    // the widened count and sequence need.
    RegisterBuiltinFieldConverters();
    ScriptObject* source = Instance("LayoutSource");
    LayoutTree tree(MemoryCategory::Default);
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    // The root is opened and closed by hand, since TransferScriptFields adds only the fields
    // beneath it. The tree then describes exactly the bytes that Write makes.
    builder.BeginField(kTransferRootFieldName, "LayoutSource", nullptr, 0);
    TransferScriptFields(builder, source, GetScriptObjectClass(source), nullptr);
    builder.EndField();
    const Bytes bytes = Write(source);

    DynamicArray<uint8_t> stored(MemoryCategory::Default);
    for (uint8_t b : bytes)
        stored.PushBack(b);
    ByteArrayBlockSource blocks(stored);
    ScriptObject* target = Instance("LayoutTarget");
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, stored.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&blocks);
    // The root is asked for with the type LayoutTarget although the layout says LayoutSource; it
    // has to open all the same, as the fields are looked up beneath it.
    ASSERT_NE(reader.BeginField(kTransferRootFieldName, "LayoutTarget", nullptr, true), kFieldMissing);
    TransferScriptFields(reader, target, GetScriptObjectClass(target), nullptr);
    reader.EndField();
    EXPECT_FALSE(reader.HasError());
    reader.End();
    // The widened count and the widened sequence's elements are converted; the
    // renamed field keeps its value; a plain sequence the data lacks becomes
    // empty, a record sequence it lacks keeps its array.
    EXPECT_EQ(Text(On(target, "Describe")), "5|0.5|src|42|123|3three|4,5,6|2:1x:2y|p,q|300,-2|0|1:8");
}

// Elements of one stored size are reached by moving the open element along the
// stored data, elements that hold a string are each found by name; either way each
// element's fields are found by name, here in another order than stored. A stored
// element size the object's bytes cannot hold fails the read.
TEST_F(ScriptFieldsOnMonoTest, RecordSequencesOfFixedSizeElementsAreReadInPlaceAndOthersByName)
{
    ScriptObject* source = Instance("RecordSequences");
    const Bytes bytes = Write(source);
    DynamicArray<uint8_t> stored(MemoryCategory::Default);
    for (uint8_t b : bytes)
        stored.PushBack(b);
    // One run of the case: the element size forced into the layout, whether the read must fail,
    // the text expected for the pairs, and how many elements are reached by moving.
    struct Row
    {
        int32_t pairSize; // 0: as built
        bool fails;
        const char* pairs;
        uint32_t seeked;
    };
    // The first row keeps the true size of 8 bytes, so all three pairs are moved to. The second
    // claims 0x10000000 bytes for each element, more than the stored object can hold, so none is
    // reached and the field stays null.
    const Row rows[] = {{0, false, "3:1,0.5,7:2,1.5,7:3,2.5,7", 3}, {0x10000000, true, "null", 0}};
    for (const Row& row : rows)
    {
        // The tree is built afresh for each row because the row may alter it.
        LayoutTree tree(MemoryCategory::Default);
        TypeLayoutBuilder builder(tree, 0, nullptr, 0);
        builder.BeginField(kTransferRootFieldName, "RecordSequences", nullptr, 0);
        TransferScriptFields(builder, source, GetScriptObjectClass(source), nullptr);
        builder.EndField();
        LayoutTreeIterator pairs = LayoutTreeIterator(&tree, 0).FirstChild();
        while (pairs && std::strcmp(pairs.Name(), "pairs") != 0)
            pairs = pairs.NextSibling();
        ASSERT_TRUE(pairs);
        const int32_t element = pairs.FirstChild().NextSibling().GetIndex();
        // Confirms that the node found really is the pair's element before its size is
        // overwritten.
        ASSERT_EQ(tree.GetNode(element).byteSize, 8);
        // Only the description is falsified; the stored bytes are the same in both rows.
        if (row.pairSize)
            tree.GetNode(element).byteSize = row.pairSize;

        LogCapture log;
        ByteArrayBlockSource blocks(stored);
        ScriptObject* target = Instance("EditedRecordSequences");
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, stored.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&blocks);
        ASSERT_NE(reader.BeginField(kTransferRootFieldName, "EditedRecordSequences", nullptr, true), kFieldMissing);
        TransferScriptFields(reader, target, GetScriptObjectClass(target), nullptr);
        reader.EndField();
        EXPECT_EQ(reader.HasError(), row.fails) << row.pairSize;
        // Both counts must be back at zero after the failed read too, which shows that giving up
        // midway still closes the arrays and fields it had opened.
        EXPECT_EQ(reader.GetOpenFieldCount(), 0);
        EXPECT_EQ(reader.GetOpenArrayCount(), 0);
        // Only the fixed-size elements are moved to; the strings' records are opened by name.
        EXPECT_EQ(reader.GetSeekedElementCount(), row.seeked);
        reader.End();
        const std::string described = Text(On(target, "Describe"));
        EXPECT_EQ(described.substr(0, described.find('|')), row.pairs);
        if (!row.fails)
            EXPECT_EQ(described.substr(described.find('|')), "|2:4four:5fifty");
        else
            EXPECT_NE(AllText(log).find("went outside its data"), std::string::npos) << AllText(log);
    }
}

TEST_F(ScriptFieldsOnMonoTest, TheComponentStoresItsOwnFieldsThenTheScriptFieldsAndReadingBindsTheClass)
{
    auto* asset = static_cast<ScriptAsset*>(
        CreateObjectOfType(FindTypeById(kScriptAssetClassId), 0, MemoryCategory::Default, 0));
    asset->Init(String(), String("DoubleAndColor"), String("GameTests"), String(kScriptsAssemblyName), 0);
    auto make = [&]
    {
        auto* component = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(component);
        return component;
    };
    ScriptComponent* source = make();
    // Binding goes through the script asset here, not directly by class as in Instance, because
    // the component stores its reference to the asset.
    source->SetScriptAsset(asset->GetInstanceId(), nullptr);
    ASSERT_TRUE(source->IsInstanceAlive());
    const double value = -0.75;
    const uint8_t colour[4] = {9, 8, 7, 6};
    SetFieldBytes(source->GetScriptObject(), "precise", &value, 8);
    SetFieldBytes(source->GetScriptObject(), "packed", colour, 4);

    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ByteArrayBlockCache cache(bytes);
    BinaryWriter writer;
    writer.Init(&cache);
    // The component's own transfer is used in place of the fixture's Write, so its own fields come
    // ahead of the script's.
    source->TransferWrite(writer);
    ASSERT_TRUE(writer.Finish());
    ASSERT_GE(bytes.size(), 12u + 12u);
    // The script fields come last: the double, then the packed colour.
    double stored = 0;
    // The script part is measured from the end: 8 bytes of double and 4 of colour, so it begins 12
    // bytes before the end.
    std::memcpy(&stored, bytes.data() + bytes.size() - 12, 8);
    EXPECT_EQ(stored, value);
    EXPECT_EQ(0, std::memcmp(bytes.data() + bytes.size() - 4, colour, 4));

    // This component is given no asset. If it has a live instance afterwards, the class was bound
    // from the reference just read, and early enough for the script fields to be read as well.
    ScriptComponent* target = make();
    ByteArrayBlockSource blocks(bytes);
    BinaryReader reader;
    reader.Init(&blocks, 0, bytes.size());
    target->TransferRead(reader);
    EXPECT_FALSE(reader.HasError());
    // Ending at the full size shows that nothing was left unread.
    EXPECT_EQ(reader.End(), bytes.size());
    ASSERT_TRUE(target->IsInstanceAlive());
    EXPECT_EQ(GetScriptObjectClass(target->GetScriptObject()), Game("DoubleAndColor"));
    double read = 0;
    ScriptField* precise = FindScriptField(Game("DoubleAndColor"), "precise");
    std::memcpy(&read, reinterpret_cast<char*>(target->GetScriptObject()) + GetScriptFieldOffset(precise), 8);
    EXPECT_EQ(read, value);
}

// The layout nodes of the script fields, by field name: type name and meta flags.
std::map<std::string, std::pair<std::string, uint32_t>> LayoutNodes(ScriptObject* instance, const char* root)
{
    LayoutTree tree(MemoryCategory::Default);
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    builder.BeginField(kTransferRootFieldName, root, nullptr, 0);
    TransferScriptFields(builder, instance, GetScriptObjectClass(instance), nullptr);
    builder.EndField();
    std::map<std::string, std::pair<std::string, uint32_t>> nodes;
    // Only direct children of the root are gathered, so fields inside records are left out. Names
    // are copied into strings because the tree goes away on return.
    for (LayoutTreeIterator child = LayoutTreeIterator(&tree, 0).FirstChild(); child; child = child.NextSibling())
        nodes[child.Name()] = {child.TypeName(), child.GetNode().metaFlags};
    return nodes;
}

TEST_F(ScriptFieldsOnMonoTest, LayoutNodesCarryReferenceTypeNamesAndKindFlags)
{
    auto nodes = LayoutNodes(Instance("StoredFields"), "StoredFields");
    EXPECT_EQ(nodes["texture"].first, "ORef<$Texture>");
    // Alignment is masked out because the flag and the letter are each followed by padding, and
    // only the mark of their kind is of interest.
    EXPECT_EQ(nodes["flag"].second & ~kMetaAlignAfter, kScriptBoolMetaFlag);
    EXPECT_EQ(nodes["letter"].second & ~kMetaAlignAfter, kScriptCharMetaFlag);
    EXPECT_EQ(nodes["whole"].second, 0u);
    EXPECT_EQ(nodes["position"].first, "Vector3");
    // A class name too long for a fixed buffer is kept whole.
    ScriptClass* longClass = GetScriptFieldClass(FindScriptField(Game("LongReference"), "target"));
    auto references = LayoutNodes(Instance("LongReference"), "LongReference");
    EXPECT_EQ(references["target"].first, std::string("ORef<$") + GetScriptClassName(longClass) + ">");
}

// Notes the ids it is shown and answers each with itself, so that even a pass that writes back
// leaves the instance as it was.
class RecordingRemap : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id;
    }
    std::vector<InstanceId> seen;
};

TEST_F(ScriptFieldsOnMonoTest, RemapperVisitsOnlyTheReferenceFields)
{
    ScriptObject* instance = Instance("StoredFields");
    On(instance, "Fill");
    RecordingRemap function;
    for (bool writeBack : {false, true})
    {
        function.seen.clear();
        ReferenceRemapper remapper(0, writeBack);
        remapper.SetFunction(&function);
        TransferScriptFields(remapper, instance, GetScriptObjectClass(instance), nullptr);
        // The null texture is still visited, as id 0, and is the one reference in the class. The
        // result must be the same whether or not the remapper writes back.
        EXPECT_EQ(function.seen, std::vector<InstanceId>{0}) << writeBack;
    }
    // Nothing else changed on the way.
    const std::string described = Text(On(instance, "Describe"));
    EXPECT_NE(described.find("5five"), std::string::npos) << described;
}

TEST_F(ScriptFieldsOnMonoTest, NullReferenceElementsAreStoredAsIdZeroAndReadBackAsNull)
{
    ScriptObject* source = Instance("ReferenceList");
    const Bytes bytes = Write(source);
    // A count of 4 bytes and two references of 12 each give 28 bytes, all zero except the count's
    // low byte.
    Bytes expected(4 + 2 * 12, 0);
    expected[0] = 2;
    EXPECT_EQ(bytes, expected);
    ScriptObject* target = Instance("ReferenceList");
    // The target's array is changed first, so the read cannot pass by finding two null elements
    // already in place.
    On(target, "Shrink");
    ASSERT_TRUE(Read<BinaryReader>(bytes, target));
    EXPECT_EQ(Text(On(target, "Shape")), "2:TrueTrue");
}

// Read on a loader thread (transfer flag 0x800000), a script's reference fields
// and reference arrays ask the object store's thread-safe look-up, never its
// main-thread load; an id of 0 asks nothing.
TEST_F(ScriptFieldsOnMonoTest, AThreadedReadResolvesReferencesThroughTheStoresThreadSafeLookUp)
{
    // Answers null to all requests and notes which way each one came, through LoadObject or
    // GetOrCreateShell. The case is about the route taken, not about the objects.
    struct RecordingStore : ObjectStoreLink
    {
        SceneObject* LoadObject(InstanceId id) override
        {
            loads.push_back(id);
            return nullptr;
        }
        void ForgetObject(InstanceId, int32_t) override {}
        SceneObject* GetOrCreateShell(InstanceId id) override
        {
            shells.push_back(id);
            return nullptr;
        }
        SceneObject* FindReadObject(InstanceId) override { return nullptr; }
        bool IsObjectStored(InstanceId) override { return false; }
        std::vector<InstanceId> loads, shells;
    };
    // One reference: file id (the instance id without stored references) and path id.
    const auto reference = [](int32_t id) {
        // A reference takes 12 bytes: the id goes into the first 4, and the path id behind it
        // stays zero.
        Bytes bytes(12, 0);
        std::memcpy(bytes.data(), &id, 4);
        return bytes;
    };
    struct Row
    {
        const char* className;
        Bytes stored;
    };
    Bytes list = {2, 0, 0, 0};
    for (int32_t id : {4242, 0})
    {
        const Bytes one = reference(id);
        list.insert(list.end(), one.begin(), one.end());
    }
    const Row rows[] = {{"LongReference", reference(4242)}, {"ReferenceList", list}};
    for (const Row& row : rows)
    {
        RecordingStore store;
        ObjectStoreLink* previous = GetObjectStoreLink();
        SetObjectStoreLink(&store);
        ScriptObject* target = Instance(row.className);
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        for (uint8_t b : row.stored)
            bytes.PushBack(b);
        ByteArrayBlockSource source(bytes);
        // The flag alone makes this a threaded read; the case itself stays on one thread.
        BinaryReader reader(kTransferThreadedResolve);
        reader.Init(&source, 0, bytes.size());
        TransferScriptFields(reader, target, GetScriptObjectClass(target), nullptr);
        const bool failed = reader.HasError();
        reader.End();
        // The link is global, so the earlier one is put back before the checks and before the
        // local store goes out of scope.
        SetObjectStoreLink(previous);
        EXPECT_FALSE(failed) << row.className;
        EXPECT_TRUE(store.loads.empty()) << row.className << ": a main-thread load from the loader thread";
        // In the list row 4242 is followed by 0, and still only one request is expected.
        EXPECT_EQ(store.shells, std::vector<InstanceId>{4242}) << row.className;
    }
}

int g_BuilderCalls = 0;
void CountingBuilder(ScriptClass*, ScriptTransferCache& cache, void*)
{
    ++g_BuilderCalls;
    EXPECT_EQ(cache.count, 5);
}

TEST_F(ScriptFieldsOnMonoTest, RecordCacheHoldsFivePassesAndRunsRegisteredBuilders)
{
    RegisterScriptTransferBuilder(&CountingBuilder);
    // The same builder is registered twice, yet the count below must be 1 and a single call takes
    // it out again, so a repeat adds nothing.
    RegisterScriptTransferBuilder(&CountingBuilder);
    ScriptClassRecord* record = GetOrCreateScriptClassRecord(Game("Callbacks"), false, nullptr, 0);
    ASSERT_NE(record, nullptr);
    const ScriptTransferStepList* write = GetScriptTransferCommands(record, kScriptPassBinaryWrite);
    ASSERT_NE(write, nullptr);
    // A second request returns the same pointer, so the program is kept and not built again. The
    // record's cache owns it, and the caller must not delete it.
    EXPECT_EQ(GetScriptTransferCommands(record, kScriptPassBinaryWrite), write);
    // The swapped read is not one of the five passes held, and asking for it gives null and not a
    // program built on the spot.
    EXPECT_EQ(GetScriptTransferCommands(record, kScriptPassSwappedRead), nullptr);
    for (uint16_t code : {kScriptPassBinaryRead, kScriptPassLayout, kScriptPassReferences, kScriptPassLayoutTreeRead})
        EXPECT_NE(GetScriptTransferCommands(record, code), nullptr) << code;
    // Five passes have been asked for by now and the builder has run once, so the cache is filled
    // as a whole and not pass by pass.
    EXPECT_EQ(g_BuilderCalls, 1);
    UnregisterScriptTransferBuilder(&CountingBuilder);
    EXPECT_EQ(GetScriptTransferCommands(nullptr, kScriptPassBinaryWrite), nullptr);
}

// Atomic because the observers are hooked into allocation itself and may be called from any
// thread.
std::atomic<int> g_CacheBlocksTaken{0};
std::atomic<int> g_CacheBlocksReturned{0};
void CountCacheBlocks(uint32_t, MemoryCategory category)
{
    if (category == kScriptTransferCacheCategory)
        ++g_CacheBlocksTaken;
}
void CountCacheFrees(MemoryCategory category)
{
    if (category == kScriptTransferCacheCategory)
        ++g_CacheBlocksReturned;
}

TEST_F(ScriptFieldsOnMonoTest, ARecordsProgramCacheIsTakenFromAndGivenBackToItsOwnCategory)
{
    ScriptClassRecord* record = GetOrCreateScriptClassRecord(Game("Callbacks"), false, nullptr, 0);
    ASSERT_NE(record, nullptr);
    // Reset only after the record exists, so that whatever was allocated for it is not counted.
    g_CacheBlocksTaken = 0;
    g_CacheBlocksReturned = 0;
    SetAllocationObserver(&CountCacheBlocks);
    SetFreeObserver(&CountCacheFrees);
    // A cache of its own, built apart from the record and freed as a record frees it.
    ScriptClassRecord spare;
    // The spare shares nothing with the real record but its class, so its cache can be freed
    // without touching the one other code may use.
    spare.klass = record->klass;
    ASSERT_NE(GetScriptTransferCommands(&spare, kScriptPassBinaryWrite), nullptr);
    // The exchange leaves the spare without a cache, so the block has one owner when it is freed
    // on the next line.
    void* cache = spare.transferPrograms.exchange(nullptr);
    FreeScriptTransferCache(cache);
    // Observers are removed before the checks, which may allocate memory themselves.
    SetAllocationObserver(nullptr);
    SetFreeObserver(nullptr);
    EXPECT_EQ(g_CacheBlocksTaken.load(), 1);
    EXPECT_EQ(g_CacheBlocksReturned.load(), 1);
}

TEST_F(ScriptFieldsOnMonoTest, ThreadsBuildingOneRecordsCacheAtOnceShareTheInstalledOne)
{
    ScriptClassRecord* record = GetOrCreateScriptClassRecord(Game("StoredFields"), false, nullptr, 0);
    ASSERT_NE(record, nullptr);
    // If the cache existed already, both threads would just read it and no race would take place.
    ASSERT_EQ(record->transferPrograms.load(), nullptr);
    std::atomic<int> waiting{2};
    // Each thread writes its own slot, and the slots are read only after both joins, so they need
    // no lock.
    const ScriptTransferStepList* seen[2] = {};
    auto build = [&](int index)
    {
        // Mono requires a thread to be attached before it touches managed classes, and the thread
        // detaches itself before it ends.
        ScriptThread* thread = AttachScriptThread(GetScriptDomain());
        // A small barrier: each thread counts itself off and spins until the count reaches 0, so
        // that both ask for the program at nearly the same moment.
        waiting.fetch_sub(1);
        while (waiting.load() > 0)
        {
        }
        seen[index] = GetScriptTransferCommands(record, kScriptPassBinaryRead);
        DetachScriptThread(thread);
    };
    std::thread first(build, 0);
    std::thread second(build, 1);
    first.join();
    second.join();
    ASSERT_NE(seen[0], nullptr);
    // Both may build a cache, but only one gets installed. The same pointer in both slots means
    // that the thread which lost was given the installed one and not its own.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(GetScriptTransferCommands(record, kScriptPassBinaryRead), seen[0]);
}

// Curves, gradients and offsets records are stored as the engine stores its
// own: a null field is written as the default value without keeping an object,
// reading makes the objects (elements too) and fills their native values.
TEST_F(ScriptFieldsOnMonoTest, WrappedNativeValuesRoundTripAndNullOnesAreWrittenAsDefaults)
{
    // The managed curve's native side comes with the particle module's bindings.
    RegisterScriptBindingTable(kParticleScriptBindings);
    ScriptObject* empty = Instance("WrappedFields");
    const Bytes defaults = Write(empty);
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        ByteArrayBlockCache cache(bytes);
        BinaryWriter writer;
        writer.Init(&cache);
        // The expected bytes are made with the engine's own transfer functions on default values,
        // so the script path is held to the same format.
        KeyframeCurve curve;
        curve.Transfer(writer, "curve");
        Gradient gradient;
        TransferGradient(writer, gradient, "gradient");
        // Four zero offsets, then the three empty sequences' counts.
        for (int i = 0; i < 4 + 3; ++i)
            writer.WriteScalar(uint32_t(0));
        ASSERT_TRUE(writer.Finish());
        EXPECT_EQ(defaults, Bytes(bytes.begin(), bytes.end()));
    }
    // Writing the defaults must not have put objects into the null fields.
    EXPECT_EQ(Text(On(empty, "Describe")), "no curve|null|null|||none");
    {
        // The remapper finds no reference in them; writing back, it gives the
        // null fields their default objects (and the sequences empty arrays).
        RecordingRemap function;
        // With write-back on, the pass may change the instance, which is what gives the null
        // fields their objects. The binary write above leaves them null.
        ReferenceRemapper remapper(0, true);
        remapper.SetFunction(&function);
        ScriptObject* remapped = Instance("WrappedFields");
        TransferScriptFields(remapper, remapped, GetScriptObjectClass(remapped), nullptr);
        EXPECT_TRUE(function.seen.empty());
        EXPECT_EQ(Text(On(remapped, "Describe")), "curve|mode 0|0,0,0,0|||0");
    }

    ScriptObject* source = Instance("WrappedFields");
    On(source, "Fill");
    auto* curve = static_cast<KeyframeCurve*>(GetScriptWrapperTarget(FieldObject(source, "curve")));
    ASSERT_NE(curve, nullptr);
    // The keys are added on the native side of the managed curve, so the write has to follow the
    // wrapper to find them.
    curve->AddKey(Keyframe(0.0f, 1.0f));
    curve->AddKey(Keyframe(2.0f, 3.0f));
    const Bytes stored = Write(source);

    // The layout describes the wrapped values as the engine's own types: the
    // swapped copy is made and the tree reader reads by name through it.
    LayoutTree tree(MemoryCategory::Default);
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    builder.BeginField(kTransferRootFieldName, "WrappedFields", nullptr, 0);
    TransferScriptFields(builder, source, GetScriptObjectClass(source), nullptr);
    builder.EndField();
    for (const char* pass : {"plain", "swapped", "by name"})
    {
        SCOPED_TRACE(pass);
        ScriptObject* target = Instance("WrappedFields");
        if (std::strcmp(pass, "swapped") == 0)
        {
            Bytes other = stored;
            // Reaching the stored size shows that the layout describes the native values inside
            // the wrappers down to the last byte.
            ASSERT_EQ(SwapStored(LayoutTreeIterator(&tree, 0), other, 0), stored.size());
            ASSERT_TRUE(Read<SwappedBinaryReader>(other, target));
        }
        else if (std::strcmp(pass, "by name") == 0)
        {
            DynamicArray<uint8_t> bytes(MemoryCategory::Default);
            for (uint8_t b : stored)
                bytes.PushBack(b);
            ByteArrayBlockSource blocks(bytes);
            LayoutTreeReader reader;
            reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
            reader.OpenStream(&blocks);
            ASSERT_NE(reader.BeginField(kTransferRootFieldName, "WrappedFields", nullptr, true), kFieldMissing);
            TransferScriptFields(reader, target, GetScriptObjectClass(target), nullptr);
            reader.EndField();
            EXPECT_FALSE(reader.HasError());
            reader.End();
        }
        else
            ASSERT_TRUE(Read<BinaryReader>(stored, target));
        // The null elements were written as defaults and come back as objects.
        EXPECT_EQ(Text(On(target, "Describe")), "curve|mode 1|1,2,3,4|5,6,7,8;0,0,0,0;|mode 0;mode 1;|1 curve");
        const auto* read = static_cast<const KeyframeCurve*>(GetScriptWrapperTarget(FieldObject(target, "curve")));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetKeyCount(), 2u);
        EXPECT_EQ(read->GetKey(1).time, 2.0f);
        EXPECT_EQ(read->GetKey(1).value, 3.0f);
        // Writing the result again covers what the description leaves out, such as the remaining
        // settings of the keys.
        EXPECT_EQ(Write(target), stored);
    }
}

// A GUI style field and sequences of them go through the native style record:
// a null field is written as the default record, reading makes the objects
// and fills their records, and the remapper sees the record's references.
TEST_F(ScriptFieldsOnMonoTest, GuiStylesRoundTripThroughTheirNativeRecords)
{
    // The style class is the GUI module's: its bindings and its interface.
    RegisterImmediateGuiBindings();
    CreateImmediateGuiModule();
    ScriptObject* empty = Instance("StyleFields");
    const Bytes defaults = Write(empty);
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        ByteArrayBlockCache cache(bytes);
        BinaryWriter writer;
        writer.Init(&cache);
        // A default record and two empty counts give 4 + 224 + 64 + 12 + 48 + 8 = 360 bytes, the
        // size checked below.
        ControlStyle style;
        TransferControlStyle(writer, style, "style");
        writer.WriteScalar(uint32_t(0));
        writer.WriteScalar(uint32_t(0));
        ASSERT_TRUE(writer.Finish());
        // A whole record (the empty name, eight states, four offsets, the
        // font, 9 words of settings and 3 of flags), then the two counts.
        EXPECT_EQ(bytes.size(), 4u + 8u * (12u + 16u) + 4u * 16u + 12u + 12u * 4u + 8u);
        EXPECT_EQ(defaults, Bytes(bytes.begin(), bytes.end()));
    }
    // Writing kept no object.
    EXPECT_EQ(FieldObject(empty, "style"), nullptr);

    ScriptObject* source = Instance("StyleFields");
    On(source, "Fill");
    auto* native = static_cast<ControlStyle*>(GetScriptWrapperTarget(FieldObject(source, "style")));
    ASSERT_NE(native, nullptr);
    // Two distinct ids, one in a state and one for the font, can be recognised later both after
    // reading and among the ids the remapper sees.
    native->states[kStyleFocused].background = 77;
    native->font = 88;
    // Not stored: a drawing setting only.
    native->clipOffset[0] = 5.0f;
    const Bytes stored = Write(source);

    LayoutTree tree(MemoryCategory::Default);
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    builder.BeginField(kTransferRootFieldName, "StyleFields", nullptr, 0);
    TransferScriptFields(builder, source, GetScriptObjectClass(source), nullptr);
    builder.EndField();
    for (const char* pass : {"plain", "swapped", "by name"})
    {
        SCOPED_TRACE(pass);
        ScriptObject* target = Instance("StyleFields");
        if (std::strcmp(pass, "swapped") == 0)
        {
            Bytes other = stored;
            ASSERT_EQ(SwapStored(LayoutTreeIterator(&tree, 0), other, 0), stored.size());
            ASSERT_TRUE(Read<SwappedBinaryReader>(other, target));
        }
        else if (std::strcmp(pass, "by name") == 0)
        {
            DynamicArray<uint8_t> bytes(MemoryCategory::Default);
            for (uint8_t b : stored)
                bytes.PushBack(b);
            ByteArrayBlockSource blocks(bytes);
            LayoutTreeReader reader;
            reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
            reader.OpenStream(&blocks);
            ASSERT_NE(reader.BeginField(kTransferRootFieldName, "StyleFields", nullptr, true), kFieldMissing);
            TransferScriptFields(reader, target, GetScriptObjectClass(target), nullptr);
            reader.EndField();
            EXPECT_FALSE(reader.HasError());
            reader.End();
        }
        else
            ASSERT_TRUE(Read<BinaryReader>(stored, target));
        // The null elements were written as default records and come back as
        // objects with empty names.
        EXPECT_EQ(Text(On(target, "Describe")),
                  "button/12/2/4/True/False/1/3/1.5,-2/30x40/False/True/0.25,0.5/1234|first;;| 0;second 9;");
        const auto* read = static_cast<const ControlStyle*>(GetScriptWrapperTarget(FieldObject(target, "style")));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->states[kStyleFocused].background, 77);
        EXPECT_EQ(read->font, 88);
        // The source had 5 here, and the 0 shows that the clip offset did not travel with the
        // record.
        EXPECT_EQ(read->clipOffset[0], 0.0f);
        EXPECT_EQ(Write(target), stored);
    }

    // The remapper goes through the nine references of every style (the
    // field's and each element's) and writes its answers back into them.
    class Shift : public ReferenceRemapFunction
    {
    public:
        // The answer differs from the id it was given, so a write-back can be seen: 77 turns into
        // 1077, and an empty reference of 0 into 1000.
        InstanceId Remap(InstanceId id, uint32_t) override
        {
            seen.push_back(id);
            return id + 1000;
        }
        std::vector<InstanceId> seen;
    } function;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&function);
    TransferScriptFields(remapper, source, GetScriptObjectClass(source), nullptr);
    // Nine references are the eight state backgrounds and the font. There are five styles, the
    // field itself and two elements in each of the two sequences, which makes 45.
    EXPECT_EQ(function.seen.size(), 5u * 9u);
    EXPECT_EQ(std::count(function.seen.begin(), function.seen.end(), 77), 1);
    EXPECT_EQ(std::count(function.seen.begin(), function.seen.end(), 88), 1);
    // The native record is looked up again through the field, so the check covers what the
    // instance holds after the pass.
    native = static_cast<ControlStyle*>(GetScriptWrapperTarget(FieldObject(source, "style")));
    EXPECT_EQ(native->states[kStyleFocused].background, 1077);
    EXPECT_EQ(native->font, 1088);
    // A state without a background is written back as well, since the remapper also asks about id
    // 0.
    EXPECT_EQ(native->states[kStyleNormal].background, 1000);
    DestroyImmediateGuiModule();
}

} // namespace
