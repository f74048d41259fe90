/*
 * Exercises the shader asset through its whole life: standing on a shared default, being built
 * from a parsed form, answering look-ups, being refreshed or reset, and being destroyed. A second
 * group covers the graphics options object, whose id-to-name table finds shaders by name and is
 * written, read back and remapped. Both fixtures extend RuntimeShaderTest and work on process-wide
 * state such as the default shader, the global level-of-detail limit, the device caps and the
 * manager slots. Order therefore matters: a default has to be installed before the shaders meant
 * to start on it, and global registrations are undone before the objects behind them are
 * destroyed.
 */
#include "gfx/runtimeshaders/CachedObjectReference.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/RuntimeShaderFixture.h"
#include "resources/BuiltinResources.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/ReferenceRemapper.h"
#include "support/LogCapture.h"

#include <climits>
#include <string>
#include <vector>

namespace
{

// What the materials' hook was called with.
std::vector<Shader*> s_Forgotten;

// Fixture for tests that may install a default shader. The default is optional: a test that skips
// InstallDefault sees shaders start with no run-time shader at all.
class ShaderAssetTest : public RuntimeShaderTest
{
protected:
    void SetUp() override
    {
        RuntimeShaderTest::SetUp();
        // The vector outlives each test, so entries from an earlier one would upset the size
        // checks.
        s_Forgotten.clear();
        // The lambda captures nothing, which is why the record it fills lives at namespace level
        // and not in the fixture.
        SetForgetShaderInMaterialsHook([](Shader* shader) { s_Forgotten.push_back(shader); });
    }
    void TearDown() override
    {
        // The hook goes first, so destroying the default below adds no entry to s_Forgotten.
        SetForgetShaderInMaterialsHook(nullptr);
        if (m_Default)
        {
            // Unregistered while still alive, so the global default does not point at the asset
            // during its destruction.
            SetDefaultShaderForTesting(nullptr, nullptr);
            DestroySceneObject(m_Default);
        }
        // The base goes last, because the destruction above still runs in the environment it set
        // up.
        RuntimeShaderTest::TearDown();
    }

    // The default shader, as the built-in one would be installed.
    void InstallDefault()
    {
        m_Default = Build(StoredForm("Default", {StoredSub({GrabPass("DefaultPass")})}));
        SetDefaultShaderForTesting(m_Default, nullptr);
    }

    // Builds a stored form whose only pass borrows another shader's pass by a name that no test
    // here creates. With nothing to resolve, the sub-shader has no usable pass and the shader ends
    // up unsupported.
    static StoredShader Unsupported(const char* name)
    {
        StoredPass use;
        use.kind = kShaderPassUsePass;
        use.useName = "Missing/Pass";
        StoredShader stored = StoredForm(name, {StoredSub({use})});
        stored.quietWhenUnsupported = true;
        return stored;
    }

