#pragma once

#include "navigation/DetourNavMesh.h"
#include "navigation/NavigationAgent.h"
#include "navigation/NavigationObstacle.h"
#include "navigation/NavigationSceneData.h"
#include "object/Behaviour.h"

#include <cstdint>

constexpr int32_t kNavigationLinkClassId = 191;

// The off-mesh link component. Its connection upkeep comes with its own step;
// until then a link holds no connection and its registry stays empty.
class NavigationLink : public Behaviour
{
    GANNET_CLASS(NavigationLink, Behaviour)
public:
    using Behaviour::Behaviour;

    // While the world runs, and while it does not.
    void Update() {}
    void Refresh() {}
    // The tile mesh is going: the link drops its connection.
    void RemoveConnection() {}
    dtPolyRef ConnectionRef() const { return 0; }
    int32_t& ManagerIndex() { return m_ManagerIndex; }

private:
    int32_t m_ManagerIndex = -1;
};
