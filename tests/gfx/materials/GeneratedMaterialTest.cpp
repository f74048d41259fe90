/*
 * Checks the life of a generated material: registration and defaults, waking and linking, requests
 * for generation, time-driven updates, cloning and taking over a finished result. Waking links the
 * package, image inputs and output textures first, and only a successful link can lead to a
 * request, depending on the load behaviour. The recording manager installed by the fixture notes
 * requests, waits and queued materials without serving them, so pending counts stay raised until a
 * test lowers them. Generation state is held in a record that can be copied, with its package
 * bytes and generator shared by reference count.
 */
#include "GeneratedMaterialFixture.h"
#include "support/LogCapture.h"

#include <string>
#include <thread>

TEST_F(GeneratedMaterialTest, AGeneratedMaterialIsCopiedAsOne)
{
    GeneratedMaterial* source = Blank();
    source->SetShaderReference(PropertyShader());
    source->SetName("Generated");
    source->SetFloat(Id("_Gloss"), 0.2f);
    Material* owner = MakeMaterial(nullptr);

    // Copying through the general material function has to keep the derived type. The category,
    // owner, name suffix and property value show that the copy is complete, not just a plain
    // material with the same shader.
    Material* copy = GetMaterialInstanceFor(source, owner, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTypeInfo(), GeneratedMaterial::GetClassTypeInfo());
    EXPECT_EQ(copy->GetMemoryCategory(), kGeneratedMaterialCopyCategory);
    EXPECT_EQ(copy->GetInstanceOwner(), owner->GetInstanceId());
    EXPECT_EQ(std::string(copy->GetName()), std::string("Generated") + kMaterialInstanceSuffix);
    EXPECT_FLOAT_EQ(copy->GetFloat(Id("_Gloss")), 0.2f);

    // A plain material is copied as a plain one.
    Material* plain = MakeMaterial(PropertyShader());
    EXPECT_EQ(GetMaterialInstanceFor(plain, owner, true)->GetTypeInfo(), Material::GetClassTypeInfo());
}

TEST_F(GeneratedMaterialTest, InputDefaultsCopiesAndComponentCounts)
{
    MaterialInput input;
    EXPECT_EQ(input.presentation, 1);
    // A new input starts out marked, so its value is sent without a setter having been called.
    EXPECT_EQ(input.inputFlags, kInputResend);
    EXPECT_EQ(input.valueType, 0);
    EXPECT_EQ(input.inputIndex, 0u);
    EXPECT_EQ(input.value.x + input.value.y + input.value.z + input.value.w, 0.0f);
    EXPECT_EQ(input.value.texture, 0);
    EXPECT_TRUE(input.identifier.empty() && input.textList.empty() && input.enumItems.empty());
    EXPECT_TRUE(input.alteredOutputIds.empty());

    // Values are changed in the lists, the set and the last component too, so a copy that misses
    // one of these members shows.
    input.identifier = "rough";
    input.runtimeUid = 77;
    input.textList.push_back(String("a"));
    input.enumItems.push_back({3, String("three")});
    input.alteredOutputIds.insert(4);
    input.value.w = 2.5f;
    const MaterialInput copy = input;
    EXPECT_EQ(copy.identifier, String("rough"));
    EXPECT_EQ(copy.runtimeUid, 77u);
    EXPECT_EQ(copy.textList.size(), 1u);
    EXPECT_EQ(copy.enumItems[0].label, String("three"));
    EXPECT_EQ(copy.alteredOutputIds.count(4), 1u);
    EXPECT_EQ(copy.value.w, 2.5f);

    // Indexed by type: 0 to 3 have one to four components, 4 has one, and 8 to 10 have two to
    // four. The remaining types give -1, as do 12, the last one tried, and the negative type
    // below.
    const int32_t expected[] = {1, 2, 3, 4, 1, -1, -1, -1, 2, 3, 4, -1, -1};
    for (int32_t type = 0; type < 13; ++type)
        EXPECT_EQ(InputComponentCount(type), expected[type]) << type;
    EXPECT_EQ(InputComponentCount(-1), -1);
}

