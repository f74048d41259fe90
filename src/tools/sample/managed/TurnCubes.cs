// The sample scene's script, on the parent of the cubes: it turns every cube
// a little each frame, asks for a screenshot at frames 30 and 31 (written
// beside the player), logs there where the clip player has put its cube,
// and ends the run at frame 60, or at the frame that
// "-quit-after-frames N" names.
using GannetCore;

namespace Sample
{
    public class TurnCubes : ScriptBehaviour
    {
        const int kFirstScreenshotFrame = 30;
        const int kSecondScreenshotFrame = 31;
        const int kDefaultEndFrame = 60;
        const float kDegreesPerFrame = 3.0f;

        Transform[] m_Cubes;
        int m_EndFrame = kDefaultEndFrame;
        int m_Frame;
        // The scene's first frame, when its clip player started its clip.
        float m_StartTime;

        void Begin()
        {
            m_StartTime = Time.time;
            m_EndFrame = SampleOptions.EndFrame(m_EndFrame);
            Transform parent = entity.transform;
            m_Cubes = new Transform[parent.childCount];
            for (int i = 0; i < m_Cubes.Length; ++i)
                m_Cubes[i] = parent.GetChild(i);
            Application.LogText("TurnCubes: " + m_Cubes.Length + " cubes, ending at frame " + m_EndFrame);
        }

        static string F(float v)
        {
            return v.ToString("R", System.Globalization.CultureInfo.InvariantCulture);
        }

        // Where the clip player has put its cube, with the time it played to:
        // the time since the scene began.
        void LogClipPlayerCube()
        {
            Entity level1 = Entity.Find("level1");
            if (level1 == null)
                return;
            Vector3 p = level1.transform.localPosition;
            Quaternion q = level1.transform.localRotation;
            Application.LogText("TurnCubes: level1 at frame " + m_Frame + " time " + F(Time.time - m_StartTime) + " position " +
                                F(p.x) + " " + F(p.y) + " " + F(p.z) + " rotation " + F(q.x) + " " + F(q.y) + " " +
                                F(q.z) + " " + F(q.w));
        }

        // After the frame's animation, as the screenshot shows it.
        void LateTick()
        {
            if (m_Frame == kFirstScreenshotFrame || m_Frame == kSecondScreenshotFrame)
                LogClipPlayerCube();
        }

        void Tick()
        {
            if (m_Frame >= m_EndFrame)
                return;
            ++m_Frame;
            Vector3 turn;
            turn.x = 0.0f;
            turn.y = kDegreesPerFrame;
            turn.z = 0.0f;
            for (int i = 0; i < m_Cubes.Length; ++i)
                m_Cubes[i].Rotate(turn, 1);
            Application.LogText("TurnCubes: frame " + m_Frame);
            if (m_Frame == kFirstScreenshotFrame || m_Frame == kSecondScreenshotFrame)
            {
                string path = System.IO.Path.Combine(System.IO.Path.GetDirectoryName(Application.dataPath),
                                                     "sample-frame" + m_Frame + ".png");
                Application.CaptureScreenshot(path, 1);
                Application.LogText("TurnCubes: screenshot " + path);
            }
            if (m_Frame == m_EndFrame)
            {
                Application.LogText("TurnCubes: " + m_Frame + " frames, quitting");
                Application.Quit();
            }
        }
    }
}
