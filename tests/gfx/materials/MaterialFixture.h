#pragma once

// Materials over shaders built in memory: a shader declaring a colour, a float
// and a texture, drawn with one grab pass; devices that record pass state.
#include "core/memory/NewTagged.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/device/RecordedDeviceState.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/MaterialState.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/ShaderPropertyIdSet.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ParameterSheet.h"
#include "../shaders/RuntimeShaderFixture.h"

#include <gtest/gtest.h>

// A recorded object that counts its replays and its destruction, and reads
// the float the device names from the material's sheet as a replayed
// program upload would, at its place.
class CountedStateRecording : public RecordedDeviceState
{
public:
    CountedStateRecording(int* replays, int* destroyed, int32_t readId = -1, float* readValue = nullptr)
        : m_Replays(replays), m_Destroyed(destroyed), m_ReadId(readId), m_ReadValue(readValue)
    {
    }
    ~CountedStateRecording() override { ++*m_Destroyed; }
    void Replay(const ParameterSheet&, const ParameterSheet& materialSheet) override
    {
        ++*m_Replays;
        if (m_ReadValue && m_ReadId >= 0)
        {
            const int32_t position = materialSheet.FindPosition(kPropertyFloat, m_ReadId);
            *m_ReadValue = position >= 0 ? materialSheet.GetFloat(position) : -1.0f;
        }
    }

private:
    int* m_Replays;
    int* m_Destroyed;
    int32_t m_ReadId;
    float* m_ReadValue;
};

// Records when asked to (recordsStates), and counts what the pass runtime did.
class StateRecordingDevice : public NullGraphicsDevice
{
public:
    bool BeginStateRecording() override
    {
        ++begun;
        return recordsStates;
    }
    bool EndStateRecording(RecordedDeviceState*& out, const ParameterSheet*) override
    {
        out = NewTagged<CountedStateRecording>(kRecordedDeviceStateCategory, &replays, &destroyed, readId, &readValue);
        return out != nullptr;
    }
    void BeforeShaderPass() override { ++passRuns; }

    bool recordsStates = true;
    // The float the recordings read when replayed, and what they read last.
    int32_t readId = -1;
    float readValue = 0.0f;
    int begun = 0;
    int passRuns = 0;
    int replays = 0;
    int destroyed = 0;
};

inline StoredProperty DeclaredProperty(const char* name, int32_t kind, float x, float y = 0, float z = 0, float w = 0)
{
    StoredProperty property;
    property.name = name;
    property.kind = kind;
    property.defaultValue[0] = x;
    property.defaultValue[1] = y;
    property.defaultValue[2] = z;
    property.defaultValue[3] = w;
    property.textureDefault.name = "white";
    property.textureDefault.dimension = 2;
    return property;
}

// A pass of the default render state with a one-byte vertex and fragment
// program each, named `name` over `ids`, attached for `shader`.
inline ShaderPass* MakeOneByteProgramPass(Shader* shader, const char* name, ShaderPropertyIdSet& ids)
{
    auto* pass = NewTagged<ShaderPass>(kShaderPassCategory);
    pass->SetRenderState(StoredRenderState{}, pass->GetPropertyIds());
    for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
    {
        DynamicArray<uint8_t> code(kProgramParameterCategory);
        code.PushBack(1);
        auto* variant = NewTagged<ProgramVariant>(kProgramParameterCategory, name, 3, code, &ids, KeywordSet());
        variant->GetParameters().Finalize();
        auto* set = NewTagged<ProgramVariantSet>(kVariantSetCategory, 1u, kind);
        set->SetBaseValue(0);
        set->AddVariant(variant);
        pass->AttachVariantSet(kind, set, shader);
        set->Release();
    }
    return pass;
}

class MaterialTest : public RuntimeShaderTest
{
protected:
    static void RegisterMaterialClasses()
    {
        RegisterClasses();
        Material::Register();
    }
    void SetUp() override { SetUpMaterialsWith(&RegisterMaterialClasses); }
    void SetUpMaterialsWith(void (*registerClasses)())
    {
        SetUpWith(registerClasses);
        SetForgetShaderInMaterialsHook(&ForgetShaderInMaterialsNow);
        ClearBuiltinMaterials();
    }
    void TearDown() override
    {
        SetThreadGraphicsDevice(nullptr);
        SetForgetShaderInMaterialsHook(nullptr);
        ClearBuiltinMaterials();
        RuntimeShaderTest::TearDown();
    }

    // A shader declaring _Color (colour), _Gloss (float) and _MainTex, tagged
    // with the extra tags, with one grab pass named "Grab".
    Shader* PropertyShader(const char* name = "Props", ShaderTagMap tags = {}, float gloss = 0.5f)
    {
        StoredShader stored = StoredForm(name, {StoredSub({GrabPass("Grab")}, 0, std::move(tags))});
        stored.properties.push_back(DeclaredProperty("_Color", 0, 1, 0.5f, 0.25f, 1));
        stored.properties.push_back(DeclaredProperty("_Gloss", 2, gloss));
        stored.properties.push_back(DeclaredProperty("_MainTex", 4, 0));
        return Build(stored);
    }
    Material* MakeMaterial(Shader* shader)
    {
        Material* material = static_cast<Material*>(
            CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        material->Reset();
        material->SetShaderReference(shader);
        return material;
    }
    static int32_t Id(const char* name) { return ShaderPropertyName(name).index; }

    // Gives the pass a one-byte vertex and a one-byte fragment program, one
    // variant each, as a shader's compiled programs would.
    void AttachTestPrograms(ShaderPass& pass, Shader* shader, const char* name)
    {
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
        {
            DynamicArray<uint8_t> code(kProgramParameterCategory);
            code.PushBack(1);
            auto* variant =
                NewTagged<ProgramVariant>(kProgramParameterCategory, name, 3, code, &m_ProgramIds, KeywordSet());
            variant->GetParameters().Finalize();
            auto* set = NewTagged<ProgramVariantSet>(kVariantSetCategory, 1u, kind);
            set->SetBaseValue(0);
            set->AddVariant(variant);
            pass.AttachVariantSet(kind, set, shader);
            set->Release();
        }
    }

    ShaderPropertyIdSet m_ProgramIds{MemoryCategory(20)};
};
