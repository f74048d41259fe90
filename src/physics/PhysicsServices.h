#pragma once

#include "platform/physics/PhysicsLayer.h"

// The three services the module hands to the engine layer: memory in the
// physics category, reports into the log, and tasks on the main job queue.
// Each is one static object; all three are called from the step's threads.

// Source lines of the services' own records.
constexpr int kPhysicsAllocatorLine = 20;
constexpr int kPhysicsDebugInfoLine = 40;

class PhysicsAllocator final : public PhysicsLayerAllocator
{
public:
    void* Allocate(size_t size, const char* typeName, const char* file, int line) override;
    void Deallocate(void* block) override;
};

class PhysicsErrorReporter final : public PhysicsLayerErrorReporter
{
public:
    void Report(int32_t code, const char* message, const char* file, int line) override;
};

class PhysicsTaskDispatcher final : public PhysicsLayerDispatcher
{
public:
    void SubmitTask(PhysicsLayerTask& task) override;
    uint32_t GetWorkerCount() const override;
    bool HelpWhileWaiting() override;
};

PhysicsAllocator& GetPhysicsAllocator();
PhysicsErrorReporter& GetPhysicsErrorReporter();
PhysicsTaskDispatcher* GetPhysicsTaskDispatcher();
