/*
 * Drives the frame exchange between a host process and the player through one shared memory block,
 * and checks both sides of it. The module tests start from a command line and look at what is
 * created, hooked and removed again. The remaining tests mostly join a block directly, write raw
 * fields into it as a host would, run ExchangeFrame once per simulated frame, and then read the
 * input manager, the display's pending request or the block. Fields must be written before the
 * step runs, since the step consumes some of them. The lock test forks a child to be the host,
 * because it needs two processes contending for one lock.
 */
#include "HostFrameTestSupport.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "core/containers/EventCallbackLists.h"
#include "input/KeyNames.h"
#include "object/serialize/LayoutTree.h"
#include "platform/common/CommandLine.h"
#include "support/LogCapture.h"

#include <climits>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <vector>

namespace
{

// Index of the callback list that gains one entry while the module has an exchange. The tests
// compare its count with the count taken before Start, so callbacks that other code has put there
// do not matter.
constexpr int kQuitting = 26;

// Opens without O_CREAT, so asking does not itself make the object. Any failure to open counts as
// absent, and the descriptor is closed again so that the probe holds nothing.
bool ObjectExists(const std::string& name)
{
    const int descriptor = shm_open(name.c_str(), O_RDONLY, 0);
    if (descriptor < 0)
        return false;
    close(descriptor);
    return true;
}

// ---- the module ----

class HostExchangeModuleTest : public HostFrameExchangeTest
{
protected:
    // The module goes first, while the object system, display and input manager it works with are
    // still up. Tests that have already destroyed the module reach this call a second time, so
    // DestroyHostExchangeModule has to accept having nothing left to destroy.
    void TearDown() override
    {
        DestroyHostExchangeModule();
        StoreCommandLine(0, nullptr);
        HostFrameExchangeTest::TearDown();
    }
    void Start(std::vector<const char*> arguments)
    {
        // The first argument is the program's own name, as in main's argv, so
        // Start({"-no-window"}) stores two arguments.
        arguments.insert(arguments.begin(), "gannet");
        // The array is kept in the fixture so that the pointer given to StoreCommandLine outlives
        // this call; TearDown resets the command line before the vector goes.
        m_Arguments = arguments;
        StoreCommandLine(int(m_Arguments.size()), m_Arguments.data());
        CreateHostExchangeModule();
    }
    std::vector<const char*> m_Arguments;
};

// Absence is shown three ways: no object, no frame hook, and an unchanged number of quitting
// callbacks. An unrelated option is passed so that the command line is not simply empty.
TEST_F(HostExchangeModuleTest, WithoutTheOptionNothingIsMadeJoinedOrHooked)
{
    const uint32_t quitting = GetEventCallbackLists().lists[kQuitting].GetCount();
    Start({"-no-window"});
    EXPECT_EQ(GetHostFrameExchange(), nullptr);
    EXPECT_EQ(GetFrameHook(kHostExchangeFrameHook), nullptr);
    EXPECT_EQ(GetEventCallbackLists().lists[kQuitting].GetCount(), quitting);
}

TEST_F(HostExchangeModuleTest, TheOptionMakesTheHiddenObjectJoinsHooksAndQuittingClosesIt)
{
    const int32_t number = UniqueExchangeNumber(1);
    // The host's block exists before the module starts, so the module joins it and the test can
    // write fields through its own mapping.
    ASSERT_TRUE(host.Create(number));
    const std::string value = std::to_string(number);
    const uint32_t quitting = GetEventCallbackLists().lists[kQuitting].GetCount();
    // The option is spelled with capitals here and in lower case in the tests below; both must be
    // recognised.
    Start({"-HostFrame", value.c_str()});

    HostFrameExchange* made = GetHostFrameExchange();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetTypeInfo()->persistentClassId, kHostFrameExchangeClassId);
    EXPECT_EQ(made->GetMemoryCategory(), kHostExchangeObjectCategory);
    EXPECT_EQ(made->GetVisibilityFlags(), kHostExchangeVisibilityFlags);
    EXPECT_NE(made->GetInstanceId(), 0);
    EXPECT_EQ(made->GetExchangeNumber(), number);
    ASSERT_NE(made->GetBuffer(), nullptr);
    EXPECT_TRUE(made->GetBuffer()->IsOpen());
    // 304 bytes of fields before the pixels plus 1280 * 720 * 4 = 3686400 bytes of pixels make
    // 3686704.
    EXPECT_EQ(made->GetBuffer()->GetMappingSize(), 3686704u);
    EXPECT_EQ(made->GetBuffer()->GetName(), String(ExchangeName(number).c_str()));
    EXPECT_NE(GetFrameHook(kHostExchangeFrameHook), nullptr);
    ASSERT_EQ(GetEventCallbackLists().lists[kQuitting].GetCount(), quitting + 1);

