/*
 * Drives the lighting contexts through a test subclass and checks how they create, look up, bind,
 * update and release systems, probe sets, instances and volumes. TestContext overrides the
 * factories so that the objects made carry tags, and these objects and the fake world write to one
 * shared log, which turns call order and destruction order into comparable lists of strings. The
 * fixture clears that log, resets two static answers and installs a hook table before each test.
 * Settings are filled in before a context is constructed, because the constructor receives them.
 * Refusals show up as null, false or 0 results, in several cases together with a change in the
 * number of recorded reports of one severity.
 */
#include "RecordingHooks.h"

#include "lighting/runtime/base/LightingTimingStats.h"
#include "lighting/runtime/objects/LightingContext.h"
#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingProbeSet.h"
#include "lighting/runtime/objects/LightingSystem.h"
#include "lighting/runtime/objects/LightingVolume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Worlds, logged objects and tests append to and read this one list. It outlives each test, so
// SetUp empties it, and some tests empty it again midway to look at a single phase.
std::vector<std::string>& ContextLog()
{
    static std::vector<std::string> log;
    return log;
}

// A world that logs the operations the context calls and its destruction.
class ContextLogWorld : public LightingWorldOperations
{
public:
    ~ContextLogWorld() override { ContextLog().push_back("world destroyed"); }
    bool Step() override
    {
        ContextLog().push_back("step");
        FinishStep();
        return true;
    }
    bool FrameUpdate() override
    {
        ContextLog().push_back("op55");
        return true;
    }
    bool StopWorker() override
    {
        ContextLog().push_back("op56");
        return true;
    }
    bool ShutDown() override
    {
        ContextLog().push_back("op50");
        return true;
    }
    bool WorldOperation25() override { return true; }
};

// Adds a log entry at destruction to a lighting type while keeping its constructors. The
// destructor body runs before the base class's destructor, so the entry precedes whatever the base
// tears down. The tag is assigned after construction, so an object destroyed before that would log
// an empty string.
template <class Base>
class Logged : public Base
{
public:
    using Base::Base;
    ~Logged() override { ContextLog().push_back(tag); }
    std::string tag;
};

class LoggedSystem : public Logged<LightingSystem>
{
public:
    LoggedSystem() : Logged<LightingSystem>(0) {}
    // Counts calls instead of doing work. Two calls of Update are expected to bring the count to
    // 2, one per system and update.
    bool Operation12() override
    {
        ++stepped;
        return true;
    }
    // Keeps the data pointer itself, not the bytes, so a test can check that CreateSystem hands on
    // the caller's address and parameter unchanged. Returning true reports success.
    bool Operation21(const LightingObjectId&, const void* data, uint32_t parameter) override
    {
        initData = data;
        initParameter = parameter;
        return true;
    }
    uint64_t FrameCount() const override { return frameCount; }
    // Sets the flag directly, playing the part of a world that has let go of the system. Until
    // this is set, AcquireSystem answers null for a system that exists.
    void MarkReleased() { m_StateFlags |= kLightingSystemReleased; }
    int stepped = 0;
    uint64_t frameCount = 0;
    const void* initData = nullptr;
    uint32_t initParameter = 0;
};

// The factories make logged objects; the levels' operations answer from fields.
class TestContext : public SteppedLightingContext
{
public:
    TestContext(const LightingContextSettings& settings, LightingReportSink* sink)
        : SteppedLightingContext(settings, sink)
    {
    }
    LightingSystem* NewSystem() override { return Tagged<LoggedSystem>("system"); }
    LightingProbeSet* NewProbeSet() override { return Tagged<Logged<LightingProbeSet>>("probe set"); }
    LightingInstance* NewInstance() override { return failInstance ? nullptr : Tagged<Logged<LightingInstance>>("instance", 0); }
    LightingVolume* NewVolume(const LightingVolumeDescription& d) override
    {
        return Tagged<Logged<LightingVolume>>("volume", d);
    }
    // Records the request instead of building a system. The fixed result 77 shows that the call
    // got here, since refused requests return 0.
    uintptr_t AddSystem(const void* data, LightingHostSurface* const* surfaces, int32_t count, int32_t encoding,
                        bool made) override
    {
        // Copies count pointers, so a count of 0 leaves the list empty, which is what a context
        // without a factory produces for new surfaces.
        added.assign(surfaces, surfaces + count);
        addedFormats.clear();
        // Formats have to be read before the release loop below, after which surfaces made by the
        // context may no longer exist. A null entry is recorded as -1 to keep the indexes aligned
        // with the surface list.
        for (LightingHostSurface* surface : added)
            addedFormats.push_back(surface ? static_cast<MemoryLightingSurface*>(surface)->Format() : -1);
        addedEncoding = encoding;
        addedMade = made;
        addedData = data;
        // The made flag decides ownership: surfaces the context created are released here, while
        // the caller's stay with the caller, who releases them in the test. Dropping the check
        // would release the caller's surfaces twice.
        for (LightingHostSurface* surface : added)
            if (surface && made)
                surface->Release();
        return 77;
    }
    // Opens AdoptWorld to the tests. The context takes ownership: destroying it also destroys the
    // world, so a test must not release the world itself.
    void UseWorld(LightingWorldOperations* world) { AdoptWorld(world); }
    // Reads the word as the address of the set's data and makes a set with no surfaces, so a test
    // can pass a Blob's address and find it again through Data().
    LightingSurfaceSet* SurfaceSetFor(uintptr_t word) override
    {
        return LightingSurfaceSet::Create(reinterpret_cast<const void*>(word), nullptr, 0, false);
    }
    // Only the first word counts: 0 means no system, and another value becomes the first id word
    // after truncation to 32 bits. A first word of 5 therefore asks for IdOf(5).
    LightingSystem* SystemFor(uintptr_t first, uintptr_t, uintptr_t) override
    {
        return first ? AcquireSystem(LightingObjectId::FromWords(uint32_t(first), 0, 0, 0)) : nullptr;
    }

