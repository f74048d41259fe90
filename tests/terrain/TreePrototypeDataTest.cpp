// Prototype preparation over prefabs made in memory: the kinds, the sizes of
// mesh trees, the material copies and the warnings of unusable prefabs.

#include "TreeTestSupport.h"

#include "gfx/runtimeshaders/Shader.h"

namespace
{

// Each test builds a prefab in memory, has it prepared as a tree prototype and looks at the
// resulting entry or at the logged warnings. PrepareOne replaces the prototype list, refreshes it
// and returns a reference to the stored entry; the other helpers make the parts a prefab may
// carry. Warned searches the captured log, so a LogCapture has to be open before the prefab is
// prepared. Values of an entry are to be read before the next refresh, which replaces the entries
// and destroys their material copies.
class TreePrototypeDataTest : public TreeTest
{
protected:
    // Prepares one prototype of the prefab and answers its entry.
    const TreePrototypeData& PrepareOne(Entity* prefab)
    {
        // The list is emptied first, so the prefab is always entry 0.
        Trees().prototypes.ResizeInitialized(0);
        // A null prefab is stored as id 0. The 0.5 is the bend factor that the first test finds in
        // the entry.
        Trees().prototypes.PushBack(TreeKind{prefab ? prefab->GetInstanceId() : 0, 0.5f});
        Trees().RefreshPrototypeData();
        return Trees().GetPrototypeData()[0];
    }
    // The three flags choose whether the shader has the colour, has the cutoff and names a
    // billboard variant, so a test can leave one out.
    Material* TreeMaterial(bool withColor = true, bool withCutoff = true, bool withBillboard = true)
    {
        return MakeMaterial(TreeShader(withColor, withCutoff, withBillboard));
    }
    LodSelector* AddLod(Entity* prefab, const std::vector<std::vector<InstanceId>>& levels)
    {
        auto* lod = Make<LodSelector>();
        prefab->AddComponent(lod);
        // The outer index is the level and the inner lists are its renderers. {{0}} is thus one
        // level with an empty reference, while {} has no level at all.
        std::vector<LodLevel> stored(levels.size());
        for (size_t i = 0; i < levels.size(); ++i)
            for (InstanceId id : levels[i])
                stored[i].renderers.PushBack(id);
        lod->SetLevels(stored);
        return lod;
    }
    SceneObject* MakeBillboardRenderer()
    {
        // Made by class id and handed out as a plain scene object, because the levels refer to it
        // by instance id only.
        return CreateObjectOfType(FindTypeById(kImpostorRendererClassId), 0, MemoryCategory::Default, 0);
    }
    // A child entity with a mesh renderer of the mesh: a level's part.
    RigidMeshRenderer* LevelPart(Mesh* mesh, Material* material)
    {
        Entity* part = MeshPrefab("Part", mesh, material);
        return part->GetComponent<RigidMeshRenderer>();
    }
    static bool Warned(const char* prefabName, int line)
    {
        for (const LogCapture::Record& r : LogCapture::Records())
            if (r.line == line && (r.mode & 0x200) && r.message.find(prefabName) != std::string::npos &&
                r.context && std::string(r.context->GetName()) == prefabName)
                return true;
        return false;
    }
};

TEST_F(TreePrototypeDataTest, AMeshPrefabGivesItsSizesAndTwoMaterialCopies)
{
    Material* material = TreeMaterial();
    Entity* prefab = MeshPrefab("Pine", MakeMesh(Vector3(0, 5, 0), Vector3(2, 5, 3)), material);
    // Building the prefab may have been heard too; after this only the preparation is.
    Heard().clear();
    const TreePrototypeData& data = PrepareOne(prefab);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"flags 8"}));
    ASSERT_EQ(data.kind, kTreePrototypeMesh);
    // The bounds reach from 5 - 5 = 0 to 5 + 5 = 10, which gives both top and height. The width is
    // twice the larger horizontal half size, 2 x 3 = 6, and the aspect 6 / 10.
    EXPECT_FLOAT_EQ(data.treeTop, 10.0f);
    EXPECT_FLOAT_EQ(data.treeHeight, 10.0f);
    EXPECT_FLOAT_EQ(data.treeWidth, 6.0f);
    EXPECT_FLOAT_EQ(data.aspect, 0.6f);
    EXPECT_FLOAT_EQ(data.bendFactor, 0.5f);
    EXPECT_EQ(data.prefabScale, Vector3(1, 1, 1));
    ASSERT_EQ(data.materialCopies.size(), 1u);
    ASSERT_NE(data.materialCopies[0], nullptr);
    ASSERT_NE(data.billboardMaterials[0], nullptr);
    // The prefab's own material must stay untouched, so the entry works on copies.
    EXPECT_NE(data.materialCopies[0], material);
    EXPECT_EQ(data.materialCopies[0]->GetVisibilityFlags(), 61u);
    EXPECT_EQ(data.billboardMaterials[0]->GetVisibilityFlags(), 61u);
    // The billboard copy is switched to the variant with the values set.
    EXPECT_EQ(data.billboardMaterials[0]->GetShader(),
              material->GetShader()->FindDependency(String(kTreeBillboardDependencyName)));
    EXPECT_EQ(data.materialCopies[0]->GetShader(), material->GetShader());
    EXPECT_EQ(data.materialColors[0], Vector4(0.25f, 0.5f, 0.75f, 1));
    // The factor is 0.5 / 0.25 = 2, and the billboard copy must carry the same 2 as a property.
    EXPECT_FLOAT_EQ(data.cutoffFactors[0], 0.5f / 0.25f);
    const int32_t factor = ShaderPropertyName(kTreeCutoffFactorPropertyName).index;
    EXPECT_FLOAT_EQ(data.billboardMaterials[0]->GetFloat(factor), 2.0f);

    // The next refresh destroys the copies of the entries it replaces.
    const InstanceId first = data.materialCopies[0]->GetInstanceId();
    const InstanceId second = data.billboardMaterials[0]->GetInstanceId();
    Trees().RefreshPrototypeData();
    EXPECT_EQ(FindLiveObject(first), nullptr);
    EXPECT_EQ(FindLiveObject(second), nullptr);
    // This copy was made by the second refresh and is destroyed on request, without a further
    // refresh.
    const InstanceId third = Trees().GetPrototypeData()[0].materialCopies[0]->GetInstanceId();
    Trees().DestroyPrototypeObjects();
    EXPECT_EQ(FindLiveObject(third), nullptr);
}

