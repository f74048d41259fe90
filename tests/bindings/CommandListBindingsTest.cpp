/*
 * Drives the command list bindings through script wrappers, then decodes the byte stream that the
 * native list recorded, so most checks are on recorded data and not on drawn output. The fixture
 * walks the stream into pairs of code and offset, and a test copies out the payload struct that
 * belongs to a code. Refusals come in two forms: a logged message with nothing recorded, or a
 * script exception whose text is compared. The last test executes a list and looks for its values
 * in the global shader state.
 */
#include "DrawingBindingsFixture.h"

#include "core/memory/Allocation.h"
#include "gfx/sprites/renderer/SpriteImageRenderer.h"
#include "gfx/shaders/ParameterSheet.h"
#include "bindings/DrawingBindings.h"

#include <cstring>

namespace
{

// Has to live outside the test because the allocation observer is a lambda turned into a plain
// function pointer, which can't capture a local. The test clears it before installing the
// observer.
std::vector<std::pair<uint32_t, MemoryCategory>> g_Allocations;

class CommandListBindingsTest : public DrawingBindingsTest
{
protected:
    // The stream's commands in order: code and payload offset.
    struct Command
    {
        int32_t code;
        // Counted from the start of the stream to the first byte after the 4-byte code, so it can
        // be handed to Word as it is.
        uint32_t payload;
    };
    // Splits the stream by stepping from one command to the next: a 4-byte code, then a payload
    // whose length has to be worked out from that code. Nothing in the stream marks where a
    // command ends, so a wrong length makes every later code unreadable.
    static std::vector<Command> Commands(const RenderCommandList& list)
    {
        std::vector<Command> out;
        const GrowableByteBuffer& stream = list.GetStream();
        uint32_t position = 0;
        while (position < stream.GetSize())
        {
            int32_t code;
            // Copied, not read through a cast pointer, because the stream is raw bytes and
            // promises neither alignment nor an int32_t object at this position.
            std::memcpy(&code, stream.GetData() + position, 4);
            const uint32_t payload = position + 4;
            uint32_t size = GetCommandPayloadSize(code);
            // The three global array commands carry elements after their fixed part. Both the
            // range test and the table index below need their codes to be consecutive, in the
            // order float, vector, matrix.
            if (code >= kCommandSetGlobalFloatArray && code <= kCommandSetGlobalMatrixArray)
            {
                static constexpr uint32_t kElement[] = {4, 16, 64};
                // The payload starts with the name id, and the element count is the word after it.
                // A vector array with a count of 2 therefore adds 2 * 16 = 32 bytes to the fixed
                // size.
                size += uint32_t(Word(list, payload + 4)) * kElement[code - kCommandSetGlobalFloatArray];
            }
            out.push_back({code, payload});
            position = payload + size;
        }
        // The loop also ends when a length overshoots the stream, so landing exactly on its end is
        // checked separately. An ASSERT can't be used here, since it returns without a value.
        EXPECT_EQ(position, stream.GetSize());
        return out;
    }
    // The offset is measured from the start of the stream, so callers add the command's payload
    // offset themselves.
    static int32_t Word(const RenderCommandList& list, uint32_t offset)
    {
        int32_t word;
        std::memcpy(&word, list.GetStream().GetData() + offset, 4);
        return word;
    }
    // Copies sizeof(Payload) bytes without looking at the command's code, so the caller has to
    // name the struct that matches it, and that struct must be plain copyable data.
    template <class Payload> static Payload Read(const RenderCommandList& list, const Command& command)
    {
        Payload payload;
        std::memcpy(&payload, list.GetStream().GetData() + command.payload, sizeof payload);
        return payload;
    }
    // Identifiers are three words.
    ScriptClass* IdentifierClass() { return ValueClass("RenderTargetIdentifier", 3); }
};

TEST_F(CommandListBindingsTest, AListIsMadeInItsCategoryAndReleasedOnceThenRefusesEverything)
{
    g_Allocations.clear();
    SetAllocationObserver(+[](uint32_t size, MemoryCategory category) { g_Allocations.push_back({size, category}); });
    ScriptObject* list = NewWrapper();
    CommandListCreate(list);
    // The observer is removed straight after creation, so that allocations made by the checks
    // below are not recorded.
    SetAllocationObserver(nullptr);
    ASSERT_FALSE(g_Allocations.empty());
    // Only the first allocation is examined, and its size identifies it as the list object itself.
    // Further allocations during creation are allowed.
    EXPECT_EQ(g_Allocations[0].first, sizeof(RenderCommandList));
    EXPECT_EQ(g_Allocations[0].second, MemoryCategory(52));
    ASSERT_NE(ListOf(list), nullptr);
    EXPECT_EQ(ListOf(list)->GetReferenceCount(), 1);
    EXPECT_EQ(ScriptUtf8Text(CommandListGetName(list)).Get(), std::string(kDefaultCommandListName));
    CommandListSetName(list, Text("Outline pass"));
    EXPECT_EQ(ScriptUtf8Text(CommandListGetName(list)).Get(), std::string("Outline pass"));

    // A reference held elsewhere (an attached camera event) outlives the script's.
    RenderCommandList* native = ListOf(list);
    ASSERT_NE(native, nullptr);
    // Raises the count from 1 to 2. The raw pointer was fetched beforehand because the wrapper no
    // longer leads to the list once it is released.
    native->AddReference();
    CommandListRelease(list);
    // Clearing the wrapper's pointer is what turns the second release into a no-op. If the pointer
    // stayed, that release would take the reference held by this test.
    EXPECT_EQ(ListOf(list), nullptr);
    EXPECT_EQ(native->GetReferenceCount(), 1);
    CommandListRelease(list);
    EXPECT_EQ(native->GetReferenceCount(), 1) << "the second release found nothing to drop";
    // Drops the last reference, the one added above, and from here on native must not be used.
    native->Release();
    CommandListRelease(nullptr);

    // One text covers both a wrapper whose list has been released and a null wrapper. The expected
    // string joins the exception prefix and the message.
    const std::string unusable = std::string(kNullReference) + kCommandListUnusableText;
    const Matrix4x4 identity = Identity4();
    EXPECT_EQ(Raised([&] { CommandListGetName(list); }), unusable);
    EXPECT_EQ(Raised([&] { CommandListGetSizeInBytes(list); }), unusable);
    EXPECT_EQ(Raised([&] { CommandListClear(list); }), unusable);
    EXPECT_EQ(Raised([&] { CommandListSetGlobalFloat(list, 1, 1.0f); }), unusable);
    EXPECT_EQ(Raised([&] { CommandListDrawProcedural(list, &identity, nullptr, 0, 0, 3, 1, nullptr); }), unusable);
    EXPECT_EQ(Raised([&] { CommandListDeviceCall(nullptr, 1, 2); }), unusable);
}

TEST_F(CommandListBindingsTest, ColourTargetCountsOutsideOneToEightLogAndRecordNothing)
{
    const RenderTargetId depth{kTargetTypeNamed, 7, 0};
    // The counts sit on both sides of each limit: 0 and 9 must be refused, 1 and 8 accepted.
    for (uint32_t count : {0u, 1u, 8u, 9u})
    {
        SCOPED_TRACE(count);
        ScriptObject* list = NewCommandList();
        std::vector<RenderTargetId> colors;
        for (uint32_t i = 0; i < count; ++i)
            colors.push_back({kTargetTypeNamed, int32_t(100 + i), 0});
        ScriptObject* array = NewScriptArray(IdentifierClass(), sizeof(RenderTargetId), count);
        // An empty array has no element 0 whose address could be taken, so the copy is skipped for
        // a count of 0. The call still receives an empty array, not a null one.
        if (count)
            std::memcpy(ScriptArrayElementAddress(array, 0, sizeof(RenderTargetId)), colors.data(),
                        count * sizeof(RenderTargetId));
        // Opened anew on each pass, so that the message logged for a count of 0 isn't held against
        // the accepted count of 1.
        LogCapture log;
        CommandListSetColorTargets(list, array, &depth);
        const bool accepted = count >= 1 && count <= 8;
        EXPECT_EQ(LogCapture::Records().empty(), accepted);
        const std::vector<Command> commands = Commands(*ListOf(list));
        ASSERT_EQ(commands.size(), accepted ? 1u : 0u);
        // A refused call leaves the stream empty, so there is no commands[0] to decode.
        if (!accepted)
            continue;
        const auto payload = Read<SetTargetsPayload>(*ListOf(list), commands[0]);
        EXPECT_EQ(payload.count, int32_t(count));
        // Looks at the last colour in use: with a count of 8 that is slot 7, holding id 107.
        EXPECT_EQ(payload.colorNameIds[count - 1], int32_t(100 + count - 1));
        // The first unused slot must read -1, for example slot 1 when the count is 1. A full set
        // of eight leaves no unused slot to look at.
        if (count < 8)
        {
            EXPECT_EQ(payload.colorNameIds[count], -1);
        }
        EXPECT_EQ(payload.depth.nameId, 7);
        // The call takes no mip level, face or slice, so the payload must hold these fixed values
        // for them.
        EXPECT_EQ(payload.mipLevel, 0);
        EXPECT_EQ(payload.cubeFace, -1);
        EXPECT_EQ(payload.depthSlice, 0);
    }
    LogCapture log;
    // A null array is handled like a bad count: one message and no exception.
    CommandListSetColorTargets(NewCommandList(), nullptr, &depth);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

TEST_F(CommandListBindingsTest, ClearFlagsAndTemporaryDepthClassesFollowTheArguments)
{
    ScriptObject* list = NewCommandList();
    const Vector4 color(0.25f, 0.5f, 0.75f, 1.0f);
    struct ClearCase
    {
        bool depth, color;
        int32_t flags;
    };
    // Colour contributes 1 to the flags and depth contributes 6, so asking for both gives 7 and
    // asking for neither still records a command, with flags 0.
    for (const ClearCase& c : {ClearCase{false, false, 0}, {false, true, 1}, {true, false, 6}, {true, true, 7}})
        CommandListClearTarget(list, c.depth, c.color, &color, 0.5f);
    for (int32_t bits : {0, 16, 24, -8, 1, 32})
        CommandListGetTemporary(list, 11, 64, 32, bits, 1, 4, 0, 2);

    const std::vector<Command> commands = Commands(*ListOf(list));
    // The four clears come first and the six temporaries after them, which is why the second loop
    // below reads from index 4 + i.
    ASSERT_EQ(commands.size(), 10u);
    const int32_t flags[] = {0, 1, 6, 7};
    for (int i = 0; i < 4; ++i)
    {
        const auto clear = Read<ClearTargetPayload>(*ListOf(list), commands[i]);
        EXPECT_EQ(commands[i].code, kCommandClearTarget);
        EXPECT_EQ(clear.flags, flags[i]);
        EXPECT_EQ(clear.color[2], 0.75f);
        EXPECT_EQ(clear.depth, 0.5f);
        EXPECT_EQ(clear.stencil, 0);
    }
    // Requested depth bits are reduced to a class: 0 and -8 give 0, 1 and 16 give 1, and 24 and 32
    // give 2.
    const int32_t classes[] = {0, 1, 2, 0, 1, 2};
    for (int i = 0; i < 6; ++i)
    {
        const auto temporary = Read<AcquireTemporaryPayload>(*ListOf(list), commands[4 + i]);
        EXPECT_EQ(temporary.depthBits, classes[i]) << i;
        EXPECT_EQ(temporary.width, 64);
        EXPECT_EQ(temporary.colorFormat, 4);
        EXPECT_EQ(temporary.filterMode, 1);
        EXPECT_EQ(temporary.antiAliasing, 2);
    }
}

TEST_F(CommandListBindingsTest, DrawsRecordIdsOfTheirObjectsAndRequiredObjectsAreCheckedBeforeTheList)
{
    ScriptObject* list = NewCommandList();
    Mesh* mesh = Make<Mesh>();
    ScriptObject* material = NewMaterialWrapper();
    ScriptObject* block = NewBlock();
    PropertyBlockSetFloat(block, Id("_Glow"), 2.0f);
    Matrix4x4 matrix = Identity4();
    // Makes the matrix differ from identity in one element, so that the check further down can
    // tell a copied matrix from a default one.
    matrix.m_Data[12] = 5.0f;
    // The first draw has a block but no material, the second a material but no block, so both
    // optional objects are seen present and absent.
    CommandListDrawMesh(list, Wrap(mesh), &matrix, nullptr, 1, -1, block);
    CommandListDrawMesh(list, Wrap(mesh), &matrix, material, 0, 2, nullptr);
    // The list keeps its own copy of the block.
    PropertyBlockSetFloat(block, Id("_Glow"), 3.0f);
    SpriteImageRenderer* renderer = Make<SpriteImageRenderer>();
    CommandListDrawRenderer(list, Wrap(renderer), material, 2, 0);

    RenderCommandList& native = *ListOf(list);
    const std::vector<Command> commands = Commands(native);
    ASSERT_EQ(commands.size(), 3u);
    const auto first = Read<DrawMeshPayload>(native, commands[0]);
    EXPECT_EQ(first.mesh, mesh->GetInstanceId());
    // A null material is recorded as id 0, while a missing block gives a sheet index of -1,
    // because 0 is a valid index into the list's sheets.
    EXPECT_EQ(first.material, 0);
    EXPECT_EQ(first.submesh, 1);
    // The draw was given a pass of -1, which is recorded as this constant.
    EXPECT_EQ(first.pass, kAllPasses16);
    EXPECT_EQ(first.matrix[12], 5.0f);
    // Fatal on failure, because the next line relies on the list holding a sheet at index 0.
    ASSERT_EQ(first.sheetIndex, 0);
    const ParameterSheet& copy = *native.GetSheets()[0];
    // Still 2.0, although the block was set to 3.0 after the draw was recorded.
    EXPECT_EQ(copy.GetFloat(copy.FindPosition(kPropertyFloat, Id("_Glow"))), 2.0f);
    const auto second = Read<DrawMeshPayload>(native, commands[1]);
    EXPECT_EQ(second.material, Native<Material>(material)->GetInstanceId());
    EXPECT_EQ(second.sheetIndex, -1);
    const auto third = Read<DrawRendererPayload>(native, commands[2]);
    EXPECT_EQ(third.renderer, renderer->GetInstanceId());
    // The renderer draw counts along with the two mesh draws.
    EXPECT_EQ(native.GetDrawCount(), 3u);
    // Ids, not addresses: no object's address appears anywhere in the stream.
    for (const void* object : {static_cast<const void*>(mesh), static_cast<const void*>(renderer),
                               static_cast<const void*>(Native<Material>(material))})
    {
        const auto* bytes = native.GetStream().GetData();
        // Slides a pointer-sized window along the stream one 4-byte word at a time. The loop
        // condition keeps the whole window inside the stream, so the comparison never reads past
        // its end.
        for (uint32_t at = 0; at + sizeof object <= native.GetStream().GetSize(); at += 4)
            ASSERT_NE(std::memcmp(bytes + at, &object, sizeof object), 0) << "address at " << at;
    }

    // A missing mesh or renderer is named even when the list is gone too.
    const std::string missingMesh = std::string(kNullReference) + kCommandListMissingMeshText;
    // A null wrapper and a wrapper with no native mesh behind it lead to the same text. In the
    // second call the list is null as well, so checking the list first would give a different
    // message.
    EXPECT_EQ(Raised([&] { CommandListDrawMesh(list, nullptr, &matrix, material, 0, 0, nullptr); }), missingMesh);
    EXPECT_EQ(Raised([&] { CommandListDrawMesh(nullptr, NewWrapper(), &matrix, material, 0, 0, nullptr); }),
              missingMesh);
    EXPECT_EQ(Raised([&] { CommandListDrawRenderer(nullptr, nullptr, material, 0, 0); }),
              std::string(kNullReference) + kCommandListMissingRendererText);
    // The list is valid here and the null buffer is what raises, with no further text after the
    // exception prefix.
    EXPECT_EQ(Raised([&] { CommandListDrawProceduralIndirect(list, &matrix, material, 0, 0, nullptr, 0, nullptr); }),
              kNullReference);
    // The calls that raised left nothing behind: the stream still holds just the three draws from
    // the start.
    EXPECT_EQ(Commands(native).size(), 3u);
}

TEST_F(CommandListBindingsTest, InstancedDrawsRecordNoMoreMatricesThanTheArrayHolds)
{
    std::vector<Matrix4x4> matrices(3, Identity4());
    for (int i = 0; i < 3; ++i)
        matrices[i].m_Data[12] = float(i);
    ScriptObject* array = Values(CoreScriptClasses().Matrix4x4Class, matrices);
    struct Case
    {
        ScriptObject* matrices;
        int32_t count;
        // The number of matrices expected in the list's sheet, which may be lower than the count
        // asked for.
        uint32_t recorded;
        bool logged;
    };
    // Asking for 1000 out of an array of 3 records 3 and logs, and a null array with a count of 5
    // records none and logs. A count of 0 also records none, but silently.
    for (const Case& c : {Case{array, 2, 2, false}, {array, 3, 3, false}, {array, 1000, 3, true},
                          {nullptr, 5, 0, true}, {array, 0, 0, false}})
    {
        SCOPED_TRACE(c.count);
        ScriptObject* list = NewCommandList();
        LogCapture log;
        // Unlike the plain mesh draw above, this one accepts a null mesh and a null material and
        // records both as id 0.
        CommandListDrawMeshInstanced(list, nullptr, 0, nullptr, -1, c.matrices, c.count, nullptr);
        EXPECT_EQ(!LogCapture::Records().empty(), c.logged);
        const RenderCommandList& native = *ListOf(list);
        // A command is expected even when no matrix is stored. If there were none, at(0) would
        // throw instead of reading outside the vector.
        const auto payload = Read<DrawMeshInstancedPayload>(native, Commands(native).at(0));
        EXPECT_EQ(payload.mesh, 0);
        EXPECT_EQ(payload.material, 0);
        ASSERT_EQ(payload.sheetIndex, 0);
        const ParameterSheet& sheet = *native.GetSheets()[0];
        uint32_t stored = 0;
        // Matrix properties occupy the positions from their own bound up to the bound of the next
        // type. Summing the counts over that range finds the matrices without knowing the name
        // they are stored under.
        for (int32_t p = sheet.GetBound(kPropertyMatrix); p < sheet.GetBound(kPropertyMatrix + 1); ++p)
            stored += sheet.GetArray(p).count;
        EXPECT_EQ(stored, c.recorded);
    }
}

TEST_F(CommandListBindingsTest, GlobalArraysFromArraysAreRequiredAndFromListsUseTheListCount)
{
    ScriptObject* list = NewCommandList();
    ScriptObject* floats = NewList(runtime.CoreClass("Single"), 4, 4);
    // Fills all four slots of the backing array directly, 4 * 4 = 16 bytes. The list's own count
    // is then lowered to 2, so that count and capacity differ.
    std::memcpy(ScriptArrayElementAddress(ListItems(floats), 0, 4), std::vector<float>{1, 2, 3, 4}.data(), 16);
    ScriptListLayout layout;
    // Must succeed before the count is written, because the write goes through the offset that
    // this call fills in.
    ASSERT_TRUE(GetScriptListLayout(floats, layout));
    *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(floats) + layout.countOffset) = 2;
    CommandListSetGlobalFloatList(list, 21, floats);
    CommandListSetGlobalVectorArray(list, 22, Values(CoreScriptClasses().Vector4Class,
                                                      std::vector<Vector4>{{1, 2, 3, 4}, {5, 6, 7, 8}}));

    const RenderCommandList& native = *ListOf(list);
    const std::vector<Command> commands = Commands(native);
    // Finding the second command at all depends on the first one's length: its fixed part plus 2 *
    // 4 bytes of floats.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].code, kCommandSetGlobalFloatArray);
    EXPECT_EQ(Word(native, commands[0].payload), 21);
    // The count is 2 and not 4, so the list's count was used and not the size of its backing
    // array.
    EXPECT_EQ(Word(native, commands[0].payload + 4), 2);
    EXPECT_EQ(commands[1].code, kCommandSetGlobalVectorArray);
    EXPECT_EQ(Word(native, commands[1].payload + 4), 2);
    EXPECT_TRUE(native.UsesGlobals());

    // Null and empty arrays are refused before the receiver is looked at.
    ScriptObject* empty = NewScriptArray(runtime.CoreClass("Single"), 4, 0);
    EXPECT_TRUE(RaisedArgumentNull([] { CommandListSetGlobalFloatArray(nullptr, 1, nullptr); }));
    EXPECT_TRUE(RaisedArgumentNull([] { CommandListSetGlobalVectorArray(nullptr, 1, nullptr); }));
    EXPECT_TRUE(RaisedArgumentNull([] { CommandListSetGlobalMatrixArray(nullptr, 1, nullptr); }));
    // An empty array raises a different exception class from a null one. The receiver is null here
    // too, so this check must also come before the one on the list.
    EXPECT_EQ(RaisedClass([&] { CommandListSetGlobalFloatArray(nullptr, 1, empty); }), std::string("ArgumentException"));
    EXPECT_EQ(RaisedClass([&] { CommandListSetGlobalMatrixArray(nullptr, 1, empty); }), std::string("ArgumentException"));
}

TEST_F(CommandListBindingsTest, ARecordedListRunsOnTheNullDevice)
{
    ScriptObject* list = NewCommandList();
    // These components are exact in binary floating point, so the value read back can be compared
    // for equality.
    const Vector4 tint(0.5f, 0.25f, 0.125f, 1.0f);
    const Matrix4x4 identity = Identity4();
    CommandListSetGlobalFloat(list, Id("_Exposure"), 1.5f);
    CommandListSetGlobalVector(list, Id("_Tint"), &tint);
    CommandListClearTarget(list, true, true, &tint, 1.0f);
    CommandListDrawMesh(list, Wrap(Make<Mesh>()), &identity, NewMaterialWrapper(), 0, 0, NewBlock());
    CommandListDeviceCall(list, 3, 4);
    EXPECT_GT(CommandListGetSizeInBytes(list), 0);

    // The values are read from the shared shader state after this call, so the checks cover the
    // execution of the commands as well as their recording.
    DrawingExecuteCommandList(list);
    const ParameterSheet& globals = GetShaderGlobalState()->sheet;
    EXPECT_EQ(globals.GetFloat(globals.FindPosition(kPropertyFloat, Id("_Exposure"))), 1.5f);
    EXPECT_EQ(globals.GetVector(globals.FindPosition(kPropertyVector, Id("_Tint"))).y, 0.25f);
    EXPECT_TRUE(ListOf(list)->GetTemporaries().empty());
    EXPECT_TRUE(ListOf(list)->GetAcquiredStates().empty());

    CommandListClear(list);
    EXPECT_EQ(CommandListGetSizeInBytes(list), 0);
    LogCapture log;
    // A null wrapper and a wrapper without a list each log one message and raise nothing, which
    // makes the two records expected below.
    DrawingExecuteCommandList(nullptr);
    DrawingExecuteCommandList(NewWrapper());
    EXPECT_EQ(LogCapture::Records().size(), 2u);
}

} // namespace