    // Set by InstallDefault and destroyed in TearDown. A test that destroys the default itself
    // must null this first.
    Shader* m_Default = nullptr;
};

TEST_F(ShaderAssetTest, AShaderMadeBeforeTheDefaultBuildsWhenWoken)
{
    Shader* shader = MakeShader();
    // No default is installed in this test, so there is nothing to stand on before the build.
    EXPECT_EQ(shader->GetRuntimeShader(), nullptr);
    EXPECT_EQ(GetGlobalMaximumShaderLOD(), INT_MAX);
    *shader->GetParsedForm() = StoredForm("Early", {StoredSub({GrabPass("P")})});
    shader->WakeAfterLoad(0);
    ASSERT_NE(shader->GetRuntimeShader(), nullptr);
    EXPECT_EQ(shader->GetRuntimeShader()->GetSubShaderCount(), 1);
    // Building uses up the parsed form. Later tests rely on this: a built shader has no source
    // left to be built from again.
    EXPECT_EQ(shader->GetParsedForm(), nullptr);
    EXPECT_TRUE(shader->GetProgramBlob().empty());
    EXPECT_STREQ(shader->GetName(), "Early");
    DestroySceneObject(shader);
}

TEST_F(ShaderAssetTest, AShaderMadeAfterTheDefaultStandsOnItUntilBuilt)
{
    // Must come before MakeShader, since a shader picks up the default's run-time shader when it
    // is made.
    InstallDefault();
    Shader* shader = MakeShader();
    // The pointers are equal: the run-time shader is shared, not copied.
    EXPECT_EQ(shader->GetRuntimeShader(), GetDefaultRuntimeShader());
    EXPECT_TRUE(shader->IsWaitingToBeBuilt());
    // An empty declared name keeps the name set before.
    shader->SetName("Named");
    *shader->GetParsedForm() = StoredForm("", {StoredSub({GrabPass("P")})});
    // Replaces the borrowed run-time shader with one built from the parsed form, after which the
    // shader no longer counts as waiting.
    shader->EnsureBuilt();
    EXPECT_TRUE(shader->IsSupported());
    EXPECT_STREQ(shader->GetName(), "Named");
    EXPECT_FALSE(shader->IsWaitingToBeBuilt());
    DestroySceneObject(shader);
}

TEST_F(ShaderAssetTest, AnUnsupportedShaderDrawsWithTheDefaultShader)
{
    InstallDefault();
    CachedObjectReference& cached = GetCachedShaderReference();
    Shader* shader = Build(Unsupported("Broken"));
    EXPECT_FALSE(shader->IsSupported());
    // A failed build falls back to the default's run-time shader, so a non-null pointer does not
    // mean the shader is supported; IsSupported tells the two apart.
    EXPECT_EQ(shader->GetRuntimeShader(), GetDefaultRuntimeShader());
    EXPECT_EQ(GetDefaultShaderFirstPass()->GetName(), "DefaultPass");
    EXPECT_EQ(shader->GetParsedForm(), nullptr);

    // Destroying it leaves the shared run-time shader alone and clears the cached pointer.
    cached.object = shader;
    // Pointer and id are filled in together, as if a look-up had just cached this shader.
    cached.instanceId = shader->GetInstanceId();
    const InstanceId id = shader->GetInstanceId();
    DestroySceneObject(shader);
    EXPECT_EQ(cached.object, nullptr);
    // The record is not cleared after the two builds, so exactly one entry also shows that
    // building does not call the hook.
    ASSERT_EQ(s_Forgotten.size(), 1u);
    // Reads through the shared run-time shader after one of its users is gone; it must still hold
    // its sub-shaders.
    EXPECT_NE(GetDefaultRuntimeShader()->GetSubShaderCount(), 0);
    // The cache is reached by reference and outlives the test, so the leftover id is wiped.
    cached = CachedObjectReference();
    (void)id;
}

TEST_F(ShaderAssetTest, DetachingTheDefaultStateRebuildsOnlyWhileTheParsedFormExists)
{
    InstallDefault();
    Shader* waiting = MakeShader();
    *waiting->GetParsedForm() = StoredForm("Waiting", {StoredSub({GrabPass("P")})});
    // The parsed form is still there, so the shader can give up the default and be built later.
    waiting->DetachDefaultState();
    EXPECT_EQ(waiting->GetRuntimeShader(), nullptr);
    waiting->EnsureBuilt();
    EXPECT_TRUE(waiting->IsSupported());

    // Built and unsupported: nothing to build from, it keeps the default.
    Shader* built = Build(Unsupported("Built"));
    // The failed build already consumed the parsed form. Dropping the default here would leave the
    // shader with nothing to draw with.
    built->DetachDefaultState();
    EXPECT_EQ(built->GetRuntimeShader(), GetDefaultRuntimeShader());
    built->EnsureBuilt();
    EXPECT_EQ(built->GetRuntimeShader(), GetDefaultRuntimeShader());
    DestroySceneObject(waiting);
    DestroySceneObject(built);
}

TEST_F(ShaderAssetTest, LookUpsOnTheBuiltShader)
{
    const ShaderTagMap opaque = Tags({{"RenderType", "Opaque"}});
    const ShaderTagMap other = Tags({{"RenderType", "Cutout"}});
    // Three sub-shaders: 0 is Cutout, 1 and 2 are Opaque, and only 2 holds a pass with a PassMode
    // tag, at position 1 after C.
    StoredShader stored = StoredForm("Looks", {StoredSub({GrabPass("A")}, 0, other), StoredSub({GrabPass("B")}, 0, opaque),
                                               StoredSub({GrabPass("C"), GrabPass("T", Tags({{"PassMode", "meta"}}))}, 0, opaque)});
    StoredProperty property;
    property.name = "_Value";
    property.kind = 2;
    property.defaultValue[0] = 4.0f;
    stored.properties.push_back(property);
    Shader* shader = Build(stored);
    // Sub-shaders 1 and 2 both match; the first one wins. No match gives -1.
    EXPECT_EQ(shader->FindSubShaderWithTag(Tag("RenderType"), Tag("Opaque")), 1);
    EXPECT_EQ(shader->FindSubShaderWithTag(Tag("RenderType"), Tag("Transparent")), -1);

    // The sub-shader's own tagged pass (case matters there), else the shader's (case ignored).
    int32_t index = -1;
    // Sub-shader 0 has no tagged pass, so the search widens to the whole shader and finds T. The
    // index reported is T's position within its own sub-shader, 1, not the sub-shader's number, 2.
    EXPECT_EQ(shader->GetTaggedPassForSubShader(0, &index)->GetName(), "T");
    EXPECT_EQ(index, 1);

    // A junk pointer and a non-zero size show that a failed look-up overwrites both outputs. The
    // pointer is only compared, not read through.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
    uint32_t size = 7;
    EXPECT_FALSE(shader->GetProgramBlobEntry(0, &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);

    // Named dependencies resolve among the listed shaders.
    Shader* helper = Build(StoredForm("Helper/Real", {StoredSub({GrabPass("H")})}));
    StoredShader dependent = StoredForm("Dependent", {StoredSub({GrabPass("D")})});
    // Each pair maps the name callers ask for to the declared name of a shader. The second build
    // argument lists the shaders that name may resolve to.
    dependent.dependencies.push_back({String("HelperShader"), String("Helper/Real")});
    dependent.dependencies.push_back({String("Unnamed"), String("")});
    Shader* user = Build(dependent, {helper});
    EXPECT_EQ(user->FindDependency(String("HelperShader")), helper);
    // Dependency names are compared with case.
    EXPECT_EQ(user->FindDependency(String("helpershader")), nullptr);
    EXPECT_EQ(user->FindDependency(String("Unnamed")), nullptr);
    DestroySceneObject(user);
    DestroySceneObject(helper);

    // The copy belongs to the caller, who gives it back with Release below.
    ParameterSheet* copy = shader->CreatePropertySheetCopy(MemoryCategory::Default);
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->GetFloat(copy->FindPosition(kPropertyFloat, ShaderPropertyName("_Value").index)), 4.0f);
    copy->Release(kRuntimeShaderCategory);
    DestroySceneObject(shader);
}

TEST_F(ShaderAssetTest, AnewGlobalLevelOfDetailReselectsEveryShader)
{
    InstallDefault();
    // Sub-shaders are tried in order, and the first whose level is within the limit is chosen.
    // With no limit set, that is 400 at index 0.
    Shader* shader = Build(StoredForm("Lod", {StoredSub({GrabPass("High")}, 400), StoredSub({GrabPass("Low")}, 100)}));
    Shader* broken = Build(Unsupported("Broken"));
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0);
    SetGlobalMaximumShaderLOD(200);
    // 400 exceeds 200, so the choice moves on to 100 at index 1.
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 1);
    // Unchanged: no reselection, even though the shader's sub-shaders changed.
    shader->GetRuntimeShader()->GetSubShaders()[0]->lod = 150;
    SetGlobalMaximumShaderLOD(200);
    // A fresh selection would now pick index 0, since 150 fits under 200. Staying at 1 shows that
    // setting an equal limit returns early.
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 1);
    SetGlobalMaximumShaderLOD(300);
    // The changed limit forces the selection, and the edited level of 150 fits under 300.
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0);
    // This shader stands on the default's run-time shader, which has a single sub-shader.
    EXPECT_EQ(broken->GetActiveSubShaderIndex(), 0);
    // Its own limit wins over the global one.
    shader->SetMaximumLOD(120);
    EXPECT_EQ(shader->GetMaximumLOD(), 120);
    // Under a limit of 120 the first sub-shader, now 150, is too high and 100 is taken, although
    // the global 300 would allow both.
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 1);
    DestroySceneObject(shader);
    DestroySceneObject(broken);
}

