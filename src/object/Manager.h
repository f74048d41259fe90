#pragma once

#include "object/serialize/TransferEntries.h"
#include "object/types/SceneObject.h"

// The abstract bases of every object that sits in a manager slot. They add no
// field; global managers live for the run, per-scene managers change with the
// active scene.
class Manager : public SceneObject
{
    GANNET_CLASS(Manager, SceneObject)
public:
    Manager(MemoryCategory category, int32_t creationMode) : SceneObject(category, creationMode) {}
};

class GlobalManager : public Manager
{
    GANNET_CLASS(GlobalManager, Manager)
    GANNET_TRANSFER_ENTRIES()
public:
    GlobalManager(MemoryCategory category, int32_t creationMode) : Manager(category, creationMode) {}
};

class PerSceneManager : public Manager
{
    GANNET_CLASS(PerSceneManager, Manager)
    GANNET_TRANSFER_ENTRIES()
public:
    PerSceneManager(MemoryCategory category, int32_t creationMode) : Manager(category, creationMode) {}
};

constexpr int32_t kManagerClassId = 9;
constexpr int32_t kGlobalManagerClassId = 6;
constexpr int32_t kPerSceneManagerClassId = 3;
