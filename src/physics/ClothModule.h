#pragma once

#include "app/ModuleInterfaces.h"
#include "core/memory/DynamicArray.h"
#include "core/sync/CriticalSection.h"
#include "platform/physics/PhysicsCloth.h"

class SkinnedRenderer;

constexpr int kClothFrameHookSlot = 71;
constexpr MemoryCategory kClothScriptClassCategory = MemoryCategory(76);
// The smoothed frame time: this share of the new frame, the rest of the old.
constexpr float kClothSmoothingNew = 0.2f;
constexpr float kClothSmoothingOld = 0.8f;

// Every cloth of the program in one scene of its own, stepped once per
// rendered frame with a smoothed frame time.
class ClothModule final : public ClothModuleInterface
{
public:
    ClothModule();
    ~ClothModule() override;

    PhysicsClothScene* GetClothScene() override;
    void SetGravity(const Vector3& gravity) override;
    void UpdateFromSkinnedVertices(void* cloth, const void* vertices, const void* normals, const void* tangents,
                                   int32_t stride, bool writeBack) override;
    void Install() override;
    void ForgetScene() override;
    void ReleaseScene() override;
    AABB GetClothWorldBounds(void* cloth) override;

    // Null until a cloth asks for the scene.
    PhysicsClothScene* PeekScene() const { return scene; }
    CriticalSection& GetSceneLock() { return sceneLock; }
    float GetSmoothedFrameTime() const { return smoothedFrameTime; }
    // What the last step simulated (0 when it did not).
    float GetLastStepTime() const { return lastStepTime; }
    void Step();
    void Finish();

private:
    PhysicsClothScene* scene = nullptr;
    CriticalSection sceneLock;
    float smoothedFrameTime = 0.0f;
    float lastStepTime = 0.0f;
    DynamicArray<SkinnedRenderer*> clothRenderers;
};

ClothModule* GetClothModuleImplementation();
// Frame hook 71: the step and the upload, while frames run and the device can draw.
void ClothFrameHook();

void CreateClothModuleInterface();
void DestroyClothModuleInterface();
void RegisterClothScriptBindings();
// The module initialiser: the cloth class and the three module callbacks.
void RegisterModule_Cloth();