    // Creates the object with the forwarded arguments and labels it for the log. T must have a tag
    // member, which Logged supplies.
    template <class T, class... A>
    T* Tagged(const char* tag, A&&... arguments)
    {
        T* object = CreateLightingObject<T>(__FILE__, __LINE__, "test", std::forward<A>(arguments)...);
        // Creation can yield null, which is passed on to the context unchanged, so the tag is
        // written only when there is an object.
        if (object)
            object->tag = tag;
        return object;
    }

    // Surfaces the context made are released here: only their formats stay.
    std::vector<LightingHostSurface*> added;
    std::vector<int32_t> addedFormats;
    int32_t addedEncoding = -1;
    bool addedMade = false;
    const void* addedData = nullptr;
    bool failInstance = false;
};

// Stores each report as a severity and an owned copy of the text, so later checks don't depend on
// the lifetime of the reporter's buffer. The answer field is what LightingReport returns while a
// context forwards to this sink.
struct RecordingSink : LightingReportSink
{
    bool Report(int32_t severity, const char* text) override
    {
        reports.push_back({severity, text});
        return answer;
    }
    std::vector<std::pair<int32_t, std::string>> reports;
    bool answer = true;
};

struct alignas(16) Blob
{
    uint32_t words[16] = {};
    explicit Blob(uint32_t id) { words[0] = id; }
};

LightingObjectId IdOf(uint32_t id)
{
    return LightingObjectId::FromWords(id, 0, 0, 0);
}

class LightingContextTest : public LightingObjectsTest
{
protected:
    void SetUp() override
    {
        LightingObjectsTest::SetUp();
        ContextLog().clear();
        // These values are statics and survive from one test to the next, so they are set back
        // here; otherwise a test that changes them would influence those that run later.
        probeCoefficients() = 9;
        blobOk() = true;
        LightingIntegrationHooks table = RecordingHooks::Table();
        // The hooks are plain function pointers, so the lambda cannot capture the fixture and
        // reads its answer through a static function. Mask 8 is logged as "check 8" and any other
        // mask as "check 1".
        table.checkLightingBlob = [](const void*, uint32_t mask) {
            RecordingHooks::Log(mask == 8 ? "check 8" : "check 1");
            return blobOk();
        };
        table.getProbeCoefficientCount = [](const void*) { return probeCoefficients(); };
        SetLightingIntegrationHooks(&table);
    }
    void TearDown() override
    {
        // Removes a world factory that a test may have installed, so that contexts in later tests
        // don't pick it up.
        SetLightingWorldFactory(nullptr);
        LightingObjectsTest::TearDown();
    }
    static int32_t& probeCoefficients()
    {
        static int32_t value;
        return value;
    }
    static bool& blobOk()
    {
        static bool value;
        return value;
    }
    // Starts as all zeros, and tests write just the words they need. A word may hold a number or a
    // pointer cast to an integer: word 0 the surface factory, word 1 an object to release, word 8
    // the statistics.
    LightingContextSettings settings{};
    RecordingSink sink;
};