TEST_F(TreePrototypeDataTest, MaterialsWithoutPropertiesOrVariantKeepDefaultsAndBothCopies)
{
    Entity* prefab =
        MeshPrefab("Bare", MakeMesh(Vector3(0, 1, 0), Vector3(1, 1, 1)), TreeMaterial(false, false, false));
    LogCapture log;
    const TreePrototypeData& data = PrepareOne(prefab);
    ASSERT_EQ(data.kind, kTreePrototypeMesh);
    // Without the properties, the colour falls back to white and the cutoff factor to 1.
    EXPECT_EQ(data.materialColors[0], Vector4(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(data.cutoffFactors[0], 1.0f);
    ASSERT_NE(data.billboardMaterials[0], nullptr);
    // With no variant to switch to, the billboard copy keeps the shader of the mesh material. That
    // earns a warning, but the tree remains usable.
    EXPECT_EQ(data.billboardMaterials[0]->GetShader(), data.materialCopies[0]->GetShader());
    EXPECT_TRUE(Warned("Bare", 2106));
}

TEST_F(TreePrototypeDataTest, ThePrefabRootsScaleGrowsTheBoundsButNotTheSizes)
{
    Entity* prefab = MeshPrefab("Big", MakeMesh(Vector3(0, 5, 0), Vector3(2, 5, 3)), TreeMaterial());
    prefab->GetComponent<Transform>()->SetLocalScale(Vector3(2, 2, 2));
    const TreePrototypeData& scaled = PrepareOne(prefab);
    EXPECT_EQ(scaled.prefabScale, Vector3(2, 2, 2));
    // The scale of 2 turns half sizes (2, 5, 3) into (4, 10, 6) and moves the centre from 5 to 10.
    // The tree height below still comes from the unscaled mesh.
    EXPECT_EQ(scaled.boundsExtents, Vector3(4, 10, 6));
    EXPECT_EQ(scaled.boundsCenter, Vector3(0, 10, 0));
    EXPECT_FLOAT_EQ(scaled.treeHeight, 10.0f);
    // With the flag set, the same prefab is taken as if its scale were 1, so the bounds are those
    // of the mesh.
    Trees().ignorePrefabScale = 1;
    const TreePrototypeData& kept = PrepareOne(prefab);
    EXPECT_EQ(kept.prefabScale, Vector3(1, 1, 1));
    EXPECT_EQ(kept.boundsExtents, Vector3(2, 5, 3));
}

TEST_F(TreePrototypeDataTest, LevelOfDetailPrefabsAcceptABillboardOnlyInTheLastLevel)
{
    Mesh* mesh = MakeMesh(Vector3(0, 1, 0), Vector3(1, 1, 1));
    RigidMeshRenderer* part = LevelPart(mesh, TreeMaterial());
    SceneObject* billboard = MakeBillboardRenderer();
    ASSERT_NE(billboard, nullptr);

    // With a mesh holder as well, the level-of-detail component decides.
    Entity* both = MeshPrefab("Both", mesh, TreeMaterial());
    AddLod(both, {{part->GetInstanceId()}, {billboard->GetInstanceId()}});
    const TreePrototypeData& data = PrepareOne(both);
    ASSERT_EQ(data.kind, kTreePrototypeLevelOfDetail);
    // The renderer of the last level is kept by id, here the billboard.
    EXPECT_EQ(data.lastLevelRenderer, billboard->GetInstanceId());
    EXPECT_EQ(data.lodComponent, both->GetComponent<LodSelector>()->GetInstanceId());
    // The mesh on the prefab itself is ignored: the entry has no mesh and no material copies.
    EXPECT_EQ(data.mesh, 0);
    EXPECT_TRUE(data.materialCopies.empty());

    LogCapture log;
    Entity* early = MakePrefab("Early");
    // The same two renderers in the opposite order: a billboard in level 0 makes the whole prefab
    // unusable.
    AddLod(early, {{billboard->GetInstanceId()}, {part->GetInstanceId()}});
    EXPECT_EQ(PrepareOne(early).kind, kTreePrototypeNone);
    EXPECT_TRUE(Warned("Early", 2102));
}

TEST_F(TreePrototypeDataTest, EachUnusablePrefabIsKindZeroWithItsOwnWarning)
{
    Mesh* mesh = MakeMesh(Vector3(0, 1, 0), Vector3(1, 1, 1));
    RigidMeshRenderer* good = LevelPart(mesh, TreeMaterial());
    RigidMeshRenderer* bare = LevelPart(mesh, nullptr);
    // This renderer has no material slot at all, whereas the next one has a slot without a
    // material; the two cases warn differently.
    bare->SetMaterialCount(0);
    RigidMeshRenderer* unresolved = LevelPart(mesh, nullptr);
    // Its Transform is a live object but no renderer, which serves the OtherClass case.
    Entity* foreign = MakePrefab("Foreign");
    struct Case
    {
        const char* name;
        int line;
        std::vector<std::vector<InstanceId>> levels;
    };
    // An empty reference, an id that leads to no object and an object of another class share one
    // warning. A selector without levels fails for want of bounds.
    const std::vector<Case> cases = {
        {"EmptyRef", 2101, {{0}}},
        {"Unloadable", 2101, {{123456}}},
        {"OtherClass", 2101, {{foreign->GetComponent<Transform>()->GetInstanceId()}}},
        {"NoMaterials", 2104, {{bare->GetInstanceId()}}},
        {"BadMaterial", 2105, {{unresolved->GetInstanceId()}}},
        {"NoBounds", 2103, {}},
    };
    for (const Case& c : cases)
    {
        Entity* prefab = MakePrefab(c.name);
        AddLod(prefab, c.levels);
        LogCapture log;
        EXPECT_EQ(PrepareOne(prefab).kind, kTreePrototypeNone) << c.name;
        EXPECT_TRUE(Warned(c.name, c.line)) << c.name;
    }
    (void)good;

    // Neither component, and a mesh without height (its aspect would be infinite).
    LogCapture log;
    EXPECT_EQ(PrepareOne(MakePrefab("Nothing")).kind, kTreePrototypeNone);
    EXPECT_TRUE(Warned("Nothing", 2107));
    EXPECT_EQ(
        PrepareOne(MeshPrefab("Flat", MakeMesh(Vector3(0, 0, 0), Vector3(1, 0, 1)), TreeMaterial())).kind,
        kTreePrototypeNone);
    EXPECT_TRUE(Warned("Flat", 2108));
}

TEST_F(TreePrototypeDataTest, AMissingPrefabIsOneErrorAndTheOthersArePrepared)
{
    Entity* prefab = MeshPrefab("Oak", MakeMesh(Vector3(0, 1, 0), Vector3(1, 1, 1)), TreeMaterial());
    // The missing prefab comes first, so the test shows that the loop goes on after an error.
    Trees().prototypes.PushBack(TreeKind{0, 1});
    Trees().prototypes.PushBack(TreeKind{prefab->GetInstanceId(), 1});
    LogCapture log;
    Trees().RefreshPrototypeData();
    // The unusable prototype keeps its entry, so entry and prototype indices stay the same.
    ASSERT_EQ(Trees().GetPrototypeData().size(), 2u);
    EXPECT_EQ(Trees().GetPrototypeData()[0].kind, kTreePrototypeNone);
    EXPECT_EQ(Trees().GetPrototypeData()[1].kind, kTreePrototypeMesh);
    int errors = 0;
    for (const LogCapture::Record& r : LogCapture::Records())
        if (r.mode & 1u)
        {
            ++errors;
            // There is no prefab to name, so the error points at the tree asset instead.
            EXPECT_EQ(r.context, asset);
        }
    EXPECT_EQ(errors, 1);
}

} // namespace