    // The frame hook runs the step: the host's mouse reaches the input manager.
    host.Set(kMouseXAt, 5);
    GetFrameHook(kHostExchangeFrameHook)();
    EXPECT_EQ(input->GetMouseX(), 5.0f);

    // Quitting closes the exchange but leaves the object alive: the number falls back to -1 and
    // the buffer is gone, while made can still be used until the module is destroyed.
    GetEventCallbackLists().lists[kQuitting].Invoke();
    EXPECT_EQ(made->GetExchangeNumber(), -1);
    EXPECT_EQ(made->GetBuffer(), nullptr);
    host.Set(kMouseXAt, 9);
    // The hook is still installed after the close, so it has to cope with an exchange that has no
    // buffer. The 9 written above must not arrive; the mouse stays at 5.
    GetFrameHook(kHostExchangeFrameHook)();
    EXPECT_EQ(input->GetMouseX(), 5.0f) << "a closed exchange does nothing";

    // The id is taken while the object still exists, because made dangles after the next line.
    // Looking the id up then proves that the object was destroyed and not merely forgotten by the
    // module.
    const InstanceId id = made->GetInstanceId();
    DestroyHostExchangeModule();
    EXPECT_EQ(GetHostFrameExchange(), nullptr);
    EXPECT_EQ(ObjectRef::Get(id), nullptr);
    EXPECT_EQ(GetFrameHook(kHostExchangeFrameHook), nullptr);
    EXPECT_EQ(GetEventCallbackLists().lists[kQuitting].GetCount(), quitting);
}

// Covers the other order of destruction: the object goes first and must take its hook and quitting
// callback with it, or both would later run on a dead object. The module's own destruction then
// finds nothing to do.
TEST_F(HostExchangeModuleTest, AnExchangeDestroyedBeforeTheModuleIsForgottenWithItsHook)
{
    const int32_t number = UniqueExchangeNumber(2);
    ASSERT_TRUE(host.Create(number));
    const std::string value = std::to_string(number);
    const uint32_t quitting = GetEventCallbackLists().lists[kQuitting].GetCount();
    Start({"-hostframe", value.c_str()});
    ASSERT_NE(GetHostFrameExchange(), nullptr);
    // As the shutdown's sweep of every object does, before the destroy callback.
    DestroySceneObject(GetHostFrameExchange());
    EXPECT_EQ(GetHostFrameExchange(), nullptr);
    EXPECT_EQ(GetFrameHook(kHostExchangeFrameHook), nullptr);
    EXPECT_EQ(GetEventCallbackLists().lists[kQuitting].GetCount(), quitting);
    DestroyHostExchangeModule();
}

TEST_F(HostExchangeModuleTest, AValueThatIsNoNumberJoinsExchangeZero)
{
    // Exchange 0 has a fixed name, unlike the numbers built from the process id, so another
    // process may already own it. Removal is checked only when the block was absent before this
    // test.
    const bool existed = ObjectExists(ExchangeName(0));
    Start({"-hostframe", "abc"});
    ASSERT_NE(GetHostFrameExchange(), nullptr);
    EXPECT_EQ(GetHostFrameExchange()->GetExchangeNumber(), 0);
    DestroyHostExchangeModule();
    if (!existed)
    {
        EXPECT_FALSE(ObjectExists(ExchangeName(0))) << "a block the player made goes with it";
    }
}

