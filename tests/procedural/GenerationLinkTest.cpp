/*
 * Checks how queued material records are linked into shared generator instances, with a fake
 * linker whose results, renumberings and failures each test sets. Most tests build records from
 * graphs, hand them to Link and then look at the records, the instance they share and the calls
 * the fake recorded. One test goes through the link queue and RunLinkPass instead, to see the
 * commands posted for the main thread. Others call the output mapping and declaration helpers
 * directly, and the last one checks the frozen state through a running script runtime.
 */
#include "GeneratorPassFixture.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptNativeMethods.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"

#include <cstring>

// Init overwrites whatever the fields held. SetBaseLevel keeps the value as given and derives the
// level from it: one more than the value, capped at 3, so 0 gives 1 and both 2 and 3 give 3.
// Values outside 0 to 3 give level 0.
TEST_F(GeneratorPassTest, GeneratorInstanceLevels)
{
    GeneratorInstance instance;
    instance.level = 9;
    instance.handle = 3;
    instance.Init();
    EXPECT_EQ(instance.baseLevel, 4);
    EXPECT_EQ(instance.level, 0);
    EXPECT_EQ(instance.handle, 0u);
    for (const auto& [value, level] : {std::pair{0, 1}, {1, 2}, {2, 3}, {3, 3}, {4, 0}, {-1, 0}})
    {
        instance.SetBaseLevel(value);
        EXPECT_EQ(instance.level, level) << value;
        EXPECT_EQ(instance.baseLevel, value);
    }
}

TEST_F(GeneratorPassTest, QueuedMaterialsShareOneInstanceAndAddTheirPackageOncePerGraph)
{
    FakeGenerator& fake = FakeGenerator::Get();
    // Two records of the same graph make the pass add the package a second time, while "Stone" and
    // "Moss" from one package are both served by a single add.
    for (const bool sameGraph : {true, false})
    {
        FakeGenerator::Reset();
        ProceduralPackage* package = Package();
        GeneratedMaterialData* first = Record(Graph("Stone", {}, package));
        GeneratedMaterialData* second = Record(Graph(sameGraph ? "Stone" : "Moss", {}, package));
        ASSERT_EQ(first->packageData.Get(), second->packageData.Get());
        Link({first, second});

        EXPECT_EQ(fake.packagesAdded, sameGraph ? 2u : 1u) << sameGraph;
        // The package data outlives the pass and is shared by its records, so the marks made
        // during the pass must be gone by its end or they would carry over into the next one.
        PackageData* data = first->packageData.Get();
        EXPECT_EQ(data->linkedInThisPass, 0);
        EXPECT_TRUE(data->names.empty());
        ASSERT_FALSE(Failed(first));
        ASSERT_FALSE(Failed(second));
        GeneratorInstance* instance = first->generatorHandle.Get();
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(second->generatorHandle.Get(), instance);
        // One reference per record; the pass's own is gone.
        EXPECT_EQ(instance->GetReferenceCount(), 2);
        // Each of the two linked records counts once here.
        EXPECT_EQ(instance->inFlight.load(), 2);
        EXPECT_NE(first->flags & kGenerationHandleBusy, 0u);
        // The instance holds its own copy of the linked bytes: another address with the same
        // content. The copy is needed because the linker is released within the pass, and
        // dataNotOwned 0 marks it as the instance's own.
        EXPECT_EQ(instance->linkedData != nullptr && instance->linkedData != fake.linked, true);
        EXPECT_EQ(std::memcmp(instance->linkedData, fake.linked, sizeof(fake.linked)), 0);
        EXPECT_EQ(instance->dataNotOwned, 0);
        // Outputs: ids declared in order, the package id kept in the high half.
        EXPECT_EQ(first->outputs[0].outputIdentifier, (11ull << 32) | 100u);
        // The low half of the identifier counts up over all records: the first gets 100 and 101,
        // the second 102 and 103. The package's own id, 11 or 12, survives in the high half and in
        // packageOutputId.
        EXPECT_EQ(first->outputs[0].packageOutputId, 11u);
        EXPECT_EQ(second->outputs[1].outputIdentifier, (12ull << 32) | 103u);
        // The selections: everything, then each output of the records last to first.
        ASSERT_EQ(fake.selected.size(), 5u);
        // Five selections are one for everything plus two outputs for each of the two records.
        // Single outputs are selected by package id (11), not by the declared id (100).
        EXPECT_EQ(fake.selected[0], (std::pair<int32_t, uint32_t>{2, 0}));
        EXPECT_EQ(fake.selected[1], (std::pair<int32_t, uint32_t>{1, 11}));
        EXPECT_EQ(fake.Count("releaseLinker"), 1u);
        EXPECT_EQ(fake.Count("releaseLinkerContext"), 1u);

        // The last record's release frees the instance and its generator handle.
        const GeneratorHandle handle = instance->handle;
        // The handle was read beforehand because the instance is gone once the second record is
        // destroyed. Clearing the list keeps pointers to destroyed records out of the fixture.
        GenerationManager::DestroyRecord(first);
        GenerationManager::DestroyRecord(second);
        records.clear();
        ASSERT_EQ(fake.released.size(), 1u);
        EXPECT_EQ(fake.released[0], handle);
    }
}

