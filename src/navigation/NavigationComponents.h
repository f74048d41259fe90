#pragma once

#include "navigation/DetourNavMesh.h"
#include "navigation/NavigationAgent.h"
#include "navigation/NavigationObstacle.h"
#include "navigation/NavigationLink.h"
#include "navigation/NavigationSceneData.h"
#include "object/Behaviour.h"

#include <cstdint>

