#pragma once

#include "object/Behaviour.h"
#include "object/Manager.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kNavigationAgentClassId = 195;
constexpr int32_t kNavigationSceneDataClassId = 196;
constexpr int32_t kNavigationLinkClassId = 191;
constexpr int32_t kNavigationObstacleClassId = 208;

// The navigation classes that scenes carry. Their fields, registries and
// crowd work come with their own steps; here each holds its class id and
// what the manager calls of it.
class NavigationAgent : public Behaviour
{
    GANNET_CLASS(NavigationAgent, Behaviour)
public:
    using Behaviour::Behaviour;

    // An agent not yet in the crowd tries to join it.
    void EnsureInCrowd() {}
    // The tile mesh is going: the agent leaves the crowd.
    void NotifyNavMeshCleared() {}
};

class NavigationObstacle : public Behaviour
{
    GANNET_CLASS(NavigationObstacle, Behaviour)
public:
    using Behaviour::Behaviour;
};

class NavigationLink : public Behaviour
{
    GANNET_CLASS(NavigationLink, Behaviour)
public:
    using Behaviour::Behaviour;

    // The tile mesh is going: the link drops its connection.
    void NotifyNavMeshCleared() {}
};

// The per-scene manager of slot 27; its class hooks own the navigation
// manager's life.
class NavigationSceneData : public PerSceneManager
{
    GANNET_CLASS(NavigationSceneData, PerSceneManager)
public:
    using PerSceneManager::PerSceneManager;

    static void InitClass();
    static void CleanupClass();
};
