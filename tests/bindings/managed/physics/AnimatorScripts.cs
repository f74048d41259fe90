// Scripts of the Animator bindings' test: parameters written and read by
// name, a trigger armed, the Animator stepped, and its state read back.
using System.Globalization;
using System.Runtime.InteropServices;
using GannetCore;

namespace GannetTests
{
    public static class AnimatorScenario
    {
        // The records the state queries fill, as the engine assembly lays them out.
        public static string Layout(Animator animator)
        {
            return string.Format(CultureInfo.InvariantCulture, "state={0}\ntransition={1}\nclip={2}",
                                 Marshal.SizeOf(typeof(AnimatorStateStatus)),
                                 Marshal.SizeOf(typeof(AnimatorTransitionStatus)),
                                 Marshal.SizeOf(typeof(AnimatorClipInfo)));
        }

        public static string Run(Animator animator)
        {
            animator.SetFloat("Speed", 2.5f);
            float speed = animator.GetFloat("Speed");
            float missing = animator.GetFloat("Nowhere");
            int before = animator.GetCurrentAnimatorStateInfo(0).nameHash;
            animator.SetTrigger("Jump");
            animator.StepManually(0.1f);
            animator.StepManually(0.1f);
            int after = animator.GetCurrentAnimatorStateInfo(0).nameHash;
            AnimatorParameter[] parameters = animator.GetParameters();
            bool sameHash = Animator.HashName("Speed") == Animator.HashName("Speed") && Animator.HashName(null) == 0;
            string caught = "none";
            try
            {
                animator.SetController(null);
                animator.GetFloat("Speed");
            }
            catch (System.Exception e)
            {
                caught = e.GetType().Name;
            }
            return string.Format(CultureInfo.InvariantCulture,
                                 "speed={0}\nmissing={1}\nbefore={2}\nafter={3}\nparameters={4}\nfirst={5}\nhash={6}\ncaught={7}\ncount={8}",
                                 speed, missing, before, after, parameters.Length, parameters[0].name, sameHash, caught,
                                 animator.GetParameterCount());
        }
    }
}
