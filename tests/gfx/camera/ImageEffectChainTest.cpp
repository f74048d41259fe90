/*
 * Checks how a chain of image effects passes textures from the scene target through its effects to
 * a destination, and when it gives pooled targets back. Each test adds entries, calls
 * PrepareTargets and, where effects or a blit are wanted, Run. The effects draw nothing: they
 * append their arguments and the pool's free count to a static list, then call an optional hook
 * through which a test can look at or change state in the middle of a run. The fixture empties
 * that list and the hook before each test, since both outlive a single test.
 */
#include "BlitTestSupport.h"
#include "gfx/camera/ImageEffectChain.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// One effect invocation. poolFree is sampled on entry to the effect, so comparing two records
// shows what the chain returned to the pool between them.
struct EffectCall
{
    int effect;
    RenderTexture* source;
    RenderTexture* destination;
    uint32_t poolFree;
};

// The effects are plain functions with nowhere to keep data of their own, so their records and the
// hook live in function-local statics.
std::vector<EffectCall>& Calls()
{
    static std::vector<EffectCall> calls;
    return calls;
}
std::function<void()>& DuringEffect()
{
    static std::function<void()> hook;
    return hook;
}

// Each N makes a separate function with its own address, so the entries are distinct callbacks and
// a record tells which one ran.
template <int N> void Effect(Component*, RenderTexture* source, RenderTexture* destination)
{
    // The record is added before the hook runs, so in a nested run the outer effect stays ahead of
    // the inner one in the list.
    Calls().push_back({N, source, destination, GetRenderTexturePool()->GetFreeCount()});
    if (DuringEffect())
        DuringEffect()();
}

ImageEffectEntry Entry(ImageEffectCallback callback, bool converts = false, bool opaque = false)
{
    ImageEffectEntry entry;
    entry.callback = callback;
    entry.convertsToLowRange = converts ? 1 : 0;
    entry.opaqueStage = opaque ? 1 : 0;
    return entry;
}

class ImageEffectChainTest : public BlitFixture
{
protected:
    void SetUp() override
    {
        BlitFixture::SetUp();
        Calls().clear();
        DuringEffect() = nullptr;
    }
    void TearDown() override
    {
        // Hooks capture locals of the test body by reference, and those are gone by now, so the
        // hook is dropped before anything else is torn down.
        DuringEffect() = nullptr;
        chain.ReleaseTargets();
        BlitFixture::TearDown();
    }
    ImageEffectChain chain;
};

TEST_F(ImageEffectChainTest, ASingleFinalEffectReadsTheFirstTargetAndWritesTheDestination)
{
    chain.Add(Entry(&Effect<1>));
    chain.PrepareTargets(false, false, 1);
    ASSERT_NE(chain.GetFirstTarget(), nullptr);
    RenderTexturePool& pool = *GetRenderTexturePool();
    // Counted after PrepareTargets, so it already includes the chain's own targets. An equal count
    // inside the effect means that Run acquired nothing more.
    const uint32_t inUse = pool.GetInUseCount();
    RenderTexture* destination = MakeTexture(256, 128);
    size_t acquiredDuring = 0;
    DuringEffect() = [&] { acquiredDuring = pool.GetInUseCount(); };
    RenderTexture* first = chain.GetFirstTarget();
    chain.Run(State(), destination, false, false, true, false);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].source, first);
    EXPECT_EQ(Calls()[0].destination, destination);
    EXPECT_EQ(acquiredDuring, inUse); // no temporary
    EXPECT_EQ(chain.lastTarget, destination);
    // The final stage gives both targets back.
    EXPECT_EQ(pool.GetInUseCount(), 0u);
    EXPECT_EQ(chain.GetFirstTarget(), nullptr);
}

TEST_F(ImageEffectChainTest, AConvertingEffectSwitchesTheRestOfTheChainToLowRange)
{
    chain.Add(Entry(&Effect<1>));
    chain.Add(Entry(&Effect<2>, true));
    chain.Add(Entry(&Effect<3>));
    chain.PrepareTargets(false, true, 1);
    RenderTexture* destination = MakeTexture(256, 128);
    chain.Run(State(), destination, false, false, true, true);
    ASSERT_EQ(Calls().size(), 3u);
    // Effect 1 still writes the high range format 2. Effect 2 is the converting one, so its output
    // is already format 0, and effect 3 reads that.
    RenderTexture* highTemporary = Calls()[0].destination;
    ASSERT_NE(highTemporary, nullptr);
    EXPECT_EQ(highTemporary->GetColorFormat(), 2);
    RenderTexture* lowTemporary = Calls()[1].destination;
    ASSERT_NE(lowTemporary, nullptr);
    EXPECT_NE(lowTemporary, highTemporary);
    EXPECT_EQ(lowTemporary->GetColorFormat(), 0);
    EXPECT_EQ(Calls()[1].source, highTemporary);
    EXPECT_EQ(Calls()[2].source, lowTemporary);
    EXPECT_EQ(Calls()[2].destination, destination);
    // The high-range source of the converting effect was back in the pool
    // before the last effect ran.
    EXPECT_GT(Calls()[2].poolFree, Calls()[1].poolFree);
    EXPECT_EQ(GetRenderTexturePool()->GetInUseCount(), 0u);
}

TEST_F(ImageEffectChainTest, WithoutEffectsAnIntermediateSceneIsBlittedToTheDestination)
{
    InstallBlitShader(MaterialWithPasses(1, kBlitShaderName));
    chain.PrepareTargets(true, false, 1);
    RenderTexture* destination = MakeTexture(256, 128);
    chain.Run(State(), destination, true, false, true, false);
    // With no effect to record a call, the blit is recognised by its single ImmediateBegin on the
    // device.
    EXPECT_EQ(device.Count("ImmediateBegin"), 1u);
    EXPECT_EQ(chain.lastTarget, destination);
}

