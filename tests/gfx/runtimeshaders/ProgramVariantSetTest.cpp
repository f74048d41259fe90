/*
 * Checks how a variant set picks, caches, excludes and removes program variants, and how a shader
 * pass combines one set per program kind into the variants it draws with. A recording device
 * decides by program type whether a compiled program is usable, so a test brings about a failure
 * by choosing the type. The set tests call lookup directly, while the pass tests go through
 * Select, which can exclude a failing keyword set, retry, or fall back to the default shader. Sets
 * are reference counted: tests hold them through SetPointer, and a pass takes a reference of its
 * own when a set is attached.
 */
#include "core/memory/NewTagged.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/RunAtOnce.h"
#include "gfx/shaders/ShaderFileFixture.h"
#include "gfx/shaders/VariantTestDevice.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>

namespace
{

// The two types differ to the tests in one way: SetUp puts the second into the device's unusable
// list, so programs of that type fail and the others work.
constexpr int32_t kGoodType = 3;
constexpr int32_t kBadType = 20;

KeywordSet Keys(std::initializer_list<int32_t> indices)
{
    KeywordSet set;
    for (int32_t index : indices)
        set.Enable(index);
    return set;
}

DynamicArray<KeywordSet> List(std::initializer_list<KeywordSet> sets)
{
    DynamicArray<KeywordSet> list(kVariantSetCategory);
    for (const KeywordSet& set : sets)
        list.PushBack(set);
    return list;
}

// Compares whole keyword sets, so {1} is not found in a list that holds just {1, 2}.
bool Holds(const DynamicArray<KeywordSet>& list, const KeywordSet& set)
{
    for (const KeywordSet& entry : list)
        if (entry == set)
            return true;
    return false;
}

// Gives up one reference instead of deleting, because a pass may still hold the same set when the
// test's pointer goes away.
struct SetReleaser
{
    void operator()(ProgramVariantSet* set) const { set->Release(); }
};
using SetPointer = std::unique_ptr<ProgramVariantSet, SetReleaser>;

TEST(FindBestVariantTest, ScoresMatchesAgainstExtraKeywords)
{
    struct Case
    {
        const char* what;
        KeywordSet request;
        std::vector<KeywordSet> candidates;
        std::vector<KeywordSet> excluded;
        int32_t best;
    };
    // A score is the number of shared keywords minus sixteen for each keyword the candidate has
    // and the request lacks. For request {1, 2, 3}, candidate {1, 2, 3, 4} scores 3 - 16 = -13 and
    // loses to {1}, which scores 1. In the fourth case {2, 3} scores -32 and still wins, so the
    // search must not start from a best score of zero. The last field is the expected index into
    // the candidates, or -1 for none.
    const Case cases[] = {
        {"no keyword: the fewest keywords win, the first among equals",
         Keys({}),
         {Keys({1, 2}), Keys({1}), Keys({}), Keys({})},
         {},
         2},
        {"equal scores keep the first", Keys({4}), {Keys({5}), Keys({4}), Keys({4})}, {}, 1},
        {"an extra keyword costs sixteen matches", Keys({1, 2, 3}), {Keys({1, 2, 3, 4}), Keys({1})}, {}, 1},
        {"a request equal to an excluded set takes the best other, even below zero",
         Keys({1}),
         {Keys({1}), Keys({2, 3})},
         {Keys({1})},
         1},
        {"every candidate excluded", Keys({1}), {Keys({1}), Keys({2})}, {Keys({2}), Keys({1})}, -1},
        {"no candidate", Keys({1}), {}, {}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DynamicArray<KeywordSet> excluded(kVariantSetCategory);
        for (const KeywordSet& set : c.excluded)
            excluded.PushBack(set);
        // The index counts excluded candidates too: they are skipped, not taken out, so the result
        // can be used on the original array.
        EXPECT_EQ(ProgramVariantSet::FindBestVariantIndex(c.request, c.candidates.data(),
                                                          uint32_t(c.candidates.size()), &excluded),
                  c.best);
    }
}

class ProgramVariantSetTest : public ::testing::Test
{
protected:
    // The device is installed before the shader is made, and TearDown removes it after the shader
    // is destroyed, so the shader has a device for its whole life.
    void SetUp() override
    {
        SetUpShaderClasses();
        m_Device.unusable.insert(kBadType);
        SetMainGraphicsDevice(&m_Device);
        m_Shader = MakeShader();
        m_Shader->SetName("SetShader");
    }
    void TearDown() override
    {
        // The pass given to InstallDefault is a local of the test body and is gone by now, so the
        // global default has to be cleared before another test can reach it.
        SetDefaultShaderForTesting(nullptr, nullptr);
        DestroySceneObject(m_Shader);
        SetMainGraphicsDevice(nullptr);
    }

    // Builds a variant without compiling it. The caller hands the raw pointer to a set through
    // AddVariant and does not delete it. The single code byte is a filler; the type decides
    // whether the device accepts the program.
    ProgramVariant* Variant(const KeywordSet& keywords, int32_t type = kGoodType)
    {
        DynamicArray<uint8_t> code(kProgramParameterCategory);
        code.PushBack(1);
        return NewTagged<ProgramVariant>(kProgramParameterCategory, "SetShader", type, code, &m_Ids, keywords);
    }

    // A set of one variant per entry (bad ones fail on the device).
    SetPointer MakeSet(int32_t kind, std::initializer_list<std::pair<KeywordSet, int32_t>> variants)
    {
        SetPointer set(NewTagged<ProgramVariantSet>(kVariantSetCategory, uint32_t(variants.size()), kind));
        // With a base value the set counts as set up even when it has no variants, unlike the bare
        // set built at the end of the cache test.
        set->SetBaseValue(0);
        for (const auto& [keywords, type] : variants)
            set->AddVariant(Variant(keywords, type));
        return set;
    }

    static std::pair<KeywordSet, int32_t> Good(std::initializer_list<int32_t> keys)
    {
        return {Keys(keys), kGoodType};
    }
    static std::pair<KeywordSet, int32_t> Bad(std::initializer_list<int32_t> keys) { return {Keys(keys), kBadType}; }

    // Passes no place for the failed keyword set; a test that needs it calls the set's own Lookup.
    // The status starts at -1 so that a value left unwritten does not pass for a real one.
    ProgramVariant* Lookup(ProgramVariantSet& set, const KeywordSet& request, int32_t* statusOut = nullptr)
    {
        int32_t status = -1;
        ProgramVariant* variant = set.Lookup(request, nullptr, status);
        if (statusOut)
            *statusOut = status;
        return variant;
    }

    RecordingDevice m_Device;
    // Each variant is handed this address. The sets live in test bodies, so they are gone before
    // the fixture and this member are destroyed.
    ShaderPropertyIdSet m_Ids;
    Shader* m_Shader = nullptr;
};

TEST_F(ProgramVariantSetTest, LookupCachesAnswersUntilVariantsAreRemoved)
{
    // MakeSet compiles nothing, so the device program seen after the first lookup was created by
    // that lookup.
    SetPointer set = MakeSet(kProgramKindVertex, {Good({1}), Good({2})});
    ProgramVariant* first = set->GetVariant(0);
    int32_t status = -1;
    EXPECT_EQ(Lookup(*set, Keys({1}), &status), first);
    EXPECT_EQ(status, kVariantStatusOk);
    EXPECT_NE(first->GetDeviceProgram(), nullptr);
    EXPECT_EQ(set->GetCachedCount(), 1u);
    // A hit answers what was stored even though the best match changed since.
    set->Exclude(Keys({1}));
    EXPECT_EQ(Lookup(*set, Keys({1})), first);
    // A miss with every variant excluded caches no variant.
    set->Exclude(Keys({2}));
    EXPECT_EQ(Lookup(*set, Keys({3})), nullptr);
    EXPECT_EQ(set->GetCachedCount(), 2u);
    EXPECT_EQ(Lookup(*set, Keys({3})), nullptr);

    // The set of every keyword is the cache's empty key: answered, never stored.
    KeywordSet all;
    for (uint32_t& word : all.words)
        word = ~0u;
    EXPECT_EQ(Lookup(*set, all), nullptr);
    EXPECT_EQ(set->GetCachedCount(), 2u);

    // No variant has keyword set {7}, so both variants stay, yet the cache is emptied. Removal
    // drops cached answers whether or not it found a match.
    set->RemoveVariants(List({Keys({7})}));
    EXPECT_EQ(set->GetCachedCount(), 0u);
    EXPECT_EQ(set->GetVariantCount(), 2u);

    // A set without base value and without variants answers nothing at once.
    SetPointer empty(NewTagged<ProgramVariantSet>(kVariantSetCategory, 0u, kProgramKindVertex));
    EXPECT_EQ(Lookup(*empty, Keys({1})), nullptr);
    EXPECT_EQ(empty->GetCachedCount(), 0u);
    EXPECT_FALSE(empty->HasVariants());
}

TEST_F(ProgramVariantSetTest, ThreadsMissingOneRequestKeepOneEntry)
{
    // For request {2} the scores are -16, 1 and 0, so the variant at index 1 is the right answer
    // for each thread. Eight threads miss together, and the cache must still end with one entry
    // rather than one per thread.
    SetPointer set = MakeSet(kProgramKindVertex, {Good({1}), Good({2}), Good({})});
    const std::vector<int32_t> answers = RunAtOnce(8,
                                                   [&]
                                                   {
                                                       ProgramVariant* variant = Lookup(*set, Keys({2}));
                                                       return variant == set->GetVariant(1) ? 1 : 0;
                                                   });
    for (int32_t answer : answers)
        EXPECT_EQ(answer, 1);
    EXPECT_EQ(set->GetCachedCount(), 1u);
}

TEST_F(ProgramVariantSetTest, UnusableProgramsAreExcludedExceptOnTheNullDevice)
{
    // Offered with an unusable program: rejected, its keywords excluded.
    SetPointer set = MakeSet(kProgramKindFragment, {});
    // Compiled before it is offered, so AddVariant already sees the unusable program. The set then
    // disposes of the variant, which the device records as one destroyed program.
    ProgramVariant* compiled = Variant(Keys({6}), kBadType);
    compiled->Compile();
    set->AddVariant(compiled);
    EXPECT_EQ(set->GetVariantCount(), 0u);
    EXPECT_TRUE(Holds(set->GetExcluded(), Keys({6})));
    EXPECT_FALSE(set->HasVariants());
    EXPECT_EQ(m_Device.destroyed.load(), 1);

    // Chosen and then failing: the request and the variant's set are excluded.
    SetPointer failing = MakeSet(kProgramKindFragment, {Bad({1}), Good({})});
    ProgramVariant* bad = failing->GetVariant(0);
    KeywordSet failed;
    int32_t status = -1;
    // The request {1, 2} shares one keyword with {1} and none with {}, so the bad variant is
    // chosen first. It is still returned, and the status alone tells the caller that it cannot be
    // used. Nothing is cached, so a repeated request searches again and can reach another variant.
    EXPECT_EQ(failing->Lookup(Keys({1, 2}), &failed, status), bad);
    EXPECT_EQ(status, kVariantStatusFailed);
    EXPECT_EQ(failed, Keys({1}));
    EXPECT_TRUE(Holds(failing->GetExcluded(), Keys({1, 2})));
    EXPECT_TRUE(Holds(failing->GetExcluded(), Keys({1})));
    EXPECT_EQ(failing->GetCachedCount(), 0u);

    // The null device excludes nothing and draws with what it has.
    m_Device.SetType(kDeviceTypeNull);
    SetPointer null = MakeSet(kProgramKindFragment, {});
    ProgramVariant* unusable = Variant(Keys({6}), kBadType);
    unusable->Compile();
    null->AddVariant(unusable);
    EXPECT_EQ(Lookup(*null, Keys({6}), &status), unusable);
    EXPECT_EQ(status, kVariantStatusOk);
    EXPECT_TRUE(null->GetExcluded().empty());
}

TEST_F(ProgramVariantSetTest, RemovalSwapsTheLastVariantIn)
{
    // Both {1} variants go, including the one at index 0, whose slot is filled by the last
    // variant, {3}. The result is {3}, {2}: order is not kept, so an index taken before a removal
    // may name another variant afterwards. The pointers to the survivors stay valid.
    SetPointer set = MakeSet(kProgramKindVertex, {Good({1}), Good({2}), Good({1}), Good({3})});
    ProgramVariant* second = set->GetVariant(1);
    ProgramVariant* fourth = set->GetVariant(3);
    EXPECT_FALSE(set->UsesKeywords5To7());
    set->RemoveVariants(List({Keys({1})}));
    ASSERT_EQ(set->GetVariantCount(), 2u);
    EXPECT_EQ(set->GetVariant(0), fourth);
    EXPECT_EQ(set->GetVariant(1), second);
    EXPECT_TRUE(set->HasVariants());

    // Keyword 6 lies in the range 5 to 7, and one variant using it is enough to set the flag once
    // it has been computed.
    SetPointer high = MakeSet(kProgramKindVertex, {Good({2}), Good({6})});
    high->ComputeUsesKeywords5To7();
    EXPECT_TRUE(high->UsesKeywords5To7());
}

TEST_F(ProgramVariantSetTest, CreatedSetCompilesOnlyItsFirstVariant)
{
    // Record 0 is the one given an apiKind of 0, and it is left out: three records give two
    // variants, and record 1 with {1} moves to index 0. Compilation follows the resulting set, so
    // the first kept variant is compiled and the next one waits.
    StoredProgramVariant records[3];
    records[0].apiKind = 0;
    records[0].programType = kGoodType;
    GetGraphicsCaps().graphicsTier = 2;
    records[1].programType = kGoodType;
    records[1].keywords = Keys({1});
    records[2].programType = kGoodType;
    SetPointer set(CreateProgramVariantSetFrom(records, 3, kProgramKindVertex, 5, &m_Ids, m_Shader));
    ASSERT_EQ(set->GetVariantCount(), 2u);
    EXPECT_EQ(set->GetBaseValue(), 5);
    EXPECT_NE(set->GetVariant(0)->GetDeviceProgram(), nullptr);
    EXPECT_EQ(set->GetVariant(1)->GetDeviceProgram(), nullptr);
    EXPECT_EQ(set->GetVariant(0)->GetKeywords(), Keys({1}));
}

// Adds helpers for passes. Its tests share the request {4}, against which a plain {} variant
// scores 0 and a {4} variant scores 1.
class ShaderPassTest : public ProgramVariantSetTest
{
protected:
    // Attaches the sets to the pass; the pass keeps the only references.
    void Attach(ShaderPass& pass, SetPointer vertex, SetPointer fragment)
    {
        // The pointers are taken by value, so the test's references are released when this
        // returns. A null pointer leaves that kind without a set.
        if (vertex)
            pass.AttachVariantSet(kProgramKindVertex, vertex.get(), m_Shader);
        if (fragment)
            pass.AttachVariantSet(kProgramKindFragment, fragment.get(), m_Shader);
    }
    void Select(ShaderPass& pass, ProgramVariant* (&out)[kProgramKindCount], bool jobs = false)
    {
        ShaderGlobalState state;
        state.keywords = m_Request;
        state.jobs = jobs ? 1 : 0;
        pass.SelectVariants(m_Shader, out, state);
    }
    // The default shader: a pass with one usable variant per kind.
    void InstallDefault(ShaderPass& pass)
    {
        // The default pass has to outlive each Select that may fall back to it, so tests declare
        // it before the pass under test. Its {} variants answer any request with a score of 0.
        Attach(pass, MakeSet(kProgramKindVertex, {Good({})}), MakeSet(kProgramKindFragment, {Good({})}));
        SetDefaultShaderForTesting(m_Shader, &pass);
    }
    static uint32_t Count(const DynamicArray<InstanceId>& queue, InstanceId id)
    {
        uint32_t count = 0;
        for (InstanceId entry : queue)
            count += entry == id ? 1 : 0;
        return count;
    }
    // The queues are process-wide: tests compare counts before and after.
    void QueuedCounts(uint32_t& reset, uint32_t& refresh)
    {
        DynamicArray<InstanceId> resetQueue(MemoryCategory::Default);
        DynamicArray<InstanceId> refreshQueue(MemoryCategory::Default);
        CopyShaderQueuesForTesting(resetQueue, refreshQueue);
        reset = Count(resetQueue, m_Shader->GetInstanceId());
        refresh = Count(refreshQueue, m_Shader->GetInstanceId());
    }

    KeywordSet m_Request = Keys({4});
};

TEST_F(ShaderPassTest, AFailingFragmentVariantIsExcludedForEveryKind)
{
    // Both kinds first choose {4}. The fragment variant fails, {4} is excluded and removed from
    // both sets, and a second round finds {} in each. Vertex and fragment programs thus keep
    // matching keywords, although the {4} vertex variant itself was good.
    ShaderPass pass;
    Attach(pass, MakeSet(kProgramKindVertex, {Good({}), Good({4})}), MakeSet(kProgramKindFragment, {Good({}), Bad({4})}));
    ProgramVariant* vertexPlain = pass.GetVariantSet(kProgramKindVertex)->GetVariant(0);
    ProgramVariant* fragmentPlain = pass.GetVariantSet(kProgramKindFragment)->GetVariant(0);
    // Left uninitialised on purpose of the check on entry 0: selection must write null for a kind
    // that has no set.
    ProgramVariant* out[kProgramKindCount];
    Select(pass, out);
    EXPECT_EQ(out[kProgramKindVertex], vertexPlain);
    EXPECT_EQ(out[kProgramKindFragment], fragmentPlain);
    EXPECT_EQ(out[0], nullptr);
    for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
    {
        ProgramVariantSet* set = pass.GetVariantSet(kind);
        ASSERT_EQ(set->GetVariantCount(), 1u);
        EXPECT_EQ(set->GetVariant(0)->GetKeywords(), Keys({}));
    }
    // Removal uses up the list of excluded sets, and each kind still has a variant, so the pass
    // stays supported.
    EXPECT_FALSE(pass.HasExcludedVariants());
    EXPECT_FALSE(pass.IsUnsupported());
}

TEST_F(ShaderPassTest, WhileJobsRunFailuresAreLoggedAndNothingIsRemoved)
{
    ShaderPass pass;
    Attach(pass, MakeSet(kProgramKindVertex, {Good({}), Good({4})}), MakeSet(kProgramKindFragment, {Good({}), Bad({4})}));
    ProgramVariant* out[kProgramKindCount];
    // Created after the sets are attached, so the single expected record comes from the selection.
    LogCapture log;
    Select(pass, out, true);
    // The vertex kind answers from its cache; the fragment kind skips the excluded set.
    EXPECT_EQ(out[kProgramKindVertex], pass.GetVariantSet(kProgramKindVertex)->GetVariant(1));
    EXPECT_EQ(out[kProgramKindFragment], pass.GetVariantSet(kProgramKindFragment)->GetVariant(0));
    EXPECT_EQ(pass.GetVariantSet(kProgramKindVertex)->GetVariantCount(), 2u);
    EXPECT_EQ(pass.GetVariantSet(kProgramKindFragment)->GetVariantCount(), 2u);
    // The exclusion stays pending, because other threads may be using the variants. Until it is
    // carried out, the two kinds can answer with different keywords, here {4} for vertex and {}
    // for fragment.
    EXPECT_TRUE(pass.HasExcludedVariants());
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_NE(log.Records()[0].message.find("SetShader"), std::string::npos);
}

TEST_F(ShaderPassTest, TenFailuresFallBackToTheDefaultShader)
{
    ShaderPass fallback;
    InstallDefault(fallback);
    ShaderPass pass;
    // Against request {4} each bad variant has one extra keyword and scores -16, while the good
    // one has two and scores -32. The bad ones are therefore tried first, and with eleven of them
    // the limit of ten failures is reached before the good variant gets its turn.
    Attach(pass, MakeSet(kProgramKindVertex, {Good({})}),
           MakeSet(kProgramKindFragment, {Bad({10}), Bad({11}), Bad({12}), Bad({13}), Bad({14}), Bad({15}), Bad({16}),
                                          Bad({17}), Bad({18}), Bad({19}), Bad({20}), Good({21, 22})}));
    ProgramVariant* out[kProgramKindCount];
    uint32_t resetBefore = 0, refreshBefore = 0;
    // Taken after the default shader and the sets are in place, so the difference shows what the
    // selection alone queued.
    QueuedCounts(resetBefore, refreshBefore);
    Select(pass, out);
    EXPECT_EQ(out[kProgramKindVertex], fallback.GetVariantSet(kProgramKindVertex)->GetVariant(0));
    EXPECT_EQ(out[kProgramKindFragment], fallback.GetVariantSet(kProgramKindFragment)->GetVariant(0));
    uint32_t reset = 0, refresh = 0;
    QueuedCounts(reset, refresh);
    // Giving up after repeated failures queues the shader for refresh, once, and not for reset.
    EXPECT_EQ(refresh, refreshBefore + 1);
    EXPECT_EQ(reset, resetBefore);
}

TEST_F(ShaderPassTest, AMissingVertexVariantBesideALinkedProgramFallsBack)
{
    ShaderPass fallback;
    InstallDefault(fallback);
    // The device now reports its programs as linked, so a fragment program found without a vertex
    // variant beside it is not drawn alone. This way of falling back queues a reset, where
    // repeated failures queue a refresh.
    m_Device.stage = kProgramStageLinked;
    ShaderPass pass;
    Attach(pass, nullptr, MakeSet(kProgramKindFragment, {Good({})}));
    ProgramVariant* out[kProgramKindCount];
    uint32_t resetBefore = 0, refreshBefore = 0;
    QueuedCounts(resetBefore, refreshBefore);
    Select(pass, out);
    EXPECT_EQ(out[kProgramKindFragment], fallback.GetVariantSet(kProgramKindFragment)->GetVariant(0));
    uint32_t reset = 0, refresh = 0;
    QueuedCounts(reset, refresh);
    EXPECT_EQ(reset, resetBefore + 1);
    EXPECT_EQ(refresh, refreshBefore);

    // A fragment program of another kind is simply drawn without vertex program.
    m_Device.stage = kProgramStageFragment;
    // A new pass is built after the stage changes, so its fragment variant has not been through a
    // lookup under the linked stage.
    ShaderPass plain;
    Attach(plain, nullptr, MakeSet(kProgramKindFragment, {Good({})}));
    Select(plain, out);
    EXPECT_EQ(out[kProgramKindFragment], plain.GetVariantSet(kProgramKindFragment)->GetVariant(0));
}

TEST_F(ShaderPassTest, AttachingAndRemovingExcludedVariants)
{
    ShaderPass pass;
    // A set that was never offered a variant marks the pass unsupported.
    SetPointer empty = MakeSet(kProgramKindVertex, {});
    pass.AttachVariantSet(kProgramKindVertex, empty.get(), m_Shader);
    EXPECT_TRUE(pass.IsUnsupported());
    EXPECT_EQ(pass.GetVariantSet(kProgramKindVertex), nullptr);
    pass.AttachVariantSet(kProgramKindVertex, nullptr, m_Shader);

    ShaderPass other;
    // These references are kept by the test, so both sets can still be read after the pass has
    // removed variants from them.
    SetPointer vertex = MakeSet(kProgramKindVertex, {Good({1}), Good({2})});
    SetPointer fragment = MakeSet(kProgramKindFragment, {Good({1})});
    // Excluded before attaching, to show that a pass takes over the exclusions a set already
    // carries.
    vertex->Exclude(Keys({1}));
    other.AttachVariantSet(kProgramKindVertex, vertex.get(), m_Shader);
    EXPECT_TRUE(Holds(other.GetExcluded(), Keys({1})));
    other.AttachVariantSet(kProgramKindFragment, fragment.get(), m_Shader);
    EXPECT_TRUE(other.HasExcludedVariants());
    // Applies the pass's list to both kinds, though {1} was excluded in the vertex set alone.
    // Vertex keeps {2}, fragment loses its one variant, and a kind left empty this way makes the
    // whole pass unsupported.
    other.RemoveExcludedVariants(m_Shader);
    EXPECT_EQ(vertex->GetVariantCount(), 1u);
    EXPECT_FALSE(fragment->HasVariants());
    EXPECT_TRUE(other.IsUnsupported());
    EXPECT_FALSE(other.HasExcludedVariants());
}

} // namespace
