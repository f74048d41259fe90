/*
 * Runs single generation jobs against a fake generator that records the calls it gets, and checks
 * the options, input values, output requests and images that follow. Most tests link a material,
 * pass a fresh record of it to RunJob and read the commands waiting in the to-main list.
 * StepUntilIdle executes those commands, so the list has to be examined before it is called.
 * Several tests clear the fake's logs after linking, so that their counts leave out the calls the
 * link made. The others call level raises, activation, generator callbacks and cancellation
 * directly.
 */
#include "GeneratorPassFixture.h"
#include "support/LogCapture.h"

#include <cstring>

using GeneratorJobTest = GeneratorPassTest;

namespace
{

// The word is copied out with memcpy because an offset into a byte vector promises no alignment
// for a uint32_t. The vector must reach at least four bytes past kGeneratorOptionsLevel.
uint32_t OptionsLevel(const std::vector<uint8_t>& options)
{
    uint32_t level = 0;
    std::memcpy(&level, options.data() + kGeneratorOptionsLevel, sizeof(level));
    return level;
}

} // namespace

// Slots hold 9 up to the expected count and 1 after it. Mode 2 takes the count from the
// processors, capped at the 32 slots (64 gives 32). Mode 1 gives one slot even with 4 processors,
// and modes 0 and 3 fill all 32.
TEST_F(GeneratorJobTest, OptionsGiveThreadSlotsByModeAndTheLevelWord)
{
    struct Case
    {
        int32_t mode;
        int32_t processors;
        uint32_t nines;
    };
    for (const Case& c : {Case{2, 4, 2}, Case{2, 1, 1}, Case{2, 64, 32}, Case{1, 4, 1}, Case{0, 4, 32}, Case{3, 4, 32}})
    {
        const GeneratorOptions options = BuildGeneratorOptions(c.mode, c.processors, 0x20000000u);
        for (uint32_t slot = 0; slot < 32; ++slot)
            EXPECT_EQ(options.bytes[kGeneratorOptionsThreadSlots + slot], slot < c.nines ? 9 : 1)
                << c.mode << " " << c.processors << " " << slot;
        // Byte 0 and the byte just past the 32 slots stay 0; a fill that ran one slot too far
        // would leave a 9 or a 1 in the latter.
        EXPECT_EQ(options.bytes[0], 0);
        EXPECT_EQ(options.bytes[kGeneratorOptionsThreadSlots + 32], 0);
        EXPECT_EQ(OptionsLevel(std::vector<uint8_t>(options.bytes, options.bytes + 88)), 0x20000000u);
    }
    // Level 3 has the value 0, so a 0 does not mean a bad level. Levels outside 0 to 3, here 4 and
    // -1, give 1.
    for (const auto& [level, value] :
         {std::pair{0, 0x08000000u}, {1, 0x10000000u}, {2, 0x20000000u}, {3, 0u}, {4, 1u}, {-1, 1u}})
        EXPECT_EQ(LevelValue(level), value) << level;
}

TEST_F(GeneratorJobTest, AnUnchangedJobWithoutReadableOutputsDoesNotRun)
{
    FakeGenerator& fake = FakeGenerator::Get();
    GeneratedMaterial* material = Linked(Graph("Stone"));
    fake.calls.clear();
    generation->RunJob(GenerationManager::NewRecordOf(*material));
    EXPECT_EQ(fake.Count("run"), 1u) << "only the activation's run";
    EXPECT_EQ(fake.Count("endRun"), 1u);
    EXPECT_TRUE(fake.requests.empty());
    // The record goes back to the material even though nothing was generated, and the dropped
    // command stands where image deliveries would.
    EXPECT_EQ(PostedKinds(), (std::vector<int32_t>{kCommandApplyData, kCommandJobDropped}));
    StepUntilIdle();
}