TEST_F(HostFrameExchangeTest, TheClassStoresNothingAndItsRegistrationAddsTheThreeCallbacks)
{
    const TypeInfo* type = FindTypeById(kHostFrameExchangeClassId);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->parent, SceneObject::GetClassTypeInfo());
    EXPECT_EQ(type->isAbstract, 0);

    HostAndJoin();
    LayoutTree tree(MemoryCategory::Default);
    // A node for each stored field would raise the count, so a tree with nothing but its root
    // shows that the class serializes no data.
    BuildLayoutTree(*exchange, tree, 0);
    EXPECT_EQ(tree.GetNodeCount(), 1) << "the root alone";
    DestroySceneObject(exchange);
    // Cleared so that TearDown does not destroy the same object again.
    exchange = nullptr;

    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // Counts are taken beforehand and compared as differences, because the callback lists may
    // already hold entries of other modules.
    const uint32_t counts[3] = {callbacks->createInterfaces.GetCount(), callbacks->registerBindings.GetCount(),
                                callbacks->destroyInterfaces.GetCount()};
    const uint32_t registered = callbacks->modulesRegistered.GetCount();
    // SetUp has already registered the class, so the object system is restarted to let the
    // module's registration run from the beginning.
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterModule_HostExchange();
    EXPECT_EQ(callbacks->createInterfaces.GetCount(), counts[0] + 1);
    EXPECT_EQ(callbacks->registerBindings.GetCount(), counts[1] + 1);
    EXPECT_EQ(callbacks->destroyInterfaces.GetCount(), counts[2] + 1);
    EXPECT_EQ(callbacks->modulesRegistered.GetCount(), registered);
    // Takes the three callbacks out again, so the lists are left as they were found and a later
    // test does not run this module's callbacks.
    callbacks->createInterfaces.Unregister(&CreateHostExchangeModule);
    callbacks->destroyInterfaces.Unregister(&DestroyHostExchangeModule);
    callbacks->registerBindings.Unregister(&DoNothing);
}

// ---- the image ----

TEST_F(HostFrameExchangeTest, AMatchingSizeOnAReadyDeviceCopiesTheFrameOpaqueElseNothing)
{
    struct Case
    {
        const char* name;
        bool ready;
        bool readSucceeds;
        bool copied;
    };
    // A copy needs both a ready device and a successful read; each of the other rows takes away
    // one of the two.
    const Case cases[] = {
        {"ready", true, true, true},
        {"not ready", false, true, false},
        {"read fails", true, false, false},
    };
    HostAndJoin();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Marks the 8 * 4 * 4 = 128 bytes of the frame and 4 more behind it. Untouched bytes still
        // read 0xAB, which shows both a skipped copy and a write past the end.
        std::memset(host.Bytes() + kPixelsAt, 0xAB, 8 * 4 * 4 + 4);
        device.ready = c.ready;
        device.readSucceeds = c.readSucceeds;
        exchange->ExchangeFrame();
        const uint8_t* pixel = host.Bytes() + kPixelsAt;
        if (c.copied)
        {
            // The device fills with 10, 20, 30, 40. The colour must arrive unchanged in the same
            // channel order, while the alpha of 40 is replaced by 255.
            for (int32_t i = 0; i < 8 * 4; ++i)
                ASSERT_EQ(std::memcmp(pixel + 4 * i, "\x0A\x14\x1E\xFF", 4), 0) << "pixel " << i;
        }
        else
            EXPECT_EQ(pixel[0], 0xAB);
        EXPECT_EQ(pixel[8 * 4 * 4], 0xAB) << "nothing past the frame";
        EXPECT_EQ(display.GetPendingWidth(), -1) << "the sizes match";
    }
}

TEST_F(HostFrameExchangeTest, ADifferentSizeAsksForAWindowedChangeEveryFrameAndCopiesNothing)
{
    HostAndJoin();
    // The host now wants 6 x 4 while the display is 8 x 4.
    host.Set(kWidthAt, 6);
    for (int frame = 0; frame < 2; ++frame)
    {
        // The first request is wiped so that the second frame has to make its own; a step that
        // asked only on a change of size would fail here.
        display.ClearPendingRequest();
        exchange->ExchangeFrame();
        EXPECT_EQ(display.GetPendingWidth(), 6);
        EXPECT_EQ(display.GetPendingHeight(), 4);
        EXPECT_EQ(display.GetPendingFullScreen(), 0);
        EXPECT_EQ(display.GetPendingRefreshRate(), 0);
    }
    // The device is ready and would succeed, so zero reads means the mismatch stopped the step
    // before it touched the device.
    EXPECT_EQ(device.reads, 0);
}

