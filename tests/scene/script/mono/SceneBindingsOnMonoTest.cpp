// The scene-management bindings over the script runtime on Mono: loads and
// unloads hand back managed asynchronous operations around the loader's own.

#include "MonoScriptFixture.h"

#include "resources/SceneManager.h"
#include "bindings/SceneManagementBindings.h"

namespace
{

using SceneBindingsOnMonoTest = MonoScriptFixture;

void UnloadCases();

TEST_F(SceneBindingsOnMonoTest, UnloadingNowAnswersThroughTheFlagAndLaterThroughAWrappedOperation)
{
    // None of these raises; one that does fails the case with its message.
    try
    {
        UnloadCases();
    }
    catch (const ScriptRaise& raise)
    {
        FAIL() << raise.className << ": " << raise.message;
    }
}

void UnloadCases()
{
    auto create = [](const char* name, const char* path) {
        int32_t handle = 0;
        SceneManagerCreateScene(NewScriptString(name), &handle);
        Hash128 zero;
        zero.Clear();
        if (path)
            GetSceneManager()->FindByHandle(handle)->SetPath(path, zero);
        return handle;
    };
    const int32_t now = create("Now", "Assets/Now.scene");
    const int32_t later = create("Later", "Assets/Later.scene");
    const int32_t kept = create("Kept", "Assets/Kept.scene");
    ASSERT_EQ(SceneManagerGetLoadedSceneCount(), 3);

    // A name with a '/' is a path; one without is expanded to the build path.
    uint8_t done = 0;
    EXPECT_EQ(SceneManagerUnloadScene(NewScriptString("Assets/Now.scene"), -1, 1, &done), nullptr);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(SceneIsValid(now), 0);

    done = 0;
    ScriptObject* operation = SceneManagerUnloadScene(NewScriptString("Later"), -1, 0, &done);
    ASSERT_NE(operation, nullptr);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(GetScriptObjectClass(operation), CoreScriptClasses().AsyncOperationClass);
    auto* native = static_cast<AsyncOperation*>(GetScriptWrapperTarget(operation));
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(SceneGetState(later), kSceneUnloading);
    GetAsyncLoader()->WaitForAll();
    EXPECT_TRUE(native->IsDone());
    EXPECT_EQ(SceneIsValid(later), 0);
    EXPECT_EQ(SceneManagerGetLoadedSceneCount(), 1);

    // The last loaded scene stays: no operation, and the flag says so.
    done = 1;
    LogCapture log;
    EXPECT_EQ(SceneManagerUnloadScene(NewScriptString("Kept"), -1, 0, &done), nullptr);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(SceneIsLoaded(kept), 1);
    DestroyAsyncLoader();
}

} // namespace

