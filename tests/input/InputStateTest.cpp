/*
 * Checks the per-frame key, mouse and axis state of the input manager, the byte layout of its
 * frame snapshot, and its stored form as an object. State tests set keys and deltas, end the frame
 * and look at what survives. Snapshot tests write the state to bytes, compare fixed offsets and
 * read it into a second manager. Serialization tests restart the object system, register helper
 * classes that store axes under a chosen layout version, and read them back through a layout tree
 * by field names.
 */
#include "input/InputTestSupport.h"
#include "object/serialize/BinaryTestSupport.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/ObjectStore.h"
#include "support/LogCapture.h"
#include "object/types/TypeRegistry.h"

#include <cstring>
#include <vector>

namespace
{

using InputStateTest = InputTest;

TEST_F(InputStateTest, KeyTransitionsAndFrameEnd)
{
    const int32_t k = 97;
    // A press and a release within one frame: both edges stay visible until EndFrame although the
    // key is no longer held. AnyKey is true as well, so a tap shorter than a frame is not lost to
    // code that polls once per frame.
    input->SetKeyState(k, true);
    input->SetKeyState(k, true);
    input->SetKeyState(k, false);
    EXPECT_TRUE(input->WasKeyPressed(k));
    EXPECT_TRUE(input->WasKeyReleased(k));
    EXPECT_FALSE(input->IsKeyHeld(k));
    EXPECT_TRUE(input->AnyKey());
    EXPECT_TRUE(input->AnyKeyDown());
    // Codes outside the table change nothing.
    input->SetKeyState(kKeyCodeCount, true);
    input->SetKeyState(-1, true);

    const int32_t held = 98;
    input->SetKeyState(held, true);
    input->SetMouseDelta(3, 4);
    input->SetScrollDelta(1, 2);
    input->SetMousePosition(10, 20);
    input->AppendTypedText("hi");
    // Ending the frame drops the pressed and released edges, both deltas and the typed text. Held
    // keys and the mouse position carry over, which is why AnyKey stays true for key 98 while
    // AnyKeyDown turns false.
    input->EndFrame();
    EXPECT_FALSE(input->WasKeyPressed(k));
    EXPECT_FALSE(input->WasKeyReleased(k));
    EXPECT_FALSE(input->WasKeyPressed(held));
    EXPECT_TRUE(input->IsKeyHeld(held));
    EXPECT_EQ(input->GetMouseDeltaX(), 0.0f);
    EXPECT_EQ(input->GetMouseDeltaY(), 0.0f);
    EXPECT_EQ(input->GetScrollDeltaX(), 0.0f);
    EXPECT_EQ(input->GetScrollDeltaY(), 0.0f);
    EXPECT_TRUE(input->GetTypedText().empty());
    EXPECT_EQ(input->GetMouseX(), 10.0f);
    EXPECT_EQ(input->GetMouseY(), 20.0f);
    EXPECT_TRUE(input->AnyKey());
    EXPECT_FALSE(input->AnyKeyDown());

    // Clearing the input state zeroes everything but the mouse position.
    input->SetJoystickAxis(3, 2, 0.5f);
    input->GetAxes()[0].SetValue(0.7f);
    input->SetMouseDelta(3, 4);
    input->ClearInputState();
    EXPECT_FALSE(input->AnyKey());
    EXPECT_EQ(input->GetJoystickAxis(3, 2), 0.0f);
    EXPECT_EQ(input->GetAxes()[0].GetValue(), 0.0f);
    EXPECT_EQ(input->GetMouseDeltaX(), 0.0f);
    EXPECT_EQ(input->GetMouseX(), 10.0f);
}

// Code 335 is down but is not reported, and the call answers false. With 400 down as well the
// answer is 400; once 329 is down too it wins, although it was set last, so the lowest reportable
// code is returned and not the earliest press.
TEST_F(InputStateTest, FirstKeyDownSkipsTheMergedControllerButtons)
{
    int32_t code = -1;
    EXPECT_FALSE(input->GetFirstKeyDown(code));
    input->SetKeyState(335, true);
    EXPECT_FALSE(input->GetFirstKeyDown(code));
    input->SetKeyState(400, true);
    ASSERT_TRUE(input->GetFirstKeyDown(code));
    EXPECT_EQ(code, 400);
    input->SetKeyState(329, true);
    ASSERT_TRUE(input->GetFirstKeyDown(code));
    EXPECT_EQ(code, 329);
}

// The clear depends on a change between the sample and the check, so the order matters: sample,
// switch capture on, then check. Taking the sample after the switch, as in the second half, finds
// no change and leaves key 97 held.
TEST_F(InputStateTest, KeyboardCaptureBegunAfterTheSampleClearsAllInput)
{
    input->SetKeyState(97, true);
    SampleKeyboardCapture();
    input->SetKeyboardCapture(true);
    ClearInputIfCaptureBegan();
    EXPECT_FALSE(input->IsKeyHeld(97));

    // Capture that was already on at the sample changes nothing.
    input->SetKeyState(97, true);
    SampleKeyboardCapture();
    ClearInputIfCaptureBegan();
    EXPECT_TRUE(input->IsKeyHeld(97));
}

// The snapshot of a manager without axes: fixed offsets.
constexpr size_t kRowsOffset = 4;
// The row block is a 4-byte row count followed by the rows, each a 4-byte axis count and its
// floats. The key sets start right after it.
constexpr size_t kKeySetsOffset = kRowsOffset + 4 + kControllerRowCount * (4 + 4 * kControllerAxisCount);
// A bit count and a byte count of 4 bytes each, then 72 bytes of bits. That is 18 words of 32
// bits, room for 576 key codes.
constexpr size_t kKeySetBytes = 8 + 72;
constexpr size_t kFloatsOffset = kKeySetsOffset + 3 * kKeySetBytes;
// After the three key sets come the six mouse and scroll floats and 8 more bytes, which count
// toward the size but are not compared one by one.
constexpr size_t kSnapshotBytes = kFloatsOffset + 6 * 4 + 2 * 4;

// Copies the bytes out instead of casting the pointer, so an unaligned offset does no harm. The
// offset is not checked against the vector's size, so callers compare the size first.
template <class T> T At(const std::vector<uint8_t>& bytes, size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

TEST_F(InputStateTest, SnapshotOrderAndRoundTrip)
{
    // Axes hold strings of varying length. Without them the leading count is 0 and every later
    // offset is a constant.
    input->GetAxes().clear();
    input->SetKeyState(5, true);
    input->SetKeyState(569, true);
    // Ending the frame here turns 5 and 569 into keys that are held without a pressed edge. The
    // release of 5 and the press of 6 that follow are then the only edges in the snapshot, so each
    // of the three sets has its own content.
    input->EndFrame();
    input->SetKeyState(6, true);
    input->SetKeyState(5, false);
    input->SetJoystickAxis(2, 3, 0.25f);
    input->SetMouseDelta(1, 2);
    input->SetScrollDelta(3, 4);
    input->SetMousePosition(5, 6);
    const std::vector<uint8_t> bytes = WriteWith([&](BinaryWriter& w) { input->WriteFrameState(w); });
    ASSERT_EQ(bytes.size(), kSnapshotBytes);
    EXPECT_EQ(At<uint32_t>(bytes, 0), 0u);
    EXPECT_EQ(At<uint32_t>(bytes, kRowsOffset), uint32_t(kControllerRowCount));
    EXPECT_EQ(At<uint32_t>(bytes, kRowsOffset + 4), uint32_t(kControllerAxisCount));
    // Row 2, axis 3: skip the row count, two whole rows, the row's own axis count and three
    // floats.
    EXPECT_EQ(At<float>(bytes, kRowsOffset + 4 + 2 * (4 + 4 * kControllerAxisCount) + 4 + 3 * 4), 0.25f);
    for (int set = 0; set < 3; ++set)
    {
        EXPECT_EQ(At<int32_t>(bytes, kKeySetsOffset + set * kKeySetBytes), kKeyCodeCount);
        EXPECT_EQ(At<uint32_t>(bytes, kKeySetsOffset + set * kKeySetBytes + 4), 72u);
    }
    // Held: 6 and 569; pressed: 6; released: 5.
    EXPECT_EQ(At<uint32_t>(bytes, kKeySetsOffset + 8), 1u << 6);
    // Key 569 is bit 25 of word 17, since 17 * 32 + 25 = 569, and word 17 begins 68 bytes into the
    // bits.
    EXPECT_EQ(At<uint32_t>(bytes, kKeySetsOffset + 8 + 68), 1u << (569 % 32));
    EXPECT_EQ(At<uint32_t>(bytes, kKeySetsOffset + kKeySetBytes + 8), 1u << 6);
    EXPECT_EQ(At<uint32_t>(bytes, kKeySetsOffset + 2 * kKeySetBytes + 8), 1u << 5);
    // The values 1 to 6 were given to the setters in stored order: mouse delta, scroll delta,
    // mouse position, x before y in each pair.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(At<float>(bytes, kFloatsOffset + 4 * size_t(i)), float(i + 1));

    // A new manager starts with default axes, so finding none after the read shows that the
    // snapshot replaces the axis list and does not add to it.
    InputManager other(MemoryCategory::Default, 0);
    bool ok = false;
    ReadWith(bytes, [&](BinaryReader& r) { ok = other.ReadFrameState(r); });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(other.GetAxes().empty());
    EXPECT_TRUE(other.IsKeyHeld(569));
    EXPECT_TRUE(other.WasKeyPressed(6));
    EXPECT_TRUE(other.WasKeyReleased(5));
    EXPECT_EQ(other.GetJoystickAxis(2, 3), 0.25f);
    EXPECT_EQ(other.GetMouseY(), 6.0f);
    EXPECT_EQ(other.GetScrollDeltaY(), 4.0f);

    // Axes travel in their stored form.
    input->Reset();
    input->GetAxes()[0].SetValue(0.5f);
    const std::vector<uint8_t> withAxes = WriteWith([&](BinaryWriter& w) { input->WriteFrameState(w); });
    // Emptied first, so the axes found afterwards can only come from the bytes.
    other.GetAxes().clear();
    ReadWith(withAxes, [&](BinaryReader& r) { ok = other.ReadFrameState(r); });
    EXPECT_TRUE(ok);
    ASSERT_EQ(other.GetAxes().size(), size_t(kDefaultAxisCount));
    EXPECT_EQ(other.GetAxes()[0].GetButton(0), input->GetAxes()[0].GetButton(0));
    EXPECT_EQ(other.GetAxis(input->GetAxes()[2].GetName().c_str()), 0.0f);
}

TEST_F(InputStateTest, SnapshotWithAnotherKeyCountIsRefused)
{
    input->GetAxes().clear();
    input->SetKeyState(7, true);
    std::vector<uint8_t> bytes = WriteWith([&](BinaryWriter& w) { input->WriteFrameState(w); });
    struct Case
    {
        size_t offset;
        uint32_t value;
    };
    // A larger bit count, a smaller one, and a byte count that does not fit the bits.
    for (const Case& c : {Case{kKeySetsOffset, 100000000u}, Case{kKeySetsOffset + kKeySetBytes, 12u},
                          Case{kKeySetsOffset + 2 * kKeySetBytes + 4, 1u << 30}})
    {
        std::vector<uint8_t> damaged = bytes;
        std::memcpy(damaged.data() + c.offset, &c.value, 4);
        InputManager other(MemoryCategory::Default, 0);
        // A key held before the read shows that a refused snapshot does not leave the old state
        // standing: the read fails, logs one line and ends with no key down. The held set keeps
        // its full bit count, so key lookups still fit the table.
        other.SetKeyState(9, true);
        LogCapture log;
        bool ok = true;
        ReadWith(damaged, [&](BinaryReader& r) { ok = other.ReadFrameState(r); });
        EXPECT_FALSE(ok) << c.offset;
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kBadFrameStateKeyCountLine);
        EXPECT_FALSE(other.AnyKey());
        EXPECT_EQ(other.GetHeldKeys().m_BitCount, uint32_t(kKeyCodeCount));
    }

    // A truncated snapshot reads as far as it goes and answers false.
    std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + kFloatsOffset + 4);
    InputManager other(MemoryCategory::Default, 0);
    bool ok = true;
    ReadWith(truncated, [&](BinaryReader& r) { ok = other.ReadFrameState(r); });
    EXPECT_FALSE(ok);
}