TEST_F(LightingContextTest, OutputFormatsFollowTheEncodingTable)
{
    struct Case
    {
        int32_t surfaceType;
        int32_t encoding;
        int32_t format;
    };
    // Rows are surface type, encoding and expected format. For type 0 the encoding decides: 2 and
    // 6 give 3, 4 gives 10, 5 gives 11, and 0 gives 0, while 1 and 7 give 12. Types 1 to 3 give 3
    // for the encodings tried here, and types 4 and -1 give 12.
    const Case cases[] = {{0, 0, 0}, {0, 2, 3}, {0, 6, 3}, {0, 4, 10}, {0, 5, 11}, {0, 1, 12}, {0, 7, 12},
                          {1, 0, 3}, {2, 4, 3},  {3, 5, 3}, {4, 0, 12},  {-1, 0, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(LightingOutputFormat(c.surfaceType, c.encoding), c.format) << c.surfaceType << " " << c.encoding;
}

TEST_F(LightingContextTest, ConstructionCopiesSettingsAndLabelsTheStatistics)
{
    // Declared outside the inner block so that it outlives both contexts, which hold its address
    // through word 8.
    LightingTimingStats statistics;
    // Distinct values from 100 to 115 make a lost or swapped word visible in the memory
    // comparison.
    for (int i = 0; i < 16; ++i)
        settings.words[i] = uintptr_t(100 + i);
    // Words 0 and 1 are used as pointers, so the filler numbers 100 and 101 must not stay in them.
    // Word 8 gets a real address for the same reason.
    settings.words[0] = 0;
    settings.words[1] = 0;
    settings.words[8] = reinterpret_cast<uintptr_t>(&statistics);
    {
        LightingContext base(settings, &sink);
        EXPECT_EQ(std::memcmp(&base.Settings(), &settings, sizeof(settings)), 0);
        EXPECT_EQ(base.World(), nullptr);
        EXPECT_EQ(base.Systems().Keys().Capacity(), 4);
        EXPECT_EQ(base.Volumes().Values().Capacity(), 4);
        // Taken as a string copy because constructing the second context relabels the same
        // statistics object, and the old text is still needed for the comparison.
        const std::string first = statistics.Label().CStr();
        TestContext stepped(settings, &sink);
        EXPECT_FALSE(first.empty());
        EXPECT_NE(std::string(statistics.Label().CStr()), first);
        EXPECT_EQ(stepped.FrameTotal(), 0u);
    }
}

TEST_F(LightingContextTest, ContextsShareOneForwarderToTheFirstSink)
{
    const int before = RecordedReports::Count(8);
    // Heap objects allow the contexts to be destroyed at chosen points, which the checks on the
    // forwarder's lifetime depend on.
    auto* first = new TestContext(settings, &sink);
    auto* second = new TestContext(settings, &sink);
    EXPECT_EQ(RecordedReports::Count(8), before);
    RecordingSink other;
    {
        // A different sink: one warning, and it is ignored.
        TestContext third(settings, &other);
        EXPECT_EQ(RecordedReports::Count(8), before + 1);
        ASSERT_FALSE(sink.reports.empty());
        EXPECT_EQ(sink.reports.back().first, 8);
    }
    sink.reports.clear();
    LightingReport(ReportSeverity::Info, "forwarded %d", 1);
    ASSERT_EQ(sink.reports.size(), 1u);
    // Info arrives at the sink as severity 4, with the format arguments already expanded.
    EXPECT_EQ(sink.reports[0], (std::pair<int32_t, std::string>{4, "forwarded 1"}));
    EXPECT_TRUE(other.reports.empty());
    // The second context still lives, so forwarding must go on after this. It ends only when the
    // last sharing context is gone.
    delete first;
    LightingReport(ReportSeverity::Info, "still");
    EXPECT_EQ(sink.reports.size(), 2u);
    // The handler gives the sink's answer.
    sink.answer = false;
    EXPECT_FALSE(LightingReport(ReportSeverity::Info, "answer"));
    delete second;
    LightingReport(ReportSeverity::Info, "gone");
    // The three are "forwarded 1", "still" and "answer"; "gone" was reported after the last
    // context died and must not arrive.
    EXPECT_EQ(sink.reports.size(), 3u);
    // The sink's answer is still false here, so true can only be the result LightingReport gives
    // when nothing handles the report.
    EXPECT_TRUE(LightingReport(ReportSeverity::Info, "nobody"));
}

TEST_F(LightingContextTest, WithoutASinkOrAForwarderNothingIsForwarded)
{
    {
        TestContext context(settings, nullptr);
        // The forwarder answers false without a sink.
        EXPECT_FALSE(LightingReport(ReportSeverity::Info, "no sink"));
    }
    // The four registries take two blocks each before the forwarder.
    allocator.failAt = allocator.allocations + 9;
    {
        TestContext context(settings, &sink);
        // The context survives the failed allocation. The result is true here and false in the
        // block above, which tells a missing forwarder from a forwarder without a sink.
        EXPECT_TRUE(LightingReport(ReportSeverity::Info, "no forwarder"));
        EXPECT_TRUE(sink.reports.empty());
    }
}

TEST_F(LightingContextTest, DestructionStopsTheWorldThenReleasesEveryObjectOnceSystemsFirst)
{
    auto* owned = CreateLightingObject<Logged<LightingSystem>>(__FILE__, __LINE__, "test", 0);
    owned->tag = "word 1";
    // The context releases the object in this word at its own destruction, after its registries,
    // so the test does not release it.
    settings.words[1] = reinterpret_cast<uintptr_t>(owned);
    auto* context = new TestContext(settings, &sink);
    context->UseWorld(CreateLightingObject<ContextLogWorld>(__FILE__, __LINE__, "test"));
    Blob probe(3), instance(4), system(2);
    LightingVolumeDescription volume{};
    volume.id = IdOf(5);
    volume.size[0] = volume.size[1] = volume.size[2] = 1;
    // The objects are created in the reverse of the expected release order, so the final list
    // cannot come about by simply following creation order.
    ASSERT_NE(context->CreateVolume(volume, false), nullptr);
    ASSERT_NE(context->CreateInstance(&instance), nullptr);
    ASSERT_NE(context->CreateProbeSet(&probe, false, 0, 9, nullptr), nullptr);
    ASSERT_NE(context->CreateSystem(IdOf(2), &system, 0), nullptr);
    // One blob serves both systems because they are registered under the id passed in, here 2 and
    // then 1, and not under the one in the data.
    ASSERT_NE(context->CreateSystem(IdOf(1), &system, 0), nullptr);
    delete context;
    // The worker stop, "op56", must come before the world's destruction, and both before the first
    // object goes.
    EXPECT_EQ(ContextLog(), (std::vector<std::string>{"op56", "world destroyed", "system", "system", "probe set",
                                                      "instance", "volume", "word 1"}));
}

TEST_F(LightingContextTest, UpdateStepsObjectsThenAsksTheWorldForAStep)
{
    TestContext context(settings, &sink);
    context.UseWorld(CreateLightingObject<ContextLogWorld>(__FILE__, __LINE__, "test"));
    Blob a(1), b(2), instanceData(3);
    auto* first = static_cast<LoggedSystem*>(context.CreateSystem(IdOf(1), &a, 0));
    auto* second = static_cast<LoggedSystem*>(context.CreateSystem(IdOf(2), &b, 0));
    first->frameCount = 5;
    // Does not fit in 32 bits, so a total kept in a narrower type would fail the sum below.
    second->frameCount = uint64_t(1) << 40;
    LightingInstance* instance = context.CreateInstance(&instanceData);
    ASSERT_NE(instance, nullptr);
    MemoryLightingSurface* surface = MemoryLightingSurface::Create(4, 4, 1, 1, 0);
    instance->SetSurface(surface);
    instance->SetUpdateFlag(true);
    context.Update();
    context.Update();
    EXPECT_EQ(first->stepped, 2);
    // After two updates the total is still one sum of the systems' current counts, so each update
    // computes it anew and does not add to the previous total.
    EXPECT_EQ(context.FrameTotal(), 5 + (uint64_t(1) << 40));
    // The flag is cleared after the first frame's finish.
    EXPECT_EQ(surface->finishCount, 1);
    EXPECT_FALSE(instance->UpdateFlag());
    // Within one update, FrameUpdate ("op55") comes before Step.
    EXPECT_EQ(ContextLog(), (std::vector<std::string>{"op55", "step", "op55", "step"}));
    EXPECT_TRUE(context.WorldOperation25());
    ContextLog().clear();
    context.ShutDownObjects();
    // ShutDownObjects calls the world's ShutDown first, then releases the objects and empties the
    // registry. The world itself is not destroyed at this point.
    EXPECT_EQ(ContextLog(), (std::vector<std::string>{"op50", "system", "system", "instance"}));
    EXPECT_EQ(context.Systems().Count(), 0);
}

TEST_F(LightingContextTest, SystemsAreCreatedAcquiredAndBoundByTheirIds)
{
    TestContext context(settings, &sink);
    Blob data(9);
    // Null data is refused, and so is an id that is already registered, as the second creation of
    // id 9 below shows.
    EXPECT_EQ(context.CreateSystem(IdOf(9), nullptr, 0), nullptr);
    auto* created = static_cast<LoggedSystem*>(context.CreateSystem(IdOf(9), &data, 12));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->initData, &data);
    EXPECT_EQ(created->initParameter, 12u);
    EXPECT_EQ(context.CreateSystem(IdOf(9), &data, 12), nullptr);
    // In use until the world released it.
    EXPECT_EQ(context.AcquireSystem(IdOf(9)), nullptr);
    created->MarkReleased();
    EXPECT_EQ(context.AcquireSystem(IdOf(9)), created);

    // Binding takes the system of the data's id and marks it in use.
    EXPECT_EQ(context.BindSystem(nullptr, 1, 2), nullptr);
    EXPECT_EQ(context.BindSystem(&data, 1, 2), created);
    // Both bits are checked together: binding must set the in-use flag and also clear the released
    // one. That is why binding the same data again right afterwards gives null.
    EXPECT_EQ(created->StateFlags() & (kLightingSystemInUse | kLightingSystemReleased), kLightingSystemInUse);
    EXPECT_EQ(created->Data(), &data);
    EXPECT_EQ(created->SecondValue(), 2u);
    EXPECT_EQ(context.BindSystem(&data, 1, 2), nullptr);
    // A new id gets a new system.
    Blob other(10);
    LightingSystem* fresh = context.BindSystem(&other, 3, 4);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Id(), IdOf(10));
    EXPECT_EQ(context.Systems().Count(), 2);
    EXPECT_EQ(context.SystemState(IdOf(10)), fresh->StateFlags());
    // An unknown id reads as state 0 and does not create a system.
    EXPECT_EQ(context.SystemState(IdOf(11)), 0u);
}

