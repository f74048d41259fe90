// A script over the navigation bindings on Mono: it queries the loaded mesh,
// finds and reads a path, changes the area settings, steers an agent and
// shapes an obstacle, reporting what it saw line by line.
using System;
using System.Collections.Generic;
using GannetCore;

namespace GannetTests
{
    public static class NavigationScenario
    {
        static Vector3 V(float x, float y, float z) { return new Vector3 { x = x, y = y, z = z }; }
        static string S(Vector3 v) { return ScenarioText.F(v.x) + "," + ScenarioText.F(v.y) + "," + ScenarioText.F(v.z); }

        public static string Run(NavigationAgent agent, NavigationObstacle obstacle)
        {
            var lines = new List<string>();
            NavigationHit hit;
            lines.Add("trace=" + Navigation.Raycast(V(1, 0, 1), V(20, 0, 1), out hit, Navigation.AllAreas) + "," + ScenarioText.F(hit.position.x) + "," + hit.hit);
            lines.Add("edge=" + Navigation.FindClosestEdge(V(4, 0, 4), out hit, Navigation.AllAreas) + "," + ScenarioText.F(hit.distance));
            lines.Add("sample=" + Navigation.SamplePosition(V(4, 1, 4), out hit, 2, Navigation.AllAreas) + "," + S(hit.position));
            lines.Add("nowhere=" + Navigation.SamplePosition(V(50, 0, 50), out hit, 1, Navigation.AllAreas) + "," + hit.hit);

            var path = new NavigationPath();
            lines.Add("fresh=" + path.status + "," + path.corners.Length);
            lines.Add("path=" + Navigation.CalculatePath(V(1, 0, 1), V(7, 0, 7), Navigation.AllAreas, path) + "," + path.status);
            Vector3[] corners = path.corners;
            lines.Add("ends=" + S(corners[0]) + ";" + S(corners[corners.Length - 1]));
            lines.Add("into=" + (path.GetCornersNonAlloc(new Vector3[16]) == corners.Length));
            lines.Add("nullInto=" + ScenarioText.Raised(() => path.GetCornersNonAlloc(null)));
            path.ClearCorners();
            lines.Add("cleared=" + path.corners.Length);

            NavigationTriangulation triangles = Navigation.CalculateTriangulation();
            lines.Add("triangles=" + (triangles.vertices.Length > 0) + "," + (triangles.indices.Length == 3 * triangles.areas.Length));
            Vector3[] vertices;
            int[] indices;
            Navigation.Triangulate(out vertices, out indices);
            lines.Add("arrays=" + (vertices.Length == triangles.vertices.Length) + "," + (indices.Length == triangles.indices.Length));

            Navigation.SetAreaCost(3, 2.5f);
            lines.Add("cost=" + ScenarioText.F(Navigation.GetAreaCost(3)) + "," + ScenarioText.F(Navigation.GetAreaCost(32)));
            lines.Add("areas=" + Navigation.GetAreaFromName("Jump") + "," + Navigation.GetAreaFromName("Nowhere"));
            lines.Add("nullArea=" + ScenarioText.Raised(() => Navigation.GetAreaFromName(null)));
            Navigation.avoidancePredictionTime = -1;
            Navigation.pathfindingIterationsPerFrame = 0;
            lines.Add("world=" + ScenarioText.F(Navigation.avoidancePredictionTime) + "," + Navigation.pathfindingIterationsPerFrame);

            lines.Add("onMesh=" + agent.isOnNavMesh + "," + agent.SetDestination(V(6, 0, 6)) + "," + S(agent.destination));
            agent.updateRotation = false;
            agent.avoidancePriority = 10;
            lines.Add("agent=" + agent.updateRotation + "," + agent.updatePosition + "," + agent.avoidancePriority);
            var agentPath = new NavigationPath();
            lines.Add("nanPath=" + agent.CalculatePath(V(float.NaN, 0, 5), agentPath) + "," + agentPath.status);
            lines.Add("agentPath=" + agent.CalculatePath(V(7, 0, 7), agentPath) + "," + agentPath.status);
            lines.Add("link=" + agent.isOnOffMeshLink + "," + agent.currentOffMeshLinkData.valid + "," + (agent.nextOffMeshLinkData.owner == null));
            lines.Add("nullPath=" + ScenarioText.Raised(() => agent.SetPath(null)));

            obstacle.size = V(2, 4, 6);
            obstacle.shape = NavigationObstacleShape.Box;
            obstacle.carving = true;
            lines.Add("obstacle=" + S(obstacle.size) + "," + obstacle.shape + "," + obstacle.carving);
            return string.Join("\n", lines.ToArray());
        }
    }
}
