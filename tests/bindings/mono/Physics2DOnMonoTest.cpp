// A C# script pushes a 2D body, reads its velocity back after the native
// steps, casts a ray into an array and edits a polygon's paths, all through
// the 2D bindings on Mono. Mono starts once per process, so ctest runs the
// case alone.

#include "Physics2DMonoWorld.h"
#include "ScenarioCalls.h"

#include "physics2d/Body2D.h"
#include "physics2d/CircleCollider2D.h"
#include "physics2d/PolygonCollider2D.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

// Script calls and native steps alternate on one 2D world: the script pushes a body, the module
// advances three fixed steps, and the script then reports what it reads and hits. The polygon is
// edited by a separate call and checked from both sides, in its native paths and in the script's
// report. The world must be gone before the runtime shuts down, hence the inner scope.
TEST(Physics2DOnMono, AScriptPushesABodyCastsARayIntoAnArrayAndEditsPolygonPaths)
{
    TempDir temp;
    const fs::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY, kPhysics2DScriptTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<Physics2DMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        // Without gravity the body's motion comes from the script's push alone.
        world->options->SetGravity(Vector2(0.0f, 0.0f));
        Entity* moving = world->Node(Vector3(0, 0, 0));
        Physics2DMonoWorld::Add<CircleCollider2D>(moving);
        auto* body = Physics2DMonoWorld::Add<Body2D>(moving);
        // With the moving circle at 0 these make three circles on the x axis, matching the
        // expected count=3. The polygon sits 20 units above that row.
        for (float x : {3.0f, 6.0f})
            Physics2DMonoWorld::Add<CircleCollider2D>(world->Node(Vector3(x, 0, 0)));
        auto* polygon = Physics2DMonoWorld::Add<PolygonCollider2D>(world->Node(Vector3(0, 20, 0)));
        ScriptClass* scenario = world->ScriptsClass("Physics2DScenario");
        ASSERT_NE(scenario, nullptr);
        auto call = [&](const char* name, SceneObject* argument)
        { return CallForText(scenario, name, GetOrCreateScriptObject(argument)); };
        EXPECT_EQ(call("Push", body), "pushed");
        for (int i = 0; i < 3; ++i)
            GetPhysics2DModuleObject()->FixedStep();
        const std::string report = call("Read", body);
        EXPECT_EQ(Lines(report), (std::set<std::string>{"vx=2.00", "count=3", "all=3",
                                                        "first=CircleCollider2D", "near=0", "fraction=True"}))
            << report;
        const std::string paths = call("Paths", polygon);
        // Asserted, not just expected, because the next line indexes the second path.
        ASSERT_EQ(polygon->points.GetPathCount(), 2u);
        EXPECT_EQ(polygon->points[1].size(), 3u);
        // The total is taken from the native collider after the edit, so the script's count is
        // compared with the real one.
        EXPECT_EQ(Lines(paths),
                  (std::set<std::string>{"paths=2", "total=" + std::to_string(polygon->GetTotalPointCount()),
                                         "raised=argument"}))
            << paths;
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