TEST_F(GeneratorJobTest, InputValuesGoInPhaseZeroAndCacheHintsInPhaseOne)
{
    FakeGenerator& fake = FakeGenerator::Get();
    fake.descriptors = {1, 2, 3, 4};
    MaterialInput colour = Uid("colour", 1, 2);
    colour.value = {0.25f, 0.5f, 0.75f, 1.0f, 0};
    // This flag makes the value itself go to the generator. Output 12 is the graph's second
    // output, which linking numbered 101, so 101 is the id requested below.
    colour.inputFlags = kInputChangedByOperation;
    colour.alteredOutputIds = {12};
    MaterialInput count = Uid("count", 2, 9);
    count.value = {3.9f, -1.5f, 2.0f, 0.0f, 0};
    // A hint without a change keeps the value out of phase 0; this input shows up in phase 1
    // alone.
    count.inputFlags = kInputCacheHint;
    MaterialInput quiet = Uid("quiet", 3, 0);
    quiet.inputFlags = 0;
    MaterialInput image = Uid("image", 4, kInputValueImage);
    // The image input has no flags either, yet it is sent in phase 0, while "quiet" appears in
    // neither phase.
    image.inputFlags = 0;
    GeneratedMaterial* material = Linked(Graph("Stone", {colour, count, quiet, image}));
    material->GetData().imageBindings.resize(1);
    fake.calls.clear();
    fake.inputs.clear();
    generation->RunJob(GenerationManager::NewRecordOf(*material));

    // Phase 0: the changed value and the image; phase 1: the hints of the
    // inputs changed or hinted.
    ASSERT_EQ(fake.inputs.size(), 4u);
    EXPECT_EQ(fake.inputs[0].flags, 0u);
    EXPECT_EQ(fake.inputs[0].position, 0u);
    EXPECT_EQ(fake.inputs[0].floats[2], 0.75f);
    EXPECT_EQ(fake.inputs[1].valueType, kInputValueImage);
    EXPECT_TRUE(fake.inputs[1].hasValue);
    EXPECT_EQ(fake.inputs[2].flags, 0x800u);
    EXPECT_FALSE(fake.inputs[2].hasValue);
    EXPECT_EQ(fake.inputs[3].flags, 0x800u);
    // Positions follow the instance's descriptor list {1, 2, 3, 4}: "count" has uid 2 and so
    // position 1.
    EXPECT_EQ(fake.inputs[3].position, 1u);
    // The output the changed input alters is requested in both phases, and the job runs.
    ASSERT_EQ(fake.requests.size(), 2u);
    // 0x802 is the phase 0 word 2 with 0x800 added, the same bit that the hinted inputs carry.
    EXPECT_EQ(fake.requests[0].first, 2u);
    EXPECT_EQ(fake.requests[1].first, 0x802u);
    EXPECT_EQ(fake.requests[0].second, (std::vector<uint32_t>{101}));
    // One run comes from the activation and one from the job itself. A single image is delivered,
    // since the material is not readable and only one output was altered.
    EXPECT_EQ(fake.Count("run"), 2u);
    EXPECT_EQ(PostedKinds(), (std::vector<int32_t>{kCommandApplyData, kCommandDeliverImage}));
    // The record handed back has bit 2 cleared.
    const auto* back = reinterpret_cast<GeneratedMaterialData*>(generation->GetToMainList()[0].words[0]);
    EXPECT_EQ(back->inputs[0].inputFlags & kInputChangedByOperation, 0u);
    StepUntilIdle();

    // Integers are truncated toward zero.
    count.inputFlags = kInputChangedByOperation;
    // The applied record brought back "colour" with its changed flag cleared, so "count" is now
    // the first value sent.
    material->GetData().inputs[1] = count;
    fake.inputs.clear();
    generation->RunJob(GenerationManager::NewRecordOf(*material));
    ASSERT_GE(fake.inputs.size(), 1u);
    EXPECT_EQ(fake.inputs[0].valueType, 9);
    EXPECT_EQ(fake.inputs[0].ints[0], 3);
    EXPECT_EQ(fake.inputs[0].ints[1], -1);
    StepUntilIdle();
}