TEST_F(ShaderAssetTest, QueuesRefreshThenResetAndForgetMaterialPasses)
{
    InstallDefault();
    Shader* kept = Build(StoredForm("Kept", {StoredSub({GrabPass("P")})}));
    Shader* losing = Build(StoredForm("Losing", {StoredSub({GrabPass("P")})}));
    Shader* gone = Build(StoredForm("Gone", {StoredSub({GrabPass("P")})}));
    const InstanceId goneId = gone->GetInstanceId();

    // The device stops running grabs: the refreshed shader loses every sub-shader.
    GetGraphicsCaps().nonPowerOfTwoRenderTextures = 0;
    losing->GetRuntimeShader()->GetSubShaders()[0]->passes[0]->GetTags()[ShaderTagRegistry::kPassModeTag] = Tag("Meta");
    // Asks the pass itself whether the changed caps and tag rule it out, so the check on this
    // shader below follows the answer instead of assuming it.
    const bool grabsCanFail = !losing->GetRuntimeShader()->GetSubShaders()[0]->passes[0]->IsSupported("Losing");
    QueueShaderForRefresh(losing);
    // A null shader must be accepted without disturbing the queue.
    QueueShaderForRefresh(nullptr);
    QueueShaderForReset(kept);
    QueueShaderForReset(gone);
    // Destroyed while still queued. The queues hold instance ids, and processing has to cope with
    // one whose object is gone.
    DestroySceneObject(gone);
    // Drops the entry left by that destructor, so what follows counts only calls made while
    // processing.
    s_Forgotten.clear();
    ProcessShaderQueues();
    // The caps are shared state, so they are put back before any check can end the test early.
    GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;

    // A reset takes away a shader's own build even though it was supported before.
    EXPECT_FALSE(kept->IsSupported());
    // Refreshed first, then reset in the same frame when nothing was left.
    EXPECT_EQ(losing->IsSupported(), !grabsCanFail);
    ASSERT_EQ(s_Forgotten.size(), 1u);
    // One call with null covers the whole batch, instead of one call for each shader.
    EXPECT_EQ(s_Forgotten[0], nullptr);
    DynamicArray<InstanceId> reset{MemoryCategory::Temporary};
    DynamicArray<InstanceId> refresh{MemoryCategory::Temporary};
    CopyShaderQueuesForTesting(reset, refresh);
    EXPECT_TRUE(reset.empty());
    EXPECT_TRUE(refresh.empty());

    // Empty queues do nothing at all.
    ProcessShaderQueues();
    EXPECT_EQ(s_Forgotten.size(), 1u);
    (void)goneId;
    DestroySceneObject(kept);
    DestroySceneObject(losing);
}