TEST_F(GeneratorPassTest, ASharedCloneUsesThePackageBlockOfItsGraph)
{
    FakeGenerator& fake = FakeGenerator::Get();
    GeneratedMaterial* material = Graph("Stone");
    material->GetData().flags |= kGenerationSharedGeneratorData;
    PackageData* data = material->GetData().packageData.Get();

    // Without a block the link runs and stores one, which the instance uses.
    GeneratedMaterialData* first = Record(material);
    // The block is stored in the package data under the graph's name, and the instance points
    // straight at it. Hence dataNotOwned is 1, unlike in an ordinary link, where the instance has
    // its own copy.
    Link({first});
    ASSERT_TRUE(data->HasBlock("Stone"));
    ASSERT_EQ(fake.Count("link"), 1u);
    EXPECT_EQ(first->generatorHandle->linkedData, data->FindBlock("Stone"));
    EXPECT_EQ(first->generatorHandle->dataNotOwned, 1);

    // With the block: no link, the instance made from the block with size 0.
    GeneratedMaterialData* second = Record(material);
    // The record must start without an instance, so that the pass has to make one from the stored
    // block.
    second->generatorHandle.Reset(nullptr);
    Link({second});
    EXPECT_EQ(fake.Count("link"), 1u);
    ASSERT_EQ(fake.createdFrom.size(), 2u);
    EXPECT_EQ(fake.createdFrom[1], data->FindBlock("Stone"));
    EXPECT_EQ(fake.createdSizes[1], 0u);
    // The instance never frees the block.
    GenerationManager::DestroyRecord(first);
    // Both instances go with their records. The block has to survive them, since later clones of
    // the same graph are made from it.
    GenerationManager::DestroyRecord(second);
    records.clear();
    EXPECT_TRUE(data->HasBlock("Stone"));
}

TEST_F(GeneratorPassTest, InputIdsComeFromATemporaryInstanceAndTheLinkersRenumbering)
{
    FakeGenerator& fake = FakeGenerator::Get();
    // Before the link the package lists its inputs as 501 and 502; the linked instance lists the
    // new ids in the opposite order. An input's position can therefore not be carried over and has
    // to be looked up again.
    fake.packageDescriptors = {501, 502};
    fake.descriptors = {902, 901};
    // The link renumbers input 501 to 901 and 502 to 902, and output 12 to 55.
    fake.remaps = {{1, 501, 901}, {1, 502, 902}, {0, 12, 55}, {7, 1, 1}};
    MaterialInput a = Input("a");
    // Only the position in the package is known here. The temporary instance turns position 0 into
    // uid 501 and position 1 into 502.
    a.inputIndex = 0;
    MaterialInput b = Input("b");
    b.inputIndex = 1;
    GeneratedMaterial* material = Graph("Stone", {a, b});
    // A nonzero uid is what marks the output as having an alpha source.
    material->GetData().outputs[1].alphaSourceUid = 4;
    material->GetData().outputs[1].alphaSourceIdentifier = 12ull << 32;
    GeneratedMaterialData* record = Record(material);
    Link({record});

    ASSERT_FALSE(Failed(record));
    EXPECT_EQ(record->inputs[0].inputUid, 501u);
    // The package's uid stays in inputUid and the linked one goes to runtimeUid. Input "a" runs
    // from position 0 to 501 to 901, which is second in {902, 901}, so its index becomes 1.
    EXPECT_EQ(record->inputs[0].runtimeUid, 901u);
    EXPECT_EQ(record->inputs[1].runtimeUid, 902u);
    // Found by their new ids among the linked instance's inputs.
    EXPECT_EQ(record->inputs[0].inputIndex, 1u);
    EXPECT_EQ(record->inputs[1].inputIndex, 0u);
    // The alpha source follows the renumbering; the output itself takes the id its declaration gave.
    EXPECT_EQ(record->outputs[1].alphaSourceIdentifier, (12ull << 32) | 55u);
    EXPECT_EQ(record->outputs[1].outputIdentifier, (12ull << 32) | 101u);
    // The temporary instance was released; the temporary linker too.
    EXPECT_EQ(fake.released.size(), 1u);
    EXPECT_EQ(fake.Count("releaseLinker"), 2u);
}

