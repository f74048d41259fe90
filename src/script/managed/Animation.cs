// The animation events scripts receive: the event a clip fires at a time,
// with the state of the player that fired it. The player fills the fields of
// an AnimationEvent in one block, so their order and layout mirror its own
// record and must not change.
using System.Runtime.InteropServices;

// The player writes the fields; C# only reads most of them.
#pragma warning disable 0649
namespace GannetCore
{
    // A state of the legacy clip player; the player's record behind it.
    public sealed partial class AnimationState : TrackedReference { }

    // The state an Animator was in when it fired an event.
    [StructLayout(LayoutKind.Sequential)]
    public struct AnimatorStateInfo
    {
        int m_Name;
        int m_Path;
        int m_FullPath;
        int m_Tag;
        float m_NormalizedTime;
        float m_Length;
        float m_Speed;
        float m_SpeedMultiplier;

        public int shortNameHash { get { return m_Name; } }
        public int pathHash { get { return m_Path; } }
        public int fullPathHash { get { return m_FullPath; } }
        public int tagHash { get { return m_Tag; } }
        public float normalizedTime { get { return m_NormalizedTime; } }
        public float length { get { return m_Length; } }
        public float speed { get { return m_Speed; } }
        public float speedMultiplier { get { return m_SpeedMultiplier; } }
    }

    // A clip and its weight in an Animator's blend when it fired an event.
    [StructLayout(LayoutKind.Sequential)]
    public struct AnimatorClipInfo
    {
        int m_ClipId;
        float m_Weight;

        public int clipInstanceId { get { return m_ClipId; } }
        public float weight { get { return m_Weight; } }
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed class AnimationEvent
    {
        float m_Time;
        string m_FunctionName;
        string m_StringParameter;
        Object m_ObjectReferenceParameter;
        float m_FloatParameter;
        int m_IntParameter;
        int m_MessageOptions;
        int m_Source;
        AnimationState m_StateSender;
        AnimatorStateInfo m_AnimatorStateInfo;
        AnimatorClipInfo m_AnimatorClipInfo;

        public AnimationEvent()
        {
            m_FunctionName = "";
            m_StringParameter = "";
        }

        public float time { get { return m_Time; } set { m_Time = value; } }
        public string functionName { get { return m_FunctionName; } set { m_FunctionName = value; } }
        public string stringParameter { get { return m_StringParameter; } set { m_StringParameter = value; } }
        public Object objectReferenceParameter
        {
            get { return m_ObjectReferenceParameter; }
            set { m_ObjectReferenceParameter = value; }
        }
        public float floatParameter { get { return m_FloatParameter; } set { m_FloatParameter = value; } }
        public int intParameter { get { return m_IntParameter; } set { m_IntParameter = value; } }
        public int messageOptions { get { return m_MessageOptions; } set { m_MessageOptions = value; } }
        // Fired by a legacy animation state, and by an Animator.
        public bool isFiredByLegacy { get { return m_Source == 1; } }
        public bool isFiredByAnimator { get { return m_Source == 2; } }
        public AnimationState animationState { get { return m_StateSender; } }
        public AnimatorStateInfo animatorStateInfo { get { return m_AnimatorStateInfo; } }
        public AnimatorClipInfo animatorClipInfo { get { return m_AnimatorClipInfo; } }
    }
}
#pragma warning restore 0649