TEST_F(GeneratedMaterialTest, ClassRegistrationAndDefaults)
{
    const TypeInfo* type = FindTypeById(kGeneratedMaterialClassId);
    ASSERT_EQ(type, GeneratedMaterial::GetClassTypeInfo());
    EXPECT_EQ(type->parent, Material::GetClassTypeInfo());
    EXPECT_EQ(type->isAbstract, 0);

    GeneratedMaterial* material = Blank();
    EXPECT_EQ(material->GetAnimationInterval(), 42);
    EXPECT_EQ(material->GetWidthSetting(), 9);
    EXPECT_EQ(material->GetHeightSetting(), 9);
    EXPECT_EQ(material->GetFlagSetting(), 1);
    EXPECT_EQ(material->GetLoadBehaviour(), kLoadAtLoad);
    EXPECT_EQ(material->GetPendingGenerations(), 0);
    EXPECT_EQ(material->GetData().flags, 0u);

    // The post-init hook makes the manager, the cleanup hook takes it down.
    SetGeneratedMaterialManager(nullptr);
    // The fixture's manager was detached just before, so a manager found after the hooks must have
    // been made by them.
    GetTypeRegistry()->CallPostInitHooks();
    EXPECT_NE(GetGeneratedMaterialManager(), nullptr);
    GetTypeRegistry()->CallCleanupHooks();
    EXPECT_EQ(GetGeneratedMaterialManager(), nullptr);
}

TEST_F(GeneratedMaterialTest, WakeAsksForGenerationByLoadBehaviour)
{
    struct Case
    {
        int32_t behaviour;
        bool animated;
        int32_t pending;
    };
    // Behaviours 1, 4 and 9 ask for a generation and 0, 2, 3 and 5 do not. The animated rows, 2
    // and 4, pair a behaviour that asks with one that does not, which shows that being listed as
    // animated does not depend on a request.
    const Case cases[] = {{0, false, 0}, {1, false, 1}, {2, true, 0}, {3, false, 0},
                          {4, true, 1},  {5, false, 0}, {9, false, 1}};
    for (const Case& c : cases)
    {
        manager.requests.clear();
        GeneratedMaterial* material = Linkable(c.behaviour);
        // Set before the wake, which reads it to decide whether to list the material.
        if (c.animated)
            material->GetData().flags |= kGenerationAnimated;
        material->WakeAfterLoad(0);
        const GeneratedMaterialData& data = material->GetData();
        EXPECT_EQ(data.ownerId, material->GetInstanceId());
        EXPECT_EQ(data.flags & kGenerationLinkFailed, 0u) << c.behaviour;
        EXPECT_NE(data.flags & kGenerationInputsChanged, 0u);
        EXPECT_EQ(material->GetPendingGenerations(), c.pending) << c.behaviour;
        ASSERT_EQ(int32_t(manager.requests.size()), c.pending) << c.behaviour;
        if (c.pending)
        {
            // The manager already sees a count of 1 when it is called. The count is thus raised
            // before the request, so a manager that serves at once can lower it again.
            EXPECT_EQ(manager.requests[0].pendingSeen, 1);
            EXPECT_FALSE(manager.requests[0].force);
        }
        const auto& animated = manager.GetAnimatedMaterials();
        // The list is kept across the rows, so the check looks for this material's id and not for
        // the length of the list.
        EXPECT_EQ(std::find(animated.begin(), animated.end(), material->GetInstanceId()) != animated.end(), c.animated);
        EXPECT_EQ(data.outputs.size(), 2u);
        EXPECT_EQ(data.packageData.Get(),
                  static_cast<ProceduralPackage*>(ObjectRef::Get(material->GetPackage()))->GetPackageData());
    }
}

TEST_F(GeneratedMaterialTest, TheAnimatedListKeepsItsOrderWhenAnIdGoes)
{
    std::vector<InstanceId> ids;
    for (int i = 0; i < 3; ++i)
    {
        GeneratedMaterial* material = Linkable(kLoadOnRequest);
        material->GetData().flags |= kGenerationAnimated;
        material->WakeAfterLoad(0);
        // The wake has already listed the material because of its flag, so this is a second
        // registration. The list still equals the three ids below, which shows that an id is not
        // added twice.
        manager.RegisterAnimated(*material);
        ids.push_back(material->GetInstanceId());
    }
    // A reference, not a copy, so the removals below are seen through it.
    const auto& animated = manager.GetAnimatedMaterials();
    ASSERT_EQ(std::vector<InstanceId>(animated.begin(), animated.end()), ids);
    // An id that is not in the list is ignored.
    manager.UnregisterAnimated(12345);
    EXPECT_EQ(animated.size(), 3u);
    manager.UnregisterAnimated(ids[1]);
    EXPECT_EQ(std::vector<InstanceId>(animated.begin(), animated.end()), (std::vector<InstanceId>{ids[0], ids[2]}));
}

