#pragma once

#include "../gfx/materials/GeneratedMaterialFixture.h"
#include "FakeGenerator.h"
#include "gfx/textures/GeneratedTexture.h"
#include "gfx/textures/Texture2D.h"
#include "core/sync/ThreadIdentity.h"
#include "procedural/GenerationManager.h"

// The manager over the scripted generator. The pass and the jobs are called
// on the main thread while the worker is idle, so the commands they post can
// be read before a frame step executes them.
class GeneratorPassTest : public GeneratedMaterialTest
{
protected:
    void SetUp() override
    {
        // The texture classes too: image inputs read real textures.
        SetUpGenerated(
            []
            {
                RegisterTextureClass();
                RegisterTexture2DClass();
                RegisterGeneratedTextureClass();
            });
        SetMainThreadId(CurrentThreadId());
        FakeGenerator::Reset();
        static const GeneratorLibrary table = FakeGenerator::Table();
        SetGeneratorLibrary(&table);
        generation = NewTagged<GenerationManager>(kProceduralRecordCategory);
        SetGeneratedMaterialManager(generation);
    }
    void TearDown() override
    {
        for (GeneratedMaterialData* record : records)
            GenerationManager::DestroyRecord(record);
        records.clear();
        SetGeneratedMaterialManager(nullptr);
        DeleteTagged(generation, kProceduralRecordCategory);
        SetGeneratorLibrary(nullptr);
        GeneratedMaterialTest::TearDown();
    }

    // An on-request material (nothing generated at wake) whose two outputs
    // have package ids 11 and 12, with the graph name given.
    GeneratedMaterial* Graph(const char* graph, std::vector<MaterialInput> inputs = {}, ProceduralPackage* package = nullptr)
    {
        GeneratedMaterial* material = Linkable(kLoadOnRequest, std::move(inputs));
        if (package)
            material->SetPackage(package->GetInstanceId());
        material->GetData().generatorName = graph;
        material->WakeAfterLoad(0);
        material->GetData().flags &= ~kGenerationInputsChanged;
        uint64_t id = 11;
        size_t index = 0;
        for (MaterialOutput& output : material->GetData().outputs)
        {
            output.outputIdentifier = (id++ << 32) | 77u;
            output.textureId = material->GetOutputTextures()[index++];
        }
        return material;
    }
    GeneratedMaterialData* Record(GeneratedMaterial* material)
    {
        GeneratedMaterialData* record = GenerationManager::NewRecordOf(*material);
        records.push_back(record);
        return record;
    }
    void Link(std::vector<GeneratedMaterialData*> queue)
    {
        ProceduralVector<GeneratedMaterialData*> list(queue.begin(), queue.end());
        generation->LinkQueuedMaterials(list);
    }
    // The material with the instance of a link of its own record.
    GeneratedMaterial* Linked(GeneratedMaterial* material)
    {
        GeneratedMaterialData* record = GenerationManager::NewRecordOf(*material);
        Link({record});
        material->ApplyGenerationResult(*record);
        GenerationManager::DestroyRecord(record);
        return material;
    }
    static MaterialInput Uid(const char* identifier, uint32_t uid, int32_t valueType = 0)
    {
        MaterialInput input = Input(identifier, valueType);
        input.inputUid = uid;
        return input;
    }
    static bool Failed(const GeneratedMaterialData* record) { return (record->flags & kGenerationLinkFailed) != 0; }

    // Frame steps until the manager has nothing pending (bounded).
    void StepUntilIdle()
    {
        for (int i = 0; i < 2000 && generation->IsBusy(); ++i)
        {
            generation->FrameStep(true);
            SleepSeconds(0.001);
        }
        ASSERT_FALSE(generation->IsBusy());
    }
    // The kinds of the commands posted to the main thread, in order.
    std::vector<int32_t> PostedKinds() const
    {
        std::vector<int32_t> kinds;
        for (const GenerationCommand& command : generation->GetToMainList())
            kinds.push_back(command.kind);
        return kinds;
    }

    GenerationManager* generation = nullptr;
    std::vector<GeneratedMaterialData*> records;
};
