/*
 * Covers three layers under speech recognition: the wrappers around the runtime's entry points,
 * the string vector and the command chain. The string tests run on a platform that supplies
 * nothing but the built-in string functions, which is enough to create, duplicate and compare
 * string handles. The chain tests use plain functions as operations and record the order in which
 * they ran. An operation counts as finished only when Advance or SetDone says so, which lets a
 * test hold the chain at a chosen point.
 */
#include "platform/speech/AsyncCommandChain.h"
#include "platform/speech/PlatformRuntime.h"
#include "platform/speech/PlatformStringVector.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// A runtime that has only the string library.
class StringsOnlyPlatform : public SpeechPlatform
{
public:
    bool LoadCoreLibrary(WinRtEntryPoints&) override { return false; }
    bool LoadSecondLibrary(WinRtEntryPoints&) override
    {
        secondTried = true;
        return false;
    }
    bool LoadStringLibrary(WinRtEntryPoints& entries) override
    {
        FillBuiltinStringEntryPoints(entries);
        return true;
    }
    // Set if the loader ever asks for the second library, which it must not do here.
    bool secondTried = false;
};

class StringsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetSpeechPlatform(&m_Platform);
        LoadWinRtEntryPoints();
    }
    void TearDown() override
    {
        // Loading again without a platform replaces the entry points this fixture filled in, so
        // they do not leak into later tests.
        SetSpeechPlatform(nullptr);
        LoadWinRtEntryPoints();
    }
    StringsOnlyPlatform m_Platform;
};

const uint16_t kAlpha[] = {'a', 'l', 'p', 'h', 'a', 0};
const uint16_t kBeta[] = {'b', 'e', 't', 'a', 0};
const uint16_t kGamma[] = {'g', 'a', 'm', 'm', 'a', 0};

// Makes a string the caller must delete. The reference borrows the text and lasts only for this
// function, so the duplicate is what can be handed out.
PlatformString Owned(const uint16_t* text)
{
    PlatformStringRef reference(text);
    PlatformString copy = nullptr;
    EXPECT_EQ(WinRt::DuplicateString(reference.Get(), &copy), kS_OK);
    return copy;
}

TEST(PlatformRuntimeTest, WithoutRuntimeEveryWrapperReportsUnexpected)
{
    SetSpeechPlatform(nullptr);
    InitWinRt();
    // Stays null through the failing calls, which the last check confirms.
    void* object = nullptr;
    PlatformString string = nullptr;
    PlatformStringHeader header;
    EXPECT_EQ(WinRt::ActivateInstance(nullptr, &object), kE_UNEXPECTED);
    EXPECT_EQ(WinRt::GetActivationFactory(nullptr, RuntimeGuid{}, &object), kE_UNEXPECTED);
    EXPECT_EQ(WinRt::CreateStringReference(kAlpha, 5, &header, &string), kE_UNEXPECTED);
    EXPECT_EQ(WinRt::DuplicateString(nullptr, &string), kE_UNEXPECTED);
    EXPECT_EQ(WinRt::DeleteString(nullptr), kE_UNEXPECTED);
    EXPECT_EQ(WinRt::GetStringBuffer(nullptr, nullptr), nullptr);
    EXPECT_EQ(PlatformStringRef(kAlpha).GetStatus(), kE_UNEXPECTED);
    EXPECT_EQ(object, nullptr);
}

TEST_F(StringsFixture, SecondLibraryIsOnlyTriedAfterTheFirst)
{
    // The core library failed to load, so the second was not asked for. The string library is
    // loaded all the same, which leaves duplicateString set and activateInstance null.
    EXPECT_FALSE(m_Platform.secondTried);
    EXPECT_NE(GetWinRtEntryPoints().duplicateString, nullptr);
    EXPECT_EQ(GetWinRtEntryPoints().activateInstance, nullptr);
}

