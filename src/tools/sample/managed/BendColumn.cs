// The skinned column's script, beside its clip player: it stops the clip's
// own clock and sets the clip's time from the frame number instead, so that
// the column bends the same way at the same frame in every run, and moves
// from one frame to the next.
using GannetCore;

namespace Sample
{
    public class BendColumn : ScriptBehaviour
    {
        const string kClip = "Bend";
        const float kSecondsPerFrame = 0.5f;

        AnimationState m_State;
        int m_Frame;

        void Begin()
        {
            ClipPlayer player = entity.GetComponent<ClipPlayer>();
            m_State = player != null ? player.GetState(kClip) : null;
            if (m_State == null)
            {
                Application.LogText("BendColumn: the clip " + kClip + " is missing");
                return;
            }
            m_State.speed = 0.0f;
        }

        void Tick()
        {
            ++m_Frame;
            if (m_State != null)
                m_State.time = m_Frame * kSecondsPerFrame;
        }
    }
}
