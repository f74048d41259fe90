/*
 * Builds a drawing fixture for batching benchmarks: a counting device, a material, a pass with
 * programs, and nodes that can be combined. GetSetup makes all of it on the first call and returns
 * the same object afterwards. The nodes carry SingleDraw and BatchDraw as callbacks, which count
 * into globals, while CountingDevice counts the state calls that reach it. Nothing here resets a
 * counter, so a caller that wants figures for one stretch of work has to clear them or take
 * differences.
 */
#pragma once

// The material, pass and nodes that the batching benchmarks of this folder
// draw with, made once per process (the object system starts here).
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ShaderTagRegistry.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/shaders/StoredShader.h"
#include "object/Asset.h"
#include "object/ContentObject.h"
#include "object/Manager.h"
#include "support/BenchDrawing.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace batched_pass_bench
{

// Counts what reaches the device.
class CountingDevice : public NullGraphicsDevice
{
public:
    void SetWorldMatrixWithKind(const Matrix4x4& matrix, int32_t kind) override
    {
        // Of the three counted calls, this one is also passed on to the null device; the other two
        // end at the count.
        ++calls;
        NullGraphicsDevice::SetWorldMatrixWithKind(matrix, kind);
    }
    void SetDrawParameterSheet(const DeviceParameterSheet*) override { ++calls; }
    void BeforeShaderPass() override { ++calls; }
    int64_t calls = 0;
};

// Being inline, each counter is one variable shared by all source files that include this header.
// They are plain integers, so the draws that raise them have to stay on one thread.
inline int64_t g_BatchCalls = 0;
inline int64_t g_SingleCalls = 0;

inline void SingleDraw(const DrawNode*, uint32_t, const uint32_t*, uint32_t)
{
    ++g_SingleCalls;
}

// Adds one for each batch whatever its size, so comparing this counter with g_SingleCalls shows
// how draws were grouped.
inline void BatchDraw(const DrawNode*, const BatchDrawRequest& request, const uint32_t*)
{
    ++g_BatchCalls;
    benchmark::DoNotOptimize(request.count);
}

struct Setup
{
    CountingDevice device;
    ShaderGlobalState global;
    Material* material = nullptr;
    ShaderPass* pass = nullptr;
    ShaderPropertyIdSet ids{MemoryCategory(20)};
    std::vector<DrawNode> nodes;
};

inline Setup& GetSetup(int count)
{
    // The first call's count fixes the number of nodes; a later call with another value gets the
    // same nodes. The Setup is never deleted, because the thread's device and the program variants
    // are given pointers into it.
    static Setup* setup = [count]
    {
        // The thread identity and the memory manager come before the Setup, whose property id set
        // already takes a memory category.
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        auto* made = new Setup();
        SetThreadGraphicsDevice(&made->device);
        EnsureShaderObjectSystem();

        Shader* shader = static_cast<Shader*>(
            CreateObjectOfType(Shader::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        StoredShader stored;
        stored.name = "Batched";
        StoredSubShader sub;
        StoredPass grab;
        grab.kind = kShaderPassGrab;
        grab.passName = "Grab";
        sub.passes.push_back(grab);
        stored.subShaders.push_back(sub);
        *shader->GetParsedForm() = stored;
        // Grab passes run only where render textures of any size exist.
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;
        // The build needs the parsed form, so the assignment above has to come first.
        shader->EnsureBuilt();
        made->material = static_cast<Material*>(
            CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made->material->Reset();
        made->material->SetShaderReference(shader);

        // This pass is separate from the grab pass stored in the shader: it is made by hand and
        // gets its vertex and fragment programs in the loop below.
        made->pass = NewTagged<ShaderPass>(kShaderPassCategory);
        made->pass->SetRenderState(StoredRenderState{}, made->pass->GetPropertyIds());
        for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
        {
            DynamicArray<uint8_t> code(kProgramParameterCategory);
            code.PushBack(1);
            auto* variant = NewTagged<ProgramVariant>(kProgramParameterCategory, "Batched", 3, code,
                                                      &made->ids, KeywordSet());
            variant->GetParameters().Finalize();
            auto* set = NewTagged<ProgramVariantSet>(kVariantSetCategory, 1u, kind);
            set->SetBaseValue(0);
            set->AddVariant(variant);
            made->pass->AttachVariantSet(kind, set, shader);
            // This reference is dropped only after the attach, so the set is still held while it
            // is handed to the pass.
            set->Release();
        }
        made->nodes.resize(size_t(count));
        for (DrawNode& node : made->nodes)
        {
            // This must come first because it clears the whole node; the matrix, flags and
            // callbacks are then set over the zeros. The nodes end up alike in every field.
            std::memset(static_cast<void*>(&node), 0, sizeof(node));
            node.worldMatrix.SetIdentity();
            node.drawFlags = kDrawNodeCombinable | kDrawNodeNotStaticBatched;
            node.drawCallback = &SingleDraw;
            node.batchCallback = &BatchDraw;
        }
        return made;
    }();
    return *setup;
}

} // namespace batched_pass_bench