TEST_F(GeneratorJobTest, FailingCallsArePostedAsErrorsWithTheirCodes)
{
    FakeGenerator& fake = FakeGenerator::Get();
    fake.descriptors = {1};
    MaterialInput colour = Uid("colour", 1, 2);
    colour.inputFlags = kInputChangedByOperation;
    colour.alteredOutputIds = {11};
    // It shares uid 1 with "colour", so it is found in the instance and only its value type 7 can
    // be the reason for the refusal.
    MaterialInput strange = Uid("strange", 1, 7);
    strange.inputFlags = kInputChangedByOperation;
    GeneratedMaterial* material = Linked(Graph("Stone", {colour, strange}));
    fake.failing = {"setInput", "requestOutputs"};
    // A code other than 0 shows where the generator's own code is passed on: a value refused in
    // phase 0 is reported as 0, while refused hints and requests report 6.
    fake.failCode = 6;
    generation->RunJob(GenerationManager::NewRecordOf(*material));
    std::vector<std::pair<int32_t, int32_t>> errors;
    for (const GenerationCommand& command : generation->GetToMainList())
        if (command.kind == kCommandReportError)
        {
            EXPECT_EQ(InstanceId(int32_t(command.words[0])), material->GetInstanceId());
            errors.push_back({int32_t(command.words[1]), 0});
        }
    // The refused value (code 0), the type the generator does not take (0),
    // the refused requests of both phases (6) and the refused hints (6).
    std::vector<int32_t> codes;
    for (const auto& error : errors)
        codes.push_back(error.first);
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 0, 6, 6, 6, 6}));
    // The capture starts after RunJob and still sees six entries, because errors are logged when
    // their commands are executed, one entry for each.
    LogCapture log;
    StepUntilIdle();
    EXPECT_EQ(log.Records().size(), 6u);
}

TEST_F(GeneratorJobTest, ReadableJobsDeliverEveryOutputInTextureOrder)
{
    FakeGenerator& fake = FakeGenerator::Get();
    GeneratedMaterial* material = Linked(Graph("Stone"));
    // Being readable is enough for both outputs to be made, although no input changed.
    material->SetReadable(true);
    // The second output's texture has the smaller id.
    std::swap(material->GetData().outputs[0].textureId, material->GetData().outputs[1].textureId);
    generation->RunJob(GenerationManager::NewRecordOf(*material));
    ASSERT_EQ(PostedKinds(),
              (std::vector<int32_t>{kCommandApplyData, kCommandDeliverImage, kCommandDeliverImage}));
    const GenerationCommand& first = generation->GetToMainList()[1];
    const GenerationCommand& second = generation->GetToMainList()[2];
    EXPECT_LT(int32_t(first.words[1]), int32_t(second.words[1]));
    EXPECT_EQ(InstanceId(int32_t(first.words[0])), material->GetInstanceId());
    EXPECT_EQ(first.words[3], 2u | (2u << 16));
    // Each image went to the texture of the output it was made for (the
    // fake fills output 100 + i with image byte + i).
    const auto& outputs = material->GetData().outputs;
    // After the swap the smaller texture id belongs to output 1, so firstOutput is 1: the first
    // image starts with imageByte + 1 and the second with imageByte + 1 - 1.
    const int32_t firstOutput = InstanceId(int32_t(first.words[1])) == outputs[0].textureId ? 0 : 1;
    EXPECT_EQ(reinterpret_cast<uint8_t*>(first.words[2])[0], fake.imageByte + firstOutput);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(second.words[2])[0], fake.imageByte + 1 - firstOutput);
    StepUntilIdle();
    EXPECT_EQ(generation->GetUndeliveredImages(), 0);
}

