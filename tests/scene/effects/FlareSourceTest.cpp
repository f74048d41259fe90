/*
 * Checks the flare registry, the sources that write records into it and the viewers that give
 * cameras their fade lists. A registered source holds an index into the registry's records, and a
 * camera's fade list has one number per record at the same index, so records and lists must grow
 * together and a reused index must start again at zero. The first tests drive the registry
 * directly; later ones go through entities, enabling, moving and removing components and then
 * looking at the records. The last ones cover the stored bytes and Reset.
 */
#include "EffectsTestSupport.h"

#include "math/Quaternion.h"

namespace
{

class FlareSourceTest : public EffectsFixture
{
protected:
    // Needs a living registry, as the pointer is dereferenced without a check.
    static FlareRegistry& Registry() { return *GetFlareRegistry(); }
    // Looks the record up anew at each call, by the source's present index, so a test sees the
    // latest write. With no record the expectation fails, but the caller still gets something to
    // read.
    static const FlareRecord& RecordOf(const FlareSource& source)
    {
        const FlareRecord* record = Registry().GetRecord(source.GetRegistryIndex());
        EXPECT_NE(record, nullptr);
        // Static because a reference to it is returned and must outlive the call.
        static FlareRecord none;
        return record ? *record : none;
    }
    // A camera stand-in on a new active entity, with a viewer when asked.
    StandInCamera* MakeCamera(bool withViewer, FlareViewer** viewerOut = nullptr)
    {
        Entity* entity = nullptr;
        // The camera is on the entity before the viewer is added, since a viewer looks for its
        // entity's camera when it is enabled.
        StandInCamera* camera = MakeOnActiveEntity<StandInCamera>(&entity);
        if (withViewer)
        {
            auto* viewer = Make<FlareViewer>();
            // Reset comes before AddComponent: the entity is already active, so adding the viewer
            // puts it to work at once.
            viewer->Reset();
            entity->AddComponent(viewer);
            if (viewerOut)
                *viewerOut = viewer;
        }
        return camera;
    }
    // Searches the map itself instead of calling FindCameraFades, which may erase the entry it is
    // asked for. Gives null when the camera has no list.
    static const FlareRegistry::FadeList* FadesOf(const SceneObject* camera)
    {
        auto found = Registry().GetCameraFades().find(camera->GetInstanceId());
        return found == Registry().GetCameraFades().end() ? nullptr : &found->second;
    }
};

TEST_F(FlareSourceTest, AFreedIndexIsTakenAgainAndItsFadeStartsAtZeroForEveryCamera)
{
    FlareRegistry& registry = Registry();
    EXPECT_EQ(registry.AddFlare(), 0);
    EXPECT_EQ(registry.AddFlare(), 1);
    EXPECT_EQ(registry.AddFlare(), 2);
    // Cameras are known to the registry by id alone, so plain numbers will do here.
    registry.AddCamera(71);
    registry.AddCamera(72);
    // A value other than zero in all three places shows later exactly which of them was cleared.
    for (auto& [camera, fades] : registry.cameraFades)
        fades.assign(3, 0.75f);

    registry.SetFlare(1, nullptr, Vector3(1, 2, 3), true, 2.0f, Color(1, 0, 0, 1), 4.0f, 8, 16);
    registry.RemoveFlare(1);
    // Removing only frees the record.
    const FlareRecord& freed = *registry.GetRecord(1);
    EXPECT_EQ(freed.inUse, 0);
    EXPECT_EQ(freed.location, Vector3(1, 2, 3));
    EXPECT_EQ(freed.intensity, 2.0f);
    // The fade also stays until the index is taken again; clearing it is the work of AddFlare, not
    // of RemoveFlare.
    EXPECT_EQ(registry.cameraFades[71][1], 0.75f);

    // Index 1 is reused, so the record count stays at three and the neighbours' fades at 0 and 2
    // must keep their 0.75.
    EXPECT_EQ(registry.AddFlare(), 1);
    EXPECT_EQ(registry.GetRecord(1)->inUse, 1);
    EXPECT_EQ(registry.GetRecords().size(), 3u);
    for (auto& [camera, fades] : registry.cameraFades)
        EXPECT_EQ(fades, (FlareRegistry::FadeList{0.75f, 0.0f, 0.75f})) << "camera " << camera;
}

TEST_F(FlareSourceTest, ACameraGetsAZeroPerRecordAndEveryLaterFlareAppendsAZero)
{
    FlareRegistry& registry = Registry();
    for (int i = 0; i < 5; ++i)
        registry.AddFlare();
    registry.AddCamera(81);
    EXPECT_EQ(registry.cameraFades[81], FlareRegistry::FadeList(5, 0.0f));
    registry.cameraFades[81].assign(5, 0.5f);
    // Adding a camera again empties its list first.
    registry.AddCamera(81);
    EXPECT_EQ(registry.cameraFades[81], FlareRegistry::FadeList(5, 0.0f));

    // Marks the last old place, to show that appending a sixth fade neither clears nor moves the
    // five before it.
    registry.cameraFades[81][4] = 0.25f;
    EXPECT_EQ(registry.AddFlare(), 5);
    EXPECT_EQ(registry.cameraFades[81], (FlareRegistry::FadeList{0, 0, 0, 0, 0.25f, 0}));
    // A new record: everything but the tint set.
    const FlareRecord& added = *registry.GetRecord(5);
    EXPECT_EQ(added.location, Vector3(0, 0, 0));
    EXPECT_EQ(added.definition, 0);
    EXPECT_EQ(added.layerBit, 0xFFFFFFFFu);
    EXPECT_EQ(added.nonOccludingLayers, 0xFFFFFFFFu);
    EXPECT_EQ(added.intensity, 0.0f);
    EXPECT_EQ(added.fadeRate, kDefaultFlareFadeRate);
    EXPECT_EQ(added.infiniteDistance, 0);
    EXPECT_EQ(added.inUse, 1);

    registry.RemoveCamera(81);
    // The whole entry is gone, not merely emptied.
    EXPECT_TRUE(registry.GetCameraFades().empty());
    // Indices out of range change nothing.
    registry.RemoveFlare(-1);
    // Six records have indices 0 to 5, so 6 is the first one past the end.
    registry.RemoveFlare(6);
    registry.SetFlare(6, nullptr, Vector3(), false, 1, Color(), 1, 1, 1);
    EXPECT_EQ(registry.GetRecords().size(), 6u);
}

TEST_F(FlareSourceTest, ASourceWritesItsWholeRecordFromItselfAndItsEntity)
{
    auto* definition = MakeLoose<FlareDefinition>();
    Entity* entity = MakeNode();
    entity->SetLayer(5);
    TransformOf(entity)->SetLocalPosition(Vector3(4, 5, 6));
    // Turns the forward axis from z to x, so the direction checked further down, (1, 0, 0), cannot
    // be mistaken for the position (4, 5, 6).
    TransformOf(entity)->SetLocalRotation(FromToRotation(Vector3(0, 0, 1), Vector3(1, 0, 0)));
    entity->Activate();
    auto* source = Make<FlareSource>();
    source->Reset();
    // Minus one means not registered. The setters below run in that state, so their values can
    // only reach the record when the component is added.
    EXPECT_EQ(source->GetRegistryIndex(), -1);
    source->SetDefinition(definition);
    source->SetTint(Color(0.5f, 0.25f, 1, 1));
    source->SetFadeRate(7.0f);
    entity->AddComponent(source);
    ASSERT_EQ(source->GetRegistryIndex(), 0);

    const FlareRecord& record = RecordOf(*source);
    EXPECT_EQ(record.definition, definition->GetInstanceId());
    ExpectNear(record.location, Vector3(4, 5, 6));
    EXPECT_EQ(record.infiniteDistance, 0);
    EXPECT_EQ(record.tint, Color(0.5f, 0.25f, 1, 1));
    EXPECT_EQ(record.intensity, 1.0f);
    EXPECT_EQ(record.fadeRate, 7.0f);
    // The record holds the entity's layer as a single bit: layer 5 becomes 32.
    EXPECT_EQ(record.layerBit, 1u << 5);
    EXPECT_EQ(record.nonOccludingLayers, kDefaultNonOccludingLayers);

    // A directional flare stores its entity's forward axis in the world, not its position.
    source->SetInfiniteDistance(true);
    ExpectNear(RecordOf(*source).location, Vector3(1, 0, 0));
    EXPECT_EQ(RecordOf(*source).infiniteDistance, 1);

    // The highest layer must give the top bit of the unsigned mask. It is checked after
    // SetIntensity, which writes the record again and takes the layer along.
    entity->SetLayer(31);
    source->SetIntensity(3.0f);
    EXPECT_EQ(RecordOf(*source).layerBit, 0x80000000u);
    EXPECT_EQ(RecordOf(*source).intensity, 3.0f);
    source->SetDefinition(nullptr);
    EXPECT_EQ(source->GetDefinition(), 0);
    EXPECT_EQ(RecordOf(*source).definition, 0);

    // A stored id naming another class resolves to no definition.
    ShaderSettings* other = MakeLoose<ShaderSettings>();
    std::vector<uint8_t> bytes = Write(*source);
    const InstanceId otherId = other->GetInstanceId();
    // Without the owner reference, the enabled byte and its padding fill bytes 0 to 3, so the
    // definition reference starts at 4, and its first word is the instance id.
    std::memcpy(&bytes[4], &otherId, 4);
    ASSERT_TRUE(Read(*source, bytes));
    // The fields have been read into a source that is already registered; waking it brings its
    // record in line with them.
    source->WakeAfterLoad(0);
    // The source keeps the id it read although it names a ShaderSettings; only the record gets
    // zero.
    EXPECT_EQ(source->GetDefinition(), otherId);
    EXPECT_EQ(RecordOf(*source).definition, 0);
}

TEST_F(FlareSourceTest, ADisabledSourceStoresSettingsWithoutTheRegistryAndRegistersThemWhenEnabled)
{
    Entity* entity = nullptr;
    auto* source = MakeOnActiveEntity<FlareSource>(&entity);
    source->SetEnabled(false);
    EXPECT_EQ(source->GetRegistryIndex(), -1);
    // Disabling frees the record but does not shorten the list.
    ASSERT_EQ(Registry().GetRecords().size(), 1u);
    EXPECT_EQ(Registry().GetRecord(0)->inUse, 0);

    // Puts marks into the freed record. If the disabled source still wrote to index 0, the 0.5 or
    // the (9, 9, 9) would be lost.
    Registry().SetFlare(0, nullptr, Vector3(9, 9, 9), false, 0.5f, Color(), 1, 1, 1);
    source->SetIntensity(2.5f);
    TransformOf(entity)->SetLocalPosition(Vector3(1, 1, 1));
    EXPECT_EQ(source->GetIntensity(), 2.5f);
    EXPECT_EQ(Registry().GetRecord(0)->intensity, 0.5f) << "the freed record is not touched";
    EXPECT_EQ(Registry().GetRecord(0)->location, Vector3(9, 9, 9));

    // Enabling takes the freed index again and carries over the intensity and the position that
    // were set in the meantime.
    source->SetEnabled(true);
    ASSERT_EQ(source->GetRegistryIndex(), 0);
    EXPECT_EQ(RecordOf(*source).intensity, 2.5f);
    ExpectNear(RecordOf(*source).location, Vector3(1, 1, 1));

    // While registered a transform change rewrites the record.
    TransformOf(entity)->SetLocalPosition(Vector3(2, 3, 4));
    ExpectNear(RecordOf(*source).location, Vector3(2, 3, 4));

    // Deactivating the entity unregisters the source just as disabling it does.
    entity->SetActive(false);
    EXPECT_EQ(source->GetRegistryIndex(), -1);
    EXPECT_EQ(Registry().GetRecord(0)->inUse, 0);
}

TEST_F(FlareSourceTest, AViewerGivesAndDropsTheFadesOfItsEntitysCamera)
{
    for (int i = 0; i < 3; ++i)
        Registry().AddFlare();
    FlareViewer* viewer = nullptr;
    StandInCamera* camera = MakeCamera(true, &viewer);
    ASSERT_NE(FadesOf(camera), nullptr);
    EXPECT_EQ(*FadesOf(camera), FlareRegistry::FadeList(3, 0.0f));

    viewer->SetEnabled(false);
    // Null here means that the entry itself was removed, and enabling the viewer again has to make
    // a new one.
    EXPECT_EQ(FadesOf(camera), nullptr);
    viewer->SetEnabled(true);
    EXPECT_NE(FadesOf(camera), nullptr);
    EXPECT_EQ(Registry().FindCameraFades(camera->GetInstanceId()), FadesOf(camera));

    // A viewer on an entity without a camera gives nothing.
    Entity* bare = MakeNode();
    bare->Activate();
    auto* lone = Make<FlareViewer>();
    lone->Reset();
    bare->AddComponent(lone);
    EXPECT_EQ(Registry().GetCameraFades().size(), 1u);
    // Disabling a viewer that gave nothing must not take away the other camera's list.
    lone->SetEnabled(false);
    EXPECT_EQ(Registry().GetCameraFades().size(), 1u);
}

// A camera can go while its viewer stays enabled: its fades are found by id and
// dropped once the camera no longer lives.
TEST_F(FlareSourceTest, TheFadesOfACameraThatIsGoneAreDroppedWhereTheyAreLookedUp)
{
    Registry().AddFlare();
    FlareViewer* viewer = nullptr;
    StandInCamera* camera = MakeCamera(true, &viewer);
    // The id and the entity are fetched now because the camera cannot be asked once it is
    // destroyed.
    const InstanceId id = camera->GetInstanceId();
    Entity* entity = camera->GetEntity();
    entity->RemoveComponentAtIndex(uint32_t(entity->IndexOfComponent(camera)));
    DestroySceneObject(camera);
    // Destroying the camera does not tell the registry, so the entry is still there. The lookup on
    // the next line finds no living camera, gives null and erases it.
    EXPECT_EQ(Registry().GetCameraFades().count(id), 1u);
    EXPECT_EQ(Registry().FindCameraFades(id), nullptr);
    EXPECT_TRUE(Registry().GetCameraFades().empty());
    // The viewer's removal then finds no entry.
    viewer->SetEnabled(false);
    EXPECT_TRUE(Registry().GetCameraFades().empty());
}

TEST_F(FlareSourceTest, TheStoredFormsAreTheBehaviourFieldsThenTheSourcesWithAnUnalignedLastByte)
{
    auto* source = MakeLoose<FlareSource>();
    source->SetDefinition(MakeLoose<FlareDefinition>());
    const InstanceId definition = source->GetDefinition();
    source->SetTint(Color(0.25f, 0.5f, 0.75f, 1));
    source->SetIntensity(2);
    source->SetFadeRate(5);
    source->SetNonOccludingLayers(0x12345678u);
    source->SetInfiniteDistance(true);

    // Twelve bytes of owner reference, the enabled byte with three of padding, then twelve bytes
    // of definition reference, the tint, intensity, fade rate and layers, and one byte for the
    // infinite distance: 57 in all.
    std::vector<uint8_t> expected;
    AppendReference(expected, 0);
    expected.insert(expected.end(), {1, 0, 0, 0});
    AppendReference(expected, definition);
    for (float f : {0.25f, 0.5f, 0.75f, 1.0f, 2.0f, 5.0f})
        AppendFloat(expected, f);
    AppendWord(expected, 0x12345678u);
    expected.push_back(1);
    const std::vector<uint8_t> bytes = Write(*source, 0);
    EXPECT_EQ(bytes, expected);
    ASSERT_EQ(bytes.size(), 12u + 4 + 12 + 16 + 8 + 4 + 1);

    auto* plain = MakeLoose<FlareSource>();
    ASSERT_TRUE(ReadObjectFromMemory(*plain, Bytes(bytes), 0));
    EXPECT_EQ(Write(*plain, 0), bytes);
    EXPECT_EQ(plain->GetRegistryIndex(), -1);

    // Without the owner: enabled byte and padding, the reference, seven words, the byte.
    const std::vector<uint8_t> kept = Write(*source);
    // The owner's 12 bytes are not in this form, so the reference lies at 4 to 15 and the seven
    // words at 16 to 43. The enabled byte at 0 and the last byte at 44 are not reversed.
    std::vector<std::pair<size_t, size_t>> spans = {{4, 4}, {8, 8}};
    for (size_t at = 16; at <= 40; at += 4)
        spans.push_back({at, 4});
    auto* swapped = MakeLoose<FlareSource>();
    EXPECT_EQ(ReadSwapped(*swapped, Reversed(kept, spans)), kept.size());
    EXPECT_EQ(Write(*swapped), kept);

    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*source, tree, 0);
    // The version is not part of the bytes compared above, so it is looked up in the layout tree.
    const LayoutTreeNode* layers = FindLayoutNode(tree, kFlareSourceNonOccludingField);
    ASSERT_NE(layers, nullptr);
    EXPECT_EQ(layers->version, 2);