TEST_F(LightingContextTest, ASystemMadeWithItsSurfaceSetOwnsIt)
{
    TestContext context(settings, &sink);
    Blob data(1);
    // The second argument reaches SystemFor as its first word; 0 yields no system, so the whole
    // creation gives null. With 5 it succeeds.
    EXPECT_EQ(context.CreateSystemWithSurfaceSet(reinterpret_cast<uintptr_t>(&data), 0, 0, 0), nullptr);
    LightingSystem* system = context.CreateSystemWithSurfaceSet(reinterpret_cast<uintptr_t>(&data), 5, 0, 0);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->SurfaceSetCount(), 1);
    LightingSurfaceSet* set = system->ActiveSurfaceSet();
    EXPECT_EQ(set->Data(), &data);
    // Owning its set, the system refuses another list; it releases the set itself.
    LightingSurfaceSet* other = LightingSurfaceSet::Create(&data, nullptr, 0, false);
    EXPECT_FALSE(system->SetSingleSurfaceSet(other));
    EXPECT_EQ(system->ActiveSurfaceSet(), set);
    // The refused set was never taken over, so the test still owns it and has to release it.
    LightingObject::Release(other);
}

TEST_F(LightingContextTest, SystemSurfacesComeFromTheFactoryOrTheCaller)
{
    MemoryLightingSurfaceFactory factory;
    struct Case
    {
        int32_t extraWord;
        size_t surfaces;
    };
    // Extra word 1 gives two surfaces and 2 gives four, while 0 and 3 give just the one main
    // surface, so the count does not grow with the word.
    for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 4}, Case{3, 1}})
    {
        settings.words[0] = reinterpret_cast<uintptr_t>(&factory);
        settings.words[2] = 4;
        settings.words[5] = uintptr_t(c.extraWord);
        TestContext context(settings, &sink);
        Blob data(1);
        EXPECT_EQ(context.AddSystemWithNewSurfaces(&data, 8, 4), 77u);
        ASSERT_EQ(context.added.size(), c.surfaces);
        EXPECT_TRUE(context.addedMade);
        EXPECT_EQ(context.addedEncoding, 4);
        // The main surface follows the encoding: 4 gives format 10, as in the format table. The
        // additional surfaces have format 3.
        EXPECT_EQ(context.addedFormats[0], 10);
        for (size_t i = 1; i < c.surfaces; ++i)
            EXPECT_EQ(context.addedFormats[i], 3);
        // With a factory, given surfaces are refused.
        const int warnings = RecordedReports::Count(8);
        MemoryLightingSurface* own = MemoryLightingSurface::Create(2, 2, 1, 1, 0);
        LightingHostSurface* given[1] = {own};
        EXPECT_EQ(context.AddSystemWithSurfaces(&data, given, 1, 0), 0u);
        EXPECT_EQ(RecordedReports::Count(8), warnings + 1);
        // A refused call takes no ownership, so the surface is released here.
        own->Release();
    }
    settings.words[0] = 0;
    TestContext context(settings, &sink);
    Blob data(1);
    // Having no factory is not a failure for this call: AddSystem is still reached, with an empty
    // surface list.
    EXPECT_EQ(context.AddSystemWithNewSurfaces(&data, 8, 4), 77u);
    EXPECT_TRUE(context.added.empty());
    LightingHostSurface* none[1] = {nullptr};
    // A null entry is turned down before AddSystem is reached, hence 0 and not 77.
    EXPECT_EQ(context.AddSystemWithSurfaces(&data, none, 1, 0), 0u);
    MemoryLightingSurface* surface = MemoryLightingSurface::Create(2, 2, 1, 1, 0);
    LightingHostSurface* given[1] = {surface};
    EXPECT_EQ(context.AddSystemWithSurfaces(&data, given, 1, 6), 77u);
    EXPECT_FALSE(context.addedMade);
    EXPECT_EQ(context.addedEncoding, 6);
    surface->Release();
}