TEST_F(ShaderAssetTest, TheDefaultShaderComesFromTheBuiltinResources)
{
    // Without a table there is none; with one, a missing resource is logged by the table.
    EXPECT_EQ(LoadDefaultShader(), nullptr);
    // The table is created but not filled, so both look-ups below miss.
    CreateBuiltinResourceTable();
    {
        LogCapture log;
        EXPECT_EQ(LoadDefaultShader(), nullptr);
        EXPECT_EQ(LoadSecondBuiltinShader(), nullptr);
    }
    DestroyBuiltinResourceTable();

    InstallDefault();
    ASSERT_EQ(GetDefaultShader(), m_Default);
    // The resource table is already destroyed, so this result can only come from the registered
    // default.
    EXPECT_EQ(LoadDefaultShader(), m_Default);
    // The destructor forgets the default shader.
    Shader* doomed = m_Default;
    SetDefaultShaderForTesting(nullptr, nullptr);
    SetDefaultShaderForTesting(doomed, nullptr);
    // Ownership moves to this test; otherwise TearDown would destroy the shader a second time.
    m_Default = nullptr;
    DestroySceneObject(doomed);
    EXPECT_EQ(GetDefaultShader(), nullptr);
    // Its run-time shader stays for the shaders that share it, until shutdown.
    EXPECT_NE(GetDefaultRuntimeShader(), nullptr);
    // Needed because destroying the asset left the run-time shader registered.
    ReleaseDefaultRuntimeShader();
    EXPECT_EQ(GetDefaultRuntimeShader(), nullptr);
}