    // The viewer stores the behaviour fields only.
    auto* viewer = MakeLoose<FlareViewer>();
    std::vector<uint8_t> viewerBytes;
    AppendReference(viewerBytes, 0);
    viewerBytes.insert(viewerBytes.end(), {1, 0, 0, 0});
    EXPECT_EQ(Write(*viewer, 0), viewerBytes);
}

TEST_F(FlareSourceTest, ResetGivesTheDefaultsButKeepsTheDefinition)
{
    // Made without Reset, so the first two checks see what the constructor sets: no definition,
    // but already the default fade rate.
    auto* source = Make<FlareSource>();
    m_Loose.push_back(source);
    m_LooseIds[source] = source->GetInstanceId();
    EXPECT_EQ(source->GetDefinition(), 0);
    EXPECT_EQ(source->GetFadeRate(), kDefaultFlareFadeRate);
    source->SetDefinition(MakeLoose<FlareDefinition>());
    source->SetTint(Color(0, 0, 0, 1));
    source->SetIntensity(4);
    source->SetFadeRate(9);
    source->SetNonOccludingLayers(1);
    source->SetInfiniteDistance(true);
    const InstanceId definition = source->GetDefinition();
    source->Reset();
    EXPECT_EQ(source->GetDefinition(), definition);
    EXPECT_EQ(source->GetTint(), Color(1, 1, 1, 0));
    EXPECT_EQ(source->GetIntensity(), 1.0f);
    EXPECT_EQ(source->GetFadeRate(), kDefaultFlareFadeRate);
    // Six has bits 1 and 2 set, which are the bits of layers 1 and 2.
    EXPECT_EQ(source->GetNonOccludingLayers(), 6u);
    EXPECT_FALSE(source->GetInfiniteDistance());
}

} // namespace