TEST_F(GeneratedMaterialTest, LinkOutcomes)
{
    // No output textures: failed, nothing asked, whatever the behaviour.
    GeneratedMaterial* bare = Blank();
    // The package is valid, so the failure can only come from the missing outputs.
    bare->SetPackage(Package()->GetInstanceId());
    bare->WakeAfterLoad(0);
    EXPECT_NE(bare->GetData().flags & kGenerationLinkFailed, 0u);
    EXPECT_TRUE(manager.requests.empty());

    // A missing package: accepted only for baked-only materials.
    for (int32_t behaviour : {kLoadBakedOnly, kLoadAtLoad, kLoadOnRequest})
    {
        GeneratedMaterial* material = Linkable(behaviour);
        // No object has this id. Linking writes 0 over it in each of the three cases, but only the
        // baked-only material goes on to build its two output entries.
        material->SetPackage(987654);
        material->LinkReferences();
        EXPECT_EQ(material->GetPackage(), 0);
        const bool failed = (material->GetData().flags & kGenerationLinkFailed) != 0;
        EXPECT_EQ(failed, behaviour != kLoadBakedOnly) << behaviour;
        EXPECT_EQ(material->GetData().outputs.size(), behaviour == kLoadBakedOnly ? 2u : 0u);
        EXPECT_EQ(material->GetData().packageData.Get(), nullptr);
    }

    // Image inputs: a texture that is gone becomes 0, bindings follow the
    // image inputs in order, and bindings beyond them stay.
    const InstanceId kept = TextureStandIn();
    // Input b holds the same missing id as a, but it is not an image input, so its number stays
    // and it takes no binding. Inputs a and c therefore map to bindings 0 and 1.
    GeneratedMaterial* images =
        Linkable(kLoadOnRequest, {Input("a", kInputValueImage, 55555), Input("b", 0, 55555),
                                  Input("c", kInputValueImage, kept)});
    auto& bindings = images->GetData().imageBindings;
    bindings.push_back({1});
    bindings.push_back({2});
    bindings.push_back({3});
    images->LinkReferences();
    EXPECT_EQ(images->GetData().inputs[0].value.texture, 0);
    EXPECT_EQ(images->GetData().inputs[1].value.texture, 55555);
    // The bindings start as 1, 2, 3 and end as 0, the live id, 3: the first two are overwritten
    // and the spare one is kept.
    ASSERT_EQ(bindings.size(), 3u);
    EXPECT_EQ(bindings[0].textureId, 0);
    EXPECT_EQ(bindings[1].textureId, kept);
    EXPECT_EQ(bindings[2].textureId, 3);
    GeneratedMaterial* appended = Linkable(kLoadOnRequest, {Input("a", kInputValueImage, kept)});
    appended->LinkReferences();
    // When there are fewer bindings than image inputs, linking appends the missing one.
    ASSERT_EQ(appended->GetData().imageBindings.size(), 1u);
    EXPECT_EQ(appended->GetData().imageBindings[0].textureId, kept);

    // An output texture that no longer resolves: 0, failed, the rest untouched.
    GeneratedMaterial* outputs = Linkable(kLoadAtLoad);
    // The missing id goes to the front, so that a valid one behind it can be seen to survive the
    // failure.
    outputs->GetOutputTextures().insert(outputs->GetOutputTextures().begin(), 44444);
    const InstanceId after = outputs->GetOutputTextures()[1];
    outputs->WakeAfterLoad(0);
    EXPECT_EQ(outputs->GetOutputTextures()[0], 0);
    EXPECT_EQ(outputs->GetOutputTextures()[1], after);
    EXPECT_NE(outputs->GetData().flags & kGenerationLinkFailed, 0u);
    // This behaviour normally asks for a generation when waking; after a failed link it does not.
    EXPECT_EQ(outputs->GetPendingGenerations(), 0);
}