TEST_F(ShaderAssetTest, LoadingTheDefaultShaderTakesItsRuntimeShaderAsTheDefault)
{
    // The built-in file's shaders under their table ids, as the store reads them.
    CreateObjectStore();
    BuildBuiltinResources();
    const InstanceId id = GetBuiltinResourceTable()->FindId(Shader::GetClassTypeInfo(), kDefaultShaderName);
    const InstanceId secondId =
        GetBuiltinResourceTable()->FindId(Shader::GetClassTypeInfo(), kSecondBuiltinShaderName);
    ASSERT_NE(id, 0);
    ASSERT_NE(secondId, 0);
    // Created under the very id the table hands out, so the loader's look-up by name lands on this
    // object.
    auto* builtin = static_cast<Shader*>(CreateObjectOfType(Shader::GetClassTypeInfo(), id, MemoryCategory::Default, 0));
    *builtin->GetParsedForm() = StoredForm("Hidden/Error", {StoredSub({GrabPass("Error")})});
    // Built while no default exists, so it gets a run-time shader of its own, which the loader
    // then adopts as the default.
    builtin->EnsureBuilt();
    auto* second = static_cast<Shader*>(
        CreateObjectOfType(Shader::GetClassTypeInfo(), secondId, MemoryCategory::Default, 0));

    EXPECT_EQ(LoadDefaultShader(), builtin);
    EXPECT_EQ(GetDefaultRuntimeShader(), builtin->GetRuntimeShader());
    EXPECT_EQ(GetDefaultShaderFirstPass()->GetName(), "Error");
    EXPECT_EQ(LoadSecondBuiltinShader(), second);
    // Loading the second built-in shader must leave the default untouched.
    EXPECT_EQ(GetDefaultRuntimeShader(), builtin->GetRuntimeShader());
    // A shader made now starts on the default's run-time shader.
    Shader* next = MakeShader();
    EXPECT_EQ(next->GetRuntimeShader(), builtin->GetRuntimeShader());
    DestroySceneObject(next);

    // Releasing also clears the pointer held by the default asset, so it comes before that asset
    // is destroyed.
    ReleaseDefaultRuntimeShader();
    DestroySceneObject(second);
    DestroySceneObject(builtin);
    EXPECT_EQ(GetDefaultShader(), nullptr);
    // The table and the store go only after the objects created under their ids.
    DestroyBuiltinResourceTable();
    DestroyObjectStore();
}

TEST_F(ShaderAssetTest, ReleasingTheDefaultRuntimeShaderResetsTheLevelOfDetailOnce)
{
    InstallDefault();
    SetGlobalMaximumShaderLOD(300);
    ReleaseDefaultRuntimeShader();
    EXPECT_EQ(m_Default->GetRuntimeShader(), nullptr);
    EXPECT_EQ(GetDefaultRuntimeShader(), nullptr);
    Shader* next = MakeShader();
    // The first shader made after the release puts the limit back to INT_MAX.
    EXPECT_EQ(GetGlobalMaximumShaderLOD(), INT_MAX);
    SetGlobalMaximumShaderLOD(300);
    Shader* another = MakeShader();
    // The second one must not: a limit set in between survives, so the reset happens once per
    // release.
    EXPECT_EQ(GetGlobalMaximumShaderLOD(), 300);
    DestroySceneObject(next);
    DestroySceneObject(another);
}

// ---- graphics options ----------------------------------------------------------------------------

class ShiftingRemap : public ReferenceRemapFunction
{
public:
    // A fixed shift lets the test work out each new id: 12 becomes 1012. The second argument is
    // ignored.
    InstanceId Remap(InstanceId id, uint32_t) override { return id + 1000; }
};