TEST_F(GeneratorJobTest, LevelRaisesAndActivation)
{
    FakeGenerator& fake = FakeGenerator::Get();
    GeneratedMaterial* material = Linked(Graph("Stone"));
    GeneratorInstance* instance = material->GetData().generatorHandle.Get();
    GeneratedMaterialData* job = GenerationManager::NewRecordOf(*material);
    instance->level = 0;
    fake.options.clear();
    // Without a current job a raise does nothing.
    generation->OnLevelRaise();
    EXPECT_TRUE(fake.options.empty());
    generation->SetCurrentJob(job);
    // From level 0 the raises reach 1, 2 and 3, each sending that level's value; the fourth finds
    // level 3 and sends nothing.
    for (int i = 0; i < 4; ++i)
        generation->OnLevelRaise();
    generation->SetCurrentJob(nullptr);
    ASSERT_EQ(fake.options.size(), 3u);
    EXPECT_EQ(OptionsLevel(fake.options[0]), 0x10000000u);
    EXPECT_EQ(OptionsLevel(fake.options[1]), 0x20000000u);
    EXPECT_EQ(OptionsLevel(fake.options[2]), 0u);
    EXPECT_EQ(instance->level, 3);
    EXPECT_EQ(fake.Count("run"), 0u) << "a raise sets options only";
    // The record may go only now that the manager no longer holds it as the current job.
    GenerationManager::DestroyRecord(job);

    // The active instance is run once more only when another takes its place.
    GeneratedMaterial* other = Linked(Graph("Moss"));
    fake.calls.clear();
    fake.options.clear();
    generation->ActivateInstance(instance);
    generation->ActivateInstance(instance);
    // Each activation runs its instance, even when it is already the active one. Options 0 and 1
    // belong to these two calls, so option 2 below is the first one sent by the change of
    // instance.
    EXPECT_EQ(fake.Count("run"), 2u);
    generation->ActivateInstance(other->GetData().generatorHandle.Get());
    // The previous one with its base level, then the new one.
    EXPECT_EQ(fake.Count("run"), 4u);
    EXPECT_EQ(OptionsLevel(fake.options[2]), LevelValue(instance->baseLevel));
    EXPECT_EQ(generation->GetActiveInstance(), other->GetData().generatorHandle.Get());
    // The last release of the active instance clears it.
    GeneratorInstance* active = other->GetData().generatorHandle.Get();
    other->GetData().generatorHandle.Reset(nullptr);
    EXPECT_NE(generation->GetActiveInstance(), active);
    EXPECT_EQ(generation->GetActiveInstance(), nullptr);
}

TEST_F(GeneratorJobTest, CallbacksWithoutAJobDoNothing)
{
    FakeGenerator& fake = FakeGenerator::Get();
    uint32_t id = 101;
    fake.calls.clear();
    // Output 101 is announced as ready with no current job to take it, so it is neither fetched
    // nor stored.
    fake.ready(&id, nullptr, fake.userData);
    EXPECT_EQ(fake.Count("fetchOutput"), 0u);
    EXPECT_TRUE(generation->GetJobImages().empty());
    // The block for 48 bytes must honour the requested alignment of 64. It belongs to the caller,
    // who frees it under the procedural record category.
    void* block = fake.allocate(48, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    FreeTagged(block, kProceduralRecordCategory);
}

TEST_F(GeneratorJobTest, CancellingBeforeTheWorkerReachesAJobStillLowersTheCount)
{
    FakeGenerator& fake = FakeGenerator::Get();
    GeneratedMaterial* material = Linked(Graph("Stone"));
    material->RequestRebuild();
    EXPECT_EQ(material->GetPendingGenerations(), 1);
    generation->CancelPending();
    fake.calls.clear();
    StepUntilIdle();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    // No options were set, so the job never reached the generator, yet the pending count still
    // fell. Without that the material would look busy for good.
    EXPECT_EQ(fake.Count("setOptions"), 0u);
    EXPECT_TRUE(generation->AreJobsEnabled());

    // Jobs on again: the next request runs and is integrated.
    material->SetReadable(true);
    material->RequestRebuild();
    StepUntilIdle();
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    // A readable material has both of its outputs fetched, hence at least two.
    EXPECT_GE(fake.Count("fetchOutput"), 2u);
}