TEST_F(GeneratorPassTest, ReservedInputsBecomeConstantsAndOnlyOtherMissingInputsFail)
{
    FakeGenerator& fake = FakeGenerator::Get();
    fake.descriptors = {7};
    // Uids 3 and 4 are absent from the linked instance, which lists only 7. Their values are
    // handed to the linker as constants instead, with fractions cut toward zero: 9.7 becomes 9 and
    // -2.5 becomes -2.
    MaterialInput size = Uid(kReservedOutputSizeInput, 3);
    size.value.x = 9.7f;
    size.value.y = -2.5f;
    GeneratedMaterial* kept = Graph("Stone", {size, Uid(kReservedRandomSeedInput, 4), Uid("used", 7)});
    kept->GetData().flags |= kGenerationReservedInputsUnchanged;
    GeneratedMaterial* missing = Graph("Moss", {Uid("used", 7), Uid("gone", 8)});
    GeneratedMaterialData* keptRecord = Record(kept);
    GeneratedMaterialData* missingRecord = Record(missing);
    LogCapture log;
    Link({keptRecord, missingRecord});

    ASSERT_EQ(fake.constants.size(), 2u);
    EXPECT_EQ(fake.constants[0].first, 3u);
    EXPECT_EQ(fake.constants[0].second, (std::array<int32_t, 4>{9, -2, 0, 0}));
    EXPECT_EQ(fake.constants[1].first, 4u);
    // The reserved inputs the instance does not list are not an error.
    EXPECT_FALSE(Failed(keptRecord));
    // An input the instance does not list keeps this index as its mark for "not found".
    EXPECT_EQ(keptRecord->inputs[0].inputIndex, 0xFFFFFFFFu);
    EXPECT_EQ(keptRecord->inputs[2].inputIndex, 0u);
    // Uid 8 is missing too but is not a reserved input, so this record fails and gives up its
    // handle, while the other record of the same pass stays linked.
    EXPECT_TRUE(Failed(missingRecord));
    EXPECT_EQ(missingRecord->generatorHandle.Get(), nullptr);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].instanceId, missing->GetInstanceId());
}

