// The navigation agent, obstacle, link and scene data read from outside data with
// the binary reader, the byte-swapped reader and the layout-tree reader, then
// made consistent as loading makes them. Whatever the input: no crash, every
// clamped field lies inside its range afterwards, and each writes back.
#include "FuzzSupport.h"
#include "ManagerClassesFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "navigation/CrowdSimulation.h"
#include "navigation/NavigationComponents.h"
#include "navigation/NavigationModule.h"
#include "object/serialize/LayoutTreeReader.h"

#include <cmath>

namespace
{

// A NaN fails this comparison, so the callers' checks reject NaN sizes as well as sizes that are
// too small.
bool AtLeastMinimum(float v)
{
    return v >= kNavigationMinimumSize;
}

void CheckAgent(NavigationAgent& agent)
{
    // Has to run before the checks: until then the fields hold whatever the input gave, for
    // example a priority of 200, which must be within 0 to 99 afterwards.
    agent.CheckConsistency();
    FUZZ_CHECK(agent.GetPriority() >= 0 && agent.GetPriority() <= 99);
    FUZZ_CHECK(agent.GetMaxSpeed() >= 0.0f && agent.GetMaxSpeed() <= kMaximumAgentSpeed);
    // There is no upper bound here or in the next two checks, so positive infinity passes while a
    // negative value or NaN fails.
    FUZZ_CHECK(agent.GetStoppingDistance() >= 0.0f);
    FUZZ_CHECK(agent.GetMaxAcceleration() >= 0.0f);
    FUZZ_CHECK(agent.GetTurnSpeed() >= 0.0f);
    FUZZ_CHECK(AtLeastMinimum(agent.GetRadius()) && AtLeastMinimum(agent.GetHeight()));
    FUZZ_CHECK(agent.GetAvoidanceLevelIndex() >= 0 && agent.GetAvoidanceLevelIndex() <= kMaximumAvoidanceLevelIndex);
    CrowdMemberParams params;
    agent.BuildMemberParams(params);
    // Only the upper limits are tested again, on the values as copied into the crowd's parameters;
    // the lower ones were checked on the agent above.
    FUZZ_CHECK(params.avoidanceLevel <= kMaximumAvoidanceLevelIndex && params.priority <= 99);
}

void CheckObstacle(NavigationObstacle& obstacle)
{
    obstacle.CheckConsistency();
    FUZZ_CHECK(obstacle.GetShape() == kObstacleShapeCapsule || obstacle.GetShape() == kObstacleShapeBox);
    const Vector3& e = obstacle.GetHalfExtents();
    FUZZ_CHECK(AtLeastMinimum(e.x) && AtLeastMinimum(e.y) && AtLeastMinimum(e.z));
    FUZZ_CHECK(obstacle.GetMoveTolerance() >= 0.0f && obstacle.GetStillTime() >= 0.0f);
    CarveShape shape;
    // The shape is not inspected; the call only has to cope with extents that have just been made
    // consistent.
    obstacle.GetCarveShape(shape);
}

void CheckLink(NavigationLink& link)
{
    // Without a manager nothing connects, whatever the area.
    link.Refresh();
    FUZZ_CHECK(link.ConnectionRef() == 0);
    // Runs with no connection in place, as the check above has just established.
    link.EndpointsMoved();
}

void CheckSceneData(NavigationSceneData& data)
{
    data.HasMeshAsset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The initialiser runs once per process, on the first input; later inputs reuse the registered
    // classes.
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterManagerBaseClasses();
        RegisterClass<PerSceneManager>({kPerSceneManagerClassId, "PerSceneManager", "", true});
        RegisterNavigationClasses();
        // Comes after every registration, so that the tables are built from the full set of
        // classes.
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    // The same bytes are read as each of the four classes in turn, independent of what the earlier
    // ones made of them.
    ForEachReadPass<NavigationAgent>(bytes, [](auto read) { ReadCheckAndWrite<NavigationAgent>(read, CheckAgent); });
    ForEachReadPass<NavigationObstacle>(bytes,
                                        [](auto read) { ReadCheckAndWrite<NavigationObstacle>(read, CheckObstacle); });
    ForEachReadPass<NavigationLink>(bytes, [](auto read) { ReadCheckAndWrite<NavigationLink>(read, CheckLink); });
    ForEachReadPass<NavigationSceneData>(
        bytes, [](auto read) { ReadCheckAndWrite<NavigationSceneData>(read, CheckSceneData); });
    return 0;
}
