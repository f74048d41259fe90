// Scripts of the IK test: a component script on a humanoid that, in the
// Animator's IK callback, sets its first hand's goal and reads it back.
using System.Globalization;
using GannetCore;

namespace GannetTests
{
    public class HandReacher : ScriptBehaviour
    {
        const int FirstHand = 2;
        static Animator s_Animator;
        static float s_Weight;
        static Vector3 s_Goal;
        static string s_Report = "";

        public static string Use(Animator animator, float x, float y, float z, float weight)
        {
            s_Animator = animator;
            s_Goal.x = x;
            s_Goal.y = y;
            s_Goal.z = z;
            s_Weight = weight;
            s_Report = "";
            return "ready";
        }

        public static string Report() { return s_Report; }

        void OnAnimatorIK(int layer)
        {
            Animator animator = s_Animator;
            Vector3 goal = s_Goal;
            animator.SetIKGoalPosition(FirstHand, ref goal);
            animator.SetIKGoalPositionWeight(FirstHand, s_Weight);
            Vector3 stored;
            animator.GetIKGoalPosition(FirstHand, out stored);
            s_Report += string.Format(CultureInfo.InvariantCulture,
                                      "layer={0}\ninside={1}\nstored={2},{3},{4}\nweight={5}\n", layer,
                                      animator.IsInIKCallback(), stored.x, stored.y, stored.z,
                                      animator.GetIKGoalPositionWeight(FirstHand));
        }
    }
}