// The manager's stored form with a chosen layout version.
template <class Pass> void TransferStoredAxes(Pass& pass, int16_t version, InputArray<InputAxis>& axes)
{
    pass.SetVersion(version);
    TransferArray(pass, axes, "m_Axes", kStoredInputAxisMinimumBytes, 0,
                  [](Pass& p, InputAxis& a) { a.Transfer(p); });
}

// Stores its axes marked as layout version 1, so that reading the result into an InputManager
// takes the path for the first layout.
class StoredInputManagerV1 : public GlobalManager
{
    GANNET_CLASS(StoredInputManagerV1, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    using GlobalManager::GlobalManager;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferStoredAxes(pass, 1, axes);
    }
    InputArray<InputAxis> axes;
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredInputManagerV1)

class StoredInputManagerV2 : public GlobalManager
{
    GANNET_CLASS(StoredInputManagerV2, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    using GlobalManager::GlobalManager;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The current version, for comparison: a manager reading this must keep the axes exactly
        // as stored.
        TransferStoredAxes(pass, kInputManagerVersion, axes);
    }
    InputArray<InputAxis> axes;
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredInputManagerV2)

class InputSerializationTest : public InputTest
{
protected:
    // The object system is restarted so that the classes go into a fresh registry, and the id
    // tables are built after all three registrations so that they cover them. The base fixture
    // creates its manager last; TearDown goes in reverse, so that manager is gone before the
    // object system shuts down.
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<InputManager>({kInputManagerClassId, "InputManager"});
        RegisterClass<StoredInputManagerV1>({401, "StoredInputManagerV1"});
        RegisterClass<StoredInputManagerV2>({402, "StoredInputManagerV2"});
        GetTypeRegistry()->BuildIdTables();
        InputTest::SetUp();
    }
    void TearDown() override
    {
        InputTest::TearDown();
        ShutdownObjectSystem();
    }
    // The cast holds because the object is created from T's own type info. The caller owns the
    // result and ends it with DestroySceneObject.
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // The stored object read into a fresh manager by field names.
    InputManager* ReadByName(SceneObject& stored)
    {
        // The bytes and the layout tree come from the same stored object, so the tree describes
        // exactly these bytes, including the version the object set. Both are locals that must
        // outlive the reader, which works on them until End. The returned manager belongs to the
        // caller.
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        EXPECT_TRUE(WriteObjectToMemory(bytes, stored, 0));
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(stored, tree, 0);
        InputManager* manager = Make<InputManager>();
        ByteArrayBlockSource source(bytes);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        manager->TransferLayoutTreeRead(reader);
        reader.End();
        EXPECT_FALSE(reader.HasError());
        return manager;
    }
};

