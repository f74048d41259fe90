// Navigation: queries on the scene's navigation mesh, the area settings, the
// path object, and the agent, obstacle and link components.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GannetCore
{
    // A query's answer at a point (36 bytes, as the engine writes it).
    [StructLayout(LayoutKind.Sequential)]
    public struct NavigationHit
    {
        public Vector3 position;
        public Vector3 normal;
        public float distance;
        public int mask;
        public bool hit;
    }

    public enum NavigationPathStatus { Complete = 0, Partial = 1, Invalid = 2 }

    public enum NavigationObstacleShape { Capsule = 0, Box = 1 }

    // An off-mesh link as an agent sees it; all zero when there is none (40 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public struct NavigationLinkData
    {
        int m_Valid;
        int m_Activated;
        int m_OwnerId;
        int m_LinkType;
        public Vector3 startPosition;
        public Vector3 endPosition;

        public bool valid { get { return m_Valid != 0; } }
        public bool activated { get { return m_Activated != 0; } }
        public int linkType { get { return m_LinkType; } }
        // The link component the link was made from, else null.
        public NavigationLink owner { get { return GetLinkComponent(m_OwnerId); } }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern NavigationLink GetLinkComponent(int id);
    }

    // The navigation mesh as triangles: three indices and one area per triangle.
    public sealed class NavigationTriangulation
    {
        public Vector3[] vertices;
        public int[] indices;
        public int[] areas;
    }

    // A path over the navigation mesh: its polygons live on the engine side.
    public sealed class NavigationPath
    {
        internal IntPtr m_Ptr;
        internal int m_Reserved;

        public NavigationPath() { InitializeNavigationPath(); }
        ~NavigationPath() { DestroyNavigationPath(); }

        public Vector3[] corners { get { return CalculateCornersInternal(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetCornersNonAlloc(Vector3[] results);
        public void ClearCorners() { ClearCornersInternal(); }
        public NavigationPathStatus status { get { return (NavigationPathStatus)GetStatusInternal(); } }

        [MethodImpl(MethodImplOptions.InternalCall)] extern void InitializeNavigationPath();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void DestroyNavigationPath();
        [MethodImpl(MethodImplOptions.InternalCall)] extern Vector3[] CalculateCornersInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void ClearCornersInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetStatusInternal();
    }

    public static class Navigation
    {
        public const int AllAreas = -1;

        public static bool Raycast(Vector3 start, Vector3 end, out NavigationHit hit, int areaMask)
        { return Native_Raycast(ref start, ref end, out hit, areaMask); }
        public static bool FindClosestEdge(Vector3 position, out NavigationHit hit, int areaMask)
        { return Native_FindClosestEdge(ref position, out hit, areaMask); }
        public static bool SamplePosition(Vector3 position, out NavigationHit hit, float maxDistance, int areaMask)
        { return Native_SamplePosition(ref position, out hit, maxDistance, areaMask); }
        public static bool CalculatePath(Vector3 start, Vector3 end, int areaMask, NavigationPath path)
        { return Native_CalculatePath(ref start, ref end, areaMask, path); }
        public static void Triangulate(out Vector3[] vertices, out int[] indices)
        { TriangulateInternal(out vertices, out indices); }

        [MethodImpl(MethodImplOptions.InternalCall)] public static extern NavigationTriangulation CalculateTriangulation();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetAreaCost(int areaIndex, float cost);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetAreaCost(int areaIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetAreaFromName(string areaName);
        public static extern float avoidancePredictionTime { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public static extern int pathfindingIterationsPerFrame { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Native_Raycast(ref Vector3 start, ref Vector3 end, out NavigationHit hit, int areaMask);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Native_FindClosestEdge(ref Vector3 position, out NavigationHit hit, int areaMask);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Native_SamplePosition(ref Vector3 position, out NavigationHit hit, float maxDistance, int areaMask);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Native_CalculatePath(ref Vector3 start, ref Vector3 end, int areaMask, NavigationPath path);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void TriangulateInternal(out Vector3[] vertices, out int[] indices);
    }

    public class NavigationAgent : Behaviour
    {
        // Asks the crowd to move the agent to the surface point nearest the
        // position; false when the agent is not on the navigation mesh.
        public bool SetDestination(Vector3 target) { return Native_SetDestination(this, ref target); }
        public Vector3 destination
        {
            get { Vector3 value; get_destination_ByRef(out value); return value; }
            set { Native_SetDestination(this, ref value); }
        }
        public extern float stoppingDistance { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Vector3 velocity
        {
            get { Vector3 value; get_velocity_ByRef(out value); return value; }
            set { set_velocity_ByRef(ref value); }
        }
        public Vector3 nextPosition
        {
            get { Vector3 value; get_nextPosition_ByRef(out value); return value; }
            set { set_nextPosition_ByRef(ref value); }
        }
        public Vector3 steeringTarget { get { Vector3 value; get_steeringTarget_ByRef(out value); return value; } }
        public Vector3 desiredVelocity { get { Vector3 value; get_desiredVelocity_ByRef(out value); return value; } }
        public Vector3 pathEndPosition { get { Vector3 value; get_pathEndPosition_ByRef(out value); return value; } }
        public extern float remainingDistance { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float baseOffset { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool isOnOffMeshLink { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public NavigationLinkData currentOffMeshLinkData { get { NavigationLinkData value; get_currentOffMeshLinkData_ByRef(out value); return value; } }
        public NavigationLinkData nextOffMeshLinkData { get { NavigationLinkData value; get_nextOffMeshLinkData_ByRef(out value); return value; } }
        public extern bool autoTraverseOffMeshLink { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool autoBraking { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool autoRepath { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool hasPath { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool pathPending { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool isPathStale { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public NavigationPathStatus pathStatus { get { return (NavigationPathStatus)GetPathStatusInternal(); } }
        public extern int areaMask { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float speed { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float angularSpeed { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float acceleration { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool updatePosition { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool updateRotation { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float radius { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float height { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int avoidanceLevel { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int avoidancePriority { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool isOnNavMesh { [MethodImpl(MethodImplOptions.InternalCall)] get; }

        public bool Warp(Vector3 position) { return Native_Warp(this, ref position); }
        public void Move(Vector3 offset) { Native_Move(this, ref offset); }
        public bool FindClosestEdge(out NavigationHit hit) { return Native_FindClosestEdge(this, out hit); }
        public bool Raycast(Vector3 target, out NavigationHit hit) { return Native_Raycast(this, ref target, out hit); }
        public bool CalculatePath(Vector3 target, NavigationPath path) { return Native_CalculatePath(this, ref target, path); }
        public bool SamplePathPosition(int areaMask, float maxDistance, out NavigationHit hit)
        { return Native_SamplePathPosition(this, areaMask, maxDistance, out hit); }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ActivateCurrentOffMeshLink(bool activated);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CompleteOffMeshLink();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Stop();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Resume();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetPath();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SetPath(NavigationPath path);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void CopyPathTo(NavigationPath path);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAreaCost(int areaIndex, float cost);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetAreaCost(int areaIndex);

        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Native_SetDestination(NavigationAgent self, ref Vector3 target);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Native_Warp(NavigationAgent self, ref Vector3 position);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Native_Move(NavigationAgent self, ref Vector3 offset);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Native_FindClosestEdge(NavigationAgent self, out NavigationHit hit);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Native_Raycast(NavigationAgent self, ref Vector3 target, out NavigationHit hit);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Native_CalculatePath(NavigationAgent self, ref Vector3 target, NavigationPath path);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool Native_SamplePathPosition(NavigationAgent self, int areaMask, float maxDistance, out NavigationHit hit);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_destination_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_velocity_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_velocity_ByRef(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_nextPosition_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_nextPosition_ByRef(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_steeringTarget_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_desiredVelocity_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_pathEndPosition_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_currentOffMeshLinkData_ByRef(out NavigationLinkData ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_nextOffMeshLinkData_ByRef(out NavigationLinkData ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetPathStatusInternal();
    }

    public sealed class NavigationObstacle : Behaviour
    {
        public extern float height { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float radius { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Vector3 velocity
        {
            get { Vector3 value; get_velocity_ByRef(out value); return value; }
            set { set_velocity_ByRef(ref value); }
        }
        public extern bool carving { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool carveOnlyStationary { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float carvingMoveThreshold { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float carvingTimeToStationary { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public NavigationObstacleShape shape
        {
            get { return (NavigationObstacleShape)GetShapeInternal(); }
            set { SetShapeInternal((int)value); }
        }
        public Vector3 center
        {
            get { Vector3 value; get_center_ByRef(out value); return value; }
            set { set_center_ByRef(ref value); }
        }
        public Vector3 size
        {
            get { Vector3 value; get_size_ByRef(out value); return value; }
            set { set_size_ByRef(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void FitToBounds();

        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetShapeInternal();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetShapeInternal(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_velocity_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_velocity_ByRef(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_center_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_center_ByRef(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_size_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_size_ByRef(ref Vector3 value);
    }

    public sealed class NavigationLink : Behaviour
    {
        public extern bool activated { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool occupied { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float costOverride { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool biDirectional { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int area { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Transform startTransform { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Transform endTransform { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void UpdatePositions();
    }
}