TEST_F(ImageEffectChainTest, TheSceneTargetFollowsTheStages)
{
    chain.PrepareTargets(true, false, 1);
    RenderTexture* first = chain.GetFirstTarget();
    RenderTexture* second = chain.secondTarget;
    ASSERT_NE(second, nullptr);
    // No opaque-stage effects: always the first target.
    EXPECT_EQ(chain.GetRenderTarget(true, false), first);
    // With only an opaque-stage effect the first flag decides: true gives the second target, false
    // gives the first whatever the second flag says. Once a final effect is added as well, the
    // second target is returned even when the first flag is false.
    chain.Add(Entry(&Effect<1>, false, true));
    EXPECT_EQ(chain.GetRenderTarget(false, false), first); // no final effects, not intermediate
    EXPECT_EQ(chain.GetRenderTarget(true, false), second);
    EXPECT_EQ(chain.GetRenderTarget(false, true), first);
    chain.Add(Entry(&Effect<2>));
    EXPECT_EQ(chain.GetRenderTarget(false, false), second);
    EXPECT_EQ(chain.GetRenderTarget(true, true), second);

    EXPECT_EQ(chain.ReplaceTarget(nullptr), nullptr);
    // The replacement takes the place of the first target inside the chain, so a pointer fetched
    // earlier with GetFirstTarget no longer names the current one.
    RenderTexture* replacement = chain.ReplaceTarget(first);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(chain.GetFirstTarget(), replacement);
    EXPECT_EQ(replacement->GetDepthFormat(), 0);
    EXPECT_EQ(replacement->GetColorFormat(), 0);
}

TEST_F(ImageEffectChainTest, MissingRenderTextureSupportIsLoggedOncePerProcess)
{
    chain.Add(Entry(&Effect<1>));
    GetGraphicsCaps().renderTextureFormatSupported[0] = false;
    LogCapture log;
    chain.PrepareTargets(false, false, 1);
    chain.PrepareTargets(false, false, 1);
    // A second chain takes part to show that the memory of having logged is not kept per chain:
    // three calls on two chains leave one record.
    ImageEffectChain other;
    other.PrepareTargets(true, false, 1);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(chain.GetFirstTarget(), nullptr);
}

TEST_F(ImageEffectChainTest, NestedRunsPutTheProgramWideStateBack)
{
    chain.Add(Entry(&Effect<1>));
    chain.PrepareTargets(false, false, 1);
    ImageEffectChain inner;
    inner.Add(Entry(&Effect<2>));
    RenderTexture* outerDestination = MakeTexture(256, 128);
    RenderTexture* innerDestination = MakeTexture(256, 128);
    ImageEffectChainState afterInner;
    bool nested = false;
    DuringEffect() = [&] {
        // The inner chain's effect calls this same hook, so without the guard the inner run would
        // start itself again without end.
        if (nested)
            return;
        nested = true;
        inner.PrepareTargets(false, false, 1);
        inner.Run(State(), innerDestination, false, false, true, false);
        // Taken after the inner run has returned but while the outer effect is still executing, so
        // it must describe the outer run again.
        afterInner = GetImageEffectChainState();
    };
    const ImageEffectChainState before = GetImageEffectChainState();
    RenderTexture* outerSource = chain.GetFirstTarget();
    chain.Run(State(), outerDestination, false, false, true, false);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[1].destination, innerDestination);
    EXPECT_TRUE(afterInner.running);
    EXPECT_EQ(afterInner.source, outerSource);
    EXPECT_EQ(afterInner.destination, outerDestination);
    const ImageEffectChainState after = GetImageEffectChainState();
    EXPECT_EQ(after.running, before.running);
    EXPECT_EQ(after.source, before.source);
    EXPECT_EQ(after.destination, before.destination);
}

TEST_F(ImageEffectChainTest, AMultisampledDestinationOfAnIntermediateCameraIsPreparedBeforeItIsWritten)
{
    InstallBlitShader(MaterialWithPasses(1, kBlitShaderName));
    GraphicsCaps& caps = GetGraphicsCaps();
    const bool multisampling = caps.supportsMultisampling;
    caps.supportsMultisampling = true;
    const struct
    {
        bool effect;
        bool intermediate;
        bool prepared;
    } cases[] = {
        {true, true, true},   // the last effect writes the camera's target
        {false, true, true},  // the scene is blitted into it
        {true, false, false}, // the camera drew straight into its target
    };
    for (const auto& k : cases)
    {
        // A new chain per case keeps the effect added in one case from running in the next.
        ImageEffectChain run;
        if (k.effect)
            run.Add(Entry(&Effect<1>));
        run.PrepareTargets(true, false, 1);
        RenderTexture* destination = MakeTexture(256, 128);
        ASSERT_TRUE(destination->Create());
        // The sample count is set by hand on the created surface, which makes the chain see a
        // multisampled destination.
        destination->GetColorSurface()->samples = 4;
        // Clearing here keeps device calls made by the setup above out of the count below.
        device.ClearCalls();
        run.Run(State(), destination, k.intermediate, false, true, false);
        EXPECT_EQ(device.Count("SurfaceOperationA") > 0, k.prepared) << k.effect << k.intermediate;
        run.ReleaseTargets();
    }
    // The capabilities are shared by the whole program, so the old value goes back for later
    // tests.
    caps.supportsMultisampling = multisampling;
}

} // namespace