TEST_F(InputSerializationTest, AxisFieldsInStoredOrderWithButtonsAsNames)
{
    InputAxis a;
    a.SetName("Ab");
    a.descriptiveName = "c";
    a.SetButtons(275, 276, 97, 0);
    a.gravity = 2;
    a.deadZone = 0.5f;
    a.sensitivity = 4;
    a.snap = 1;
    a.invert = 1;
    a.type = kAxisController;
    a.axis = 7;
    a.joystickNumber = 3;
    // Each string is a 4-byte length and its characters, padded with zeros to a multiple of 4:
    // "right" takes 4 + 5 + 3 = 12 bytes, and an empty string just its length. Button slots are 0
    // positive, 1 negative, 2 alternative positive, 3 alternative negative, but the negative name
    // of each pair is stored first, so 276 ("left") comes before 275 ("right").
    const std::vector<uint8_t> bytes = WriteWith([&](BinaryWriter& w) { a.Transfer(w); });
    // "Ab", "c", "" (descriptive negative), "left" (negative), "right", "" (alt negative), "a".
    const std::vector<uint8_t> expected = {
        2,   0, 0, 0, 'A', 'b', 0,   0,   1,   0,   0, 0, 'c', 0, 0,   0,   0,   0,
        0,   0, 4, 0, 0,   0,   'l', 'e', 'f', 't', 5, 0, 0,   0, 'r', 'i', 'g', 'h',
        't', 0, 0, 0, 0,   0,   0,   0,   1,   0,   0, 0, 'a', 0, 0,   0,
    };
    // After the 52 bytes of strings come three floats, 4 bytes for the two flags and three
    // integers, 80 bytes in all.
    ASSERT_EQ(bytes.size(), expected.size() + 12 + 4 + 12);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    const size_t tail = expected.size();
    EXPECT_EQ(At<float>(bytes, tail), 2.0f);
    EXPECT_EQ(At<float>(bytes, tail + 4), 0.5f);
    EXPECT_EQ(At<float>(bytes, tail + 8), 4.0f);
    // Snap and invert take one byte each and two zero bytes pad them to 4, so both flags set read
    // as 0x0101.
    EXPECT_EQ(At<uint32_t>(bytes, tail + 12), 0x0101u);
    EXPECT_EQ(At<int32_t>(bytes, tail + 16), kAxisController);
    EXPECT_EQ(At<int32_t>(bytes, tail + 20), 7);
    EXPECT_EQ(At<int32_t>(bytes, tail + 24), 3);

    // A name the key table does not hold reads as no key; the name hash follows the name.
    std::vector<uint8_t> unknown = bytes;
    // Byte 48 is the single character of the last name, after its length at 44. The length stays
    // valid, so only the lookup of the name fails and the fields after it still read correctly.
    unknown[48] = 'Q';
    InputAxis back;
    ReadWith(unknown, [&](BinaryReader& r) { back.Transfer(r); });
    EXPECT_EQ(back.GetName(), a.GetName());
    EXPECT_EQ(back.GetNameHash(), a.GetNameHash());
    EXPECT_EQ(back.GetButton(0), 275);
    EXPECT_EQ(back.GetButton(1), 276);
    EXPECT_EQ(back.GetButton(2), 0);
    EXPECT_EQ(back.joystickNumber, 3);
    EXPECT_TRUE(back.invert);

    // Data of the other byte order.
    const std::vector<uint8_t> swapped = WriteWith<MirroredWriter>([&](MirroredWriter& w) { a.Transfer(w); });
    // Button 97 is stored as a name, so getting it back also shows that string lengths are
    // swapped, not just the numeric fields.
    InputAxis fromSwapped;
    ReadWith<SwappedBinaryReader>(swapped, [&](SwappedBinaryReader& r) { fromSwapped.Transfer(r); });
    EXPECT_EQ(fromSwapped.GetButton(2), 97);
    EXPECT_EQ(fromSwapped.axis, 7);
    EXPECT_EQ(fromSwapped.sensitivity, 4.0f);
}