TEST_F(GeneratedMaterialTest, ALinkFailureLogsAnErrorNamingTheMaterialAndWhat)
{
    struct Case
    {
        const char* name;
        GeneratedMaterial* material;
        int32_t wakeMode;
        const char* why; // null: nothing logged
    };
    GeneratedMaterial* noOutputs = Blank();
    noOutputs->SetPackage(Package()->GetInstanceId());
    GeneratedMaterial* noPackage = Linkable(kLoadAtLoad);
    noPackage->SetPackage(987654);
    GeneratedMaterial* bakedOnly = Linkable(kLoadBakedOnly);
    bakedOnly->SetPackage(987654);
    GeneratedMaterial* goneOutput = Linkable(kLoadAtLoad);
    // Inserted at position 0, which is the index the message has to name.
    goneOutput->GetOutputTextures().insert(goneOutput->GetOutputTextures().begin(), 44444);
    // The last row has no outputs, just like the first, and differs in the wake mode alone: that
    // mode keeps the failure from being logged.
    const Case cases[] = {
        {"NoOutputs", noOutputs, 0, "no output textures"},
        {"NoPackage", noPackage, 0, "procedural package"},
        {"GoneOutput", goneOutput, 0, "output texture 0"},
        {"BakedOnly", bakedOnly, 0, nullptr},
        {"Linked", Linkable(kLoadAtLoad), 0, nullptr},
        // A copy made in code wakes empty before it is filled.
        {"MadeInCode", Blank(), kMaterialCodeCreationMode, nullptr},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        // The name has to be set before the wake, because the message quotes it.
        c.material->SetName(c.name);
        c.material->WakeAfterLoad(c.wakeMode);
        if (!c.why)
        {
            // The streamed text is evaluated only when the check fails, and then at least one
            // record exists, so reading element 0 is valid.
            EXPECT_TRUE(LogCapture::Records().empty()) << c.name << ": " << LogCapture::Records()[0].message;
            continue;
        }
        ASSERT_EQ(LogCapture::Records().size(), 1u) << c.name;
        const LogCapture::Record& record = LogCapture::Records()[0];
        EXPECT_EQ(record.mode, 1u) << c.name;
        EXPECT_EQ(record.instanceId, c.material->GetInstanceId()) << c.name;
        // The name is searched with its quotes, so a longer name that merely contains it does not
        // match.
        EXPECT_NE(record.message.find(std::string("'") + c.name + "'"), std::string::npos) << record.message;
        EXPECT_NE(record.message.find(c.why), std::string::npos) << record.message;
    }
}

TEST_F(GeneratedMaterialTest, RebuildRequests)
{
    GeneratedMaterial* material = Linkable(kLoadOnRequest);
    material->WakeAfterLoad(0);

    // Shared outputs are made own and the material queued for its link instead.
    material->GetData().flags |= kGenerationSharedOutputs;
    // The flag was set by hand just before. This call takes the path through own outputs, which
    // queues the material and raises the pending count but makes no request.
    material->RequestRebuild();
    EXPECT_EQ(material->GetData().flags & kGenerationSharedOutputs, 0u);
    EXPECT_TRUE(manager.requests.empty());
    EXPECT_EQ(manager.queued.size(), 1u);
    // Takes back the count raised by queueing, since nothing here serves the queue. Otherwise the
    // next request would see 2 instead of 1.
    EXPECT_EQ(material->AdjustPendingGenerations(-1), 0);

    material->RequestRebuild();
    ASSERT_EQ(manager.requests.size(), 1u);
    EXPECT_EQ(manager.requests[0].pendingSeen, 1);
    EXPECT_TRUE(material->IsGenerating());

    material->GetData().loadBehaviour = kLoadBakedOnly;
    // A baked-only material makes no request while the world runs, so the number stays at 1. The
    // immediate form still waits once, even though it requested nothing.
    SetWorldRunning(true);
    material->RequestRebuild();
    material->RequestRebuildImmediately();
    EXPECT_EQ(manager.requests.size(), 1u);
    EXPECT_EQ(manager.waits.size(), 1u);
    SetWorldRunning(false);

    // With the least manager every request is served at once, so the wait returns.
    GeneratedMaterialManager least;
    SetGeneratedMaterialManager(&least);
    GeneratedMaterial* served = Linkable(kLoadOnRequest);
    served->WakeAfterLoad(0);
    // This call waits until the pending count has fallen, which the recording manager would not
    // bring about. With a manager that serves at once, the count is 0 on return.
    served->RequestRebuildImmediately();
    EXPECT_EQ(served->GetPendingGenerations(), 0);
    // The other manager is a local object, so the pointer to it has to be replaced before the test
    // ends.
    SetGeneratedMaterialManager(&manager);
}

