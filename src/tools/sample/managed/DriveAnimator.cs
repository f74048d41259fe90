// The animated cube's script, beside its Animator: once the screenshots are
// taken it records the Animator, arms its trigger, logs that the trigger leads
// from the first state to the second, then stops recording and replays the
// recording's first frame, which is still in the first state.
using GannetCore;

namespace Sample
{
    public class DriveAnimator : ScriptBehaviour
    {
        const int kCaptureFrame = 35;
        const int kTriggerFrame = 40;
        const int kReplayFrame = 50;
        const int kCapturedFrames = 32;
        const string kTrigger = "Jump";

        Animator m_Animator;
        int m_Frame;
        int m_First;
        int m_Second;
        bool m_Led;

        string StateName(int hash)
        {
            return hash == m_First ? "Out" : hash == m_Second ? "Back" : hash.ToString();
        }

        void Begin()
        {
            m_Animator = entity.GetComponent<Animator>();
            m_First = Animator.HashName("Out");
            m_Second = Animator.HashName("Back");
            if (m_Animator == null)
            {
                Application.LogText("DriveAnimator: the Animator is missing");
                return;
            }
            Application.LogText("DriveAnimator: the Animator starts in " +
                                StateName(m_Animator.GetCurrentAnimatorStateInfo(0).nameHash));
        }

        void Tick()
        {
            if (m_Animator == null)
                return;
            ++m_Frame;
            if (m_Frame == kCaptureFrame)
                m_Animator.BeginCapture(kCapturedFrames);
            if (m_Frame == kTriggerFrame)
            {
                m_Animator.SetTrigger(kTrigger);
                Application.LogText("DriveAnimator: armed " + kTrigger + " at frame " + m_Frame);
            }
            if (m_Frame > kTriggerFrame && !m_Led)
            {
                AnimatorStateStatus next;
                m_Animator.GetNextStateStatus(out next, 0);
                int current = m_Animator.GetCurrentAnimatorStateInfo(0).nameHash;
                if (next.nameHash == m_Second || current == m_Second)
                {
                    m_Led = true;
                    Application.LogText("DriveAnimator: " + kTrigger + " leads to " + StateName(m_Second));
                }
            }
            if (m_Frame == kReplayFrame)
            {
                m_Animator.EndCapture();
                float first = m_Animator.GetCaptureFirstTime();
                float last = m_Animator.GetCaptureLastTime();
                m_Animator.BeginReplay();
                m_Animator.SetReplayTime(first);
                string replayed = StateName(m_Animator.GetCurrentAnimatorStateInfo(0).nameHash);
                m_Animator.EndReplay();
                Application.LogText("DriveAnimator: recorded " + (last > first ? "a span" : "nothing") +
                                    ", replayed from its start in " + replayed);
            }
        }
    }
}