// Fixture that installs a fresh graphics options object as the manager and owns the shaders listed
// in it.
class GraphicsOptionsTest : public RuntimeShaderTest
{
protected:
    void SetUp() override
    {
        RuntimeShaderTest::SetUp();
        m_Options = static_cast<GraphicsOptions*>(
            CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // The global dependency search reaches the options through this slot, not through a
        // parameter.
        SetManager(kGraphicsOptionsSlot, m_Options);
    }
    void TearDown() override
    {
        // The slot is emptied first, so no look-up can reach the options object once it is
        // destroyed.
        SetManager(kGraphicsOptionsSlot, nullptr);
        DestroySceneObject(m_Options);
        for (Shader* shader : m_Shaders)
            DestroySceneObject(shader);
        RuntimeShaderTest::TearDown();
    }

    // Builds a shader and enters it in the options' table under its instance id. Names may repeat,
    // since the id is the key.
    Shader* Listed(const char* name, bool hidden = false)
    {
        Shader* shader = Build(StoredForm(name, {StoredSub({GrabPass("P")})}));
        if (hidden)
            shader->SetVisibilityFlags(61);
        m_Options->GetShaderTable().entries[shader->GetInstanceId()] = String(name);
        // The name index is derived from the entries, so editing them directly calls for a rebuild
        // before any search by name.
        m_Options->GetShaderTable().RebuildNameIndex();
        m_Shaders.push_back(shader);
        return shader;
    }

    GraphicsOptions* m_Options = nullptr;
    // Destroyed in TearDown; a test that lists a shader by hand must add it here too.
    std::vector<Shader*> m_Shaders;
};

TEST_F(GraphicsOptionsTest, HiddenInternalShadersLoseToVisibleOnes)
{
    Shader* hiddenFirst = Listed("Same", true);
    Shader* visible = Listed("Same");
    Listed("Same", true);
    // The visible shader is found although a hidden one was listed before it and another after.
    EXPECT_EQ(m_Options->FindShader("Same"), visible);
    EXPECT_EQ(m_Options->FindShader("same"), nullptr);
    EXPECT_EQ(m_Options->FindShader("Other"), nullptr);
    // All hidden: the first in reference order.
    Shader* one = Listed("Hidden", true);
    Shader* two = Listed("Hidden", true);
    // The order follows instance ids rather than listing order, so the expected shader is worked
    // out from the ids.
    EXPECT_EQ(m_Options->FindShader("Hidden"), one->GetInstanceId() < two->GetInstanceId() ? one : two);
    (void)hiddenFirst;
}

TEST_F(GraphicsOptionsTest, FormerNamesFindTheCurrentShader)
{
    const FormerShaderName& pair = kFormerShaderNames[0];
    Shader* current = Listed(pair.currentName);
    EXPECT_EQ(m_Options->FindShader(pair.formerName), current);
    EXPECT_EQ(FindReplacementShaderName(pair.formerName), pair.currentName);
    // Former names match by exact case, so the capitalised form finds no replacement.
    EXPECT_EQ(FindReplacementShaderName(ToUpperAscii(pair.formerName).c_str()), nullptr);

    // The list-only search compares the declared names, then the current form.
    ShaderDependencyList ids;
    // A zero id stands for an empty reference, which the search has to step over.
    ids.push_back(0);
    ids.push_back(current->GetInstanceId());
    // The last argument limits the search to the given ids; the options' table is not consulted.
    EXPECT_EQ(FindShaderForDependency(pair.formerName, ids, true), current);
    EXPECT_EQ(FindShaderForDependency("Unlisted", ids, true), nullptr);
}

TEST_F(GraphicsOptionsTest, GlobalSearchRecordsTheShaderOnceAndBuildsIt)
{
    Shader* waiting = MakeShader();
    *waiting->GetParsedForm() = StoredForm("Waiting", {StoredSub({GrabPass("P")})});
    m_Options->GetShaderTable().entries[waiting->GetInstanceId()] = String("Waiting");
    m_Options->GetShaderTable().RebuildNameIndex();
    m_Shaders.push_back(waiting);
    ShaderDependencyList ids;
    EXPECT_EQ(FindShaderForDependency("Waiting", ids, false), waiting);
    EXPECT_EQ(FindShaderForDependency("Waiting", ids, false), waiting);
    // The search appends what it finds, but a shader already in the list is not added again.
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], waiting->GetInstanceId());
    // This fixture installs no default, so a run-time shader here can only come from a build
    // started by the search.
    EXPECT_NE(waiting->GetRuntimeShader(), nullptr);
    EXPECT_EQ(waiting->GetParsedForm(), nullptr);

    // Without graphics options nothing is found, and nothing breaks.
    SetManager(kGraphicsOptionsSlot, nullptr);
    // The list still holds the shader's id, yet a global search does not fall back on it.
    EXPECT_EQ(FindShaderForDependency("Waiting", ids, false), nullptr);
    EXPECT_EQ(ids.size(), 1u);
}