TEST_F(GeneratedMaterialTest, TimeDrivenRegeneration)
{
    GeneratedMaterial* material = Linkable(kLoadOnRequest, {Input(kReservedTimeInput)});
    material->WakeAfterLoad(0);

    // An interval of 0 turns updates off. The time 100 is not remembered either: if it were, the
    // 0.25 below would count as going back and cause a request.
    material->SetAnimationInterval(0);
    material->UpdateAnimation(100.0f);
    EXPECT_TRUE(manager.requests.empty());

    // The interval is in milliseconds and the time in seconds. From the start at 0, 0.25 s is
    // below the 0.5 s needed and 0.75 s is above it.
    material->SetAnimationInterval(500);
    material->UpdateAnimation(0.25f);
    EXPECT_TRUE(manager.requests.empty());
    material->UpdateAnimation(0.75f);
    ASSERT_EQ(manager.requests.size(), 1u);
    // The new time is written to the reserved input and also kept as the last time, from which the
    // next interval is measured.
    EXPECT_FLOAT_EQ(material->GetData().inputs[0].value.x, 0.75f);
    EXPECT_FLOAT_EQ(material->GetLastAnimationTime(), 0.75f);
    // Time went back: always a request.
    material->UpdateAnimation(0.7f);
    EXPECT_EQ(manager.requests.size(), 2u);
    EXPECT_FLOAT_EQ(material->GetData().inputs[0].value.x, 0.7f);
}

TEST_F(GeneratedMaterialTest, CloneForInstance)
{
    // Runs with no additional flag, then frozen, then animated, as the last two change what the
    // copy may do when it is made.
    for (const uint32_t extra : {0u, kGenerationFrozen, kGenerationAnimated})
    {
        GeneratedMaterial* source = Linkable(kLoadAtLoadCached, {Input("a", kInputValueImage, 0), Input("b")});
        source->SetSizeSettings(5, 6);
        source->SetFlagSetting(0);
        source->SetAnimationInterval(17);
        source->GetData().generatorName = "graph";
        // One byte is set so that the hash comparison below does not just compare two defaults.
        source->GetData().contentHash.m_Bytes[3] = 9;
        source->WakeAfterLoad(0);
        // Linking already gave the source one binding for its image input, so it now has two. A
        // copy with only one must have built its own instead of taking the source's.
        source->GetData().imageBindings.push_back({5});
        source->GetData().flags |= kGenerationReservedInputsUnchanged | extra;
        const uint32_t sourceFlags = source->GetData().flags;

        GeneratedMaterial* copy = source->CloneForInstance();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetMemoryCategory(), kGeneratedMaterialCopyCategory);
        EXPECT_LT(copy->GetInstanceId(), 0);
        EXPECT_EQ(copy->GetData().ownerId, copy->GetInstanceId());
        // The copy takes over the source's flags, loses the mark for unchanged reserved inputs and
        // has the bits 0x88 set whether or not the source had them.
        EXPECT_EQ(copy->GetData().flags, (sourceFlags & ~kGenerationReservedInputsUnchanged) | 0x88u);
        EXPECT_EQ(copy->GetOutputTextures(), source->GetOutputTextures());
        EXPECT_EQ(copy->GetPackage(), source->GetPackage());
        EXPECT_EQ(copy->GetWidthSetting(), 5);
        EXPECT_EQ(copy->GetHeightSetting(), 6);
        EXPECT_EQ(copy->GetFlagSetting(), 0);
        EXPECT_EQ(copy->GetAnimationInterval(), 17);
        EXPECT_EQ(copy->GetData().generatorName, String("graph"));
        EXPECT_EQ(copy->GetData().contentHash, source->GetData().contentHash);
        EXPECT_EQ(copy->GetData().inputs.size(), 2u);
        EXPECT_EQ(copy->GetData().loadBehaviour, kLoadAtLoadCached);
        EXPECT_EQ(copy->GetData().packageData.Get(), source->GetData().packageData.Get());
        // The package bytes are shared with the source, but the generator is not: the copy starts
        // without one, and with nothing pending.
        EXPECT_EQ(copy->GetData().generatorHandle.Get(), nullptr);
        EXPECT_EQ(copy->GetPendingGenerations(), 0);
        // Bindings and outputs are the copy's own link's, or none when frozen.
        const bool linked = extra != kGenerationFrozen;
        EXPECT_EQ(copy->GetData().imageBindings.size(), linked ? 1u : 0u);
        EXPECT_EQ(copy->GetData().outputs.size(), linked ? 2u : 0u);
        const auto& animated = manager.GetAnimatedMaterials();
        // The copy carries the animated flag when its source does, yet cloning alone does not put
        // it in the list.
        EXPECT_EQ(std::find(animated.begin(), animated.end(), copy->GetInstanceId()), animated.end());
    }
}