TEST_F(LightingContextTest, ProbeSetsCheckTheirBlobAndReuseOnlyFreeOnes)
{
    Blob blob(3);
    struct Case
    {
        bool byteSetting;
        bool blobOk;
        int32_t coefficients;
        bool created;
        const char* check;
    };
    // Only the fifth row reports an error: with the byte setting off, 4 coefficients do not match
    // the blob's 9. Rows two and six differ from 9 as well but are accepted because the byte
    // setting is on. Rows three and four fail the blob check and report nothing at severity 16.
    const Case cases[] = {
        {false, true, 9, true, "check 1"}, {true, true, 4, true, "check 8"},  {false, false, 9, false, "check 1"},
        {true, false, 4, false, "check 8"}, {false, true, 4, false, "check 1"}, {true, true, 2, true, "check 8"},
    };
    for (const Case& c : cases)
    {
        // Only the low byte is the setting. Bit 8 is set in both values, so code that tested the
        // whole word for non-zero would treat the off case as on.
        settings.words[15] = c.byteSetting ? 0x101 : 0x100;
        blobOk() = c.blobOk;
        RecordingHooks::S().calls.clear();
        const int errors = RecordedReports::Count(16);
        TestContext context(settings, &sink);
        LightingProbeSet* probeSet = context.CreateProbeSet(&blob, false, 5, c.coefficients, nullptr);
        EXPECT_EQ(probeSet != nullptr, c.created) << c.coefficients;
        EXPECT_EQ(RecordingHooks::Count(c.check), 1);
        // A count that differs from the blob's (4 against 9, floats) is an error.
        EXPECT_EQ(RecordedReports::Count(16) - errors, !c.byteSetting && c.blobOk && c.coefficients != 9 ? 1 : 0);
        if (probeSet)
        {
            // Three colour channels times the coefficients per channel: 9 gives 27, 4 gives 12 and
            // 2 gives 6.
            EXPECT_EQ(probeSet->Stride(), 3 * c.coefficients);
            EXPECT_TRUE(probeSet->Valid());
            // A registered set that is not free blocks its id. Once marked free, the same object
            // is returned and its value goes from 5 to 6.
            EXPECT_EQ(context.CreateProbeSet(&blob, false, 5, c.coefficients, nullptr), nullptr);
            probeSet->SetFree(true);
            EXPECT_EQ(context.CreateProbeSet(&blob, false, 6, c.coefficients, nullptr), probeSet);
            EXPECT_EQ(probeSet->Value(), 6u);
        }
    }
    TestContext context(settings, &sink);
    EXPECT_EQ(context.CreateProbeSet(nullptr, false, 0, 9, nullptr), nullptr);
}

