using System.Runtime.InteropServices;

namespace GannetCore
{
    // How scripts describe a character rig to the rig builder. The player reads
    // these values in place, so their fields keep this order and sequential
    // layout (the two names of each bone are references, pointer-sized).

    // A bone of the hierarchy by name, with its parent's name and its reference transform.
    [StructLayout(LayoutKind.Sequential)]
    public struct SkeletonBone
    {
        public string name;
        public string parentName;
        public Vector3 position;
        public Quaternion rotation;
        public Vector3 scale;
    }

    // A joint's limits in degrees; with useDefaultValues the rig keeps its own.
    [StructLayout(LayoutKind.Sequential)]
    public struct HumanLimit
    {
        public Vector3 min;
        public Vector3 max;
        public Vector3 center;
        public float axisLength;
        internal int m_UseDefaultValues;

        public bool useDefaultValues { get { return m_UseDefaultValues == 1; } set { m_UseDefaultValues = value ? 1 : 0; } }
    }

    // Which bone of the hierarchy plays which humanoid slot (a name of the rig's slot name list).
    [StructLayout(LayoutKind.Sequential)]
    public struct HumanBone
    {
        public string boneName;
        public string humanName;
        public HumanLimit limit;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct HumanDescription
    {
        public HumanBone[] human;
        public SkeletonBone[] skeleton;
        public float upperArmTwist;
        public float lowerArmTwist;
        public float upperLegTwist;
        public float lowerLegTwist;
        public float armStretch;
        public float legStretch;
        public float feetSpacing;
        public bool hasTranslationDoF;
    }
}