TEST_F(GeneratedMaterialTest, AFinishedGenerationKeepsTheValuesSetMeanwhile)
{
    GeneratedMaterial* material = Linkable(kLoadOnRequest);
    // Five inputs with the values 0 to 4 and the texture ids 100 to 104 stand for what was set
    // while the generation ran.
    for (int i = 0; i < 5; ++i)
    {
        MaterialInput input = Input("in");
        input.value.x = float(i);
        input.value.texture = 100 + i;
        material->GetData().inputs.push_back(input);
    }
    GeneratedMaterialData record;
    record.flags = kGenerationHandleBusy;
    for (int i = 0; i < 3; ++i)
    {
        MaterialInput input = Input("out");
        // No input of the material holds 50, so a value taken from the record by mistake would be
        // noticed.
        input.value.x = 50.0f;
        input.inputUid = 7;
        record.inputs.push_back(input);
    }
    // The record decides the number of inputs, their names and uids, while value and texture stay
    // those of the material at the same position. Five inputs become three, and the last two are
    // dropped.
    material->ApplyGenerationResult(record);
    const auto& inputs = material->GetData().inputs;
    ASSERT_EQ(inputs.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(inputs[i].value.x, float(i));
        EXPECT_EQ(inputs[i].value.texture, 100 + i);
        EXPECT_EQ(inputs[i].inputUid, 7u);
        EXPECT_EQ(inputs[i].identifier, String("out"));
    }
    EXPECT_EQ(material->GetData().flags, kGenerationHandleBusy);
}

TEST_F(GeneratedMaterialTest, RecordCopiesShareTheCountedPointers)
{
    GeneratedMaterial* material = Linkable(kLoadOnRequest);
    material->WakeAfterLoad(0);
    PackageData* package = material->GetData().packageData.Get();
    ASSERT_NE(package, nullptr);
    auto* instance = NewTagged<GeneratorInstance>(kProceduralRecordCategory);
    material->GetData().generatorHandle.Reset(instance);
    // The handle took its own reference, so the one from creation is given up here. That leaves a
    // count of 1, held by the material.
    instance->Release();
    // The package and others hold references too, so the checks work relative to this number and
    // not to a fixed one.
    const int32_t packageBase = package->GetReferenceCount();

    // Alive bytes follow whether each output texture still resolves.
    material->GetData().outputs[0].textureId = material->GetOutputTextures()[0];
    material->GetData().outputs[1].textureId = 33333;
    material->GetData().outputs[1].alive = 1;
    GeneratedMaterialData staged;
    staged.CopyFromMaterial(*material);
    EXPECT_EQ(staged.outputs[0].alive, 1);
    EXPECT_EQ(staged.outputs[1].alive, 1);
    // One reference is the material's and one belongs to the staged record.
    EXPECT_EQ(instance->GetReferenceCount(), 2);
    EXPECT_EQ(package->GetReferenceCount(), packageBase + 1);

    constexpr int kCopies = 1000;
    std::vector<GeneratedMaterialData> left(kCopies, staged), right(kCopies, staged);
    // Two vectors of 1000 copies add 2000 references to the 2 already there, which gives 2002.
    EXPECT_EQ(instance->GetReferenceCount(), 2 + 2 * kCopies);
    // Each thread destroys only its own vector, so the counts are all they share. They have to be
    // lowered atomically: a lost decrement would leave the count above 2.
    std::thread a([&] { left.clear(); });
    std::thread b([&] { right.clear(); });
    // Both threads have to end before the counts are read.
    a.join();
    b.join();
    EXPECT_EQ(instance->GetReferenceCount(), 2);
    EXPECT_EQ(package->GetReferenceCount(), packageBase + 1);
    // Gives up the references of the staged record while the record itself lives on, so the counts
    // return to 1 and to the base.
    staged.ReleaseShared();
    EXPECT_EQ(instance->GetReferenceCount(), 1);
    EXPECT_EQ(package->GetReferenceCount(), packageBase);
}