TEST_F(InputSerializationTest, ManagerRoundTripAndTheFirstLayoutGainsTheInterfaceAxes)
{
    InputManager* source = Make<InputManager>();
    source->GetAxes().resize(2);
    source->GetAxes()[0].SetName("One");
    source->GetAxes()[1].SetName("Two");
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *source, 0));
    // The manager's layout is version 2, the axis's version 3.
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*source, tree, 0);
    EXPECT_EQ(tree.GetNode(0).version, kInputManagerVersion);
    bool sawAxis = false;
    for (int32_t node = 0; node < tree.GetNodeCount(); ++node)
    {
        if (std::strcmp(tree.GetString(tree.GetNode(node).typeNameOffset), "InputAxis") == 0)
        {
            sawAxis = true;
            EXPECT_EQ(tree.GetNode(node).version, kInputAxisVersion);
        }
    }
    // Without this the version check in the loop could pass by never meeting an axis node.
    EXPECT_TRUE(sawAxis);
    InputManager* copy = Make<InputManager>();
    ASSERT_TRUE(ReadObjectFromMemory(*copy, bytes, 0));
    ASSERT_EQ(copy->GetAxes().size(), 2u);
    EXPECT_EQ(copy->GetAxes()[1].GetName(), source->GetAxes()[1].GetName());
    DestroySceneObject(copy);
    DestroySceneObject(source);

    auto* version1 = Make<StoredInputManagerV1>();
    auto* version2 = Make<StoredInputManagerV2>();
    for (auto* axes : {&version1->axes, &version2->axes})
    {
        axes->resize(2);
        (*axes)[0].SetName("One");
        (*axes)[1].SetName("Two");
    }
    InputManager* fromVersion1 = ReadByName(*version1);
    InputManager* fromVersion2 = ReadByName(*version2);
    // Two stored axes plus three interface axes make 5. The stored ones keep their places, and the
    // added ones, at 2 to 4, carry the names of the default axes from kFirstInterfaceAxis on. Data
    // of the current version stays at 2.
    ASSERT_EQ(fromVersion1->GetAxes().size(), 5u);
    EXPECT_EQ(fromVersion1->GetAxes()[1].GetName(), String("Two"));
    InputManager defaults(MemoryCategory::Default, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fromVersion1->GetAxes()[size_t(2 + i)].GetName(),
                  defaults.GetAxes()[size_t(kFirstInterfaceAxis + i)].GetName());
    EXPECT_EQ(fromVersion2->GetAxes().size(), 2u);
    for (SceneObject* object :
         {static_cast<SceneObject*>(fromVersion1), static_cast<SceneObject*>(fromVersion2),
          static_cast<SceneObject*>(version1), static_cast<SceneObject*>(version2)})
        DestroySceneObject(object);
}

} // namespace
