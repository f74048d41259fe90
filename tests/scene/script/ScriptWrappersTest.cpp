/*
 * Exercises the two-way link between a native object and its script wrapper: binding, unbinding,
 * and making wrappers with or without running their constructor. The fixture places a Probe in its
 * own storage and builds a wrapper class whose constructor only counts its calls. The tests then
 * read the link from both ends, through the native object's script object and handle and through
 * the wrapper's target.
 */
#include "scene/script/ScriptWrappers.h"

#include "object/ObjectTestSupport.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptObjects.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <new>

namespace
{

// The user data is the fixture's counter, registered together with this function in SetUp, so each
// run of the constructor adds one.
ScriptObject* CountConstruction(ScriptObject*, void**, void* userData, ScriptObject**)
{
    ++*static_cast<int*>(userData);
    return nullptr;
}

class ScriptWrappersTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        // Built in the aligned member buffer, so it is ended by an explicit destructor call in
        // TearDown and must not be deleted.
        native = new (storage) Probe(MemoryCategory::Default, 0);
        wrapperClass = runtime.Class(runtime.Image("Game"), "Game", "Thing", runtime.EngineObjectClass());
        runtime.Method(wrapperClass, kScriptConstructorName, {}, &CountConstruction, &constructed);
    }
    void TearDown() override
    {
        // Unbound while the Probe still exists; a wrapper left bound would point at a destroyed
        // object.
        native->SetScriptObject(nullptr);
        native->~Probe();
    }

    alignas(16) unsigned char storage[sizeof(Probe)];
    Probe* native = nullptr;
    ScriptClass* wrapperClass = nullptr;
    int constructed = 0;
};

TEST_F(ScriptWrappersTest, TheFirstBindingWinsAndTheOtherObjectStaysUnbound)
{
    ScriptObject* first = NewScriptObject(wrapperClass);
    ScriptObject* second = NewScriptObject(wrapperClass);
    EXPECT_EQ(BindScriptObject(first, native), first);
    EXPECT_EQ(native->GetScriptObject(), first);
    EXPECT_EQ(GetScriptWrapperTarget(first), native);
    EXPECT_EQ(GetScriptHandleTarget(native->GetScriptHandle()), first) << "the native object keeps it alive";
    // The return value is the wrapper in effect, not the argument, which is how a caller learns
    // that its object was not bound.
    EXPECT_EQ(BindScriptObject(second, native), first);
    EXPECT_EQ(GetScriptWrapperTarget(second), nullptr);

    native->SetScriptObject(nullptr);
    EXPECT_EQ(GetScriptWrapperTarget(first), nullptr) << "a dropped wrapper forgets its native object";
    EXPECT_EQ(native->GetScriptHandle(), kNullScriptHandle);
    EXPECT_EQ(runtime.Control().LiveHandleCount(), 0);
}

TEST_F(ScriptWrappersTest, NewWrappersAreBoundAndConstructedOnlyWhenAsked)
{
    ScriptObject* wrapper = NewScriptWrapper(wrapperClass, native);
    EXPECT_EQ(native->GetScriptObject(), wrapper);
    EXPECT_EQ(constructed, 0);
    // With a wrapper in effect a new one stays unbound, but is still made and constructed.
    ScriptObject* exception = nullptr;
    ScriptObject* constructedWrapper = NewConstructedScriptWrapper(wrapperClass, native, &exception);
    ASSERT_NE(constructedWrapper, nullptr);
    EXPECT_NE(constructedWrapper, wrapper);
    EXPECT_EQ(constructed, 1);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(NewScriptWrapper(wrapperClass, native), wrapper) << "the wrapper in effect";
    EXPECT_EQ(NewScriptWrapper(nullptr, native), nullptr) << "no object, no binding";
}

} // namespace