TEST_F(LightingContextTest, ProbeStorageIsTheCallersOrZeroedAndOwned)
{
    Blob blob(3), other(4);
    settings.words[15] = 1;
    probeCoefficients() = 4;
    RecordingHooks::S().probeCount = 10;
    TestContext context(settings, &sink);
    // Room for 10 probes of 3 times 4 one-byte coefficients, 120 bytes in total.
    alignas(16) uint8_t bytes[120] = {};
    LightingProbeSet* given = context.CreateProbeSetWithStorage(&blob, true, 0, 4, bytes);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->ByteCoefficients(), bytes);
    EXPECT_FALSE(given->OwnsCoefficients());
    LightingProbeSet* made = context.CreateProbeSetWithStorage(&other, false, 0, 4, nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->FloatCoefficients(), nullptr);
    // Reads the most recent allocation, so nothing may allocate between the creation and this
    // check. The block is 10 probes times 12 coefficients times 4 bytes each, 480 bytes.
    EXPECT_EQ(allocator.calls.back().size, 10u * 12u * 4u);
    EXPECT_EQ(allocator.calls.back().alignment, 16u);
    for (int32_t i = 0; i < 120; ++i)
        ASSERT_EQ(made->FloatCoefficients()[i], 0.0f);

    // Probe queries: an index equal to the probe count is outside.
    EXPECT_EQ(context.ProbeByteCoefficients(IdOf(3), 9), bytes + 9 * 12);
    EXPECT_EQ(context.ProbeByteCoefficients(IdOf(3), 10), nullptr);
    // This set holds bytes, so asking it for floats gives null even though the index is valid.
    EXPECT_EQ(context.ProbeFloatCoefficients(IdOf(3), 0), nullptr);
    EXPECT_EQ(context.ProbeFloatCoefficients(IdOf(4), 9), made->FloatCoefficients() + 9 * 12);
    EXPECT_EQ(context.ProbeFloatCoefficients(IdOf(4), 10), nullptr);
    EXPECT_EQ(context.ProbeFloatCoefficients(IdOf(5), 0), nullptr);
    // False is also the answer for an unknown id, so it does not prove that a set exists.
    EXPECT_FALSE(context.ProbeSetIsUnset(IdOf(5)));
    EXPECT_TRUE(context.ProbeSetIsUnset(IdOf(4)));
    // The updated coefficients are taken once per update.
    int32_t stride = 0;
    // Having storage is not enough: nothing can be taken until MarkUpdated has been called.
    EXPECT_EQ(context.TakeUpdatedProbeCoefficients(IdOf(4), &stride), nullptr);
    made->MarkUpdated();
    EXPECT_EQ(context.TakeUpdatedProbeCoefficients(IdOf(4), &stride), made->FloatCoefficients());
    // The stride counts coefficients per probe, 3 times 4, and not bytes.
    EXPECT_EQ(stride, 12);
    EXPECT_EQ(context.TakeUpdatedProbeCoefficients(IdOf(4), &stride), nullptr);
}

