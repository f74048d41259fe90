using System.Runtime.InteropServices;

namespace GannetCore
{
    // The hit record of the 3D queries: the same sequential layout as the
    // player's record (48 bytes on 64-bit), so arrays of it are filled in
    // place. The collider is the collider component that was hit.
    [StructLayout(LayoutKind.Sequential)]
    public struct RaycastHit
    {
        internal Vector3 m_Point;
        internal Vector3 m_Normal;
        internal int m_FaceID;
        internal float m_Distance;
        internal Vector2 m_UV;
        internal Component m_Collider;

        public Vector3 point { get { return m_Point; } set { m_Point = value; } }
        public Vector3 normal { get { return m_Normal; } set { m_Normal = value; } }
        public int triangleIndex { get { return m_FaceID; } }
        public float distance { get { return m_Distance; } set { m_Distance = value; } }
        public Vector2 barycentricCoordinate { get { return m_UV; } set { m_UV = value; } }
        public Component collider { get { return m_Collider; } }
    }
}