TEST_F(GeneratorPassTest, OutputMappingsAndFormatCodes)
{
    MaterialOutput output;
    output.outputIdentifier = 6;
    output.alphaSourceUid = 2;
    output.alphaSourceIdentifier = 8;
    const float c = kLinkMappingScale;
    struct Row
    {
        int32_t usage;
        uint8_t remap;
        int32_t flag;
        LinkChannelMapping rgba[4];
    };
    // The rows are written in red, green, blue, alpha order. Usages 4 and 3 draw all four channels
    // from the output itself (6), even though an alpha source is set; with usage 0 the alpha comes
    // from the source (8). The scale appears only in rows whose flag is 1.
    const Row rows[] = {
        {4, 0, 1, {{6, 0, 0, c}, {6, 1, c, 0}, {6, 2, 0, c}, {6, 3, 0, c}}},
        {3, 0, 1, {{6, 1, c, 0}, {6, 1, c, 0}, {6, 1, c, 0}, {6, 0, 0, c}}},
        {0, 0, 0, {{6, 0, 0, 0}, {6, 1, 0, 0}, {6, 2, 0, 0}, {8, 0, 0, 0}}},
        {0, 1, 1, {{6, 0, 0, c}, {6, 1, 0, c}, {6, 2, 0, c}, {8, 0, c, 0}}},
    };
    for (const bool argb : {false, true})
        for (const Row& row : rows)
        {
            output.usageSnapshot = row.usage;
            output.remapSwitch = row.remap;
            output.effectiveFormat = argb ? 5 : 4;
            const LinkOutputMapping mapping = BuildLinkOutputMapping(output);
            EXPECT_EQ(mapping.flag, row.flag);
            for (int i = 0; i < 4; ++i)
            {
                // Format 5 puts alpha first, so the expected row is rotated: for channel 0, (0 +
                // 3) % 4 is 3, the alpha entry, and for channel 1 it is 0, the red one.
                const LinkChannelMapping& want = row.rgba[argb ? (i + 3) % 4 : i];
                const LinkChannelMapping& got = mapping.channels[i];
                EXPECT_EQ(got.sourceId, want.sourceId) << row.usage << int(row.remap) << argb << i;
                EXPECT_EQ(got.sourceChannel, want.sourceChannel) << row.usage << int(row.remap) << argb << i;
                EXPECT_EQ(got.a, want.a);
                EXPECT_EQ(got.b, want.b);
            }
        }
    // The alpha comes from the output itself without an alpha source, channel 3
    // when the selector is 0.
    output.usageSnapshot = 0;
    output.remapSwitch = 0;
    output.alphaSourceUid = 0;
    output.alphaChannel = 0;
    output.effectiveFormat = 4;
    EXPECT_EQ(BuildLinkOutputMapping(output).channels[3].sourceId, 6);
    EXPECT_EQ(BuildLinkOutputMapping(output).channels[3].sourceChannel, 3);

    // Several formats can share a code (32 and 33 both give 7), and 4, 5 and 11 give 0.
    for (const auto& [format, code] : {std::pair{10, 1}, {12, 17}, {32, 7}, {33, 7}, {34, 11}, {4, 0}, {5, 0}, {11, 0}})
        EXPECT_EQ(GeneratorFormatCodeOf(format), code) << format;
}

TEST_F(GeneratorPassTest, AnAlphaSourceExtendsTheOutputsItsInputsAlter)
{
    // Output 22 takes its alpha from output 21. An input that alters 21 therefore changes 22 as
    // well and must list it, because a job requests the outputs its changed inputs list; without
    // the addition 22 would keep a stale alpha.
    ProceduralVector<MaterialInput> inputs(2);
    inputs[0].alteredOutputIds = {21};
    inputs[1].alteredOutputIds = {30};
    ProceduralVector<MaterialOutput> outputs(1);
    outputs[0].outputIdentifier = 22ull << 32 | 22u;
    outputs[0].alphaSourceUid = 1;
    outputs[0].alphaSourceIdentifier = 21ull << 32 | 21u;
    static const GeneratorLibrary table = FakeGenerator::Table();
    ASSERT_EQ(DeclareLinkOutputs(table, 4, outputs, inputs), 0);
    // The set's type is spelled out in full because sets compare only when comparator and
    // allocator match as well.
    EXPECT_EQ(inputs[0].alteredOutputIds, (std::set<uint32_t, std::less<uint32_t>,
                                                     HashMapAllocator<uint32_t, kProceduralRecordCategory>>{21, 22}));
    // This input alters output 30, which has no part in the alpha source, so its list stays as it
    // was.
    EXPECT_EQ(inputs[1].alteredOutputIds.size(), 1u);
    EXPECT_EQ(outputs[0].packageOutputId, 22u);
    EXPECT_EQ(FakeGenerator::Get().declared[0].kind, 2);
}

