/*
 * Lets tests of generated materials see what the code asked of its manager, by installing one that
 * records requests without generating anything. Set-up registers the classes and then installs the
 * copy hook and the manager; tear-down removes both before the base fixture ends. Tests build
 * materials with the helpers, act on them, and read the manager's lists.
 */
#pragma once

#include "MaterialFixture.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "object/ManagerTable.h"
#include "resources/procedural/GeneratedMaterialManager.h"
#include "resources/procedural/ProceduralPackage.h"

#include <vector>

// A manager that keeps every request: the count a request raised stays up,
// so a test sees what was asked.
class RecordingGenerationManager : public GeneratedMaterialManager
{
public:
    // pendingSeen is the material's count at the moment of the request, so a test can tell whether
    // it was raised before the manager was called. The pointer does not own the material.
    struct Request
    {
        GeneratedMaterial* material;
        bool force;
        int32_t pendingSeen;
    };
    void RequestGeneration(GeneratedMaterial& material, bool force) override
    {
        requests.push_back({&material, force, material.GetPendingGenerations()});
    }
    // Unlike the other overrides this one also runs the real wait after noting the call.
    void WaitForMaterial(GeneratedMaterial& material) override
    {
        waits.push_back(&material);
        GeneratedMaterialManager::WaitForMaterial(material);
    }
    // The base class is not called, so nothing is queued for linking, and the caller is told
    // false.
    bool QueueForLink(GeneratedMaterial& material) override
    {
        queued.push_back(&material);
        return false;
    }
    void WaitForAll() override { ++waitAlls; }
    std::vector<Request> requests;
    std::vector<GeneratedMaterial*> waits;
    std::vector<GeneratedMaterial*> queued;
    int waitAlls = 0;
};

class GeneratedMaterialTest : public MaterialTest
{
protected:
    void SetUp() override { SetUpGenerated(nullptr); }
    // More classes of a test registered with the generated ones.
    void SetUpGenerated(void (*more)())
    {
        // Kept in a static because the function below captures nothing. It is written at each
        // set-up, null included, so one test's extra classes are not registered for the next.
        s_RegisterMore = more;
        SetUpMaterialsWith(
            []
            {
                RegisterMaterialClasses();
                GeneratedMaterial::Register();
                RegisterProceduralPackage();
                if (s_RegisterMore)
                    s_RegisterMore();
            });
        InstallGeneratedMaterialCopyHook();
        SetGeneratedMaterialManager(&manager);
    }
    void TearDown() override
    {
        SetWorldRunning(false);
        // The manager is a member of the fixture, so the global pointer to it must be cleared
        // before the fixture is destroyed.
        SetGeneratedMaterialManager(nullptr);
        SetGeneratedMaterialCopyHook(nullptr);
        MaterialTest::TearDown();
    }

    GeneratedMaterial* Blank()
    {
        auto* material = static_cast<GeneratedMaterial*>(
            CreateObjectOfType(GeneratedMaterial::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        // Reset gives the new object its default values; creating it does not do that here.
        material->Reset();
        return material;
    }
    ProceduralPackage* Package()
    {
        return static_cast<ProceduralPackage*>(
            CreateObjectOfType(ProceduralPackage::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    // Any live object stands for a texture until the generated texture class exists.
    InstanceId TextureStandIn() { return MakeMaterial(nullptr)->GetInstanceId(); }

    // A material with a package, two output textures and the inputs given.
    GeneratedMaterial* Linkable(int32_t behaviour, std::vector<MaterialInput> inputs = {})
    {
        // The package is set by instance id, and the two output ids belong to plain materials, so
        // a test must not use them as real textures.
        GeneratedMaterial* material = Blank();
        material->SetName("Generated");
        material->SetPackage(Package()->GetInstanceId());
        material->GetOutputTextures().push_back(TextureStandIn());
        material->GetOutputTextures().push_back(TextureStandIn());
        material->GetData().loadBehaviour = behaviour;
        for (MaterialInput& input : inputs)
            material->GetData().inputs.push_back(input);
        return material;
    }
    static MaterialInput Input(const char* identifier, int32_t valueType = 0, InstanceId texture = 0)
    {
        MaterialInput input;
        input.identifier = identifier;
        input.valueType = valueType;
        input.value.texture = texture;
        return input;
    }

    RecordingGenerationManager manager;
    inline static void (*s_RegisterMore)() = nullptr;
};