TEST_F(LightingContextTest, InstancesAreInitialisedWithTheFactoryAndReleasedWhenThatFails)
{
    MemoryLightingSurfaceFactory factory;
    settings.words[0] = reinterpret_cast<uintptr_t>(&factory);
    settings.words[3] = 2;
    TestContext context(settings, &sink);
    Blob data(6);
    EXPECT_EQ(context.CreateInstance(nullptr), nullptr);
    const float transform[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    LightingInstance* instance = context.CreateInstanceWithTransform(&data, 0x1234, 0.5f, transform);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(factory.created, 1);
    // Word 3 is 2 here, and the format table maps encoding 2 to format 3.
    EXPECT_EQ(static_cast<MemoryLightingSurface*>(instance->Surface())->Format(), 3);
    // Masking with both flags checks that bound is set and unbound is clear.
    EXPECT_EQ(instance->BindingFlags() & (kLightingBoundFlag | kLightingUnboundFlag), kLightingBoundFlag);
    EXPECT_EQ(instance->BindingValue(), 0x1234u);
    EXPECT_EQ(instance->BindingParameter(), 0.5f);
    EXPECT_EQ(std::memcmp(instance->Transform(), transform, sizeof(transform)), 0);
    EXPECT_EQ(context.InstanceSurface(IdOf(6)), instance->Surface());

    // A data blob without a surface size fails its initialisation.
    RecordingHooks::S().instanceExtents[0] = 0;
    RecordingHooks::S().instanceExtents[1] = 0;
    Blob zero(7);
    // Zero extents alone still yield an instance. The refusal further down comes from the hook
    // that answers false for the surface words.
    EXPECT_NE(context.CreateInstance(&zero), nullptr);
    settings.words[0] = 0;
    LightingIntegrationHooks table = RecordingHooks::Table();
    table.getInstanceSurfaceWords = [](const void*, int32_t*, int32_t*) { return false; };
    // Replaces the whole table the fixture installed, so its blob check and coefficient count are
    // no longer in place for the rest of this test.
    SetLightingIntegrationHooks(&table);
    ContextLog().clear();
    Blob refused(8);
    EXPECT_EQ(context.CreateInstance(&refused), nullptr);
    // The entry shows that the instance had already been built when initialisation failed, and
    // that the context destroyed it rather than leaking or registering it.
    EXPECT_EQ(ContextLog(), std::vector<std::string>{"instance"});
    EXPECT_FALSE(context.HasInstance(IdOf(8)));
    // Ids 6 and 7 remain; the refused 8 must not be counted.
    EXPECT_EQ(context.Instances().Count(), 2);
}

TEST_F(LightingContextTest, VolumesTakeDefaultOrSettingSizesAndAnswerTheirQueries)
{
    MemoryLightingSurfaceFactory factory;
    settings.words[6] = 9;
    settings.words[7] = 1;
    TestContext context(settings, &sink);
    LightingVolumeDescription description{};
    description.id = IdOf(11);
    description.size[0] = 2;
    description.size[1] = 2;
    description.size[2] = 1;
    LightingVolume* volume = context.CreateVolume(description, false);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(context.CreateVolume(description, false), nullptr);
    EXPECT_EQ(volume->Coefficients(), 9);
    EXPECT_EQ(volume->Channel3Coefficients(), 1);
    EXPECT_FALSE(volume->UsesHostSurfaces());
    // Each value encodes its place as 10 times the channel plus the index plus 1, so mixed-up
    // channels are noticed: channel 1 index 8 holds 19, and channel 2 index 4 holds 25.
    for (int32_t channel = 0; channel < 3; ++channel)
        for (int32_t i = 0; i < 9; ++i)
            volume->Cells()[0].channels[channel][i] = float(10 * channel + i + 1);
    volume->Cells()[0].channels[3][0] = 42.0f;

    float r[9], g[9], b[9], fourth[9];
    ASSERT_TRUE(context.VolumeCoefficients(IdOf(11), r, g, b));
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(g[8], 19.0f);
    EXPECT_EQ(b[4], 25.0f);
    ASSERT_TRUE(context.VolumeFourthChannel(IdOf(11), fourth));
    EXPECT_EQ(fourth[0], 42.0f);
    // Word 7 gives the fourth channel a single coefficient, so the positions after the first read
    // as 0.
    EXPECT_EQ(fourth[1], 0.0f);
    EXPECT_FALSE(context.VolumeCoefficients(IdOf(12), r, g, b));

    float transform[16];
    // An unknown id yields the identity matrix, whose ones sit at indexes 0, 5, 10 and 15, the
    // multiples of 5.
    context.VolumeTransform(IdOf(12), transform);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(transform[i], i % 5 == 0 ? 1.0f : 0.0f);
    context.VolumeTransform(IdOf(11), transform);
    // The volume was described with a zeroed transform, so 0 here shows that its own matrix is
    // returned and not the identity fallback.
    EXPECT_EQ(transform[0], 0.0f);

    // A surface whose accessor refuses format 1 is reported and not bound.
    MemoryLightingSurface* wrong = MemoryLightingSurface::Create(2, 2, 1, 1, 0);
    const int errors = RecordedReports::Count(16);
    EXPECT_FALSE(context.BindVolumeSurface(IdOf(11), 0, wrong));
    EXPECT_EQ(RecordedReports::Count(16), errors + 1);
    EXPECT_EQ(context.VolumeSurface(IdOf(11), 0), nullptr);
    wrong->Release();
    MemoryLightingSurface* right = MemoryLightingSurface::Create(2, 2, 1, 1, 1);
    EXPECT_TRUE(context.BindVolumeSurface(IdOf(11), 0, right));
    EXPECT_EQ(context.VolumeSurface(IdOf(11), 0), right);
    // A bound first surface: the coefficients are the surface's, not copied.
    EXPECT_FALSE(context.VolumeCoefficients(IdOf(11), r, g, b));

    // Default sizes: 4 and 4 in host surfaces.
    settings.words[0] = reinterpret_cast<uintptr_t>(&factory);
    settings.words[7] = 0;
    TestContext hosted(settings, &sink);
    description.id = IdOf(13);
    LightingVolume* surfaced = hosted.CreateVolume(description, true);
    ASSERT_NE(surfaced, nullptr);
    EXPECT_TRUE(surfaced->UsesHostSurfaces());
    // The first context had no factory, so these four surfaces belong to this one volume.
    EXPECT_EQ(factory.created, 4);
    // Word 7 is 0: no fourth channel to read.
    description.id = IdOf(14);
    hosted.CreateVolume(description, false);
    EXPECT_FALSE(hosted.VolumeFourthChannel(IdOf(14), fourth));
}

TEST_F(LightingContextTest, SurfaceBindingsCheckTheFormatFirst)
{
    // Encoding 4 calls for format 10, so the surface of format 3 below is refused and the one of
    // format 10 is bound.
    settings.words[3] = 4;
    TestContext context(settings, &sink);
    Blob data(6);
    LightingInstance* instance = context.CreateInstance(&data);
    ASSERT_NE(instance, nullptr);
    MemoryLightingSurface* wrong = MemoryLightingSurface::Create(2, 2, 1, 1, 3);
    const int errors = RecordedReports::Count(16);
    EXPECT_FALSE(context.BindInstanceSurface(IdOf(6), wrong));
    EXPECT_EQ(RecordedReports::Count(16), errors + 1);
    // A refused surface must leave the instance as it was, here without one, because no factory is
    // set.
    EXPECT_EQ(instance->Surface(), nullptr);
    wrong->Release();
    MemoryLightingSurface* right = MemoryLightingSurface::Create(2, 2, 1, 1, 10);
    EXPECT_TRUE(context.BindInstanceSurface(IdOf(6), right));
    EXPECT_EQ(context.InstanceSurface(IdOf(6)), right);
    EXPECT_FALSE(context.BindInstanceSurface(IdOf(7), right));
    // A system without surface sets binds nothing and has no surfaces.
    Blob system(1);
    context.CreateSystem(IdOf(1), &system, 0);
    EXPECT_FALSE(context.BindSystemSurface(IdOf(1), 0, right));
    EXPECT_EQ(context.SystemSurface(IdOf(1), 0), nullptr);
    EXPECT_FALSE(context.HasSystem(IdOf(2)));
    EXPECT_TRUE(context.HasSystem(IdOf(1)));
}

TEST_F(LightingContextTest, TheThirdLevelMakesItsWorldThroughTheFactory)
{
    // Static so that the factory lambda can write to it without a capture, which a plain function
    // pointer would not allow.
    static LightingContextSettings seen;
    SetLightingWorldFactory([](const LightingContextSettings& given) -> LightingWorldOperations* {
        seen = given;
        return CreateLightingObject<ContextLogWorld>(__FILE__, __LINE__, "test");
    });
    settings.words[14] = 3;
    WorldLightingContext* context = WorldLightingContext::Create(settings, &sink);
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->World(), nullptr);
    EXPECT_EQ(seen.words[14], 3u);
    // Releasing the context alone must stop and destroy the world that the factory made, as the
    // log then shows.
    LightingObject::Release(context);
    EXPECT_EQ(ContextLog(), (std::vector<std::string>{"op56", "world destroyed"}));
    // Without a factory there is no world, with an error.
    SetLightingWorldFactory(nullptr);
    const int errors = RecordedReports::Count(16);
    context = WorldLightingContext::Create(settings, &sink);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->World(), nullptr);
    EXPECT_EQ(RecordedReports::Count(16), errors + 1);
    // Nothing is checked after this call; it is here to run an update while the world is null,
    // which the context has to tolerate.
    context->Update();
    LightingObject::Release(context);
}
} // namespace