TEST_F(GeneratorPassTest, EachFailingCallMarksTheRecordsItNames)
{
    struct Case
    {
        const char* call;
        bool firstFails;
        bool secondFails;
        uint32_t mode;
        bool withMaterialId;
    };
    // Each of these calls serves the whole pass, so one failure marks both records. The last
    // column tells whether the logged error names a material; the errors of the context, linker,
    // declaration and select-all calls carry no id.
    const Case cases[] = {
        {"createLinkerContext", true, true, 1, false},
        {"createLinker", true, true, 1, false},
        {"addPackage", true, true, 1, true},
        {"declareOutput", true, true, 1, false},
        {"selectAll", true, true, 1, false},
        {"link", true, true, 1, true},
        {"createInstance", true, true, 1, true},
    };
    for (const Case& c : cases)
    {
        // The reset drops the failure set for the previous case and its call counts, which the
        // release check below relies on.
        FakeGenerator::Reset();
        FakeGenerator::Get().failing = {c.call};
        GeneratedMaterialData* first = Record(Graph("Stone"));
        GeneratedMaterialData* second = Record(Graph("Moss"));
        LogCapture log;
        Link({first, second});
        EXPECT_EQ(Failed(first), c.firstFails) << c.call;
        EXPECT_EQ(Failed(second), c.secondFails) << c.call;
        EXPECT_EQ(first->generatorHandle.Get(), nullptr) << c.call;
        // At least one, since a call made for several records may log more than once.
        ASSERT_GE(log.Records().size(), 1u) << c.call;
        EXPECT_EQ(log.Records()[0].mode, c.mode) << c.call;
        EXPECT_EQ(log.Records()[0].instanceId != 0, c.withMaterialId) << c.call;
        // Whatever failed, the linker objects made are released.
        EXPECT_EQ(FakeGenerator::Get().Count("releaseLinkerContext"),
                  std::string(c.call) == "createLinkerContext" ? 0u : 1u)
            << c.call;
    }

    // One record failing its selection leaves the other linked.
    FakeGenerator::Reset();
    // Package output 11 belongs only to the first record, because the second one's outputs are
    // moved to 31 and 32 below. With the default ids both records would fail.
    FakeGenerator::Get().failSelectValue = 11;
    // The first record's output 11 fails; the second record's outputs pass.
    GeneratedMaterialData* bad = Record(Graph("Stone"));
    GeneratedMaterial* other = Graph("Moss");
    other->GetData().outputs[0].outputIdentifier = 31ull << 32;
    other->GetData().outputs[1].outputIdentifier = 32ull << 32;
    GeneratedMaterialData* good = Record(other);
    LogCapture log;
    Link({bad, good});
    EXPECT_TRUE(Failed(bad));
    EXPECT_EQ(bad->generatorHandle.Get(), nullptr);
    EXPECT_FALSE(Failed(good));
    EXPECT_NE(good->generatorHandle.Get(), nullptr);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_NE(log.Records()[0].message.find(std::to_string(FakeGenerator::Get().failCode)), std::string::npos);
}

TEST_F(GeneratorPassTest, TheMissingLibraryFailsEveryRecordWithOneError)
{
    // The manager is unregistered before it is deleted, so the global never points at a dead
    // object. Its successor is made with no library set and takes its place in the fixture, where
    // the helpers find it.
    SetGeneratedMaterialManager(nullptr);
    DeleteTagged(generation, kProceduralRecordCategory);
    SetGeneratorLibrary(nullptr);
    generation = NewTagged<GenerationManager>(kProceduralRecordCategory);
    SetGeneratedMaterialManager(generation);
    GeneratedMaterialData* first = Record(Graph("Stone"));
    GeneratedMaterialData* second = Record(Graph("Moss"));
    LogCapture log;
    Link({first, second});
    EXPECT_TRUE(Failed(first) && Failed(second));
    // The missing library is reported once for the pass, not once for each record.
    EXPECT_EQ(log.Records().size(), 1u);
}