TEST_F(StringsFixture, VectorComparesHandlesAndChecksBounds)
{
    PlatformStringVector* vector = PlatformStringVector::Create();
    ASSERT_NE(vector, nullptr);
    PlatformString items[3] = {Owned(kAlpha), Owned(kBeta), Owned(kGamma)};
    for (PlatformString item : items)
        EXPECT_EQ(vector->Append(item), kS_OK);

    // A value no lookup here can return, so a match must overwrite it.
    uint32_t index = 99;
    bool found = false;
    EXPECT_EQ(vector->IndexOf(items[2], &index, &found), kS_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(index, 2u);
    // The same text as items[2] but another handle. IndexOf does not find it, because it compares
    // handles and not characters.
    PlatformString sameText = Owned(kGamma);
    EXPECT_EQ(vector->IndexOf(sameText, &index, &found), kS_OK);
    EXPECT_FALSE(found);

    PlatformString item = nullptr;
    // The vector holds three items, so index 3 is one past the last. RemoveAt answers a bad index
    // with the general failure code, unlike the other calls.
    EXPECT_EQ(vector->GetAt(3, &item), kE_BOUNDS);
    EXPECT_EQ(vector->SetAt(3, sameText), kE_BOUNDS);
    EXPECT_EQ(vector->InsertAt(4, sameText), kE_BOUNDS);
    EXPECT_EQ(vector->RemoveAt(3), kE_FAIL);

    PlatformString many[4];
    uint32_t count = 0;
    // Asks for four items from index 1, but only two are left. The count says 2 and the unused
    // slots are set to null.
    EXPECT_EQ(vector->GetMany(1, 4, many, &count), kS_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(many[0], items[1]);
    EXPECT_EQ(many[1], items[2]);
    EXPECT_EQ(many[2], nullptr);
    EXPECT_EQ(many[3], nullptr);
    // The handles from GetMany belong to the caller, who deletes as many as the count says.
    for (uint32_t i = 0; i < count; ++i)
        WinRt::DeleteString(many[i]);
    EXPECT_EQ(vector->GetMany(4, 4, many, &count), kE_BOUNDS);

    // The iterator walks the same items and ends cleanly.
    PlatformStringVectorIterator* iterator = nullptr;
    ASSERT_EQ(vector->First(&iterator), kS_OK);
    // Starts on item 0. Two moves reach item 2, the third steps past the end and returns false,
    // and further moves stay there.
    EXPECT_TRUE(iterator->HasCurrent());
    EXPECT_TRUE(iterator->MoveNext());
    EXPECT_TRUE(iterator->MoveNext());
    EXPECT_FALSE(iterator->MoveNext());
    EXPECT_EQ(iterator->GetCurrent(&item), kE_BOUNDS);
    EXPECT_FALSE(iterator->MoveNext());

    // Swaps the three items for two, so items[0] moves from index 0 to index 1.
    PlatformString replacement[2] = {sameText, items[0]};
    EXPECT_EQ(vector->ReplaceAll(2, replacement), kS_OK);
    EXPECT_EQ(vector->GetSize(), 2u);
    EXPECT_EQ(vector->IndexOf(items[0], &index, &found), kS_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(vector->RemoveAtEnd(), kS_OK);
    EXPECT_EQ(vector->RemoveAtEnd(), kS_OK);
    // Both items are gone by now, and an empty vector reports failure.
    EXPECT_EQ(vector->RemoveAtEnd(), kE_FAIL);

    iterator->Release();
    vector->Release();
    // The vector kept its own hold on the strings, so the test still has to delete the handles it
    // made.
    for (PlatformString s : items)
        WinRt::DeleteString(s);
    WinRt::DeleteString(sameText);
}

TEST_F(StringsFixture, VectorFromTextsOutlivesItsReferences)
{
    const uint16_t* texts[] = {kAlpha, kBeta};
    PlatformStringVector* vector = PlatformStringVector::FromTexts(texts, 2);
    ASSERT_NE(vector, nullptr);
    PlatformString item = nullptr;
    ASSERT_EQ(vector->GetAt(1, &item), kS_OK);
    uint32_t length = 0;
    const uint16_t* text = WinRt::GetStringBuffer(item, &length);
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(std::vector<uint16_t>(text, text + 4), std::vector<uint16_t>(kBeta, kBeta + 4));
    // The buffer is not the caller's array, so the vector made a copy and does not depend on the
    // texts staying alive.
    EXPECT_NE(text, kBeta);
    WinRt::DeleteString(item);
    vector->Release();
}

// Operations of the chain record their order and start nothing further
// themselves, as a platform operation that completes later would.
struct ChainOwner
{
    // The arguments of the operations, in the order they ran.
    std::vector<int> ran;
    AsyncCommandChain* chain = nullptr;
};

// Never calls Advance, so the chain stays on this operation until the test moves it on.
void RunOne(void* owner, uintptr_t argument)
{
    static_cast<ChainOwner*>(owner)->ran.push_back(static_cast<int>(argument));
}

// Calls Advance from inside the operation, so the chain must cope with being advanced before the
// operation has returned.
void FinishAtOnce(void* owner, uintptr_t argument)
{
    auto* o = static_cast<ChainOwner*>(owner);
    o->ran.push_back(static_cast<int>(argument));
    o->chain->Advance(true);
}

TEST(AsyncCommandChainTest, RunsEachOperationOnlyAfterThePreviousCompleted)
{
    ChainOwner owner;
    AsyncCommandChain chain(&owner);
    owner.chain = &chain;
    chain.Enqueue(&RunOne, 1);
    chain.Enqueue(&RunOne, 2);
    chain.Enqueue(&FinishAtOnce, 3);
    // The first operation starts within Enqueue because the chain was idle. The other two wait.
    EXPECT_EQ(owner.ran, std::vector<int>({1}));
    EXPECT_EQ(chain.GetCurrentOperation(), &RunOne);
    chain.Advance(true);
    EXPECT_EQ(owner.ran, std::vector<int>({1, 2}));
    chain.Advance(true);
    // The third finishes by itself and leaves the chain idle.
    EXPECT_EQ(owner.ran, std::vector<int>({1, 2, 3}));
    EXPECT_TRUE(chain.IsIdle());
    // An idle chain takes new work and runs it at once, without an Advance.
    chain.Enqueue(&FinishAtOnce, 4);
    EXPECT_EQ(owner.ran, std::vector<int>({1, 2, 3, 4}));
}

TEST(AsyncCommandChainTest, DrainWaitsForDoneAndClosesForGood)
{
    ChainOwner owner;
    {
        // Idle: returns at once, later work never runs.
        AsyncCommandChain chain(&owner);
        chain.Drain();
        EXPECT_TRUE(chain.IsClosed());
        // Accepted without an error but dropped, because the chain is closed.
        chain.Enqueue(&RunOne, 1);
        EXPECT_TRUE(owner.ran.empty());
    }
    {
        // Running: the completion handler's done byte, set from another thread, ends the wait.
        AsyncCommandChain chain(&owner);
        chain.Enqueue(&RunOne, 2);
        chain.Enqueue(&RunOne, 3);
        // The order of the two threads does not matter: done may be set before Drain starts to
        // wait or while it waits.
        std::thread platform([&] { chain.SetDone(); });
        chain.Drain();
        platform.join();
        EXPECT_TRUE(chain.IsClosed());
        chain.Advance(true);
        // Operation 3 was queued but never ran, not even after Advance, because Drain closed the
        // chain. The owner is shared with the block above, which ran nothing, so 2 stands alone.
        EXPECT_EQ(owner.ran, std::vector<int>({2}));
    }
}

TEST(AsyncCommandChainTest, DrainGivesUpOnAnOperationThatNeverCompletes)
{
    // Must exist before Drain, whose log record it is to catch.
    LogCapture log;
    ChainOwner owner;
    AsyncCommandChain chain(&owner);
    chain.Enqueue(&RunOne, 1);
    // The argument limits the wait. Nothing completes operation 1, so Drain has to give up, log
    // one record and close the chain.
    chain.Drain(1);
    EXPECT_TRUE(chain.IsClosed());
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    // A completion arriving after all changes nothing.
    chain.Advance(true);
    EXPECT_TRUE(chain.IsClosed());
    EXPECT_EQ(owner.ran, std::vector<int>({1}));
}

} // namespace
