#pragma once

// The fixture rigs: small entity hierarchies (a generic five-node chain and a
// humanoid of 20 body bones with two 15-bone hands) built into character rigs
// through the rig builder, and written to a serialized file with our writer.
// The animator's tests use these rigs for their humanoid, IK and alignment cases.

#include "../../object/EntityTestSupport.h"
#include "RigFixtureNodes.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/RigBuilder.h"
#include "animation/rig/RigTables.h"
#include "core/hash/Crc32.h"
#include "object/serialize/writer/ObjectFileBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct RigFixtureHierarchy
{
    std::vector<RigFixtureNode> nodes;
    std::vector<Entity*> entities;
    Entity* Root() const { return entities.front(); }
    Entity* Named(const std::string& name) const
    {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].name == name)
                return entities[i];
        return nullptr;
    }
};

class RigFixture : public EntityFixture, public RigFixtureNodes
{
protected:
    void RegisterMoreClasses() override { RegisterCharacterRig(); }
    void SetUp() override
    {
        EntityFixture::SetUp();
        BuildCrc32Table();
        BuildRigNameLists();
    }
    void TearDown() override
    {
        for (CharacterRig* rig : m_Rigs)
            DestroySceneObject(rig);
        m_Rigs.clear();
        DestroyRigNameLists();
        EntityFixture::TearDown();
    }

    CharacterRig* NewRig()
    {
        CharacterRig* rig = Make<CharacterRig>();
        m_Rigs.push_back(rig);
        return rig;
    }

    RigFixtureHierarchy MakeHierarchy(std::vector<RigFixtureNode> nodes)
    {
        RigFixtureHierarchy hierarchy;
        hierarchy.nodes = std::move(nodes);
        for (const RigFixtureNode& node : hierarchy.nodes)
        {
            Entity* entity = MakeEntity(node.name.c_str());
            if (node.parent >= 0)
            {
                Parent(hierarchy.entities[size_t(node.parent)], entity);
                TransformOf(entity)->SetLocalPosition(node.global - hierarchy.nodes[size_t(node.parent)].global);
            }
            hierarchy.entities.push_back(entity);
        }
        return hierarchy;
    }

    // The fixture rigs as the builder makes them (the humanoid one with the
    // options the humanoid binding passes, the generic one with the generic
    // binding's); a failed build fails the test.
    CharacterRig* BuildHumanoidFixtureRig(RigFixtureHierarchy* out = nullptr)
    {
        RigFixtureHierarchy hierarchy = MakeHierarchy(HumanoidNodes());
        RigBuildDescription description = DescriptionOf(hierarchy.nodes);
        CharacterRig* rig = NewRig();
        const String error = BuildCharacterRig(*rig, hierarchy.Root(), description, kHumanoidRigMode, {0, 1});
        EXPECT_TRUE(error.empty()) << error.c_str();
        description.Release();
        if (out)
            *out = hierarchy;
        return rig;
    }
    CharacterRig* BuildGenericFixtureRig(const char* rootName = "Link2", RigFixtureHierarchy* out = nullptr)
    {
        RigFixtureHierarchy hierarchy = MakeHierarchy(GenericChainNodes());
        RigBuildDescription description;
        description.rootName = rootName;
        CharacterRig* rig = NewRig();
        const String error = BuildCharacterRig(*rig, hierarchy.Root(), description, kGenericRigMode, {0, 0});
        EXPECT_TRUE(error.empty()) << error.c_str();
        description.Release();
        if (out)
            *out = hierarchy;
        return rig;
    }

    // Both fixture rigs in one serialized file: the humanoid rig at local id 1, the generic one at 2.
    bool WriteFixtureRigs(const std::string& path)
    {
        CharacterRig* humanoid = BuildHumanoidFixtureRig();
        CharacterRig* generic = BuildGenericFixtureRig();
        humanoid->SetName("HumanoidFixtureRig");
        generic->SetName("GenericFixtureRig");
        ObjectFileBuilder builder;
        return builder.Add(1, *humanoid) && builder.Add(2, *generic) && builder.Save(path.c_str());
    }

    std::vector<CharacterRig*> m_Rigs;
};