TEST_F(GeneratorPassTest, ThePassPostsEachRecordBackWithTheRequestsThatFollow)
{
    // At load, on request (world running, with and without the wait mode), and failed.
    GeneratedMaterial* atLoad = Graph("A");
    GeneratedMaterial* onRequest = Graph("B");
    GeneratedMaterial* waited = Graph("C");
    GeneratedMaterial* failed = Graph("D");
    atLoad->GetData().loadBehaviour = kLoadAtLoad;
    waited->GetData().flags |= kGenerationWaitModeRequested;
    // The record enters the queue already marked as failed.
    failed->GetData().flags |= kGenerationLinkFailed;
    SetWorldRunning(true);
    for (GeneratedMaterial* material : {atLoad, onRequest, waited, failed})
        generation->GetLinkQueue().push_back(GenerationManager::NewRecordOf(*material));
    generation->RunLinkPass();
    EXPECT_TRUE(generation->GetLinkQueue().empty());

    std::vector<std::pair<int32_t, InstanceId>> posted;
    for (const GenerationCommand& command : generation->GetToMainList())
    {
        // Only these two kinds carry a record pointer in words[0]. The others hold an instance id
        // there, which must not be followed as a pointer.
        const bool carriesRecord = command.kind == kCommandApplyData || command.kind == kCommandApplyAndRequest;
        posted.push_back({command.kind, carriesRecord ? reinterpret_cast<GeneratedMaterialData*>(command.words[0])->ownerId
                                                      : InstanceId(int32_t(command.words[0]))});
    }
    // Four records give seven commands in queue order. Loading and wait mode need one command that
    // both applies and requests; the plain request is applied and its job dropped; the failed
    // record is applied, dropped and then asked to regenerate.
    const std::vector<std::pair<int32_t, InstanceId>> expected = {
        {kCommandApplyAndRequest, atLoad->GetInstanceId()}, {kCommandApplyData, onRequest->GetInstanceId()},
        {kCommandJobDropped, onRequest->GetInstanceId()},  {kCommandApplyAndRequest, waited->GetInstanceId()},
        {kCommandApplyData, failed->GetInstanceId()},      {kCommandJobDropped, failed->GetInstanceId()},
        {kCommandForceRegenerate, failed->GetInstanceId()},
    };
    EXPECT_EQ(posted, expected);
    // The materials take their records: the linked ones share the instance.
    generation->FrameStep(true);
    EXPECT_NE(atLoad->GetData().generatorHandle.Get(), nullptr);
    EXPECT_EQ(atLoad->GetData().generatorHandle.Get(), waited->GetData().generatorHandle.Get());
    // The world state is global and would leak into later tests. The loop then lets cancelled work
    // drain, sleeping 2000 times 1 ms at most, so a stuck worker cannot hang the test here.
    SetWorldRunning(false);
    generation->CancelPending();
    for (int i = 0; i < 2000 && generation->IsBusy(); ++i)
    {
        generation->FrameStep(true);
        SleepSeconds(0.001);
    }
}

namespace
{

// The native method is a plain function with a fixed signature and cannot capture, so the material
// and the result travel through globals.
GeneratedMaterial* g_FrozenProbeMaterial = nullptr;
bool g_FrozenProbeReturned = false;

int32_t CallCheckNotFrozen(int32_t)
{
    g_FrozenProbeMaterial->CheckNotFrozen("SetBaseLevel");
    // Reached only when the check returns normally; a raised script exception leaves the flag
    // false.
    g_FrozenProbeReturned = true;
    return 1;
}

} // namespace

TEST_F(GeneratorPassTest, AFrozenMaterialRaisesTheScriptsInvalidOperationFromABinding)
{
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ASSERT_TRUE(runtime.Start());
    GeneratedMaterial* material = Graph("Stone");
    material->SetName("Marble");
    g_FrozenProbeMaterial = material;
    RegisterNativeMethod("Probe::CheckNotFrozen", ScriptNativeMethod<&CallCheckNotFrozen>());
    const void* function = runtime.Control().FindNativeMethod("Probe::CheckNotFrozen");
    auto call = [&]
    {
        g_FrozenProbeReturned = false;
        // The call is made as managed code would make it, so a raised exception comes back as an
        // object, and null means none was raised.
        return runtime.CallAsManaged([function] { ScriptTestRuntime::AsFunction<int32_t (*)(int32_t)>(function)(0); });
    };
    EXPECT_EQ(call(), nullptr);
    EXPECT_TRUE(g_FrozenProbeReturned) << "a material that is not frozen passes";
    // The same material and function are used again, so the flag alone accounts for the different
    // outcome.
    material->GetData().flags |= kGenerationFrozen;
    ScriptObject* exception = call();
    ASSERT_NE(exception, nullptr);
    EXPECT_FALSE(g_FrozenProbeReturned);
    EXPECT_EQ(runtime.ClassNameOf(exception), std::string(kCoreScriptNamespace) + "." + kInvalidOperationExceptionName);
    // The message has to name both the material and the refused operation, which is the text
    // passed to CheckNotFrozen.
    const std::string message = runtime.Message(exception);
    EXPECT_NE(message.find("Marble"), std::string::npos) << message;
    EXPECT_NE(message.find("SetBaseLevel"), std::string::npos) << message;
}