TEST_F(GraphicsOptionsTest, StoredTableReadsBackWithItsIndex)
{
    Shader* a = Listed("A");
    Shader* b = Listed("B");
    m_Options->SetIncludeTable(true);
    // Written without transfer flags, which stores the table in full. The generic lambda lets the
    // helper choose the writer type.
    const std::vector<uint8_t> bytes = WriteWith([this](auto& writer) { m_Options->Transfer(writer); });

    GraphicsOptions* read = static_cast<GraphicsOptions*>(
        CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ReadWith(bytes, [read](auto& reader) { read->Transfer(reader); });
    EXPECT_TRUE(read->GetIncludeTable());
    ASSERT_EQ(read->GetShaderTable().entries.size(), 2u);
    EXPECT_EQ(read->GetShaderTable().nameIndex.size(), 2u);
    EXPECT_EQ(read->FindShader("B"), b);
    // The table must point back at the object it was read into, not at the one that was written.
    EXPECT_EQ(read->GetShaderTable().owner, read);

    // Read by field name against the current layout: the same table.
    LayoutTree tree(MemoryCategory::Default);
    // The layout describes the object that produced the bytes, so the reader can match fields by
    // name rather than by position.
    BuildLayoutTree(*m_Options, tree, 0);
    GraphicsOptions* byName = static_cast<GraphicsOptions*>(
        CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    EXPECT_TRUE(ReadObjectByName(*byName, tree, ToArray(bytes)));
    EXPECT_EQ(byName->FindShader("A"), a);
    EXPECT_TRUE(byName->GetIncludeTable());
    DestroySceneObject(byName);

    // References are remapped in place, and the index follows.
    ShiftingRemap shift;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&shift);
    read->TransferReferences(remapper);
    // Both the entry keys and the index values must move. The table is inspected directly because
    // no shader exists under the shifted ids.
    EXPECT_EQ(read->GetShaderTable().entries.count(b->GetInstanceId() + 1000), 1u);
    EXPECT_EQ(read->GetShaderTable().nameIndex.find(std::string_view("B"))->second, b->GetInstanceId() + 1000);

    // The skip flag leaves the table out unless the flag says to include it.
    m_Options->SetIncludeTable(false);
    // Same object and same settings as the next write; only the transfer flag differs, so the size
    // difference is the table.
    const std::vector<uint8_t> flagOnly =
        WriteWith([this](auto& writer) { m_Options->Transfer(writer); }, kTransferSkipOptional);
    const std::vector<uint8_t> full = WriteWith([this](auto& writer) { m_Options->Transfer(writer); });
    EXPECT_LT(flagOnly.size(), full.size());
    GraphicsOptions* empty = static_cast<GraphicsOptions*>(
        CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    // Read with the flag used for writing, so the reader does not expect a table that is absent
    // from the bytes.
    ReadWith(flagOnly, [empty](auto& reader) { empty->Transfer(reader); }, kTransferSkipOptional);
    EXPECT_TRUE(empty->GetShaderTable().entries.empty());
    EXPECT_TRUE(empty->GetShaderTable().nameIndex.empty());
    EXPECT_FALSE(empty->GetIncludeTable());
    DestroySceneObject(empty);
    DestroySceneObject(read);
    (void)a;
}

TEST_F(GraphicsOptionsTest, EqualReferencesKeepTheFirstName)
{
    Shader* a = Listed("First");
    Shader* b = Listed("Second");
    std::vector<uint8_t> bytes = WriteWith([this](auto& writer) { m_Options->Transfer(writer); });
    // A hand-made file that names one shader twice: b's reference becomes a's.
    const InstanceId from = b->GetInstanceId();
    const InstanceId to = a->GetInstanceId();
    size_t patched = 0;
    // Steps by four because the ids are taken to sit at four-byte offsets, in the machine's own
    // byte order.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
    {
        if (std::memcmp(bytes.data() + i, &from, 4) == 0)
        {
            std::memcpy(bytes.data() + i, &to, 4);
            ++patched;
        }
    }
    // Exactly one hit is required: none would leave the file unchanged, and more would mean
    // unrelated bytes were altered.
    ASSERT_EQ(patched, 1u);
    GraphicsOptions* read = static_cast<GraphicsOptions*>(
        CreateObjectOfType(GraphicsOptions::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ReadWith(bytes, [read](auto& reader) { read->Transfer(reader); });
    ASSERT_EQ(read->GetShaderTable().entries.size(), 1u);
    const bool aFirst = a->GetInstanceId() < b->GetInstanceId();
    // Records are stored in id order and the first of two equal keys is kept. With a = 10 and b =
    // 12 the file reads 10 First, 10 Second, giving First. With a = 12 and b = 10 it reads 12
    // Second, 12 First, giving Second.
    EXPECT_EQ(read->GetShaderTable().entries.begin()->second, aFirst ? "First" : "Second");
    // The dropped name must not linger in the index either.
    EXPECT_EQ(read->GetShaderTable().nameIndex.size(), 1u);
    DestroySceneObject(read);
}

} // namespace