// linesAfter is the running total of log lines, and resize tells whether the display is still
// asked for that size. Too large a size is logged but still requested; a zero or negative one is
// logged and not requested.
TEST_F(HostFrameExchangeTest, ASizeThePixelAreaCannotHoldIsNotCopiedAndLoggedOncePerChange)
{
    HostAndJoin();
    PrintCapture lines;
    struct Case
    {
        int32_t width, height;
        size_t linesAfter;
        bool resize;
    };
    // 1281 x 720 needs 3689280 bytes, 2880 more than the area holds, and repeating it adds no
    // line. INT_MAX x INT_MAX times 4 wraps to 4 in 32 bits, so a size check done in that width
    // would let it through. 1280 x 720 fits exactly and logs nothing.
    const Case cases[] = {
        {1281, 720, 1, true},  {1281, 720, 1, true},       {2000, 2000, 2, true},
        {0, 0, 3, false},      {-4, 4, 4, false},          {INT_MAX, INT_MAX, 5, true},
        {1280, 720, 5, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        host.Set(kWidthAt, c.width);
        host.Set(kHeightAt, c.height);
        display.ClearPendingRequest();
        exchange->ExchangeFrame();
        EXPECT_EQ(PrintCapture::Lines().size(), c.linesAfter);
        EXPECT_EQ(display.GetPendingWidth(), c.resize ? c.width : -1);
    }
    // The largest size that fits, once the screen has it, is copied whole.
    display.width = 1280;
    display.height = 720;
    exchange->ExchangeFrame();
    // One read in total: none of the seven sizes above reached the device.
    EXPECT_EQ(device.reads, 1);
    // This is the alpha of the last pixel and also the last byte of the mapping, at 304 + 3686400
    // - 1.
    EXPECT_EQ(host.Bytes()[kPixelsAt + 3686400 - 1], 0xFF);
}

// ---- input ----

TEST_F(HostFrameExchangeTest, KeyEventsApplyInOrderUpToThirtyTwoAndOnlyKindsFourAndFive)
{
    HostAndJoin();
    struct Case
    {
        const char* name;
        int32_t count;
    };
    // Events 0..29: press then release of keys 97..111 (both bits set, not
    // held: the release came second); 30: kind 6 on key 200; 31: press of 201.
    for (int32_t i = 0; i < 30; ++i)
        host.SetKeyEvent(i, 97 + i / 2, i % 2 == 0 ? 4 : 5);
    host.SetKeyEvent(30, 200, 6);
    host.SetKeyEvent(31, 201, 4);
    host.Set(kLockHandleAt, 4); // read as a 33rd kind, it would press key 0
    // A negative count must act like zero, and 1000 must be cut to the 32 events that the arrays
    // hold.
    const Case cases[] = {{"none", 0}, {"negative", -3}, {"all", 32}, {"more than the block holds", 1000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Key state carries over between frames, so without this the "all" row could make the next
        // one pass.
        input->ClearInputState();
        host.Set(kCountAt, c.count);
        exchange->ExchangeFrame();
        const bool applied = c.count > 0;
        // Key 97 is pressed by event 0 and released by event 1, and key 111 is released by event
        // 29. Both the pressed and the released mark must survive within one step, though neither
        // key ends up held.
        EXPECT_EQ(input->WasKeyPressed(97), applied);
        EXPECT_EQ(input->WasKeyReleased(111), applied);
        EXPECT_FALSE(input->IsKeyHeld(97));
        EXPECT_EQ(input->IsKeyHeld(201), applied) << "the 32nd event";
        EXPECT_FALSE(input->IsKeyHeld(200)) << "kind 6 is skipped";
        EXPECT_FALSE(input->IsKeyHeld(0));
        // The count is put back to 0 in every row, the negative one included, so the same events
        // are not applied again next frame.
        EXPECT_EQ(host.Get(kCountAt), 0);
    }
    // A skipped kind leaves a held key held, and key codes outside the table do nothing.
    input->SetKeyState(200, true);
    host.SetKeyEvent(0, 200, 0);
    host.SetKeyEvent(1, -7, 4);
    host.SetKeyEvent(2, INT_MAX, 5);
    host.Set(kCountAt, 3);
    exchange->ExchangeFrame();
    EXPECT_TRUE(input->IsKeyHeld(200));
}

// Mouse buttons live in the key table from 323 on, so button 1 is key 324. Action 0 presses and 1
// releases; 2, which HostAndJoin writes, stands for no action.
TEST_F(HostFrameExchangeTest, TheMouseActionStaysAppliedAndThePositionGivesTheDelta)
{
    HostAndJoin();
    host.Set(kMouseButtonAt, 1);
    host.Set(kMouseActionAt, 0);
    host.Set(kMouseXAt, 10);
    host.Set(kMouseYAt, 20);
    // A leftover scroll that the step must reset to zero.
    input->SetScrollDelta(3, 4);
    exchange->ExchangeFrame();
    EXPECT_TRUE(input->IsKeyHeld(324));
    EXPECT_EQ(input->GetMouseX(), 10.0f);
    EXPECT_EQ(input->GetMouseY(), 20.0f);
    EXPECT_EQ(input->GetMouseDeltaX(), 10.0f) << "from 0, 0";
    EXPECT_EQ(input->GetMouseDeltaY(), 20.0f);
    EXPECT_EQ(input->GetScrollDeltaX(), 0.0f);
    EXPECT_EQ(input->GetScrollDeltaY(), 0.0f);
    EXPECT_EQ(host.Get(kMouseActionAt), 0) << "the action stays in the block";

    // The key is released behind the step's back; it is held again afterwards only because the
    // block still says press.
    input->SetKeyState(324, false);
    host.Set(kMouseXAt, 15);
    host.Set(kMouseYAt, 18);
    exchange->ExchangeFrame();
    EXPECT_TRUE(input->IsKeyHeld(324)) << "applied again the next frame";
    // The delta is measured from the previous frame's position: 15 - 10 = 5 and 18 - 20 = -2.
    EXPECT_EQ(input->GetMouseDeltaX(), 5.0f);
    EXPECT_EQ(input->GetMouseDeltaY(), -2.0f);

    host.Set(kMouseActionAt, 1);
    exchange->ExchangeFrame();
    EXPECT_FALSE(input->IsKeyHeld(324));
    EXPECT_EQ(input->GetMouseDeltaX(), 0.0f);

    // Other actions and buttons outside the key table change nothing.
    input->SetKeyState(323, true);
    // Action 7 is unknown on a valid button. INT_MAX + 323 does not fit in 32 bits, and -400 + 323
    // = -77 lies below the table, so the range check has to hold for both ends.
    for (const auto& [button, action] : std::vector<std::pair<int32_t, int32_t>>{{0, 7}, {INT_MAX, 1}, {-400, 1}})
    {
        host.Set(kMouseButtonAt, button);
        host.Set(kMouseActionAt, action);
        exchange->ExchangeFrame();
        EXPECT_TRUE(input->IsKeyHeld(323)) << button << " " << action;
    }
}

// The block also carries a key press and a mouse press, and neither may remain after the step: the
// reset wins over input that arrives with it. The extra axis shows that the axes return to their
// default set as well.
TEST_F(HostFrameExchangeTest, AResetRequestClearsTheInputAndTheBlockReadsTwoZeroZero)
{
    HostAndJoin();
    input->SetKeyState(50, true);
    const size_t defaultAxes = input->GetAxes().size();
    input->GetAxes().push_back(InputAxis());
    host.Set(kMouseButtonAt, 0);
    host.Set(kMouseActionAt, 0);
    host.SetKeyEvent(0, 60, 4);
    host.Set(kCountAt, 1);
    host.Set(kResetAt, 1);
    exchange->ExchangeFrame();
    EXPECT_FALSE(input->IsKeyHeld(50));
    EXPECT_FALSE(input->IsKeyHeld(60));
    EXPECT_FALSE(input->IsKeyHeld(323));
    EXPECT_EQ(input->GetAxes().size(), defaultAxes);
    // Action 2 replaces the press, which would otherwise be applied again on the next frame and
    // undo the reset.
    EXPECT_EQ(host.Get(kMouseActionAt), 2);
    EXPECT_EQ(host.Get(kCountAt), 0);
    EXPECT_EQ(host.Get(kResetAt), 0);
}

TEST_F(HostFrameExchangeTest, MouseChangesBecomeEventsInTheQueue)
{
    HostAndJoin();
    host.Set(kMouseButtonAt, 0);
    host.Set(kMouseActionAt, 0);
    host.Set(kMouseXAt, 3);
    exchange->ExchangeFrame();
    std::vector<int32_t> types;
    InputEvent event;
    // PopFront returns false once the queue is empty. SetUp cleared the queue and the mouse state,
    // so what is drained here comes from this one step, with the move ahead of the button.
    while (GetInputEventQueue()->PopFront(event))
        types.push_back(event.type);
    EXPECT_EQ(types, (std::vector<int32_t>{kInputMouseMove, kInputMouseDown}));
}

// ---- the lock ----

// The host holds the lock while the player's step waits; the step holds it
// from the image to the mouse events and lets go afterwards. A child plays
// the host and reports what its lock attempts found.
TEST_F(HostFrameExchangeTest, TheStepWaitsForTheHostAndHoldsTheLockOnlyForItsWork)
{
    const int32_t number = UniqueExchangeNumber(3);
    const std::string name = ExchangeName(number);
    // The two processes take turns by single letters. The child sends L once it has the lock, F or
    // H for a lock found free or held during the step, and R or H after it. The parent sends P
    // from inside the step and D when the step is over.
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on every path, so it does not run the test framework's or the
    // fixture's cleanup a second time. Codes 10 to 13 tell the parent which stage failed.
    if (child == 0)
    {
        auto say = [&](char c) { return write(fromChild[1], &c, 1) == 1; };
        auto hear = [&] {
            char c = 0;
            return read(toChild[0], &c, 1) == 1 ? c : '\0';
        };
        SharedMemoryBlock block;
        int error = 0;
        if (OpenSharedMemory(name.c_str(), kHostFrameMappingSize, block, error) != SharedMemoryResult::kOpened)
            _exit(10);
        // The size written here equals the fixture's 8 x 4 display. With any other size the step
        // would skip the read, and the callback that asks about the lock would not run.
        auto* bytes = static_cast<uint8_t*>(block.view);
        auto set = [&](uint32_t offset, int32_t value) { std::memcpy(bytes + offset, &value, 4); };
        set(kWidthAt, 8);
        set(kHeightAt, 4);
        set(kMouseActionAt, 2);
        if (!LockSharedMemory(block))
            _exit(11);
        set(kKeyCodesAt, 97);
        set(kKindsAt, 4);
        set(kCountAt, 1);
        say('L');
        // The player is waiting now: what is written before the release is
        // what its step sees.
        usleep(100 * 1000);
        set(kKeyCodesAt + 4, 98);
        set(kKindsAt + 4, 4);
        set(kCountAt, 2);
        // A step that ignored the lock would most likely have run during the pause with a count of
        // 1 and missed key 98.
        UnlockSharedMemory(block);
        if (hear() != 'P')
            _exit(12);
        // Only tries the lock, since a blocking call would wait for the player while the player
        // waits for this answer.
        say(TryLockSharedMemory(block) ? 'F' : 'H');
        if (hear() != 'D')
            _exit(13);
        const bool free = TryLockSharedMemory(block);
        say(free ? 'R' : 'H');
        UnlockSharedMemory(block);
        CloseSharedMemory(block);
        _exit(0);
    }
    auto hear = [&] {
        char c = 0;
        return read(fromChild[0], &c, 1) == 1 ? c : '\0';
    };
    // ASSERT_EQ returns from the enclosing function, so a failure here leaves this lambda and not
    // the test.
    auto say = [&](char c) { ASSERT_EQ(write(toChild[1], &c, 1), 1); };
    ASSERT_EQ(hear(), 'L');
    Join(number);
    char duringStep = 0;
    // Runs inside the device's ReadPixels, in the middle of the step, which is the moment when the
    // player has to be holding the lock.
    device.duringRead = [&] {
        say('P');
        duringStep = hear();
    };
    exchange->ExchangeFrame();
    EXPECT_TRUE(input->IsKeyHeld(97));
    EXPECT_TRUE(input->IsKeyHeld(98)) << "the step ran only after the host let go";
    EXPECT_EQ(duringStep, 'H') << "the player held the lock while copying";
    say('D');
    EXPECT_EQ(hear(), 'R') << "and let go after its step";
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int descriptor : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
        close(descriptor);
}

TEST_F(HostFrameExchangeTest, ABlockOfAnotherUserIsRefusedWithOneLine)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give an object away";
    const int32_t number = UniqueExchangeNumber(4);
    ASSERT_TRUE(host.Create(number));
    ASSERT_EQ(fchown(host.block.descriptor, 65534, 65534), 0);
    PrintCapture lines;
    // Built by hand because Join asserts that Open succeeds, while here it has to fail.
    exchange = static_cast<HostFrameExchange*>(
        CreateObjectOfType(HostFrameExchange::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    EXPECT_FALSE(exchange->Open(number));
    EXPECT_EQ(PrintCapture::Lines().size(), 1u);
    // The test's own mapping remains usable after the change of owner, so the 7 really is in the
    // block; it must not reach the input manager.
    host.Set(kMouseXAt, 7);
    exchange->ExchangeFrame();
    EXPECT_EQ(input->GetMouseX(), 0.0f) << "a refused block is never read";
}

} // namespace

